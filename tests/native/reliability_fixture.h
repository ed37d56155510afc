// Shared pieces of the load, fault and random tests: the library's accounting, the threads
// of the process, a watchdog that turns a hang into a report, a frame feeder for the
// on-request clock, operation names, and the load counts that fit a sanitizer build.
#ifndef KAM_TESTS_RELIABILITY_FIXTURE_H
#define KAM_TESTS_RELIABILITY_FIXTURE_H

#include "native_camera.h"
#include "sim_fixture.h"

#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Sanitizer builds run an order of magnitude slower: the load counts shrink there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KAM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KAM_TEST_SANITIZED 1
#endif
#endif
#ifndef KAM_TEST_SANITIZED
#define KAM_TEST_SANITIZED 0
#endif

constexpr uint32_t LoadCount(uint32_t plain, uint32_t sanitized) { return KAM_TEST_SANITIZED ? sanitized : plain; }

#if KAM_TEST_SANITIZED
// The sanitizers' allocator answers this (its header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

// Bytes of heap in use by the process: the sanitizer's allocator counts its own.
inline size_t HeapInUse()
{
#if KAM_TEST_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
#endif
}

inline const char *KamOpName(uint32_t op)
{
    static const char *const kNames[] = {
#define KAM_OP_NAME(name) #name,
        KAM_OPERATION_TABLE(KAM_OP_NAME)
#undef KAM_OP_NAME
    };
    return op < KAMOP_COUNT ? kNames[op] : "?";
}

// Threads of this process, as the kernel counts them.
inline int ProcessThreads()
{
    DIR *d = opendir("/proc/self/task");
    if (!d)
        return -1;
    int n = 0;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}

// What the library holds for its callers; all zero once every control has let go.
struct SimAccounts {
    uint32_t cameras, convs, requests, iso;
    static SimAccounts Now()
    {
        return {KAMSimOpenCameraHandles(), KAMSimOpenConvHandles(), KAMSimQueuedRequests(), KAMSimIsoAllocated()};
    }
    bool Empty() const { return cameras == 0 && convs == 0 && requests == 0 && iso == 0; }
    std::string Text() const
    {
        return "cameras " + std::to_string(cameras) + ", conversion handles " + std::to_string(convs) +
               ", queued requests " + std::to_string(requests) + ", isochronous " + std::to_string(iso);
    }
};

// Aborts the process with `what()` when a scope runs longer than its bound: a hang shows up
// as a report naming the run, not as a test program killed by its time-out.
class Watchdog {
public:
    Watchdog(int boundSeconds, std::function<std::string()> what)
        : m_what(std::move(what)),
          m_thread([this, boundSeconds] { Run(boundSeconds); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    void Run(int boundSeconds)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        if (m_cv.wait_for(hold, std::chrono::seconds(boundSeconds), [this] { return m_done; }))
            return;
        std::fprintf(stderr, "HANG: no progress for %d s in %s\n", boundSeconds, m_what().c_str());
        std::fflush(stderr);
        std::abort();
    }

    std::function<std::string()> m_what;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// On the on-request clock: delivers a frame every millisecond while it lives, so that a
// retrieval that waits gets one without the test knowing when it began to wait.
class FrameFeeder {
public:
    FrameFeeder()
        : m_thread([this] {
              while (!m_stop.load()) {
                  m_frames += KAMSimDeliverFrames(1, 1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~FrameFeeder()
    {
        m_stop = true;
        m_thread.join();
    }
    uint32_t Frames() const { return m_frames.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_frames{0};
    std::thread m_thread;
};

// The invariants of the control that hold between any two host calls.
inline ::testing::AssertionResult ControlConsistent(const CNativeCamera &cam)
{
    if (cam.m_bCapturing && !cam.m_hCamera)
        return ::testing::AssertionFailure() << "capturing without a camera";
    if (cam.m_pConvParam && cam.m_pConvParam != &cam.m_ConvParam)
        return ::testing::AssertionFailure() << "coefficient address is neither null nor its own";
    if (!cam.m_hCamera && (cam.m_bIsoAllocated || cam.m_ExtModeInfo.Count != 0))
        return ::testing::AssertionFailure() << "no camera, but resources or an extended-mode table kept";
    if (!cam.m_hCamera && cam.m_pDisplayImage)
        return ::testing::AssertionFailure() << "no camera, but a display image kept";
    return ::testing::AssertionSuccess();
}

#endif
