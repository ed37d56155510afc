// Screen depth, text and arrays where there is no window system or automation runtime.
#include "native_array.h"
#include "platform.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

static std::atomic<int> g_screenBitsPerPixel{32};

int PlatScreenBitsPerPixel() { return g_screenBitsPerPixel.load(std::memory_order_relaxed); }

void PlatSetScreenBitsPerPixel(int bpp) { g_screenBitsPerPixel.store(bpp, std::memory_order_relaxed); }

// ---- text ----
// The default code page is taken as Windows-1252. Its five unassigned bytes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same value, as the Windows conversion does.
static const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Like a BSTR: the length sits in front of the characters, which end in a 0.
struct StringHead {
    size_t length;
};

PlatString PlatStringFromAnsi(const char *text, size_t maxBytes)
{
    size_t n = text ? strnlen(text, maxBytes) : 0;
    if (n > (SIZE_MAX - sizeof(StringHead)) / sizeof(char16_t) - 1)
        return nullptr;
    StringHead *head = static_cast<StringHead *>(malloc(sizeof(StringHead) + (n + 1) * sizeof(char16_t)));
    if (!head)
        return nullptr;
    head->length = n;
    char16_t *s = reinterpret_cast<char16_t *>(head + 1);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        s[i] = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
    }
    s[n] = 0;
    return s;
}

void PlatStringFree(PlatString s)
{
    if (s)
        free(reinterpret_cast<StringHead *>(s) - 1);
}

size_t PlatStringLength(PlatString s) { return s ? (reinterpret_cast<StringHead *>(s) - 1)->length : 0; }

// ---- arrays ----

bool PlatArrayLock(PlatArray a, void **data, uint32_t *capacityBytes)
{
    if (data)
        *data = nullptr;
    if (capacityBytes)
        *capacityBytes = 0;
    if (!a || !data || !capacityBytes || a->failLock)
        return false;
    ++a->lockCount;
    *data = a->data;
    *capacityBytes = a->data ? a->capacityBytes : 0;
    return true;
}

void PlatArrayUnlock(PlatArray a)
{
    if (a && a->lockCount > 0)
        --a->lockCount;
}
