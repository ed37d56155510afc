// The simulated bus: its nodes, the default bus of two cameras, plugging and unplugging,
// the bus list, bus resets, and the process-wide callback delivered on a library thread.
#include "behaviour.h"
#include "iso.h"
#include "kamsim.h"
#include "sim_core.h"

#include <deque>
#include <string.h>

namespace kamsim {

namespace {

constexpr uint32_t kLibraryRevision = 0x00020103; // 2.1.3

// ---- callbacks ----
// Their own lock: a callback may call the library, and the library raises events while it
// holds its own lock.
//
// Delivered from one library thread, in the order raised; or, when asked for, from two:
// bus resets on one and every other type on the other, each in its own order, so that a
// reset and a wake-up may run at the same time, as some libraries deliver them.
constexpr int kLanes = 2;
constexpr uint32_t kStallMs = 1000;

struct Lane {
    std::deque<uint32_t> queue;
    bool running = false;           // a callback is being called
    uint64_t runningGeneration = 0; // of the registration it came from
    PlatEvent wake = nullptr;
    bool thread = false;
};

struct Events {
    Events()
    {
        lock.Init();
        for (Lane &l : lanes)
            l.wake = PlatEventCreate(false);
        idle = PlatEventCreate(true);
        drained = PlatEventCreate(true);
    }
    PlatLock lock;
    Lane lanes[kLanes];
    uint32_t threads = 1; // lanes in use
    // Clearing or replacing from inside a callback waits for the running callbacks, its own
    // included, as a library may that does not look whose thread asks: a stall, bounded
    // here and counted.
    bool clearingWaitsInCallback = false;
    uint32_t stalls = 0;
    void *context = nullptr;
    KAM_CALLBACK callback = nullptr;
    uint64_t generation = 0; // of the registration
    uint32_t raised = 0, settled = 0, delivered = 0;
    PlatEvent idle;    // set when no lane is running an earlier registration's callback
    PlatEvent drained; // set when every event raised has settled
    bool Running(uint64_t notOfGeneration) const
    {
        for (const Lane &l : lanes)
            if (l.running && l.runningGeneration != notOfGeneration)
                return true;
        return false;
    }
};

Events &Ev()
{
    static Events *e = new Events; // never destroyed: its threads outlive main
    return *e;
}

thread_local bool t_onEventThread = false;

unsigned EventThread(void *arg)
{
    t_onEventThread = true;
    Events &e = Ev();
    Lane &lane = e.lanes[(size_t)arg];
    e.lock.Enter();
    for (;;) {
        while (lane.queue.empty()) {
            PlatEventReset(lane.wake);
            e.lock.Leave();
            PlatWaitOne(lane.wake, PLAT_INFINITE);
            e.lock.Enter();
        }
        uint32_t type = lane.queue.front();
        lane.queue.pop_front();
        KAM_CALLBACK cb = e.callback;
        void *ctx = e.context;
        if (cb) {
            lane.running = true;
            lane.runningGeneration = e.generation;
            PlatEventReset(e.idle);
            e.lock.Leave();
            cb(type, ctx);
            e.lock.Enter();
            lane.running = false;
            e.delivered++;
            PlatEventSet(e.idle); // waiters look again
        }
        e.settled++;
        if (e.settled == e.raised)
            PlatEventSet(e.drained);
    }
}

std::shared_ptr<Camera> NewCamera(uint32_t uidHigh, uint32_t uidLow, uint32_t kind)
{
    if (!SheetOf(kind))
        return nullptr;
    return std::make_shared<Camera>(kind, uidHigh, uidLow);
}

void FillInfo(const Camera &c, KAM_CAMERAINFO *info)
{
    memset(info, 0, sizeof *info);
    info->UIDHigh = c.uidHigh;
    info->UIDLow = c.uidLow;
    strncpy(info->Vender, c.sheet.vendor, sizeof info->Vender - 1);
    strncpy(info->Model, c.sheet.model, sizeof info->Model - 1);
}

// Rebuilds the bus: every open handle is closed and every camera made anew.
void RebuildBus(bool withDefaults)
{
    ForceCloseAll(STATUSKAMA_COMMUNICATE_ERROR);
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    for (auto &c : L.bus)
        c->present = false;
    L.bus.clear();
    if (withDefaults) {
        L.bus.push_back(NewCamera(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW, KAMSIM_KIND_COLOUR));
        L.bus.push_back(NewCamera(KAMSIM_MONO_UID_HIGH, KAMSIM_MONO_UID_LOW, KAMSIM_KIND_MONO));
    }
    L.clock = KAMSIM_CLOCK_REALTIME;
    L.framesFilled = 0;
}

} // namespace

void FillCameraInfo(const Camera &c, KAM_CAMERAINFO *info) { FillInfo(c, info); }

uint32_t LibraryRevision() { return kLibraryRevision; }

void RaiseEvent(uint32_t type)
{
    Events &e = Ev();
    PlatLockHolder hold(e.lock);
    size_t index = e.threads > 1 && type != KAM_EVENT_BUSRESET ? 1 : 0;
    Lane &lane = e.lanes[index];
    lane.queue.push_back(type);
    e.raised++;
    PlatEventReset(e.drained);
    if (!lane.thread)
        lane.thread = PlatThreadStart(EventThread, (void *)index);
    PlatEventSet(lane.wake);
}

} // namespace kamsim

using namespace kamsim;

// ---- library operations ----

KAM_EXPORT uint32_t KAMAPI KAMGetLibraryRevision(void)
{
    KAMBOOL r = KAM_FALSE;
    if (Enter(KAMOP_KAMGetLibraryRevision, {}, nullptr, 0, &r) == Gate::Done)
        return (uint32_t)r; // a scripted answer gives the revision as its result
    return (uint32_t)Finish(KAMOP_KAMGetLibraryRevision, (KAMBOOL)kLibraryRevision);
}

KAM_EXPORT KAMBOOL KAMAPI KAMReset(void)
{
    KAMBOOL r;
    if (Enter(KAMOP_KAMReset, {}, nullptr, 0, &r) == Gate::Done)
        return r;
    RaiseEvent(KAM_EVENT_BUSRESET);
    return Finish(KAMOP_KAMReset, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMGetList(KAM_CAMERALIST *pList)
{
    KAMBOOL r;
    if (Enter(KAMOP_KAMGetList, {pList ? pList->Count : 0}, pList, pList ? (uint32_t)sizeof *pList : 0, &r) ==
        Gate::Done)
        return r;
    if (!pList)
        return Fail(KAMOP_KAMGetList, STATUSKAMA_PARAMETER_ERROR);
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    uint32_t capacity = pList->Count < KAM_CAMERALIST_CAPACITY ? pList->Count : KAM_CAMERALIST_CAPACITY;
    uint32_t n = 0;
    for (auto &c : L.bus) {
        if (n == capacity)
            break;
        FillInfo(*c, &pList->Entry[n++]);
    }
    pList->Count = n;
    return Finish(KAMOP_KAMGetList, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMSetCallBack(void *context, KAM_CALLBACK callback)
{
    KAMBOOL r;
    if (Enter(KAMOP_KAMSetCallBack, {context ? 1u : 0u, callback ? 1u : 0u}, nullptr, 0, &r) == Gate::Done)
        return r;
    Events &e = Ev();
    PlatLockHolder hold(e.lock);
    e.context = context;
    e.callback = callback;
    e.generation++;
    // No callback of an earlier registration may run once this returns; from inside a
    // callback the one running is the caller itself.
    if (!t_onEventThread) {
        while (e.Running(e.generation)) {
            PlatEventReset(e.idle);
            e.lock.Leave();
            PlatWaitOne(e.idle, PLAT_INFINITE);
            e.lock.Enter();
        }
    } else if (e.clearingWaitsInCallback && e.Running(e.generation)) {
        e.stalls++;
        e.lock.Leave();
        PlatSleep(kStallMs);
        e.lock.Enter();
    }
    return Finish(KAMOP_KAMSetCallBack, KAM_TRUE);
}

// ---- simulator control ----

KAM_EXPORT void KAMAPI KAMSimResetBus(void)
{
    ClearBehaviours(); // first: lets held frame waits and refused closes go before the handles close
    ResetGate();
    RebuildBus(true);
    // Events of the old bus not yet delivered would reach a test that has just begun.
    Events &e = Ev();
    PlatLockHolder hold(e.lock);
    for (Lane &l : e.lanes) {
        e.settled += (uint32_t)l.queue.size();
        l.queue.clear();
    }
    e.threads = 1;
    e.clearingWaitsInCallback = false;
    if (e.settled == e.raised)
        PlatEventSet(e.drained);
}

KAM_EXPORT void KAMAPI KAMSimClearBus(void) { RebuildBus(false); }

KAM_EXPORT KAMBOOL KAMAPI KAMSimAddCamera(uint32_t uidHigh, uint32_t uidLow, uint32_t kind)
{
    {
        Library &L = Lib();
        PlatLockHolder hold(L.lock);
        if (L.bus.size() >= kMaxNodes || FindCamera(uidHigh, uidLow))
            return KAM_FALSE;
        auto c = NewCamera(uidHigh, uidLow, kind);
        if (!c)
            return KAM_FALSE;
        L.bus.push_back(c);
    }
    RaiseEvent(KAM_EVENT_BUSRESET);
    return KAM_TRUE;
}

KAM_EXPORT KAMBOOL KAMAPI KAMSimRemoveCamera(uint32_t uidHigh, uint32_t uidLow)
{
    {
        Library &L = Lib();
        PlatLockHolder hold(L.lock);
        auto it = L.bus.begin();
        while (it != L.bus.end() && !((*it)->uidHigh == uidHigh && (*it)->uidLow == uidLow))
            ++it;
        if (it == L.bus.end())
            return KAM_FALSE;
        std::shared_ptr<Camera> c = *it;
        L.bus.erase(it);
        c->present = false;
        // An open handle stays until closed; its requests fail now, its calls from now on.
        if (c->session)
            AbortRequests(*c->session, STATUSKAMA_COMMUNICATE_ERROR);
        StopAndRelease(*c);
    }
    RaiseEvent(KAM_EVENT_BUSRESET);
    return KAM_TRUE;
}

KAM_EXPORT uint32_t KAMAPI KAMSimCameraCount(void)
{
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    return (uint32_t)L.bus.size();
}

KAM_EXPORT void KAMAPI KAMSimRaiseEvent(uint32_t type) { RaiseEvent(type); }

KAM_EXPORT void KAMAPI KAMSimSetCallbackThreads(uint32_t threads)
{
    Events &e = Ev();
    PlatLockHolder hold(e.lock);
    e.threads = threads >= 2 ? 2 : 1;
}

KAM_EXPORT void KAMAPI KAMSimSetClearingWaitsInCallback(KAMBOOL on)
{
    Events &e = Ev();
    PlatLockHolder hold(e.lock);
    e.clearingWaitsInCallback = on != KAM_FALSE;
}

KAM_EXPORT uint32_t KAMAPI KAMSimCallbackStalls(void)
{
    Events &e = Ev();
    PlatLockHolder hold(e.lock);
    return e.stalls;
}

KAM_EXPORT void KAMAPI KAMSimWaitEvents(void)
{
    if (t_onEventThread)
        return; // the events still queued come after the callback that asks
    Events &e = Ev();
    PlatLockHolder hold(e.lock);
    while (e.settled != e.raised) {
        e.lock.Leave();
        PlatWaitOne(e.drained, PLAT_INFINITE);
        e.lock.Enter();
    }
}

KAM_EXPORT uint32_t KAMAPI KAMSimCallbacksDelivered(void)
{
    Events &e = Ev();
    PlatLockHolder hold(e.lock);
    return e.delivered;
}
