// The native host binding of CCamera used by the tests: counts repaint requests.
#ifndef KAM_TESTS_NATIVE_CAMERA_H
#define KAM_TESTS_NATIVE_CAMERA_H

#include "camera/camera.h"
#include "camsim/kamsim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The repaint count and its wait. A base listed before CCamera, so that it outlives the
// capture thread, which CCamera's destructor ends and which may request a repaint until then.
class NativeRepaints {
public:
    void RequestRepaint()
    {
        {
            std::lock_guard<std::mutex> lock(m_repaintLock);
            m_repaints.fetch_add(1, std::memory_order_relaxed);
        }
        m_repainted.notify_all();
    }
    uint32_t Repaints() const { return m_repaints.load(std::memory_order_relaxed); }
    // Waits until Repaints() reaches atLeast or `until` says to stop (checked at least every
    // millisecond), at most timeout; true if the count was reached.
    template <class Stop>
    bool WaitRepaints(uint32_t atLeast, std::chrono::milliseconds timeout, Stop until)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(m_repaintLock);
        while (Repaints() < atLeast && !until() && std::chrono::steady_clock::now() < end)
            m_repainted.wait_for(lock, std::chrono::milliseconds(1));
        return Repaints() >= atLeast;
    }

private:
    std::atomic<uint32_t> m_repaints{0};
    std::mutex m_repaintLock;
    std::condition_variable m_repainted;
};

class CNativeCamera : public NativeRepaints, public CCamera<CNativeCamera> {
public:
    using NativeRepaints::RequestRepaint;
};

#endif
