// On the on-request clock: one frame every `periodMs` while it lives. The raw retrievals copy
// the last frame out of a buffer that is already queued again behind four others, relying
// on the library not to fill all five while the host copies; a camera at its frame rate
// does not, a feeder far faster than the host (the load fixture's, under a sanitizer) would.
#ifndef KAM_TESTS_PACED_FEEDER_H
#define KAM_TESTS_PACED_FEEDER_H

#include "camsim/kamsim.h"

#include <atomic>
#include <chrono>
#include <thread>

class PacedFeeder {
public:
    explicit PacedFeeder(int periodMs = 5)
        : m_thread([this, periodMs] {
              while (!m_stop.load()) {
                  KAMSimDeliverFrames(1, 1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
              }
          })
    {
    }
    ~PacedFeeder()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

#endif
