// The simulated library's shared state: the bus, the open handles with their request
// queues, the frame clock, and the two library threads (frames, callbacks).
#ifndef KAMSIM_LIBRARY_H
#define KAMSIM_LIBRARY_H

#include "../platform/platform.h"
#include "camera_model.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace kamsim {

struct Request {
    enum State { Pending, Filling, Done, Failed };
    void *buffer = nullptr;
    uint32_t length = 0;
    State state = Pending;
    uint32_t status = 0;      // Failed: why
    bool awaited = false;     // someone waits for it (the as-fast clock fills up to it)
    PlatEvent done = nullptr; // set once the request is Done or Failed
    ~Request() { PlatEventClose(done); }
};

struct Session {
    KAMHANDLE handle = 0;
    std::shared_ptr<Camera> cam;
    std::deque<std::shared_ptr<Request>> queue; // in queue order; Done ones until waited for
    bool open = true;
    // The request being written outside the lock, and the event set when none is.
    Request *filling = nullptr;
    PlatEvent fillIdle = nullptr;
    ~Session() { PlatEventClose(fillIdle); }
};

// Where a filled frame went and what it holds, so that a test can learn its number from the
// buffer or from a copy of it without the number being written into the pixels.
struct FrameMark {
    const void *buffer;
    uint32_t bytes; // written
    uint32_t number;
    uint64_t hash; // of the bytes written
};
constexpr size_t kFrameMarks = 1024; // the most recent fills remembered

// A hash of a frame's bytes (FNV-1a over a sample of its 64-bit words, the tail bytewise).
uint64_t FrameHash(const void *data, size_t bytes);

struct Library {
    Library();
    PlatLock lock;
    std::vector<std::shared_ptr<Camera>> bus; // the cameras present, in bus order
    std::map<KAMHANDLE, std::shared_ptr<Session>> sessions;
    KAMHANDLE nextHandle = 0x00C0FFEEu;
    uint32_t clock = 0; // KAMSIM_CLOCK
    uint32_t framesFilled = 0;
    uint32_t roundRobin = 0;
    // The most recent fills in a ring made once, so that fills allocate nothing: the next
    // fill overwrites marks[markNext], the oldest (slots never written have no bytes).
    std::array<FrameMark, kFrameMarks> marks{};
    size_t markNext = 0;
    PlatEvent frameWake = nullptr; // wakes the frame thread
    PlatEvent requested = nullptr; // a request was queued or a frame became due (on-request clock)
    bool frameThread = false;
};

Library &Lib();

// ---- with the library lock held ----
Camera *FindCamera(uint32_t uidHigh, uint32_t uidLow);
// Status of the handle: 0 with *out set, NO_OPEN, or COMMUNICATE_ERROR for a removed camera
// (then *out is still set).
uint32_t FindSession(KAMHANDLE h, std::shared_ptr<Session> *out);
// Bytes per cycle held by the cameras present, but cam.
uint32_t BandwidthInUse(const Camera *except);
void WakeFrames();

// Gives up every request of the session with status; returns whether a fill is under way
// (the caller then waits for fillIdle without the lock).
bool AbortRequests(Session &s, uint32_t status);
// Stops transfer and releases isochronous resources of the session's camera.
void StopAndRelease(Camera &cam);
// Closes the session (with the lock; waits for a fill without it). Takes the lock itself.
void CloseSession(const std::shared_ptr<Session> &s, uint32_t status);

void FillCameraInfo(const Camera &c, KAM_CAMERAINFO *info);
uint32_t LibraryRevision();

// ---- without the lock ----
void ResetGate();                    // sim_core.cpp
void RaiseEvent(uint32_t type);      // bus.cpp
void ForceCloseAll(uint32_t status); // iso.cpp

} // namespace kamsim

#endif
