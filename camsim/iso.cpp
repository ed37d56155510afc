// Isochronous transfer: bandwidth and channels, start and stop, the request queues, and
// the frame clock. A library thread (or KAMSimDeliverFrames, on the on-request clock)
// fills each handle's requests strictly in queue order; the copy into a caller's buffer is
// made without the library lock, and whoever gives a request up waits until no copy is
// under way, so that no buffer is written after an abort or a close has returned.
#include "iso.h"

#include "kamsim.h"

#include <algorithm>
#include <string.h>

namespace kamsim {

Library::Library()
{
    lock.Init();
    frameWake = PlatEventCreate(false);
    requested = PlatEventCreate(false);
    // The default bus, there from the first call on.
    bus.push_back(std::make_shared<Camera>(KAMSIM_KIND_COLOUR, KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW));
    bus.push_back(std::make_shared<Camera>(KAMSIM_KIND_MONO, KAMSIM_MONO_UID_HIGH, KAMSIM_MONO_UID_LOW));
}

Library &Lib()
{
    static Library *lib = new Library; // never destroyed: the library's threads outlive main
    return *lib;
}

Camera *FindCamera(uint32_t uidHigh, uint32_t uidLow)
{
    for (auto &c : Lib().bus)
        if (c->uidHigh == uidHigh && c->uidLow == uidLow)
            return c.get();
    return nullptr;
}

uint32_t FindSession(KAMHANDLE h, std::shared_ptr<Session> *out)
{
    Library &L = Lib();
    auto it = L.sessions.find(h);
    if (h == 0 || it == L.sessions.end())
        return STATUSKAMA_NO_OPEN;
    *out = it->second;
    return it->second->cam->present ? STATUSKAMA_NO_ERROR : STATUSKAMA_COMMUNICATE_ERROR;
}

uint32_t BandwidthInUse(const Camera *except)
{
    uint32_t sum = 0;
    for (auto &c : Lib().bus)
        if (c.get() != except && c->isoAllocated)
            sum += c->isoBandwidth;
    return sum;
}

void WakeFrames()
{
    Library &L = Lib();
    PlatEventSet(L.requested);
    // On the on-request clock KAMSimDeliverFrames makes every frame, and the frame thread
    // would only wake to find nothing to send.
    if (L.clock == KAMSIM_CLOCK_ONREQUEST)
        return;
    if (!L.frameThread) {
        L.frameThread = PlatThreadStart(FrameThread, nullptr);
        if (!L.frameThread)
            return;
    }
    PlatEventSet(L.frameWake);
}

// ---- isochronous resources ----

uint32_t IsoAlloc(Camera &cam)
{
    if (cam.isoAllocated)
        return STATUSKAMA_NO_ERROR;
    uint32_t need = cam.BandwidthNeed();
    if (BandwidthInUse(&cam) + need > kCycleUnits)
        return STATUSKAMA_RESOURCE_ERROR;
    uint64_t used = 0;
    for (auto &c : Lib().bus)
        if (c->isoAllocated)
            used |= 1ull << c->isoChannel;
    uint32_t ch = 0;
    while (ch < 64 && (used >> ch) & 1)
        ch++;
    if (ch == 64)
        return STATUSKAMA_RESOURCE_ERROR;
    cam.isoAllocated = true;
    cam.isoChannel = ch;
    cam.isoBandwidth = need;
    cam.sendChannel = ch; // the library programs the camera's ISO_CHANNEL
    return STATUSKAMA_NO_ERROR;
}

uint32_t IsoRelease(Camera &cam)
{
    if (!cam.isoAllocated)
        return STATUSKAMA_NOTRESOURCE_ERROR;
    if (cam.started)
        return STATUSKAMA_STARTED_ERROR;
    cam.isoAllocated = false;
    cam.isoBandwidth = 0;
    return STATUSKAMA_NO_ERROR;
}

uint32_t IsoStart(Camera &cam, uint32_t mode)
{
    if (mode > kMultiShotKind) // 0: ISO_EN, or a one-shot or multi-shot
        return STATUSKAMA_PARAMETER_ERROR;
    // Without resources the start takes them; a start while started begins anew (a host
    // whose run ended by itself starts again without a stop).
    uint32_t st = IsoAlloc(cam);
    if (st != STATUSKAMA_NO_ERROR)
        return st;
    // The library programs the channel it listens on, then writes ISO_EN, or ONE_SHOT /
    // MULTI_SHOT with ISO_EN 0.
    cam.sendChannel = cam.isoChannel;
    cam.started = true;
    cam.isoEnabled = mode == 0;
    cam.shotKind = mode;
    cam.shotsLeft = mode == kOneShotKind     ? 1
                    : mode == kMultiShotKind ? std::max<uint32_t>(1, cam.settings.multiShotCount)
                                             : 0;
    cam.nextDue = SimClock::now() + FramePeriod(cam);
    WakeFrames();
    return STATUSKAMA_NO_ERROR;
}

uint32_t IsoStop(Camera &cam)
{
    if (!cam.started)
        return STATUSKAMA_NOTSTART_ERROR;
    cam.started = false;
    cam.isoEnabled = false;
    cam.shotKind = cam.shotsLeft = 0;
    cam.framesOwed = 0; // frames triggered but not sent are lost with the stream
    return STATUSKAMA_NO_ERROR;
}

void StopAndRelease(Camera &cam)
{
    cam.started = false;
    cam.isoEnabled = false;
    cam.shotKind = cam.shotsLeft = 0;
    cam.framesOwed = 0;
    cam.isoAllocated = false;
    cam.isoBandwidth = 0;
}

SimClock::duration FramePeriod(const Camera &cam)
{
    double fps = cam.Geometry().fps;
    // Trigger mode 3: the camera triggers itself every N periods of the mode's fastest rate
    // (N the parameter, 0 taken as 1), whatever rate is set.
    if (cam.settings.trigger.on && cam.settings.trigger.mode == KAMA_Trigger_Mode3)
        fps = cam.FastestFps() / std::max<uint32_t>(1, cam.settings.trigger.parameter);
    if (fps <= 0)
        fps = 1;
    const double period = 1.0 / fps;
    return std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double>(period));
}

// ---- requests ----

uint32_t QueueRequest(Session &s, void *buffer, uint32_t length)
{
    Library &L = Lib();
    if (!buffer)
        return STATUSKAMA_PARAMETER_ERROR;
    if (length < s.cam->Geometry().rawLength)
        return STATUSKAMA_BUFFER_SHORT;
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if ((*it)->buffer != buffer)
            continue;
        if ((*it)->state != Request::Done)
            return STATUSKAMA_REQUEST_ERROR; // already queued and not yet filled
        // Filled but never waited for: the new request takes its place.
        s.queue.erase(it);
        break;
    }
    if (s.queue.size() >= kMaxQueued)
        return STATUSKAMA_REQUEST_ERROR;
    auto r = std::make_shared<Request>();
    r->buffer = buffer;
    r->length = length;
    r->done = PlatEventCreate(false);
    if (!r->done)
        return STATUSKAMA_ALLOCATE_ERROR;
    s.queue.push_back(r);
    if (L.clock == KAMSIM_CLOCK_ONREQUEST || s.cam->TriggerGated() || !s.cam->isoEnabled)
        WakeFrames();
    return STATUSKAMA_NO_ERROR;
}

bool AbortRequests(Session &s, uint32_t status)
{
    for (auto &r : s.queue) {
        bool filling = r->state == Request::Filling;
        r->state = Request::Failed;
        r->status = status;
        // The filler sets the event of the request it is writing once it is done.
        if (!filling)
            PlatEventSet(r->done);
    }
    s.queue.clear();
    return s.filling != nullptr;
}

namespace {

Request *FirstPending(Session &s)
{
    for (auto &r : s.queue)
        if (r->state == Request::Pending)
            return r.get();
    return nullptr;
}

// A frame the camera sends now would land in a buffer.
bool Deliverable(Session &s)
{
    Camera &cam = *s.cam;
    return s.open && cam.session == &s && cam.present && cam.Heard() && !s.filling && cam.Sending() &&
           FirstPending(s) != nullptr;
}

// The as-fast clock makes a frame once its consumer asks for it (or for a later one): a
// buffer handed back is not written again while the consumer may still read the frame
// before it.
bool Awaited(Session &s)
{
    bool pending = false;
    for (auto &r : s.queue) {
        pending = pending || r->state == Request::Pending;
        if (pending && r->awaited)
            return true;
    }
    return false;
}

// With the lock held once, and s Deliverable: writes frame frameNo into the first pending
// request, releasing the lock for the copy. Returns with the lock held.
void FillFirst(const std::shared_ptr<Session> &sp, uint32_t frameNo)
{
    Library &L = Lib();
    Session &s = *sp;
    Camera &cam = *s.cam;
    std::shared_ptr<Request> req;
    for (auto &r : s.queue)
        if (r->state == Request::Pending) {
            req = r;
            break;
        }
    req->state = Request::Filling;
    s.filling = req.get();
    PlatEventReset(s.fillIdle);
    cam.FrameSent();
    const SceneRecipe recipe = RecipeOf(cam, cam.Geometry());
    std::shared_ptr<const Scene> scene = cam.scene;
    if (scene && !SceneIs(*scene, recipe))
        scene.reset();

    L.lock.Leave();
    if (!scene)
        scene = MakeScene(recipe);
    CutFrame(*scene, frameNo, req->buffer, req->length);
    const uint32_t bytes =
        (uint32_t)std::min<uint64_t>(req->length, FrameBytes(recipe.colorId, recipe.width, recipe.height));
    const FrameMark mark = {req->buffer, bytes, frameNo, FrameHash(req->buffer, bytes)};
    L.lock.Enter();

    L.marks[L.markNext] = mark;
    L.markNext = (L.markNext + 1) % kFrameMarks;
    if (cam.present && (!cam.scene || !SceneIs(*cam.scene, recipe)) && RecipeOf(cam, cam.Geometry()) == recipe)
        cam.scene = scene;
    s.filling = nullptr;
    PlatEventSet(s.fillIdle);
    if (req->state == Request::Filling) {
        req->state = Request::Done;
        L.framesFilled++;
    }
    PlatEventSet(req->done);
}

std::vector<std::shared_ptr<Session>> SessionsInTurn()
{
    Library &L = Lib();
    std::vector<std::shared_ptr<Session>> v;
    v.reserve(L.sessions.size());
    for (auto &kv : L.sessions)
        v.push_back(kv.second);
    if (!v.empty())
        std::rotate(v.begin(), v.begin() + (L.roundRobin++ % v.size()), v.end());
    return v;
}

} // namespace

unsigned FrameThread(void *)
{
    Library &L = Lib();
    L.lock.Enter();
    for (;;) {
        const SimTime now = SimClock::now();
        SimTime next = SimTime::max();
        bool filled = false;
        for (auto &sp : SessionsInTurn()) {
            Session &s = *sp;
            Camera &cam = *s.cam;
            if (!s.open || cam.session != &s || !cam.present || !cam.started)
                continue;
            cam.Advance(now);
            if (L.clock == KAMSIM_CLOCK_ASFAST) {
                if (Deliverable(s) && Awaited(s)) {
                    FillFirst(sp, ++cam.frameCounter);
                    filled = true;
                }
                continue;
            }
            if (L.clock != KAMSIM_CLOCK_REALTIME)
                continue;
            const bool continuous = !cam.TriggerGated() && cam.isoEnabled;
            if (now >= cam.nextDue) {
                if (continuous) {
                    // A free-running camera sends at its rate; with no buffer queued the frame is lost.
                    cam.nextDue += FramePeriod(cam);
                    if (cam.nextDue <= now)
                        cam.nextDue = now + FramePeriod(cam);
                    if (cam.powered) {
                        uint32_t no = ++cam.frameCounter;
                        if (Deliverable(s)) {
                            FillFirst(sp, no);
                            filled = true;
                        }
                    }
                } else if (Deliverable(s)) {
                    // Triggered and counted frames wait for a buffer, at most one per frame period.
                    cam.nextDue = now + FramePeriod(cam);
                    FillFirst(sp, ++cam.frameCounter);
                    filled = true;
                }
            }
            if (continuous || cam.Sending())
                next = std::min(next, cam.nextDue);
        }
        if (filled)
            continue; // the fills let go of the lock: look again
        uint32_t waitMs = PLAT_INFINITE;
        if (next != SimTime::max()) {
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next - SimClock::now()).count();
            waitMs = ns <= 0 ? 0 : (uint32_t)std::min<int64_t>((ns + 999999) / 1000000, 60000);
        }
        PlatEventReset(L.frameWake);
        L.lock.Leave();
        if (waitMs)
            PlatWaitOne(L.frameWake, waitMs);
        L.lock.Enter();
    }
}

uint32_t DeliverFrames(uint32_t n, uint32_t timeoutMs)
{
    Library &L = Lib();
    uint32_t count = 0;
    PlatLockHolder hold(L.lock);
    while (count < n) {
        const SimTime deadline = SimClock::now() + std::chrono::milliseconds(timeoutMs);
        bool filled = false;
        for (;;) {
            if (L.clock != KAMSIM_CLOCK_ONREQUEST)
                return count;
            for (auto &sp : SessionsInTurn()) {
                sp->cam->Advance(SimClock::now());
                if (Deliverable(*sp)) {
                    FillFirst(sp, ++sp->cam->frameCounter);
                    filled = true;
                    break;
                }
            }
            if (filled)
                break;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SimClock::now()).count();
            if (left <= 0)
                return count;
            PlatEventReset(L.requested);
            L.lock.Leave();
            PlatWaitOne(L.requested, (uint32_t)std::min<int64_t>(left, 50));
            L.lock.Enter();
        }
        count++;
    }
    return count;
}

uint32_t WaitRequest(const std::shared_ptr<Session> &sp, void *buffer)
{
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    std::shared_ptr<Request> req;
    for (auto &r : sp->queue)
        if (r->buffer == buffer) {
            req = r;
            break;
        }
    if (!req)
        return sp->cam->present ? STATUSKAMA_REQUEST_ERROR : STATUSKAMA_COMMUNICATE_ERROR;
    if (req->state == Request::Pending) {
        req->awaited = true;
        if (L.clock == KAMSIM_CLOCK_ASFAST)
            WakeFrames();
    }
    while (req->state == Request::Pending || req->state == Request::Filling) {
        L.lock.Leave();
        PlatWaitOne(req->done, PLAT_INFINITE);
        L.lock.Enter();
    }
    auto it = std::find(sp->queue.begin(), sp->queue.end(), req);
    if (it != sp->queue.end())
        sp->queue.erase(it);
    else if (req->state == Request::Done)
        return STATUSKAMA_REQUEST_ERROR; // another wait took this frame
    return req->state == Request::Done ? (uint32_t)STATUSKAMA_NO_ERROR : req->status;
}

uint32_t AbortAll(const std::shared_ptr<Session> &sp, uint32_t status)
{
    Library &L = Lib();
    L.lock.Enter();
    bool filling = AbortRequests(*sp, status);
    L.lock.Leave();
    if (filling)
        PlatWaitOne(sp->fillIdle, PLAT_INFINITE);
    return STATUSKAMA_NO_ERROR;
}

void CloseSession(const std::shared_ptr<Session> &sp, uint32_t status)
{
    Library &L = Lib();
    L.lock.Enter();
    if (!sp->open) {
        L.lock.Leave();
        return;
    }
    sp->open = false;
    L.sessions.erase(sp->handle);
    Camera &cam = *sp->cam;
    if (cam.session == sp.get()) {
        StopAndRelease(cam);
        cam.session = nullptr;
    }
    bool filling = AbortRequests(*sp, status);
    L.lock.Leave();
    if (filling)
        PlatWaitOne(sp->fillIdle, PLAT_INFINITE);
}

void ForceCloseAll(uint32_t status)
{
    Library &L = Lib();
    std::vector<std::shared_ptr<Session>> all;
    L.lock.Enter();
    for (auto &kv : L.sessions)
        all.push_back(kv.second);
    L.lock.Leave();
    for (auto &s : all)
        CloseSession(s, status);
}

} // namespace kamsim

using namespace kamsim;

KAM_EXPORT void KAMAPI KAMSimSetClock(uint32_t clock)
{
    if (clock > KAMSIM_CLOCK_ASFAST)
        return;
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    L.clock = clock;
    SimTime now = SimClock::now();
    for (auto &c : L.bus)
        c->nextDue = now + FramePeriod(*c);
    WakeFrames();
}

KAM_EXPORT uint32_t KAMAPI KAMSimDeliverFrames(uint32_t n, uint32_t timeoutMs) { return DeliverFrames(n, timeoutMs); }

uint64_t kamsim::FrameHash(const void *data, size_t bytes)
{
    // Up to 8192 words spread evenly over the frame and the tail: a scrolled frame differs
    // from its neighbours in many of them, and a fill pays microseconds, not a pass over
    // the frame.
    const uint8_t *p = (const uint8_t *)data;
    const size_t words = bytes / 8, step = words > 8192 ? words / 8192 : 1;
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < words; i += step) {
        uint64_t w;
        memcpy(&w, p + 8 * i, 8);
        h = (h ^ w) * 0x100000001B3ull;
    }
    for (size_t i = words * 8; i < bytes; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ bytes;
}

KAM_EXPORT uint32_t KAMAPI KAMSimFrameNumber(const void *frame, uint32_t length)
{
    if (!frame)
        return 0;
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    // The newest fill whose bytes these are, wherever they were copied to.
    uint32_t hashedBytes = 0;
    uint64_t hash = 0;
    for (size_t i = 1; i <= kFrameMarks; i++) {
        const FrameMark *it = &L.marks[(L.markNext + kFrameMarks - i) % kFrameMarks];
        if (it->bytes == 0 || it->bytes > length)
            continue;
        if (it->bytes != hashedBytes) {
            hashedBytes = it->bytes;
            hash = FrameHash(frame, hashedBytes);
        }
        if (hash == it->hash)
            return it->number;
    }
    return 0;
}

KAM_EXPORT uint32_t KAMAPI KAMSimFramesFilled(void)
{
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    return L.framesFilled;
}

KAM_EXPORT uint32_t KAMAPI KAMSimOpenCameraHandles(void)
{
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    return (uint32_t)L.sessions.size();
}

KAM_EXPORT uint32_t KAMAPI KAMSimQueuedRequests(void)
{
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    uint32_t n = 0;
    for (auto &kv : L.sessions)
        n += (uint32_t)kv.second->queue.size();
    return n;
}

KAM_EXPORT uint32_t KAMAPI KAMSimIsoAllocated(void)
{
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    uint32_t n = 0;
    for (auto &c : L.bus)
        n += c->isoAllocated ? 1 : 0;
    return n;
}
