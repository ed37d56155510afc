#include "sim.h"

#include <string.h>

#include "camsim/kamsim.h"
#include "program.h"

namespace sim {

const uint32_t kColourUidHigh = KAMSIM_COLOUR_UID_HIGH, kColourUidLow = KAMSIM_COLOUR_UID_LOW;
const uint32_t kMonoUidHigh = KAMSIM_MONO_UID_HIGH, kMonoUidLow = KAMSIM_MONO_UID_LOW;
const uint32_t kKindColour = KAMSIM_KIND_COLOUR, kKindMono = KAMSIM_KIND_MONO;
const uint32_t kEventBusReset = KAM_EVENT_BUSRESET, kEventWakeUp = KAM_EVENT_WAKEUP;
const uint32_t kClockRealTime = KAMSIM_CLOCK_REALTIME, kClockOnRequest = KAMSIM_CLOCK_ONREQUEST,
               kClockAsFast = KAMSIM_CLOCK_ASFAST;
const uint32_t kResultNotStarted = (uint32_t)KamResultFromStatus(STATUSKAMA_NOTSTART_ERROR);

namespace {

// Every function the tests call, by its undecorated name and its argument bytes (win32
// __stdcall names may carry "@n").
#define SIM_FUNCTIONS(X)                   \
    X(KAMSimResetBus, 0)                   \
    X(KAMSimSetClock, 4)                   \
    X(KAMSimDeliverFrames, 8)              \
    X(KAMSimFramesFilled, 0)               \
    X(KAMSimCallbacksDelivered, 0)         \
    X(KAMSimQueuedRequests, 0)             \
    X(KAMSimAddCamera, 12)                 \
    X(KAMSimRemoveCamera, 8)               \
    X(KAMSimRaiseEvent, 4)                 \
    X(KAMSimWaitEvents, 0)                 \
    X(KAMSimSetClearingWaitsInCallback, 4) \
    X(KAMSimCallbackStalls, 0)             \
    X(KAMSimFailOperation, 16)             \
    X(KAMSimClearFaults, 0)                \
    X(KAMSimScriptAnswer, 24)              \
    X(KAMSimJournalEnable, 4)              \
    X(KAMSimJournalClear, 0)               \
    X(KAMSimJournalCount, 0)               \
    X(KAMSimJournalGet, 8)                 \
    X(KAMSimFrameNumber, 8)                \
    X(KAMSimOpenCameraHandles, 0)          \
    X(KAMSimOpenConvHandles, 0)            \
    X(KAMSimIsoAllocated, 0)               \
    X(KAMGetLibraryRevision, 0)

#define SIM_POINTER(name, bytes) decltype(&name) p##name = nullptr;
SIM_FUNCTIONS(SIM_POINTER)
#undef SIM_POINTER

const char *const kOperationNames[] = {
#define SIM_OP_NAME(name) #name,
    KAM_OPERATION_TABLE(SIM_OP_NAME)
#undef SIM_OP_NAME
};

int OpIndex(const char *op)
{
    for (int i = 0; i < KAMOP_COUNT; i++)
        if (strcmp(kOperationNames[i], op) == 0)
            return i;
    return -1;
}

} // namespace

FARPROC Export(HMODULE library, const char *name, int argBytes)
{
    FARPROC f = GetProcAddress(library, name);
    if (!f) {
        char decorated[96];
        wsprintfA(decorated, "%s@%d", name, argBytes);
        f = GetProcAddress(library, decorated);
    }
    return f;
}

bool Load()
{
    HMODULE m = LoadLibraryW((ProgramFolder() + L"KAM.dll").c_str());
    if (!m)
        return false;
    bool ok = true;
#define SIM_FIND(name, bytes)                                                                         \
    p##name = reinterpret_cast<decltype(p##name)>(reinterpret_cast<void *>(Export(m, #name, bytes))); \
    ok = ok && p##name;
    SIM_FUNCTIONS(SIM_FIND)
#undef SIM_FIND
    return ok;
}

void ResetBus() { pKAMSimResetBus(); }
void SetClock(uint32_t clock) { pKAMSimSetClock(clock); }
uint32_t DeliverFrames(uint32_t n, uint32_t timeoutMs) { return pKAMSimDeliverFrames(n, timeoutMs); }
uint32_t FramesFilled() { return pKAMSimFramesFilled(); }
uint32_t CallbacksDelivered() { return pKAMSimCallbacksDelivered(); }
uint32_t QueuedRequests() { return pKAMSimQueuedRequests(); }
bool AddCamera(uint32_t uidHigh, uint32_t uidLow, uint32_t kind)
{
    return pKAMSimAddCamera(uidHigh, uidLow, kind) != 0;
}
bool RemoveCamera(uint32_t uidHigh, uint32_t uidLow) { return pKAMSimRemoveCamera(uidHigh, uidLow) != 0; }
void RaiseEvent(uint32_t type) { pKAMSimRaiseEvent(type); }
void WaitEvents() { pKAMSimWaitEvents(); }
void ClearingWaitsInCallback(bool on) { pKAMSimSetClearingWaitsInCallback(on ? 1 : 0); }
uint32_t CallbackStalls() { return pKAMSimCallbackStalls(); }
uint32_t LibraryRevision() { return pKAMGetLibraryRevision(); }

bool FailOperation(const char *op, uint32_t status, uint32_t times)
{
    int i = OpIndex(op);
    if (i < 0)
        return false;
    pKAMSimFailOperation((uint32_t)i, status, times, 0);
    return true;
}

void ClearFaults() { pKAMSimClearFaults(); }

void ScriptCameraNames(const char *vender, size_t venderBytes, const char *model, size_t modelBytes)
{
    KAM_CAMERAINFO info;
    memset(&info, 0, sizeof info);
    info.UIDLow = KAMSIM_COLOUR_UID_LOW;
    info.UIDHigh = KAMSIM_COLOUR_UID_HIGH;
    memcpy(info.Vender, vender, venderBytes < sizeof info.Vender ? venderBytes : sizeof info.Vender);
    memcpy(info.Model, model, modelBytes < sizeof info.Model ? modelBytes : sizeof info.Model);
    pKAMSimScriptAnswer(KAMOP_KAMCameraInfo, KAM_TRUE, 0, &info, sizeof info, 1);
}

bool ScriptRecord(const char *op, const void *record, size_t bytes)
{
    int i = OpIndex(op);
    if (i < 0)
        return false;
    pKAMSimScriptAnswer((uint32_t)i, KAM_TRUE, 0, record, (uint32_t)bytes, 1);
    return true;
}

bool LastRecord(const char *op, void *record, size_t bytes)
{
    int want = OpIndex(op);
    for (uint32_t i = pKAMSimJournalCount(); want >= 0 && i-- > 0;) {
        KAMSIM_JOURNAL_ENTRY e;
        if (pKAMSimJournalGet(i, &e) && e.Op == (uint32_t)want) {
            memcpy(record, e.Record, bytes < sizeof e.Record ? bytes : sizeof e.Record);
            return true;
        }
    }
    return false;
}

void JournalOn(bool on)
{
    pKAMSimJournalClear();
    pKAMSimJournalEnable(on ? KAM_TRUE : KAM_FALSE);
}

bool LastArgs(const char *op, uint32_t args[6])
{
    int want = OpIndex(op);
    for (uint32_t i = pKAMSimJournalCount(); want >= 0 && i-- > 0;) {
        KAMSIM_JOURNAL_ENTRY e;
        if (pKAMSimJournalGet(i, &e) && e.Op == (uint32_t)want) {
            memcpy(args, e.Args, sizeof(e.Args));
            return true;
        }
    }
    return false;
}

uint32_t FrameNumber(const void *frame, uint32_t length) { return pKAMSimFrameNumber(frame, length); }
uint32_t OpenCameraHandles() { return pKAMSimOpenCameraHandles(); }
uint32_t OpenConvHandles() { return pKAMSimOpenConvHandles(); }
uint32_t IsoAllocated() { return pKAMSimIsoAllocated(); }

} // namespace sim
