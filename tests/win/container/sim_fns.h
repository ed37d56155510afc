// The simulated camera library's control functions that these tests use, found with
// GetProcAddress in the KAM.dll beside the program (the copy the controls load). Plain
// types only: this header goes beside the type library's header.
#ifndef KAM_TESTS_WIN_CONTAINER_SIM_FNS_H
#define KAM_TESTS_WIN_CONTAINER_SIM_FNS_H

#include <stdint.h>

namespace simfn {

bool Load();

extern const uint32_t kClockRealTime, kClockOnRequest, kClockAsFast;
extern const uint32_t kEventBusReset;
// The control's result for a retrieval that found no frame (no run, the run ended, time-out).
extern const uint32_t kResultNotStarted;

void ResetBus();
void SetClock(uint32_t clock);
uint32_t DeliverFrames(uint32_t n, uint32_t timeoutMs);
uint32_t FramesFilled();
void RaiseEvent(uint32_t type);
void WaitEvents();
uint32_t CallbacksDelivered();
uint32_t OpenCameraHandles();
uint32_t OpenConvHandles();
uint32_t QueuedRequests();
uint32_t IsoAllocated();

} // namespace simfn

#endif
