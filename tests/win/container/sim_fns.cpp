/*
 * Binds the simulator's exports at run time and wraps each in a plain function. One name list
 * drives both the pointer declarations and the lookups, so a new export needs an entry there and a
 * wrapper below. Load must have returned true before a wrapper is called, since the wrappers call
 * through pointers that start null.
 */
#include "sim_fns.h"

#include <windows.h>

#include "camsim/kamsim.h"

namespace simfn {

const uint32_t kClockRealTime = KAMSIM_CLOCK_REALTIME, kClockOnRequest = KAMSIM_CLOCK_ONREQUEST,
               kClockAsFast = KAMSIM_CLOCK_ASFAST;
const uint32_t kEventBusReset = KAM_EVENT_BUSRESET;
const uint32_t kResultNotStarted = (uint32_t)KamResultFromStatus(STATUSKAMA_NOTSTART_ERROR);

namespace {

// Name and argument bytes (a win32 __stdcall export may carry "@n").
#define SIMFN_LIST(X)               \
    X(KAMSimResetBus, 0)            \
    X(KAMSimSetClock, 4)            \
    X(KAMSimDeliverFrames, 8)       \
    X(KAMSimFramesFilled, 0)        \
    X(KAMSimRaiseEvent, 4)          \
    X(KAMSimWaitEvents, 0)          \
    X(KAMSimCallbacksDelivered, 0)  \
    X(KAMSimOpenCameraHandles, 0)   \
    X(KAMSimOpenConvHandles, 0)     \
    X(KAMSimQueuedRequests, 0)      \
    X(KAMSimIsoAllocated, 0)

// decltype only names the function, so its type comes from the header with no link to the library.
#define SIMFN_POINTER(name, bytes) decltype(&name) p##name = nullptr;
SIMFN_LIST(SIMFN_POINTER)
#undef SIMFN_POINTER

FARPROC Find(HMODULE m, const char *name, int bytes)
{
    FARPROC f = GetProcAddress(m, name);
    // The plain name is tried first; KAMSimSetClock with 4 bytes is then looked up as
    // KAMSimSetClock@4.
    if (!f) {
        char decorated[96];
        wsprintfA(decorated, "%s@%d", name, bytes);
        f = GetProcAddress(m, decorated);
    }
    return f;
}

} // namespace

bool Load()
{
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Stops just after the last backslash: C:\t\a.exe leaves n at 5, and the DLL name is written
    // from there.
    while (n && path[n - 1] != L'\\')
        n--;
    lstrcpyW(path + n, L"KAM.dll");
    HMODULE m = LoadLibraryW(path);
    if (!m)
        return false;
    bool ok = true;
#define SIMFN_FIND(name, bytes)                                                                  \
    p##name = reinterpret_cast<decltype(p##name)>(reinterpret_cast<void *>(Find(m, #name, bytes))); \
    ok = ok && p##name;
    // One missing export makes the result false, yet the rest are still looked up.
    SIMFN_LIST(SIMFN_FIND)
#undef SIMFN_FIND
    return ok;
}

void ResetBus() { pKAMSimResetBus(); }
void SetClock(uint32_t clock) { pKAMSimSetClock(clock); }
uint32_t DeliverFrames(uint32_t n, uint32_t timeoutMs) { return pKAMSimDeliverFrames(n, timeoutMs); }
uint32_t FramesFilled() { return pKAMSimFramesFilled(); }
void RaiseEvent(uint32_t type) { pKAMSimRaiseEvent(type); }
void WaitEvents() { pKAMSimWaitEvents(); }
uint32_t CallbacksDelivered() { return pKAMSimCallbacksDelivered(); }
uint32_t OpenCameraHandles() { return pKAMSimOpenCameraHandles(); }
uint32_t OpenConvHandles() { return pKAMSimOpenConvHandles(); }
uint32_t QueuedRequests() { return pKAMSimQueuedRequests(); }
uint32_t IsoAllocated() { return pKAMSimIsoAllocated(); }

} // namespace simfn
