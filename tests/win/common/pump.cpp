#include "pump.h"

namespace {

void DispatchWaiting()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace

void Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        DispatchWaiting();
        if (ms)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

bool PumpUntil(bool (*done)(void *), void *context, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        DispatchWaiting();
        if (done && done(context))
            return true;
        DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent < 10 ? timeoutMs - spent : 10, QS_ALLINPUT);
    }
}

void PumpUntil(HANDLE done)
{
    for (;;) {
        DWORD w = MsgWaitForMultipleObjects(1, &done, FALSE, 60000, QS_ALLINPUT);
        if (w != WAIT_OBJECT_0 + 1)
            return; // done, or stalled: the caller's checks report it
        DispatchWaiting();
    }
}

namespace {

BOOL CALLBACK CountWindow(HWND, LPARAM lp)
{
    ++*reinterpret_cast<int *>(lp);
    return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND h, LPARAM lp)
{
    ++*reinterpret_cast<int *>(lp);
    EnumChildWindows(h, CountWindow, lp);
    return TRUE;
}

} // namespace

int WindowsOfThread()
{
    int n = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountTopLevel, reinterpret_cast<LPARAM>(&n));
    for (HWND h = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); h;
         h = FindWindowExW(HWND_MESSAGE, h, nullptr, nullptr))
        if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId())
            CountTopLevel(h, reinterpret_cast<LPARAM>(&n));
    return n;
}
