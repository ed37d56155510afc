// What the tests of this program share: Wine's own control host ("AtlAxWin" of its ATL,
// loaded at run time) holding a control in a window, a message pump, the pixels of a window,
// pictures written to files, and the counts of what a process holds (windows, GDI and USER
// objects, threads) for leak checks.
#ifndef KAM_TESTS_WIN_CONTAINER_AX_H
#define KAM_TESTS_WIN_CONTAINER_AX_H

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "KamControl_h.h"
#include "pump.h"
#include "shell/com.h"
#include "win_test.h"

// ---- the host ----

// The control host class of the ATL that was loaded ("AtlAxWin" for atl.dll).
const wchar_t *AxClass();
// AtlAxGetControl of that ATL: the control a host window holds.
HRESULT AxGetControl(HWND host, IUnknown **control);
// AtlAxCreateControl: a control by name into an existing window, loaded from a stream.
HRESULT AxCreateControl(const wchar_t *name, HWND host, IStream *stream, IUnknown **container);

// A top-level frame at the screen's top left with a host window filling its client area;
// the host creates the control named by its window text as it is created.
struct AxWindow {
    HWND frame = nullptr;
    HWND host = nullptr;
    // control null: the frame alone.
    bool Create(int width, int height, const wchar_t *control = L"KamControl.KamCamera");
    // The host window alone, in the frame there is (without a window manager, X takes
    // seconds to withdraw a top-level window; a child goes at once).
    bool CreateHost(const wchar_t *control = L"KamControl.KamCamera");
    void DestroyHost();
    // The host's control, asked for its camera interface.
    HRESULT Camera(IKamCamera **camera) const;
    void Destroy();
    ~AxWindow() { Destroy(); }
};

// ---- pixels ----

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0x00RRGGBB, top row first
    uint32_t At(int x, int y) const { return rgb[(size_t)y * width + x]; }
    bool operator==(const Pixels &o) const { return width == o.width && height == o.height && rgb == o.rgb; }
    bool operator!=(const Pixels &o) const { return !(*this == o); }
};

// The client area of a window as it is on the screen.
bool Grab(HWND hwnd, Pixels *out);
// Pumps until a grab of hwnd differs from `before` and then holds still for two grabs in a
// row, up to timeoutMs. False on a time-out; *out has the last grab either way.
bool WaitForChange(HWND hwnd, const Pixels &before, DWORD timeoutMs, Pixels *out);
// Where the pixels do not show the colour bars for a client area of their width: -1 if they
// all do, else the first column that does not, with a description in *why.
int FindBarMismatch(const Pixels &px, std::string *why);
// 24-bit BMP, and PNG (stored, uncompressed deflate blocks): false if a file cannot be written.
bool SaveBmp(const Pixels &px, const wchar_t *path);
bool SavePng(const Pixels &px, const wchar_t *path);

// A hang shows as the stage that stopped moving: the watchdog ends the program with a
// failure when no stage was reported for `limitMs`.
void StartWatchdog(DWORD limitMs);
void Stage(const char *what);

// Where a screenshot was asked for (empty: none).
const std::wstring &ScreenshotPath();

// ---- accounting ----

struct Holdings {
    long windows = 0;     // of this thread: top-level, their children, message-only
    long gdiObjects = -1; // -1: not countable here
    long userObjects = -1;
    long threads = 0; // of this process
    std::string Show() const;
};
Holdings Count();

#endif
