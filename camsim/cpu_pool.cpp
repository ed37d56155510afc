// The worker pool behind RunBands. Each worker waits on its own manual-reset event; a job
// wakes as many as it can use, and the caller waits until every woken worker has checked
// out, so that no worker can still be looking at a job once its call has returned.
#include "cpu_pool.h"

#include "../platform/platform.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kamsim {
namespace {

const int kMaxWorkers = 63;

class Pool {
public:
    void Run(BandFn fn, void *context, int bands, int threads)
    {
        bool idle = false;
        if (threads < 2 || bands < 2 || !m_busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) {
            for (int b = 0; b < bands; b++)
                fn(context, b);
            return;
        }
        StartWorkers();
        int helpers = threads - 1;
        helpers = helpers < m_workers ? helpers : m_workers;
        helpers = helpers < bands - 1 ? helpers : bands - 1;
        m_fn = fn;
        m_context = context;
        m_bands = bands;
        m_next.store(0, std::memory_order_relaxed);
        m_outstanding.store(helpers + 1, std::memory_order_relaxed);
        PlatEventReset(m_done);
        for (int i = 0; i < helpers; i++)
            PlatEventSet(m_start[i]);
        if (!Work())
            PlatWaitOne(m_done, PLAT_INFINITE);
        m_busy.store(false, std::memory_order_release);
    }

private:
    // Takes bands until none is left, then checks out; true for the last one out.
    bool Work()
    {
        for (int b = m_next.fetch_add(1, std::memory_order_relaxed); b < m_bands;
             b = m_next.fetch_add(1, std::memory_order_relaxed))
            m_fn(m_context, b);
        return m_outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

    struct WorkerArg {
        Pool *pool;
        int index;
    };

    static unsigned WorkerMain(void *arg)
    {
        WorkerArg *a = (WorkerArg *)arg;
        Pool *p = a->pool;
        PlatEvent start = p->m_start[a->index];
        for (;;) {
            PlatWaitOne(start, PLAT_INFINITE);
            PlatEventReset(start);
            if (p->Work())
                PlatEventSet(p->m_done);
        }
        return 0;
    }

    // With m_busy held, so only one thread starts them.
    void StartWorkers()
    {
        if (m_started)
            return;
        m_started = true;
        m_done = PlatEventCreate(false);
        int want = CpuCount() - 1;
        want = want < kMaxWorkers ? want : kMaxWorkers;
        for (int i = 0; i < want && m_done; i++) {
            m_start[i] = PlatEventCreate(false);
            m_args[i] = {this, i};
            if (!m_start[i] || !PlatThreadStart(WorkerMain, &m_args[i])) {
                if (m_start[i])
                    PlatEventClose(m_start[i]);
                break;
            }
            m_workers++;
        }
    }

    std::atomic<bool> m_busy{false};
    bool m_started = false;
    int m_workers = 0;
    PlatEvent m_done = nullptr;
    PlatEvent m_start[kMaxWorkers] = {};
    WorkerArg m_args[kMaxWorkers] = {};
    // The job: written before the workers are woken, read by them after.
    BandFn m_fn = nullptr;
    void *m_context = nullptr;
    int m_bands = 0;
    std::atomic<int> m_next{0};
    std::atomic<int> m_outstanding{0};
};

Pool &ThePool()
{
    static Pool *p = new Pool; // never destroyed: its threads outlive main
    return *p;
}

int DetectCpuCount()
{
#ifdef _WIN32
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    int n = (int)si.dwNumberOfProcessors;
#else
    long n = sysconf(_SC_NPROCESSORS_ONLN);
#endif
    return n < 1 ? 1 : (int)n;
}

} // namespace

int CpuCount()
{
    static const int n = DetectCpuCount();
    return n;
}

void RunBands(BandFn fn, void *context, int bands, int threads) { ThePool().Run(fn, context, bands, threads); }

} // namespace kamsim
