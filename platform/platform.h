// The small layer in place of the platform. One implementation over Win32 (*_win.cpp),
// one over POSIX (*_posix.cpp). No platform header leaks out of here.
#ifndef KAM_PLATFORM_H
#define KAM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

// ---- events: manual-reset, like kernel events ----
struct PlatEventObject;
typedef PlatEventObject *PlatEvent;

#define PLAT_INFINITE 0xFFFFFFFFu

enum PlatWait {
    PLAT_WAIT_0 = 0, // the first (or only) event is set
    PLAT_WAIT_1 = 1, // the second event is set (the first is not)
    PLAT_WAIT_TIMEOUT = 258,
    PLAT_WAIT_FAILED = -1,
};

PlatEvent PlatEventCreate(bool initiallySet); // null when the event cannot be made
void PlatEventSet(PlatEvent e);
void PlatEventReset(PlatEvent e);
void PlatEventClose(PlatEvent e);
// Waits for one event; PLAT_INFINITE: no limit.
int PlatWaitOne(PlatEvent e, uint32_t timeoutMs);
// Waits until either is set; when both are, the first wins.
int PlatWaitTwo(PlatEvent first, PlatEvent second, uint32_t timeoutMs);
static inline bool PlatEventIsSet(PlatEvent e) { return PlatWaitOne(e, 0) == PLAT_WAIT_0; }

// ---- the lock: recursive, like a critical section ----
struct PlatLockObject;
class PlatLock {
public:
    void Init();
    void Delete();
    void Enter();
    void Leave();

private:
    PlatLockObject *m_p = nullptr;
};

class PlatLockHolder {
public:
    explicit PlatLockHolder(PlatLock &l) : m_l(l) { m_l.Enter(); }
    ~PlatLockHolder() { m_l.Leave(); }
    PlatLockHolder(const PlatLockHolder &) = delete;
    PlatLockHolder &operator=(const PlatLockHolder &) = delete;

private:
    PlatLock &m_l;
};

// ---- threads: started detached, joined through an event of the caller's ----
typedef unsigned (*PlatThreadProc)(void *arg);
bool PlatThreadStart(PlatThreadProc proc, void *arg);
void PlatSleep(uint32_t ms);
// Logical processors of this machine, at least 1.
int PlatProcessorCount();

// ---- interlocked counters ----
int32_t PlatInterlockedIncrement(volatile int32_t *p);
int32_t PlatInterlockedDecrement(volatile int32_t *p);

// ---- display ----
int PlatScreenBitsPerPixel();
#ifndef _WIN32
// Native test hook: the depth PlatScreenBitsPerPixel reports (32 until set).
void PlatSetScreenBitsPerPixel(int bpp);
#endif

// ---- text: the caller's property, freed with PlatStringFree ----
#ifdef _WIN32
typedef wchar_t PlatWChar; // a BSTR's characters
#else
typedef char16_t PlatWChar;
#endif
typedef PlatWChar *PlatString;
// 8-bit text in the default code page to an allocated wide string; null if out of memory.
PlatString PlatStringFromAnsi(const char *text, size_t maxBytes);
void PlatStringFree(PlatString s);
size_t PlatStringLength(PlatString s);

// ---- byte arrays handed over by reference (automation arrays on Windows) ----
struct PlatArrayObject;
typedef PlatArrayObject *PlatArray;
// Locks the array's data; gives its address and its real capacity in bytes.
bool PlatArrayLock(PlatArray a, void **data, uint32_t *capacityBytes);
void PlatArrayUnlock(PlatArray a);

// ---- drawing: a surface is an HDC on Windows, a software pixel buffer elsewhere ----
struct PlatSurfaceObject;
typedef PlatSurfaceObject *PlatSurface;

struct PlatRect {
    int32_t left, top, right, bottom;
};

// Colour value 0x00BBGGRR.
static inline uint32_t PlatRGB(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Stretches a DIB (header in the BITMAPINFO layout) into dst, plain copy, RGB colours.
// bitsBytes bounds what is read from bits.
void PlatStretchDIB(PlatSurface s, const PlatRect &dst, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH,
                    const void *bits, size_t bitsBytes, const void *bitmapInfo);
void PlatFillRect(PlatSurface s, const PlatRect &r, uint32_t colour);
void PlatFrameRect(PlatSurface s, const PlatRect &r, uint32_t colour);
void PlatDrawCenteredText(PlatSurface s, const PlatRect &r, const char *text);

#endif
