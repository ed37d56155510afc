// Screen depth, text (BSTR) and arrays (SAFEARRAY) over Windows.
#include "platform.h"

#include <windows.h>
#include <oleauto.h>
#include <string.h>

int PlatScreenBitsPerPixel()
{
    HDC dc = GetDC(nullptr);
    if (!dc)
        return 32; // no screen to ask: the same as the native default
    int bpp = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    return bpp;
}

// ---- text: a PlatString is a BSTR ----

PlatString PlatStringFromAnsi(const char *text, size_t maxBytes)
{
    size_t n = text ? strnlen(text, maxBytes) : 0;
    if (n == 0)
        return SysAllocStringLen(nullptr, 0);
    if (n > 0x7FFFFFFFu)
        return nullptr;
    int wide = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0);
    if (wide <= 0)
        return nullptr;
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(wide));
    if (!s)
        return nullptr;
    if (MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), s, wide) != wide) {
        SysFreeString(s);
        return nullptr;
    }
    return s;
}

void PlatStringFree(PlatString s) { SysFreeString(s); }

size_t PlatStringLength(PlatString s) { return SysStringLen(s); }

// ---- arrays: a PlatArray is a SAFEARRAY ----

static SAFEARRAY *Sa(PlatArray a) { return reinterpret_cast<SAFEARRAY *>(a); }

bool PlatArrayLock(PlatArray a, void **data, uint32_t *capacityBytes)
{
    if (data)
        *data = nullptr;
    if (capacityBytes)
        *capacityBytes = 0;
    SAFEARRAY *sa = Sa(a);
    if (!sa || !data || !capacityBytes)
        return false;
    // Raw bytes written over strings, interfaces, variants or records would leave the host
    // with pointers it frees: only plain data arrays are handed out.
    if (sa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD))
        return false;
    // The real size: element size times every dimension's count, capped at what fits.
    uint64_t bytes = sa->cDims ? sa->cbElements : 0;
    for (USHORT i = 0; i < sa->cDims && bytes; ++i) {
        uint64_t count = sa->rgsabound[i].cElements;
        bytes = count && bytes > UINT32_MAX / count ? uint64_t(UINT32_MAX) + 1 : bytes * count;
    }
    void *p = nullptr;
    if (FAILED(SafeArrayAccessData(sa, &p)))
        return false;
    *data = p;
    *capacityBytes = p ? (bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes)) : 0;
    return true;
}

void PlatArrayUnlock(PlatArray a)
{
    if (a)
        SafeArrayUnaccessData(Sa(a));
}
