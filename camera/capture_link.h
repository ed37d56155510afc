// What the capture thread and its control share about library calls that may never return.
// A control that gives up on a thread stuck in the library marks the link; the thread, if
// the library ever lets it go, sees the mark and ends without touching the control, which
// may be long gone. Each side holds one reference; the last to let go frees the link.
#ifndef KAM_CAMERA_CAPTURE_LINK_H
#define KAM_CAMERA_CAPTURE_LINK_H

#include "../platform/platform.h"

#include <atomic>

struct KamCaptureLink {
    KamCaptureLink() { lock.Init(); }
    ~KamCaptureLink() { lock.Delete(); }
    KamCaptureLink(const KamCaptureLink &) = delete;
    KamCaptureLink &operator=(const KamCaptureLink &) = delete;

    // The thread, around each such call. Leave: false once the control has given up on it.
    void Enter()
    {
        PlatLockHolder hold(lock);
        inLibrary = true;
    }
    bool Leave()
    {
        PlatLockHolder hold(lock);
        inLibrary = false;
        return !abandoned;
    }
    // The control: gives up only on a thread that is inside the library right now, so that
    // it is never between two uses of the control's state.
    bool Abandon()
    {
        PlatLockHolder hold(lock);
        if (!inLibrary)
            return false;
        abandoned = true;
        return true;
    }
    void Release()
    {
        if (refs.fetch_sub(1) == 1)
            delete this;
    }

    PlatLock lock;
    bool inLibrary = false;
    bool abandoned = false;
    std::atomic<int> refs{2};
};

// The capture thread's start argument.
struct KamCaptureStart {
    void *camera;
    KamCaptureLink *link;
};

#endif
