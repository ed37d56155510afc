#include "window.h"

#include <stdio.h>

#include <new>

#include "module.h"

namespace {

// The notification message; private to the notification window class.
const UINT kNotifyMessage = WM_APP + 1;
// Destroy the window and free the target (lParam), sent by a thread other than the window's.
const UINT kCloseMessage = WM_APP + 2;

struct NotifyTarget {
    KamNotifyFn fn;
    void *context;
};

// The classes this copy of the module registered, so that they go with it.
struct ClassTable {
    SRWLOCK lock = SRWLOCK_INIT;
    struct Entry {
        WNDPROC proc;
        ATOM atom;
    } entries[4] = {};
    int count = 0;

    ~ClassTable()
    {
        for (int i = 0; i < count; i++)
            UnregisterClassW(MAKEINTRESOURCEW(entries[i].atom), KamModuleInstance());
    }
};

ClassTable g_classes;

ATOM RegisterFor(WNDPROC proc, const wchar_t *prefix, UINT style, HBRUSH background, HCURSOR cursor)
{
    AcquireSRWLockExclusive(&g_classes.lock);
    ATOM atom = 0;
    for (int i = 0; i < g_classes.count; i++)
        if (g_classes.entries[i].proc == proc)
            atom = g_classes.entries[i].atom;
    if (!atom && g_classes.count < int(sizeof g_classes.entries / sizeof g_classes.entries[0])) {
        wchar_t name[64];
        _snwprintf(name, sizeof name / sizeof name[0], L"%ls:%p", prefix, reinterpret_cast<void *>(proc));
        name[63] = 0;
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = style;
        wc.lpfnWndProc = proc;
        wc.hInstance = KamModuleInstance();
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.lpszClassName = name;
        atom = RegisterClassExW(&wc);
        if (!atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
            // Left by an earlier copy of the module at the same address: take it over.
            UnregisterClassW(name, KamModuleInstance());
            atom = RegisterClassExW(&wc);
        }
        if (atom)
            g_classes.entries[g_classes.count++] = {proc, atom};
    }
    ReleaseSRWLockExclusive(&g_classes.lock);
    return atom;
}

LRESULT CALLBACK NotifyWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        // Held until the window's last message: a close posted from another thread runs
        // here after the control is gone.
        KamModuleLock();
        auto *cs = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    } else if (msg == kNotifyMessage) {
        auto *target = reinterpret_cast<NotifyTarget *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // The call may destroy this window (and its target): nothing is read after it.
        if (target)
            target->fn(target->context);
        return 0;
    } else if (msg == kCloseMessage) {
        delete reinterpret_cast<NotifyTarget *>(lParam);
        DestroyWindow(hwnd);
        return 0;
    } else if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        KamModuleUnlock();
        return r;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

ATOM KamControlWindowClass(WNDPROC proc)
{
    return RegisterFor(proc, L"KamControl", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                       reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                       LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */));
}

HWND KamCreateNotifyWindow(KamNotifyFn fn, void *context)
{
    ATOM atom = RegisterFor(NotifyWindowProc, L"KamControlNotify", 0, nullptr, nullptr);
    if (!atom)
        return nullptr;
    NotifyTarget *target = new (std::nothrow) NotifyTarget{fn, context};
    if (!target)
        return nullptr;
    HWND h = CreateWindowExW(0, MAKEINTRESOURCEW(atom), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             KamModuleInstance(), target);
    if (!h)
        delete target; // the window, if it ever was, is gone
    return h;
}

bool KamPostNotify(HWND notify) { return notify && PostMessageW(notify, kNotifyMessage, 0, 0); }

void KamDestroyNotifyWindow(HWND notify)
{
    if (!notify)
        return;
    auto *target = reinterpret_cast<NotifyTarget *>(GetWindowLongPtrW(notify, GWLP_USERDATA));
    if (GetWindowThreadProcessId(notify, nullptr) == GetCurrentThreadId()) {
        DestroyWindow(notify);
        delete target;
        return;
    }
    // A host released its last reference on another thread, which cannot destroy the window:
    // notifications still queued find no target, and the window's own thread ends it.
    SetWindowLongPtrW(notify, GWLP_USERDATA, 0);
    if (!PostMessageW(notify, kCloseMessage, 0, reinterpret_cast<LPARAM>(target)))
        delete target; // its thread is gone, and the window with it
}
