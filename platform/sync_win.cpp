// Events, waits, the lock, threads and interlocked counters over the Windows kernel.
#include "platform.h"

#include <windows.h>

#include <new>

static_assert(PLAT_INFINITE == INFINITE, "no-limit wait");
static_assert(PLAT_WAIT_TIMEOUT == WAIT_TIMEOUT, "time-out result");
static_assert(sizeof(LONG) == sizeof(int32_t), "interlocked width");

// A PlatEvent is the kernel event's handle.
static HANDLE H(PlatEvent e) { return reinterpret_cast<HANDLE>(e); }

PlatEvent PlatEventCreate(bool initiallySet)
{
    return reinterpret_cast<PlatEvent>(CreateEventW(nullptr, TRUE, initiallySet ? TRUE : FALSE, nullptr));
}

void PlatEventSet(PlatEvent e)
{
    if (e)
        SetEvent(H(e));
}

void PlatEventReset(PlatEvent e)
{
    if (e)
        ResetEvent(H(e));
}

void PlatEventClose(PlatEvent e)
{
    if (e)
        CloseHandle(H(e));
}

int PlatWaitOne(PlatEvent e, uint32_t timeoutMs)
{
    if (!e)
        return PLAT_WAIT_FAILED;
    switch (WaitForSingleObject(H(e), timeoutMs)) {
    case WAIT_OBJECT_0: return PLAT_WAIT_0;
    case WAIT_TIMEOUT: return PLAT_WAIT_TIMEOUT;
    default: return PLAT_WAIT_FAILED;
    }
}

int PlatWaitTwo(PlatEvent first, PlatEvent second, uint32_t timeoutMs)
{
    if (!first || !second)
        return PLAT_WAIT_FAILED;
    // With several set, the lowest index is reported: the first wins.
    HANDLE both[2] = {H(first), H(second)};
    switch (WaitForMultipleObjects(2, both, FALSE, timeoutMs)) {
    case WAIT_OBJECT_0: return PLAT_WAIT_0;
    case WAIT_OBJECT_0 + 1: return PLAT_WAIT_1;
    case WAIT_TIMEOUT: return PLAT_WAIT_TIMEOUT;
    default: return PLAT_WAIT_FAILED;
    }
}

// ---- the lock ----

struct PlatLockObject {
    CRITICAL_SECTION cs;
};

namespace {
struct FallbackLock : PlatLockObject {
    FallbackLock() { InitializeCriticalSection(&cs); }
};
// Stands in when a lock cannot be allocated: coarser, but still serialises its users.
PlatLockObject *Fallback()
{
    static FallbackLock lock;
    return &lock;
}
} // namespace

void PlatLock::Init()
{
    if (m_p)
        return;
    PlatLockObject *p = new (std::nothrow) PlatLockObject;
    if (!p) {
        m_p = Fallback();
        return;
    }
    InitializeCriticalSection(&p->cs);
    m_p = p;
}

void PlatLock::Delete()
{
    if (m_p && m_p != Fallback()) {
        DeleteCriticalSection(&m_p->cs);
        delete m_p;
    }
    m_p = nullptr;
}

void PlatLock::Enter()
{
    if (m_p)
        EnterCriticalSection(&m_p->cs);
}

void PlatLock::Leave()
{
    if (m_p)
        LeaveCriticalSection(&m_p->cs);
}

// ---- threads ----

namespace {
struct ThreadStart {
    PlatThreadProc proc;
    void *arg;
    HMODULE module; // the module this code is in, held while the thread runs
};

DWORD WINAPI ThreadMain(LPVOID p)
{
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    DWORD rc = start.proc(start.arg);
    // The owner is told through its own event before the thread is gone, and a host may
    // unload the module as soon as the owner is destroyed: the last steps must not run in
    // code that has been unmapped.
    if (start.module)
        FreeLibraryAndExitThread(start.module, rc);
    return rc;
}
} // namespace

bool PlatThreadStart(PlatThreadProc proc, void *arg)
{
    if (!proc)
        return false;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadMain), &module))
        return false;
    ThreadStart *start = new (std::nothrow) ThreadStart{proc, arg, module};
    if (!start) {
        FreeLibrary(module);
        return false;
    }
    HANDLE t = CreateThread(nullptr, 0, ThreadMain, start, 0, nullptr);
    if (!t) {
        delete start;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(t); // detached: its end is signalled through the caller's own event
    return true;
}

void PlatSleep(uint32_t ms) { Sleep(ms); }

int PlatProcessorCount()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors < 1 ? 1 : (int)si.dwNumberOfProcessors;
}

// ---- interlocked counters ----

int32_t PlatInterlockedIncrement(volatile int32_t *p)
{
    return InterlockedIncrement(reinterpret_cast<volatile LONG *>(p));
}

int32_t PlatInterlockedDecrement(volatile int32_t *p)
{
    return InterlockedDecrement(reinterpret_cast<volatile LONG *>(p));
}
