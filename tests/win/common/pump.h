// Message pumps of the test programs' apartment threads: the controls' windows, posted work
// and cross-apartment calls all arrive as this thread's messages.
#ifndef KAM_TESTS_WIN_COMMON_PUMP_H
#define KAM_TESTS_WIN_COMMON_PUMP_H

#include <windows.h>

// Dispatches this thread's messages for about `ms` milliseconds (at least one pass).
void Pump(DWORD ms);

// Takes this thread's messages until done(context) holds or timeoutMs pass; true if it held.
bool PumpUntil(bool (*done)(void *), void *context, DWORD timeoutMs);
// The same with done a callable (a lambda with its captures).
template <class F>
bool PumpUntil(const F &done, DWORD timeoutMs)
{
    return PumpUntil([](void *c) { return bool((*static_cast<const F *>(c))()); }, const_cast<F *>(&done), timeoutMs);
}

// Pumps the calling STA's messages until `done` is set (at most a minute of silence).
void PumpUntil(HANDLE done);

// Windows of this thread: top-level and message-only ones (the controls' notification
// windows among them), each with its children.
int WindowsOfThread();

#endif
