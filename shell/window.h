// The windows of the controls. Each control class has its own window class, registered on
// first use under a name made from its window procedure's address (unique per class and per
// loaded copy of the module) and unregistered when the module goes. Each camera control
// also has a message-only notification window, owned by the control's thread, through which
// the capture thread hands over what must run on that thread. Every window of the module
// holds the module lock from its creation to its last message (WM_NCDESTROY).
#ifndef KAM_SHELL_WINDOW_H
#define KAM_SHELL_WINDOW_H

#include <windows.h>

// The control window class of `proc`: style CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, background
// COLOR_WINDOW + 1, the arrow cursor, no icon and no menu. 0 when it cannot be registered.
ATOM KamControlWindowClass(WNDPROC proc);

// The style of a control's window: WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
enum : DWORD { KAM_CONTROL_WINDOW_STYLE = 0x56000000, KAM_CONTROL_WINDOW_EXSTYLE = 0 };

// A message-only window of the calling thread that calls fn(context) on that thread for
// every KamPostNotify. Null when it cannot be made.
typedef void (*KamNotifyFn)(void *context);
HWND KamCreateNotifyWindow(KamNotifyFn fn, void *context);
// From any thread; never waits for the window's thread. False if the post failed.
bool KamPostNotify(HWND notify);
// Posted notifications not yet delivered are dropped. From another thread (a last release
// there) the window's own thread destroys the window once it next takes its messages.
void KamDestroyNotifyWindow(HWND notify);

#endif
