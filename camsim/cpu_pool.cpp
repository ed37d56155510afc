// The worker pool behind RunBands. A job is published by a generation number, and only as
// many workers as it has bands beside the caller's are woken, each by an event of its own
// that it clears when it wakes: a worker with nothing to do sleeps, so a band whose thread
// the system has put aside never has idle workers spinning against it. Workers that have
// just finished a job look for the next one for a short while before they sleep again.
// Waking a sleeping thread costs its waker tens of microseconds on some systems (a virtual
// machine's processors are woken through the host), as much as a small frame's whole
// conversion: the caller wakes one worker and starts on the bands, and each worker that
// joins wakes two more while bands are left, so the wake-ups spread over the workers.
// Bands are taken by compare-and-swap on (generation, next band), so a worker that wakes
// late can never take a band of a job that has ended: a job ends when its last band is
// done, whoever did it.
#include "cpu_pool.h"

#include "../platform/platform.h"

#include <atomic>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define KAMSIM_PAUSE() _mm_pause()
#else
#define KAMSIM_PAUSE() ((void)0)
#endif

namespace kamsim {
namespace {

const int kMaxWorkers = 63;
// How long a worker looks for the next job before it sleeps: back-to-back frames find the
// workers awake, while frames that come from a camera, far apart, cost no spin worth the
// name. The caller, whose wait is the conversion's, looks longer for its last bands.
const int64_t kWorkerSpinMicros = 20;
const int64_t kCallerSpinMicros = 50;

// Spins until done() holds or the time is up; the result of the last done().
template <class Done>
bool SpinFor(int64_t micros, Done done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    for (;;) {
        for (int i = 0; i < 32; i++) {
            if (done())
                return true;
            KAMSIM_PAUSE();
        }
        if (std::chrono::steady_clock::now() >= until)
            return done();
    }
}

class Pool {
public:
    void Run(BandFn fn, void *context, int bands, int threads)
    {
        bool idle = false;
        if (threads < 2 || bands < 2 || bands > 0xFFFF ||
            !m_busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) {
            for (int b = 0; b < bands; b++)
                fn(context, b);
            return;
        }
        StartWorkers();
        if (m_workers == 0) {
            for (int b = 0; b < bands; b++)
                fn(context, b);
            m_busy.store(false, std::memory_order_release);
            return;
        }
        int helpers = (threads < bands ? threads : bands) - 1;
        helpers = helpers < m_workers ? helpers : m_workers;
        m_fn = fn;
        m_context = context;
        m_helpers.store(helpers, std::memory_order_relaxed);
        m_jobHelpers.store(helpers, std::memory_order_relaxed);
        m_remaining.store(bands, std::memory_order_relaxed);
        PlatEventReset(m_done);
        uint32_t gen = m_gen.load(std::memory_order_relaxed) + 1;
        m_ticket.store(Ticket(gen, bands, 0), std::memory_order_release);
        m_gen.store(gen, std::memory_order_release);
        // The same workers each time: after a job they are the ones still looking.
        if (helpers > 0)
            PlatEventSet(m_slots[0].wake);

        Work(gen);
        SpinFor(kCallerSpinMicros, [this] { return m_remaining.load(std::memory_order_acquire) == 0; });
        // The done event may also have been set late by the last band of an earlier job:
        // wait until the count says so.
        while (m_remaining.load(std::memory_order_acquire) != 0) {
            PlatWaitOne(m_done, PLAT_INFINITE);
            if (m_remaining.load(std::memory_order_acquire) == 0)
                break;
            PlatEventReset(m_done);
        }
        m_busy.store(false, std::memory_order_release);
    }

private:
    // generation << 32 | bands << 16 | next band: everything a worker must check before it
    // may touch the job, in one word.
    static uint64_t Ticket(uint32_t gen, int bands, int next)
    {
        return (uint64_t)gen << 32 | (uint64_t)(uint16_t)bands << 16 | (uint16_t)next;
    }

    // Takes bands of job gen until none is left. A successful swap means the job is live and
    // cannot end before this band is done, so its fields are stable.
    void Work(uint32_t gen)
    {
        for (;;) {
            uint64_t t = m_ticket.load(std::memory_order_acquire);
            int bands = (int)(uint16_t)(t >> 16), next = (int)(uint16_t)t;
            if ((uint32_t)(t >> 32) != gen || next >= bands)
                return;
            if (!m_ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel))
                continue;
            m_fn(m_context, next);
            if (m_remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
                PlatEventSet(m_done);
        }
    }

    struct Slot {
        Pool *pool;
        PlatEvent wake;
    };

    // Slot i wakes slots 2i+1 and 2i+2 of the job's helpers, unless its bands are all taken.
    // A worker that is still looking after the last job costs its set next to nothing.
    void WakeAfter(const Slot *slot, uint32_t gen)
    {
        const int first = 2 * (int)(slot - m_slots) + 1;
        const int helpers = m_jobHelpers.load(std::memory_order_relaxed);
        for (int i = first; i < first + 2 && i < helpers; i++) {
            uint64_t t = m_ticket.load(std::memory_order_acquire);
            if ((uint32_t)(t >> 32) != gen || (int)(uint16_t)t >= (int)(uint16_t)(t >> 16))
                return;
            PlatEventSet(m_slots[i].wake);
        }
    }

    static unsigned WorkerMain(void *arg)
    {
        Slot *slot = (Slot *)arg;
        Pool *p = slot->pool;
        uint32_t seen = 0;
        for (;;) {
            uint32_t gen = seen;
            SpinFor(kWorkerSpinMicros, [&] { return (gen = p->m_gen.load(std::memory_order_acquire)) != seen; });
            if (gen == seen) {
                // Cleared after the wait: a set that comes in between is for a job whose
                // generation is already visible to the spin that follows.
                PlatWaitOne(slot->wake, PLAT_INFINITE);
                PlatEventReset(slot->wake);
                continue;
            }
            seen = gen;
            if (p->m_helpers.fetch_sub(1, std::memory_order_acq_rel) > 0) {
                p->WakeAfter(slot, gen);
                p->Work(gen);
            }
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
        if (!m_done)
            return;
        int want = CpuCount() - 1;
        want = want < kMaxWorkers ? want : kMaxWorkers;
        for (int i = 0; i < want; i++) {
            Slot &s = m_slots[i];
            s.pool = this;
            s.wake = PlatEventCreate(false);
            if (!s.wake || !PlatThreadStart(WorkerMain, &s))
                break;
            m_workers++;
        }
    }

    std::atomic<bool> m_busy{false};
    bool m_started = false;
    int m_workers = 0;
    PlatEvent m_done = nullptr;
    Slot m_slots[kMaxWorkers] = {};
    // The job: written before its generation is published.
    BandFn m_fn = nullptr;
    void *m_context = nullptr;
    std::atomic<uint32_t> m_gen{0};
    std::atomic<uint64_t> m_ticket{0};
    std::atomic<int> m_helpers{0};   // workers that may still join the job
    std::atomic<int> m_jobHelpers{0}; // workers the job may have, for the wake-up tree
    std::atomic<int> m_remaining{0}; // bands not yet done
};

Pool &ThePool()
{
    static Pool *p = new Pool; // never destroyed: its threads outlive main
    return *p;
}

} // namespace

int CpuCount()
{
    static const int n = PlatProcessorCount();
    return n;
}

void RunBands(BandFn fn, void *context, int bands, int threads) { ThePool().Run(fn, context, bands, threads); }

} // namespace kamsim
