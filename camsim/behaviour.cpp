// Behaviours of camera makers' libraries, switched per camera or for the whole library.
// Each is the answer some library gives where the interface does not say: a refused abort,
// a failing close, a start refused while started, frame waits that hold on, headers that
// do not fit. The operations ask here at one point each and otherwise act as usual.
#include "behaviour.h"

#include "kamsim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace kamsim {
namespace {

struct Behaviours {
    PlatLock lock;
    std::atomic<uint32_t> library{0};     // bit per behaviour
    std::map<uint64_t, uint32_t> cameras; // unique ID -> bits
    std::atomic<bool> anyCamera{false};
    std::atomic<uint32_t> heldWaits{0};
    Behaviours() { lock.Init(); }
};

Behaviours &B()
{
    static Behaviours *b = new Behaviours; // never destroyed: library threads may outlive main
    return *b;
}

uint64_t Uid(uint32_t high, uint32_t low) { return ((uint64_t)high << 32) | low; }

bool ForConversions(uint32_t behaviour)
{
    return behaviour >= KAMSIM_HEADER_LOW_DEPTH && behaviour <= KAMSIM_HEADER_ZERO_HEIGHT;
}

// Polling step of a held wait: short against the tests' bounds, long against a busy loop.
constexpr auto kHoldStep = std::chrono::milliseconds(2);

} // namespace

bool BehaviourOn(uint32_t behaviour, const Camera *cam)
{
    Behaviours &b = B();
    const uint32_t bit = 1u << behaviour;
    if (b.library.load(std::memory_order_acquire) & bit)
        return true;
    if (!cam || !b.anyCamera.load(std::memory_order_acquire))
        return false;
    PlatLockHolder hold(b.lock);
    auto it = b.cameras.find(Uid(cam->uidHigh, cam->uidLow));
    return it != b.cameras.end() && (it->second & bit) != 0;
}

uint32_t AbortAnswer(const Session &s)
{
    if (BehaviourOn(KAMSIM_ABORT_REFUSED, s.cam.get()))
        return STATUSKAMA_ABORTEXEC_ERROR;
    if (BehaviourOn(KAMSIM_ABORT_FALSE_WHEN_EMPTY, s.cam.get()) && s.queue.empty())
        return STATUSKAMA_ABORTEXEC_ERROR;
    return 0;
}

uint32_t CloseAnswer(const Session &s)
{
    return BehaviourOn(KAMSIM_CLOSE_FALSE, s.cam.get()) ? STATUSKAMA_COMMUNICATE_ERROR : 0;
}

uint32_t StartAnswer(const Camera &cam)
{
    return cam.started && BehaviourOn(KAMSIM_START_REFUSED_WHILE_STARTED, &cam) ? STATUSKAMA_STARTED_ERROR : 0;
}

void ImageInfoAnswer(const Camera &cam, KAM_IMAGEINFO *info)
{
    if (BehaviourOn(KAMSIM_IMAGEINFO_ZERO_SIZE, &cam)) {
        info->Width = 0;
        info->Height = 0;
    }
}

void HoldWait(const std::shared_ptr<Session> &sp, void *buffer)
{
    const Camera *cam = sp->cam.get();
    if (!BehaviourOn(KAMSIM_WAIT_FOREVER, cam) && !BehaviourOn(KAMSIM_WAIT_UNTIL_ABORT, cam))
        return;
    Library &L = Lib();
    std::shared_ptr<Request> req;
    {
        PlatLockHolder hold(L.lock);
        for (auto &r : sp->queue)
            if (r->buffer == buffer)
                req = r;
    }
    Behaviours &b = B();
    b.heldWaits++;
    for (;;) {
        if (BehaviourOn(KAMSIM_WAIT_FOREVER, cam)) {
            std::this_thread::sleep_for(kHoldStep);
            continue;
        }
        if (!req || !BehaviourOn(KAMSIM_WAIT_UNTIL_ABORT, cam))
            break;
        {
            PlatLockHolder hold(L.lock);
            // Given up (abort or close), or taken by another wait: the usual wait answers.
            if (req->state == Request::Failed || !sp->open ||
                std::find(sp->queue.begin(), sp->queue.end(), req) == sp->queue.end())
                break;
        }
        std::this_thread::sleep_for(kHoldStep);
    }
    b.heldWaits--;
}

void BitmapInfoAnswer(KAM_BITMAPINFO *bmi)
{
    KAM_BITMAPINFOHEADER &h = bmi->bmiHeader;
    const uint32_t width = h.biWidth > 0 ? (uint32_t)h.biWidth : 0;
    const uint32_t height = h.biHeight > 0 ? (uint32_t)h.biHeight : (uint32_t) - (int64_t)h.biHeight;
    if (BehaviourOn(KAMSIM_HEADER_LOW_DEPTH, nullptr)) {
        h.biBitCount = 8;
        h.biCompression = KAM_BI_RGB;
        h.biSizeImage = (uint32_t)(KamDibStride(width, 8) * height);
    }
    if (BehaviourOn(KAMSIM_HEADER_SHORT_IMAGE, nullptr)) {
        uint32_t stride = (uint32_t)KamDibStride(width, h.biBitCount);
        h.biSizeImage = h.biSizeImage > stride ? h.biSizeImage - stride : 0;
    }
    if (BehaviourOn(KAMSIM_HEADER_NEGATIVE_WIDTH, nullptr))
        h.biWidth = -(int32_t)width;
    if (BehaviourOn(KAMSIM_HEADER_ZERO_HEIGHT, nullptr))
        h.biHeight = 0;
}

void ClearBehaviours()
{
    Behaviours &b = B();
    PlatLockHolder hold(b.lock);
    b.library.store(0, std::memory_order_release);
    b.cameras.clear();
    b.anyCamera.store(false, std::memory_order_release);
}

} // namespace kamsim

using namespace kamsim;

KAM_EXPORT KAMBOOL KAMAPI KAMSimSetBehaviour(uint32_t uidHigh, uint32_t uidLow, uint32_t behaviour, KAMBOOL on)
{
    if (behaviour >= KAMSIM_BEHAVIOUR_COUNT)
        return KAM_FALSE;
    const bool all = uidHigh == KAMSIM_ALL_CAMERAS && uidLow == KAMSIM_ALL_CAMERAS;
    if (!all && ForConversions(behaviour))
        return KAM_FALSE;
    Behaviours &b = B();
    const uint32_t bit = 1u << behaviour;
    PlatLockHolder hold(b.lock);
    if (all) {
        if (on)
            b.library.fetch_or(bit, std::memory_order_acq_rel);
        else
            b.library.fetch_and(~bit, std::memory_order_acq_rel);
        return KAM_TRUE;
    }
    uint32_t &bits = b.cameras[Uid(uidHigh, uidLow)];
    bits = on ? (bits | bit) : (bits & ~bit);
    if (!bits)
        b.cameras.erase(Uid(uidHigh, uidLow));
    b.anyCamera.store(!b.cameras.empty(), std::memory_order_release);
    return KAM_TRUE;
}

KAM_EXPORT void KAMAPI KAMSimClearBehaviours(void) { ClearBehaviours(); }

KAM_EXPORT uint32_t KAMAPI KAMSimHeldWaits(void) { return B().heldWaits.load(); }
