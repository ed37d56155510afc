// The reference row kernels: plain C++, one pixel at a time. The vector kernels must give
// exactly these bytes, and use them for the pixels left over at the end of a row.
#include "convert_rows.h"

namespace kamsim {
namespace {

template <int kOut>
void MonoRow(const uint8_t *src, uint8_t *dst, int width)
{
    const int bpp = DibOutBytes(kOut);
    for (int x = 0; x < width; x++)
        StoreDibPixel(dst + x * bpp, kOut, src[x], src[x], src[x]);
}

// StoreDibPixel takes blue, green, red while the source holds red first, so the three bytes are
// passed in reverse order.
template <int kOut>
void RgbRow(const uint8_t *src, uint8_t *dst, int width)
{
    const int bpp = DibOutBytes(kOut);
    for (int x = 0; x < width; x++)
        StoreDibPixel(dst + x * bpp, kOut, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
}

// Each pixel is three bytes in the order U, Y, V, with no chroma shared between pixels.
template <int kOut>
void Yuv444Row(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    for (int x = 0; x < width; x++) {
        int b, g, r;
        YuvPixel(src[3 * x + 1], src[3 * x], src[3 * x + 2], yc, &b, &g, &r);
        StoreDibPixel(dst + x * bpp, kOut, b, g, r);
    }
}

// Four bytes U, Y0, V, Y1 make two pixels with one chroma pair. An odd last pixel is not written:
// width 5 fills pixels 0 to 3 only.
template <int kOut>
void UyvyRow(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    for (int x = 0; x + 1 < width; x += 2, src += 4) {
        int b, g, r;
        YuvPixel(src[1], src[0], src[2], yc, &b, &g, &r);
        StoreDibPixel(dst + x * bpp, kOut, b, g, r);
        YuvPixel(src[3], src[0], src[2], yc, &b, &g, &r);
        StoreDibPixel(dst + (x + 1) * bpp, kOut, b, g, r);
    }
}

template <int kOut>
void Yuv411Row(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    // Byte offsets of the four Y samples in a six-byte group; U is at 0 and V at 3.
    static const int kY[4] = {1, 2, 4, 5};
    const int bpp = DibOutBytes(kOut);
    // Only whole groups are converted, so width 10 writes pixels 0 to 7 and leaves 8 and 9
    // untouched.
    for (int x = 0; x + 3 < width; x += 4, src += 6) {
        for (int i = 0; i < 4; i++) {
            int b, g, r;
            YuvPixel(src[kY[i]], src[0], src[3], yc, &b, &g, &r);
            StoreDibPixel(dst + (x + i) * bpp, kOut, b, g, r);
        }
    }
}

// Reads columns -1 to width of all three rows, so the pointers must have a valid neighbour on both
// sides.
template <int kOut>
void BayerRow(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int width, int kind)
{
    const int bpp = DibOutBytes(kOut);
    // The flag describes cur[0], not the sensor's first column; green then alternates with every
    // pixel, while rowRed holds for the whole row.
    bool green = (kind & kBayerFirstGreen) != 0;
    const bool rowRed = (kind & kBayerRowRed) != 0;
    for (int x = 0; x < width; x++, green = !green) {
        int b, g, r;
        BayerPixel(cur[x], cur[x - 1], cur[x + 1], up[x], down[x], up[x - 1], up[x + 1], down[x - 1], down[x + 1],
                   green, rowRed, &b, &g, &r);
        StoreDibPixel(dst + x * bpp, kOut, b, g, r);
    }
}

// The count is in samples, each two source bytes and one output byte.
void Shift16Row(const uint8_t *src, uint8_t *dst, int count, int rshift, uint16_t flip)
{
    for (int i = 0; i < count; i++)
        dst[i] = Shift16Sample(src + 2 * i, rshift, flip);
}

} // namespace

// The order must match the kDib values, because the tables are indexed by kOut.
#define KAMSIM_FOUR(fn)                                  \
    {                                                    \
        fn<kDib24>, fn<kDib32>, fn<kDib565>, fn<kDib555> \
    }

// Initialised by position, so entries must follow the member order of RowKernels. The SSE2 kernels
// call these entries for short row ends.
const RowKernels kRowKernelsC = {
    "C",
    KAMSIM_FOUR(MonoRow),
    KAMSIM_FOUR(RgbRow),
    KAMSIM_FOUR(Yuv444Row),
    KAMSIM_FOUR(UyvyRow),
    KAMSIM_FOUR(Yuv411Row),
    KAMSIM_FOUR(BayerRow),
    Shift16Row,
    {},
    {},
    {},
    nullptr,
    {},
};

#undef KAMSIM_FOUR

} // namespace kamsim
