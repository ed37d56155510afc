// The simulated camera library as the tests drive it: KAM.dll's simulator functions, found
// with GetProcAddress in the copy the controls loaded. Plain types only, so that this header
// goes beside the type library's header (whose enumerations share their names with the
// camera library's).
#ifndef KAM_TESTS_WIN_COMMON_SIM_H
#define KAM_TESTS_WIN_COMMON_SIM_H

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

// The result a control's method returns for a camera library status: 0, or the status in
// the control's facility.
inline HRESULT KamStatus(unsigned status) { return status ? (HRESULT)(0x80040000u | status) : S_OK; }

namespace sim {

// Loads KAM.dll from the program's folder and finds every function; false if one is missing.
bool Load();

// An export of the library by its undecorated name, or by its win32 __stdcall name
// ("name@argBytes"); null if it has neither.
FARPROC Export(HMODULE library, const char *name, int argBytes);

extern const uint32_t kColourUidHigh, kColourUidLow, kMonoUidHigh, kMonoUidLow;
extern const uint32_t kKindColour, kKindMono;
extern const uint32_t kEventBusReset, kEventWakeUp;
extern const uint32_t kClockRealTime, kClockOnRequest, kClockAsFast;
// The control's result for a retrieval that found no frame (no run, the run ended, time-out).
extern const uint32_t kResultNotStarted;

void ResetBus();
void SetClock(uint32_t clock);
uint32_t DeliverFrames(uint32_t n, uint32_t timeoutMs);
uint32_t FramesFilled();
uint32_t CallbacksDelivered();
uint32_t QueuedRequests();
bool AddCamera(uint32_t uidHigh, uint32_t uidLow, uint32_t kind);
bool RemoveCamera(uint32_t uidHigh, uint32_t uidLow);
void RaiseEvent(uint32_t type);
void WaitEvents();
// A library whose clearing from inside a callback waits for that callback: each time it
// has to, it counts a stall (and gives up after a second).
void ClearingWaitsInCallback(bool on);
uint32_t CallbackStalls();
uint32_t LibraryRevision();

// Faults by operation name ("KAMReset"); false for a name the library does not have.
bool FailOperation(const char *op, uint32_t status, uint32_t times);
void ClearFaults();
// The next camera-information answer carries these names (each up to 256 bytes, copied
// as given, not NUL-terminated when 256 long).
void ScriptCameraNames(const char *vender, size_t venderBytes, const char *model, size_t modelBytes);

// The next answer of op copies these bytes over the caller's record (a feature record:
// its first `bytes` bytes) and succeeds.
bool ScriptRecord(const char *op, const void *record, size_t bytes);

void JournalOn(bool on);
// The record the last recorded call of op was given (up to `bytes` of it); false if none.
bool LastRecord(const char *op, void *record, size_t bytes);
// The scalar arguments of the last recorded call of op; false if none was recorded.
bool LastArgs(const char *op, uint32_t args[6]);

uint32_t FrameNumber(const void *frame, uint32_t length);
uint32_t OpenCameraHandles();
uint32_t OpenConvHandles();
uint32_t IsoAllocated();

} // namespace sim

#endif
