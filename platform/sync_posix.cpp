// Events, waits, the lock, threads and interlocked counters over POSIX threads.
#include "platform.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

namespace {

// Deadline on the monotonic clock, so that a change of the wall clock moves no time-out.
timespec DeadlineAfter(uint32_t ms)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += static_cast<time_t>(ms / 1000u);
    t.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool InitMonotonicCond(pthread_cond_t *cv)
{
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0)
        return false;
    bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(cv, &attr) == 0;
    pthread_condattr_destroy(&attr);
    return ok;
}

// A thread inside PlatWaitTwo; it hangs itself on both events so that either can wake it.
struct TwoWaiter {
    pthread_mutex_t m;
    pthread_cond_t cv;
    unsigned fired; // bit 0: the first event was set while waiting, bit 1: the second
};

struct WaitLink {
    TwoWaiter *waiter;
    unsigned bit;
    WaitLink *next;
};

} // namespace

struct PlatEventObject {
    pthread_mutex_t m;
    pthread_cond_t cv;
    // Read without the mutex by the zero time-out poll; written only under it.
    std::atomic<bool> set;
    // Counts every set, so that a waiter released by a set is released even if a reset follows
    // before it runs, as kernel events behave.
    uint64_t generation;
    WaitLink *twoWaiters;
};

PlatEvent PlatEventCreate(bool initiallySet)
{
    PlatEventObject *e = new (std::nothrow) PlatEventObject;
    if (!e)
        return nullptr;
    if (pthread_mutex_init(&e->m, nullptr) != 0) {
        delete e;
        return nullptr;
    }
    if (!InitMonotonicCond(&e->cv)) {
        pthread_mutex_destroy(&e->m);
        delete e;
        return nullptr;
    }
    e->set.store(initiallySet, std::memory_order_relaxed);
    e->generation = 0;
    e->twoWaiters = nullptr;
    return e;
}

void PlatEventSet(PlatEvent e)
{
    if (!e)
        return;
    pthread_mutex_lock(&e->m);
    e->set.store(true, std::memory_order_release);
    ++e->generation;
    pthread_cond_broadcast(&e->cv);
    for (WaitLink *l = e->twoWaiters; l; l = l->next) {
        pthread_mutex_lock(&l->waiter->m);
        l->waiter->fired |= l->bit;
        pthread_cond_signal(&l->waiter->cv);
        pthread_mutex_unlock(&l->waiter->m);
    }
    pthread_mutex_unlock(&e->m);
}

void PlatEventReset(PlatEvent e)
{
    if (!e)
        return;
    pthread_mutex_lock(&e->m);
    e->set.store(false, std::memory_order_release);
    pthread_mutex_unlock(&e->m);
}

void PlatEventClose(PlatEvent e)
{
    if (!e)
        return;
    // A waiter can see the event set (lock-free) while the setting thread still holds the
    // mutex, e.g. a thread whose last act is to set the event its owner then closes. Taking
    // the mutex once lets that set finish before the memory goes.
    pthread_mutex_lock(&e->m);
    pthread_mutex_unlock(&e->m);
    pthread_cond_destroy(&e->cv);
    pthread_mutex_destroy(&e->m);
    delete e;
}

int PlatWaitOne(PlatEvent e, uint32_t timeoutMs)
{
    if (!e)
        return PLAT_WAIT_FAILED;
    if (e->set.load(std::memory_order_acquire))
        return PLAT_WAIT_0;
    if (timeoutMs == 0)
        return PLAT_WAIT_TIMEOUT;

    timespec deadline = DeadlineAfter(timeoutMs);
    pthread_mutex_lock(&e->m);
    const uint64_t start = e->generation;
    int result = PLAT_WAIT_0;
    while (!e->set.load(std::memory_order_relaxed) && e->generation == start) {
        int rc = timeoutMs == PLAT_INFINITE ? pthread_cond_wait(&e->cv, &e->m)
                                            : pthread_cond_timedwait(&e->cv, &e->m, &deadline);
        if (rc == ETIMEDOUT) {
            if (!e->set.load(std::memory_order_relaxed) && e->generation == start)
                result = PLAT_WAIT_TIMEOUT;
            break;
        }
    }
    pthread_mutex_unlock(&e->m);
    return result;
}

static void Hang(PlatEvent e, WaitLink *l)
{
    pthread_mutex_lock(&e->m);
    l->next = e->twoWaiters;
    e->twoWaiters = l;
    pthread_mutex_unlock(&e->m);
}

static void Unhang(PlatEvent e, WaitLink *l)
{
    pthread_mutex_lock(&e->m);
    for (WaitLink **p = &e->twoWaiters; *p; p = &(*p)->next) {
        if (*p == l) {
            *p = l->next;
            break;
        }
    }
    pthread_mutex_unlock(&e->m);
}

int PlatWaitTwo(PlatEvent first, PlatEvent second, uint32_t timeoutMs)
{
    if (!first || !second)
        return PLAT_WAIT_FAILED;
    if (first->set.load(std::memory_order_acquire))
        return PLAT_WAIT_0;
    if (second->set.load(std::memory_order_acquire))
        return PLAT_WAIT_1;
    if (timeoutMs == 0)
        return PLAT_WAIT_TIMEOUT;

    TwoWaiter w;
    if (pthread_mutex_init(&w.m, nullptr) != 0)
        return PLAT_WAIT_FAILED;
    if (!InitMonotonicCond(&w.cv)) {
        pthread_mutex_destroy(&w.m);
        return PLAT_WAIT_FAILED;
    }
    w.fired = 0;
    timespec deadline = DeadlineAfter(timeoutMs);
    WaitLink l0{&w, 1u, nullptr}, l1{&w, 2u, nullptr};
    Hang(first, &l0);
    Hang(second, &l1);

    // A set between the first test and hanging on is seen here: the set state was stored under
    // the event's mutex, which Hang took afterwards.
    int result = PLAT_WAIT_TIMEOUT;
    pthread_mutex_lock(&w.m);
    for (;;) {
        if ((w.fired & 1u) || first->set.load(std::memory_order_acquire)) {
            result = PLAT_WAIT_0;
            break;
        }
        if ((w.fired & 2u) || second->set.load(std::memory_order_acquire)) {
            result = PLAT_WAIT_1;
            break;
        }
        int rc = timeoutMs == PLAT_INFINITE ? pthread_cond_wait(&w.cv, &w.m)
                                            : pthread_cond_timedwait(&w.cv, &w.m, &deadline);
        if (rc == ETIMEDOUT) {
            if ((w.fired & 1u) || first->set.load(std::memory_order_acquire))
                result = PLAT_WAIT_0;
            else if ((w.fired & 2u) || second->set.load(std::memory_order_acquire))
                result = PLAT_WAIT_1;
            break;
        }
    }
    pthread_mutex_unlock(&w.m);

    // Once off both lists no set can touch w any more.
    Unhang(first, &l0);
    Unhang(second, &l1);
    pthread_cond_destroy(&w.cv);
    pthread_mutex_destroy(&w.m);
    return result;
}

// ---- the lock ----

struct PlatLockObject {
    pthread_mutex_t m;
};

// Stands in when a lock cannot be made: coarser, but still serialises its users.
static PlatLockObject g_fallbackLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

void PlatLock::Init()
{
    if (m_p)
        return;
    PlatLockObject *p = new (std::nothrow) PlatLockObject;
    pthread_mutexattr_t attr;
    if (p && pthread_mutexattr_init(&attr) == 0) {
        bool ok =
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(&p->m, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
        if (ok) {
            m_p = p;
            return;
        }
    }
    delete p;
    m_p = &g_fallbackLock;
}

void PlatLock::Delete()
{
    if (m_p && m_p != &g_fallbackLock) {
        pthread_mutex_destroy(&m_p->m);
        delete m_p;
    }
    m_p = nullptr;
}

void PlatLock::Enter()
{
    if (m_p)
        pthread_mutex_lock(&m_p->m);
}

void PlatLock::Leave()
{
    if (m_p)
        pthread_mutex_unlock(&m_p->m);
}

// ---- threads ----

namespace {
struct ThreadStart {
    PlatThreadProc proc;
    void *arg;
};

void *ThreadMain(void *p)
{
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    start.proc(start.arg);
    return nullptr;
}
} // namespace

bool PlatThreadStart(PlatThreadProc proc, void *arg)
{
    if (!proc)
        return false;
    ThreadStart *start = new (std::nothrow) ThreadStart{proc, arg};
    if (!start)
        return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete start;
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = pthread_create(&t, &attr, ThreadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return false;
    }
    return true;
}

void PlatSleep(uint32_t ms)
{
    timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int PlatProcessorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : (int)n;
}

// ---- interlocked counters: the new value, as the kernel calls give it ----

int32_t PlatInterlockedIncrement(volatile int32_t *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }

int32_t PlatInterlockedDecrement(volatile int32_t *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
