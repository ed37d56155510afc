// The native host binding of CCamera used by the tests: counts repaint requests.
#ifndef KAM_TESTS_NATIVE_CAMERA_H
#define KAM_TESTS_NATIVE_CAMERA_H

#include "camera/camera.h"
#include "camsim/kamsim.h"

#include <atomic>

class CNativeCamera : public CCamera<CNativeCamera> {
public:
    void RequestRepaint() { m_repaints.fetch_add(1, std::memory_order_relaxed); }
    uint32_t Repaints() const { return m_repaints.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_repaints{0};
};

#endif
