// Isochronous transfer and frame requests inside the simulated library.
#ifndef KAMSIM_ISO_H
#define KAMSIM_ISO_H

#include "library.h"

namespace kamsim {

constexpr size_t kMaxQueued = 256; // requests one handle may have queued

// ---- with the library lock held ----
uint32_t IsoAlloc(Camera &cam);
uint32_t IsoRelease(Camera &cam);
uint32_t IsoStart(Camera &cam, uint32_t mode); // 0 continuous, 1 one-shot, 2 multi-shot
uint32_t IsoStop(Camera &cam);
SimClock::duration FramePeriod(const Camera &cam);
uint32_t QueueRequest(Session &s, void *buffer, uint32_t length);

// ---- without the lock (they block) ----
// Waits until the request for buffer holds a frame (0) or was given up (its status).
uint32_t WaitRequest(const std::shared_ptr<Session> &s, void *buffer);
// Gives up every request; returns once no copy into one of them is under way.
uint32_t AbortAll(const std::shared_ptr<Session> &s, uint32_t status);
uint32_t DeliverFrames(uint32_t n, uint32_t timeoutMs);
unsigned FrameThread(void *);

} // namespace kamsim

#endif
