// The drawing calls over GDI; a PlatSurface is an HDC here.
#include "platform.h"

#include <windows.h>
#include <string.h>

static HDC Dc(PlatSurface s) { return reinterpret_cast<HDC>(s); }
static RECT Rc(const PlatRect &r) { return RECT{r.left, r.top, r.right, r.bottom}; }

namespace {
// The header handed to GDI: never the caller's, so that GDI reads no colour table or masks
// past the 44 bytes the library fills.
struct DibHeader {
    BITMAPINFOHEADER h;
    DWORD masks[3];
};

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
} // namespace

void PlatStretchDIB(PlatSurface s, const PlatRect &dst, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH,
                    const void *bits, size_t bitsBytes, const void *bitmapInfo)
{
    if (!s || !bits || !bitmapInfo)
        return;
    DibHeader bmi = {};
    memcpy(&bmi.h, bitmapInfo, sizeof bmi.h);
    const BITMAPINFOHEADER &h = bmi.h;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0)
        return;
    const bool bitFields = h.biBitCount == 16 && h.biCompression == BI_BITFIELDS;
    if (!bitFields && !(h.biCompression == BI_RGB && (h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32)))
        return;
    if (bitFields) {
        // The header has room for one mask only: 16-bit bit fields are 565.
        bmi.masks[0] = 0xF800;
        bmi.masks[1] = 0x07E0;
        bmi.masks[2] = 0x001F;
    }
    bmi.h.biSize = sizeof(BITMAPINFOHEADER);
    bmi.h.biClrUsed = 0;
    bmi.h.biClrImportant = 0;

    const int64_t w = int64_t(dst.right) - dst.left, hgt = int64_t(dst.bottom) - dst.top;
    if (!FitsInt32(w) || !FitsInt32(hgt))
        return;

    // GDI reads every row the header names; name only the whole rows that bitsBytes holds.
    // The rows kept must keep their coordinates. GDI counts the source's y from the image's
    // bottom, except for a top-down DIB in an unstretched copy from the origin (from its top).
    // Bottom-up, the rows kept are the lowest, so nothing moves; top-down they are the top
    // ones, so a y counted from the bottom moves by the rows cut.
    const uint64_t stride = ((uint64_t(uint32_t(h.biWidth)) * h.biBitCount + 31u) / 32u) * 4u;
    const uint64_t rows = h.biHeight > 0 ? uint64_t(h.biHeight) : uint64_t(-int64_t(h.biHeight));
    uint64_t fit = bitsBytes / stride;
    if (fit == 0)
        return;
    int32_t ySrc = srcY;
    const uint8_t *from = static_cast<const uint8_t *>(bits);
    if (fit < rows) {
        if (h.biHeight < 0) {
            const bool unstretched = srcX == 0 && srcW == w && srcH == hgt;
            if (!(unstretched && srcY == 0)) {
                int64_t y = int64_t(srcY) - int64_t(rows - fit);
                if (y == 0 && unstretched) {
                    // That would read as counted from the top. The rows wanted are the last
                    // srcH of those kept: start the DIB at them and copy from its origin.
                    if (srcH <= 0 || uint64_t(srcH) > fit)
                        return;
                    from += (fit - uint64_t(srcH)) * stride;
                    fit = uint64_t(srcH);
                }
                if (!FitsInt32(y))
                    return;
                ySrc = int32_t(y);
            }
        }
        bmi.h.biHeight = h.biHeight > 0 ? LONG(fit) : -LONG(fit);
    } else {
        fit = rows;
    }
    bmi.h.biSizeImage = DWORD(stride * fit);

    HDC dc = Dc(s);
    // A plain copy per pixel, whatever mode the host left in the context.
    int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, dst.left, dst.top, int(w), int(hgt), srcX, ySrc, srcW, srcH, from,
                  reinterpret_cast<const BITMAPINFO *>(&bmi), DIB_RGB_COLORS, SRCCOPY);
    if (oldMode)
        SetStretchBltMode(dc, oldMode);
}

void PlatFillRect(PlatSurface s, const PlatRect &r, uint32_t colour)
{
    // GDI would paint an inverted rectangle as if normalised; here it is nothing, as natively.
    if (!s || r.right <= r.left || r.bottom <= r.top)
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush)
        return;
    RECT rc = Rc(r);
    FillRect(Dc(s), &rc, brush);
    DeleteObject(brush);
}

void PlatFrameRect(PlatSurface s, const PlatRect &r, uint32_t colour)
{
    // GDI would paint an inverted rectangle as if normalised; here it is nothing, as natively.
    if (!s || r.right <= r.left || r.bottom <= r.top)
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush)
        return;
    RECT rc = Rc(r);
    FrameRect(Dc(s), &rc, brush);
    DeleteObject(brush);
}

void PlatDrawCenteredText(PlatSurface s, const PlatRect &r, const char *text)
{
    if (!s || !text)
        return;
    RECT rc = Rc(r);
    DrawTextA(Dc(s), text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
