// Row kernels of the colour conversions: one per source layout and bitmap depth, in a C
// reference and in SSE2, AVX2 and AVX-512 forms that give the same bytes. A plane function (convert.cpp)
// picks one table per call from the cached processor flags and loops over the rows.
#ifndef KAMSIM_CONVERT_ROWS_H
#define KAMSIM_CONVERT_ROWS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__x86_64__) || defined(__i386__)
#define KAMSIM_ROWS_X86 1
#else
#define KAMSIM_ROWS_X86 0
#endif

namespace kamsim {

// Bitmap layouts, as bytes in memory: B,G,R; B,G,R,0xFF; 16-bit 5-6-5; 16-bit 5-5-5.
enum DibOut { kDib24 = 0, kDib32 = 1, kDib565 = 2, kDib555 = 3, kDibOutCount = 4 };

// YUV coefficients in fixed point, built once per conversion handle. With d = (U-128)*256
// or (V-128)*256 and a term t = (d * c) >> 16 (the high half of a 16-bit product),
//   R = ((Y << shift) + round + t(V, rv)) >> shift
//   G = sat16((Y << shift) + round - t(U, gu) - t(V, gv)) >> shift
//   B = ((Y << shift) + round + t(U, bu)) >> shift
// each clamped to 0..255. c = coefficient * 2^(shift + 8); shift (0..6) is the largest that
// keeps every c and every partial sum inside 16 bits.
struct YuvConstants {
    int16_t rv, gu, gv, bu;
    int16_t shift;
    int16_t round; // 1 << (shift - 1), or 0
};

// The colours of a colour-filter row as the kernel sees it from its first pixel.
enum BayerRowKind {
    kBayerFirstGreen = 1, // the first pixel is green (else it is this row's red or blue)
    kBayerRowRed = 2,     // the row's non-green colour is red (else blue)
};

// Grey (1 byte a pixel) or R,G,B (3 bytes) into width pixels of the bitmap layout.
typedef void (*RowPackedFn)(const uint8_t *src, uint8_t *dst, int width);
// YUV groups into width pixels; width is a multiple of the group (UYVY 2, 4:1:1 4).
typedef void (*RowYuvFn)(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc);
// Bilinear colour-filter interpolation of width pixels of row cur; up and down are the rows
// above and below. Pixels -1 and width of all three rows must be readable.
typedef void (*RowBayerFn)(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int width,
                           int kind);
// Two colour-filter rows at once: rows r1 and r2 of the four consecutive rows r0..r3 into
// dst1 and dst2, kind being r1's (r2's is the other colours); the bytes of two calls of the
// one-row kernel. Pixels -1 and width of all four rows must be readable.
typedef void (*RowBayerPairFn)(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3,
                               uint8_t *dst1, uint8_t *dst2, int width, int kind);
// count big-endian 16-bit samples into bytes: v = sample ^ flip (0x8000 for signed data),
// out = min(255, v >> rshift).
typedef void (*RowShiftFn)(const uint8_t *src, uint8_t *dst, int count, int rshift, uint16_t flip);

// width pixels of big-endian 16-bit grey or R,G,B into the bitmap layout in one pass: the
// bytes of RowShiftFn's shift of the row, then of the grey or R,G,B kernel.
typedef void (*RowShiftPackedFn)(const uint8_t *src, uint8_t *dst, int width, int rshift, uint16_t flip);

struct RowKernels {
    const char *name;
    RowPackedFn mono[kDibOutCount];
    RowPackedFn rgb[kDibOutCount];
    RowYuvFn yuv444[kDibOutCount]; // U,Y,V
    RowYuvFn uyvy[kDibOutCount];   // U,Y0,V,Y1
    RowYuvFn yuv411[kDibOutCount]; // U,Y0,Y1,V,Y2,Y3
    RowBayerFn bayer[kDibOutCount];
    RowShiftFn shift16;
    RowBayerPairFn bayerPair[kDibOutCount]; // none: the rows one at a time
    RowShiftPackedFn rgb16[kDibOutCount];   // none: shift16 into a block, then rgb
    RowShiftPackedFn mono16[kDibOutCount];  // none: shift16 into a block, then mono
    // shift16's bytes, loading whole source lines, and asking for the row two below as it goes
    // (for rows of count samples one after the other); none: shift16.
    RowShiftFn shift16Lines;
    // bayerPair over whole rows (pixels 0..width-1 readable, width >= 2), the neighbours
    // beyond each end mirrored onto the pixel next to it, asking for the two rows after r3
    // (at r3's distance from r2) as it goes; none: bayerPair and the ends apart.
    RowBayerPairFn bayerPairRows[kDibOutCount];
};

extern const RowKernels kRowKernelsC;
#if KAMSIM_ROWS_X86
extern const RowKernels kRowKernelsSSE2;
extern const RowKernels kRowKernelsAVX2;
extern const RowKernels kRowKernelsAVX512;
// Shared by the SSE2 and AVX2 tables: a byte swap that gains nothing from wider registers.
void RgbToRgb24Row_SSE2(const uint8_t *src, uint8_t *dst, int width);
#endif

// The fastest table that the flags allow.
const RowKernels *RowKernelsFor(uint32_t cpuFlags);

// Bytes one pixel takes in each layout.
static inline int DibOutBytes(int out) { return out == kDib24 ? 3 : out == kDib32 ? 4 : 2; }

// ---- the reference, one pixel at a time (also used by the vector kernels for their tails) ----

static inline uint8_t RowClamp255(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

static inline void YuvPixel(int y, int u, int v, const YuvConstants *yc, int *b, int *g, int *r)
{
    int du = (u - 128) * 256, dv = (v - 128) * 256;
    int base = (y << yc->shift) + yc->round;
    int rs = base + ((dv * yc->rv) >> 16);
    int gs = base - ((du * yc->gu) >> 16) - ((dv * yc->gv) >> 16);
    int bs = base + ((du * yc->bu) >> 16);
    gs = gs < -32768 ? -32768 : gs > 32767 ? 32767 : gs; // the vector kernels saturate here
    *r = RowClamp255(rs >> yc->shift);
    *g = RowClamp255(gs >> yc->shift);
    *b = RowClamp255(bs >> yc->shift);
}

static inline void StoreDibPixel(uint8_t *dst, int out, int b, int g, int r)
{
    switch (out) {
    case kDib24:
        dst[0] = (uint8_t)b;
        dst[1] = (uint8_t)g;
        dst[2] = (uint8_t)r;
        break;
    case kDib32:
        dst[0] = (uint8_t)b;
        dst[1] = (uint8_t)g;
        dst[2] = (uint8_t)r;
        dst[3] = 0xFF;
        break;
    case kDib565: {
        unsigned p = ((unsigned)(r >> 3) << 11) | ((unsigned)(g >> 2) << 5) | (unsigned)(b >> 3);
        dst[0] = (uint8_t)p;
        dst[1] = (uint8_t)(p >> 8);
        break;
    }
    default: {
        unsigned p = ((unsigned)(r >> 3) << 10) | ((unsigned)(g >> 3) << 5) | (unsigned)(b >> 3);
        dst[0] = (uint8_t)p;
        dst[1] = (uint8_t)(p >> 8);
        break;
    }
    }
}

// One colour-filter pixel from its eight neighbours: a green pixel takes its row's colour
// from left and right and the other from above and below; a red or blue pixel takes green
// from the four sides and the other colour from the four corners.
static inline void BayerPixel(int c, int l, int r, int u, int d, int ul, int ur, int dl, int dr, bool green,
                              bool rowRed, int *ob, int *og, int *orr)
{
    int g, rowColour, other;
    if (green) {
        g = c;
        rowColour = (l + r + 1) >> 1;
        other = (u + d + 1) >> 1;
    } else {
        rowColour = c;
        g = (u + d + l + r + 2) >> 2;
        other = (ul + ur + dl + dr + 2) >> 2;
    }
    *og = g;
    if (rowRed) {
        *orr = rowColour;
        *ob = other;
    } else {
        *ob = rowColour;
        *orr = other;
    }
}

static inline uint8_t Shift16Sample(const uint8_t *be, int rshift, uint16_t flip)
{
    unsigned v = (((unsigned)be[0] << 8) | be[1]) ^ flip;
    v >>= rshift;
    return (uint8_t)(v > 255 ? 255 : v);
}

} // namespace kamsim

#endif
