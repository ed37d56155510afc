// Plane functions of the colour conversions and the one switch over the source formats.
// Bitmaps are bottom-up: the frame's first row is the bitmap's last. Row padding is
// written as zeros. Nothing is allocated: 16-bit data goes through blocks and rows on the stack.
#include "convert.h"

#include "cpu.h"
#include "cpu_pool.h"

#include <atomic>

#include <math.h>
#include <string.h>

namespace kamsim {
namespace {

const uint64_t kMaxImageBytes = 0x7FFFFFFFu;
const uint64_t kMaxSourceBytes = 0xFFFFFFFFu; // the largest frame a 32-bit length can state

// What each conversion mode makes.
struct ModeInfo {
    int out;
    bool demosaic;
};

const ModeInfo kModes[] = {
    {kDib24, true},  // KAMA_C24bit
    {kDib565, true}, // KAMA_C16bit
    {kDib555, true}, // KAMA_C15bit
    {kDib24, true},  // KAMA_CFilter (RAW8)
    {kDib32, true},  // KAMA_C32bit
    {kDib24, false}, // KAMA_CFilterRAW8G
    {kDib24, true},  // KAMA_CFilterRAW16
    {kDib24, false}, // KAMA_CFilterRAW16G
};
const uint32_t kModeCount = sizeof kModes / sizeof kModes[0];

const uint16_t kBitCount[kDibOutCount] = {24, 32, 16, 16};

// Pixels of 16-bit data converted to bytes per step.
const int kBlock = 1024;

// Output bytes of the next row fetched ahead (see Plane::Row).
const size_t kPrefetchBytes = 512;

// A frame is split into bands of at least this many pixels, two bands a thread at most.
const uint64_t kBandPixels = 1u << 16;

std::atomic<int> g_threads{0}; // 0: every processor

// Reflection about the edge pixel, which keeps a colour-filter position's colour.
inline int Mirror(int i, int n)
{
    if (i < 0)
        return n > 1 ? -i : 0;
    if (i >= n)
        return n > 1 ? 2 * n - 2 - i : 0;
    return i;
}

// Pattern of the filter's first two rows (CFilterID 0..3: GBRG, RGGB, BGGR, GRBG), for the
// kernel that starts at column x of row y.
inline int BayerKind(uint32_t cfilterID, int y, int x)
{
    static const int kFirstRow[4] = {kBayerFirstGreen, kBayerRowRed, 0, kBayerFirstGreen | kBayerRowRed};
    int kind = kFirstRow[cfilterID];
    if (y & 1)
        kind ^= kBayerFirstGreen | kBayerRowRed;
    if (x & 1)
        kind ^= kBayerFirstGreen;
    return kind;
}

struct Plane {
    uint8_t *bottom; // bitmap row of the frame's first row
    size_t stride;
    size_t rowBytes;
    int width, height, out, bpp;

    // The bitmap is bottom-up, so each frame row's output lies below the last one's and the
    // processor's stream prefetch starts over on every row: the first lines of the row to
    // come are asked for ahead, which keeps the store stream warm.
    uint8_t *Row(int y) const
    {
        uint8_t *row = bottom - stride * (size_t)y;
        if (y + 1 < height) {
            const uint8_t *next = row - stride;
            for (size_t i = 0; i < kPrefetchBytes && i < rowBytes; i += 64)
                __builtin_prefetch(next + i, 1, 3);
        }
        return row;
    }
    void Pad(uint8_t *row) const
    {
        if (stride > rowBytes)
            memset(row + rowBytes, 0, stride - rowBytes);
    }
};

// Grey or R,G,B bytes: spp bytes a pixel.
void PlanePacked(const Plane &p, int y0, int y1, const uint8_t *src, int spp, RowPackedFn fn)
{
    size_t srcStride = (size_t)p.width * spp;
    for (int y = y0; y < y1; y++) {
        uint8_t *row = p.Row(y);
        fn(src + srcStride * y, row, p.width);
        p.Pad(row);
    }
}

void PlaneYuv444(const Plane &p, int y0, int y1, const uint8_t *src, RowYuvFn fn, const YuvConstants *yc)
{
    size_t srcStride = (size_t)p.width * 3;
    for (int y = y0; y < y1; y++) {
        uint8_t *row = p.Row(y);
        fn(src + srcStride * y, row, p.width, yc);
        p.Pad(row);
    }
}

// YUV in groups of pixels (UYVY: 2 in 4 bytes, 4:1:1: 4 in 6 bytes). The frame is one stream
// of groups as the camera sends it, so with a width that is not a multiple of the group a
// row starts or ends inside a group; those pixels, and a last group that the frame cuts
// short (bytes past its end: Y 0, U and V 128), are converted one at a time.
struct GroupLayout {
    int pixels, bytes, u, v;
    int y[4];
};
const GroupLayout kUyvy = {2, 4, 0, 2, {1, 3, 0, 0}};
const GroupLayout kYuv411 = {4, 6, 0, 3, {1, 2, 4, 5}};

inline void GroupedPixel(const GroupLayout &g, const uint8_t *src, uint64_t srcBytes, uint64_t pixel,
                         const YuvConstants *yc, uint8_t *dst, int out)
{
    uint64_t base = pixel / g.pixels * g.bytes;
    uint64_t yAt = base + g.y[pixel % g.pixels], uAt = base + g.u, vAt = base + g.v;
    int y = yAt < srcBytes ? src[yAt] : 0;
    int u = uAt < srcBytes ? src[uAt] : 128;
    int v = vAt < srcBytes ? src[vAt] : 128;
    int b, gr, r;
    YuvPixel(y, u, v, yc, &b, &gr, &r);
    StoreDibPixel(dst, out, b, gr, r);
}

// Inlined into each caller, whose layout is a constant: the divisions by the group size
// then fold away instead of costing a few per row (5% of a VGA frame).
__attribute__((always_inline)) inline void PlaneYuvGrouped(const Plane &p, int y0, int y1, const uint8_t *src,
                                                           uint64_t srcBytes, const GroupLayout &g, RowYuvFn fn,
                                                           const YuvConstants *yc)
{
    for (int y = y0; y < y1; y++) {
        uint8_t *row = p.Row(y);
        uint64_t first = (uint64_t)y * (uint64_t)p.width;
        int x = 0;
        for (; x < p.width && (first + x) % g.pixels != 0; x++)
            GroupedPixel(g, src, srcBytes, first + x, yc, row + (size_t)x * p.bpp, p.out);
        int whole = (p.width - x) / g.pixels * g.pixels;
        if (whole > 0) {
            fn(src + (first + x) / g.pixels * g.bytes, row + (size_t)x * p.bpp, whole, yc);
            x += whole;
        }
        for (; x < p.width; x++)
            GroupedPixel(g, src, srcBytes, first + x, yc, row + (size_t)x * p.bpp, p.out);
        p.Pad(row);
    }
}

// Big-endian 16-bit grey or R,G,B: shifted to bytes a block at a time, then as 8-bit data,
// or in one pass where the table has a kernel for it (fused).
void Plane16(const Plane &p, int y0, int y1, const uint8_t *src, int spp, int rshift, uint16_t flip, RowShiftFn shift,
             RowPackedFn fn, RowShiftPackedFn fused)
{
    uint8_t block[kBlock * 3];
    size_t srcStride = (size_t)p.width * spp * 2;
    for (int y = y0; y < y1; y++) {
        const uint8_t *s = src + srcStride * y;
        uint8_t *row = p.Row(y);
        if (fused) {
            fused(s, row, p.width, rshift, flip);
            p.Pad(row);
            continue;
        }
        for (int x = 0; x < p.width; x += kBlock) {
            int n = p.width - x < kBlock ? p.width - x : kBlock;
            shift(s + (size_t)x * spp * 2, block, n * spp, rshift, flip);
            fn(block, row + (size_t)x * p.bpp, n);
        }
        p.Pad(row);
    }
}

// One colour-filter pixel at column x with its neighbours mirrored at the row's ends.
void BayerEdgePixel(const uint8_t *up, const uint8_t *cur, const uint8_t *down, int width, int x, int kind,
                    uint8_t *dst, int out)
{
    int l = Mirror(x - 1, width), r = Mirror(x + 1, width);
    int b, g, rr;
    BayerPixel(cur[x], cur[l], cur[r], up[x], down[x], up[l], up[r], down[l], down[r], (kind & kBayerFirstGreen) != 0,
               (kind & kBayerRowRed) != 0, &b, &g, &rr);
    StoreDibPixel(dst, out, b, g, rr);
}

// The first and last pixel of a colour-filter row, and its padding.
void BayerRowEnds(const Plane &p, const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *row, int y,
                  uint32_t cfilterID)
{
    BayerEdgePixel(up, cur, down, p.width, 0, BayerKind(cfilterID, y, 0), row, p.out);
    if (p.width >= 2) {
        int x = p.width - 1;
        BayerEdgePixel(up, cur, down, p.width, x, BayerKind(cfilterID, y, x), row + (size_t)x * p.bpp, p.out);
    }
    p.Pad(row);
}

// pair: two rows a call where the kernels have it (each row of a pair shares the other's
// loads), else nullptr; rows: the same over whole rows with their ends, else nullptr.
void PlaneBayer8(const Plane &p, int y0, int y1, const uint8_t *src, uint32_t cfilterID, RowBayerFn fn,
                 RowBayerPairFn pair, RowBayerPairFn rows)
{
    const size_t w = (size_t)p.width;
    for (int y = y0; y < y1; y++) {
        const uint8_t *up = src + w * Mirror(y - 1, p.height);
        const uint8_t *cur = src + w * y;
        const uint8_t *down = src + w * Mirror(y + 1, p.height);
        uint8_t *row = p.Row(y);
        if (rows && p.width >= 2 && y + 1 < y1) {
            const uint8_t *down2 = src + w * Mirror(y + 2, p.height);
            uint8_t *row2 = p.Row(y + 1);
            rows(up, cur, down, down2, row, row2, p.width, BayerKind(cfilterID, y, 0));
            p.Pad(row);
            p.Pad(row2);
            y++;
            continue;
        }
        if (pair && p.width >= 3 && y + 1 < y1) {
            const uint8_t *down2 = src + w * Mirror(y + 2, p.height);
            uint8_t *row2 = p.Row(y + 1);
            pair(up + 1, cur + 1, down + 1, down2 + 1, row + p.bpp, row2 + p.bpp, p.width - 2,
                 BayerKind(cfilterID, y, 1));
            BayerRowEnds(p, up, cur, down, row, y, cfilterID);
            BayerRowEnds(p, cur, down, down2, row2, y + 1, cfilterID);
            y++;
            continue;
        }
        if (p.width >= 3)
            fn(up + 1, cur + 1, down + 1, row + p.bpp, p.width - 2, BayerKind(cfilterID, y, 1));
        BayerRowEnds(p, up, cur, down, row, y, cfilterID);
    }
}

// RAW16: the rows are shifted to bytes once each, into rolling rows of a strip of columns
// with one pixel more on each side (mirrored at the frame's ends), and the window moves down
// over them: each shifted row serves the output rows above, at and below it. A band shifts
// the rows just above and below it as well. Where the table has a kernel for two rows, the
// rows go in pairs, from four rolling rows. Strips bound the stack the rows take at any width.
const int kBayerStrip = 2048;

void PlaneBayer16(const Plane &p, int y0, int y1, const uint8_t *src, uint32_t cfilterID, int rshift, RowShiftFn shift,
                  RowBayerFn fn, RowBayerPairFn pair)
{
    // Pixel 0 of a rolling row starts a cache line: the shift stores whole lines from there.
    alignas(64) uint8_t rows[4][kBayerStrip + 128];
    const size_t srcStride = (size_t)p.width * 2;
    const int w = p.width;
    for (int x0 = 0; x0 < w; x0 += kBayerStrip) {
        const int n = w - x0 < kBayerStrip ? w - x0 : kBayerStrip;
        const int lo = x0 == 0 ? 0 : x0 - 1;
        const int hi = x0 + n == w ? w : x0 + n + 1;
        int held[4] = {-1, -1, -1, -1}; // source row in each rolling row
        for (int y = y0; y < y1;) {
            const int count = pair && y + 1 < y1 ? 2 : 1;
            // The rows above and below the output rows (one row alone needs three). Mirrored
            // or not they lie in rows y - 1 .. y + 2, so row r can keep rolling row r % 4.
            const int need[4] = {Mirror(y - 1, p.height), y, Mirror(y + 1, p.height), Mirror(y + count, p.height)};
            const uint8_t *at[4];
            for (int i = 0; i < 4; i++) {
                const int slot = need[i] & 3;
                uint8_t *r = rows[slot] + 64;
                if (held[slot] != need[i]) {
                    const uint8_t *row = src + srcStride * need[i];
                    shift(row + (size_t)lo * 2, r + (lo - x0), hi - lo, rshift, 0);
                    // The mirrored ends from the source: read back from the row just stored,
                    // they waited for those stores.
                    if (x0 == 0)
                        r[-1] = Shift16Sample(row + 2 * Mirror(-1, w), rshift, 0);
                    if (x0 + n == w)
                        r[n] = Shift16Sample(row + 2 * Mirror(w, w), rshift, 0);
                    held[slot] = need[i];
                }
                at[i] = r;
            }
            // Only the last row's call asks for the row to come: a pair writes both its rows.
            uint8_t *row[2];
            for (int i = 0; i < count; i++)
                row[i] = x0 == 0 && i == count - 1 ? p.Row(y + i) : p.bottom - p.stride * (size_t)(y + i);
            const int kind = BayerKind(cfilterID, y, x0);
            if (count == 2)
                pair(at[0], at[1], at[2], at[3], row[0] + (size_t)x0 * p.bpp, row[1] + (size_t)x0 * p.bpp, n, kind);
            else
                fn(at[0], at[1], at[2], row[0] + (size_t)x0 * p.bpp, n, kind);
            if (x0 + n == w)
                for (int i = 0; i < count; i++)
                    p.Pad(row[i]);
            y += count;
        }
    }
}

// One conversion call: what every band needs.
struct Frame {
    Plane p;
    const RowKernels *k;
    const ConvTables *t;
    uint32_t colorId, cfilterID;
    const uint8_t *src;
    uint64_t srcBytes;
    int bands;
};

// The one switch over the source formats, for rows [y0, y1).
void ConvertRows(const Frame &f, int y0, int y1)
{
    const Plane &p = f.p;
    const RowKernels &k = *f.k;
    const ConvTables &t = *f.t;
    const uint8_t *s = f.src;
    const int out = t.out;
    switch (f.colorId) {
    case KAMA_MONO: PlanePacked(p, y0, y1, s, 1, k.mono[out]); break;
    case KAMA_RGB: PlanePacked(p, y0, y1, s, 3, k.rgb[out]); break;
    case KAMA_YUV444: PlaneYuv444(p, y0, y1, s, k.yuv444[out], &t.yuv); break;
    case KAMA_YUV422: PlaneYuvGrouped(p, y0, y1, s, f.srcBytes, kUyvy, k.uyvy[out], &t.yuv); break;
    case KAMA_YUV411: PlaneYuvGrouped(p, y0, y1, s, f.srcBytes, kYuv411, k.yuv411[out], &t.yuv); break;
    case KAMA_MONO16:
    case KAMA_SMONO16:
        Plane16(p, y0, y1, s, 1, t.rshift, f.colorId == KAMA_SMONO16 ? 0x8000 : 0, k.shift16, k.mono[out],
                k.mono16[out]);
        break;
    case KAMA_RGB16:
    case KAMA_SRGB16:
        Plane16(p, y0, y1, s, 3, t.rshift, f.colorId == KAMA_SRGB16 ? 0x8000 : 0, k.shift16, k.rgb[out],
                k.rgb16[out]);
        break;
    case KAMA_RAW:
        if (t.demosaic)
            PlaneBayer8(p, y0, y1, s, f.cfilterID, k.bayer[out], k.bayerPair[out], k.bayerPairRows[out]);
        else
            PlanePacked(p, y0, y1, s, 1, k.mono[out]);
        break;
    case KAMA_RAW16:
        if (t.demosaic)
            PlaneBayer16(p, y0, y1, s, f.cfilterID, t.rshift, k.shift16Lines ? k.shift16Lines : k.shift16, k.bayer[out],
                         k.bayerPair[out]);
        else
            Plane16(p, y0, y1, s, 1, t.rshift, 0, k.shift16, k.mono[out], k.mono16[out]);
        break;
    }
}

void ConvertBand(void *context, int band)
{
    const Frame &f = *(const Frame *)context;
    int y0 = (int)((int64_t)f.p.height * band / f.bands);
    int y1 = (int)((int64_t)f.p.height * (band + 1) / f.bands);
    ConvertRows(f, y0, y1);
}

} // namespace

void ConvMakeYuvConstants(const KAM_CONVPARAM &p, YuvConstants *yc)
{
    double c[4] = {p.RV, p.GU, p.GV, p.BU};
    double largest = 0;
    for (double &v : c) {
        if (v != v)
            v = 0;
        v = v > 127.0 ? 127.0 : v < -127.0 ? -127.0 : v;
        largest = fabs(v) > largest ? fabs(v) : largest;
    }
    int shift = 6;
    while (shift > 0 && largest * (double)(1 << (shift + 8)) + 0.5 > 32767.0)
        shift--;
    int16_t q[4];
    for (int i = 0; i < 4; i++)
        q[i] = (int16_t)lround(c[i] * (double)(1 << (shift + 8)));
    yc->rv = q[0];
    yc->gu = q[1];
    yc->gv = q[2];
    yc->bu = q[3];
    yc->shift = (int16_t)shift;
    yc->round = (int16_t)(shift ? 1 << (shift - 1) : 0);
}

bool ConvPrepare(const ConvSettings &s, ConvTables *t)
{
    if (s.convMode >= kModeCount)
        return false;
    const ModeInfo &m = kModes[s.convMode];
    t->convMode = s.convMode;
    t->out = m.out;
    t->bitCount = kBitCount[m.out];
    t->demosaic = m.demosaic;
    t->rshift = 8 - (int)(s.shiftID > 8 ? 8 : s.shiftID);
    ConvMakeYuvConstants(s.hasParam ? s.param : kConvDefaultParam, &t->yuv);
    return true;
}

bool ConvFillBitmapInfo(const ConvTables &t, uint32_t width, uint32_t height, KAM_BITMAPINFO *bmi)
{
    if (!bmi || width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return false;
    uint64_t size = KamDibStride(width, t.bitCount) * height;
    if (size > kMaxImageBytes)
        return false;
    memset(bmi, 0, sizeof *bmi);
    KAM_BITMAPINFOHEADER &h = bmi->bmiHeader;
    h.biSize = KAM_BITMAPINFOHEADER_SIZE;
    h.biWidth = (int32_t)width;
    h.biHeight = (int32_t)height;
    h.biPlanes = 1;
    h.biBitCount = t.bitCount;
    h.biCompression = t.out == kDib565 ? KAM_BI_BITFIELDS : KAM_BI_RGB;
    h.biSizeImage = (uint32_t)size;
    // One colour entry fits: the red mask. A 16-bit bitfields bitmap is 5-6-5.
    bmi->bmiColors[0] = t.out == kDib565 ? 0xF800u : 0u;
    return true;
}

bool ConvExecute(const ConvTables &t, uint32_t width, uint32_t height, uint32_t colorId, uint32_t cfilterID,
                 const void *src, void *dst)
{
    if (!src || !dst || width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return false;
    uint64_t stride = KamDibStride(width, t.bitCount);
    uint64_t srcBytes = ConvSourceBytes(colorId, width, height);
    if (stride * height > kMaxImageBytes || srcBytes == 0 || srcBytes > kMaxSourceBytes ||
        srcBytes > (uint64_t)(size_t)-1 / 2)
        return false;
    const bool raw = colorId == KAMA_RAW || colorId == KAMA_RAW16;
    if (raw && t.demosaic && cfilterID > 3)
        return false;

    Plane p;
    p.stride = (size_t)stride;
    p.width = (int)width;
    p.height = (int)height;
    p.out = t.out;
    p.bpp = DibOutBytes(t.out);
    p.rowBytes = (size_t)width * p.bpp;
    p.bottom = (uint8_t *)dst + p.stride * (height - 1);

    Frame f = {p, RowKernelsFor(CpuFlags()), &t, colorId, cfilterID, (const uint8_t *)src, srcBytes, 1};
    const uint64_t pixels = (uint64_t)width * height;
    int threads = g_threads.load(std::memory_order_relaxed);
    threads = threads > 0 ? threads : CpuCount();
    uint64_t bands = pixels / kBandPixels;
    bands = bands < (uint64_t)threads * 2 ? bands : (uint64_t)threads * 2;
    bands = bands < height ? bands : height;
    if (threads < 2 || bands < 2) {
        ConvertRows(f, 0, p.height);
    } else {
        f.bands = (int)bands;
        RunBands(ConvertBand, &f, f.bands, threads);
    }
    return true;
}

void ConvSetThreads(int threads) { g_threads.store(threads < 0 ? 0 : threads, std::memory_order_relaxed); }

bool ConvFillBitmapInfo(const ConvSettings &s, uint32_t width, uint32_t height, KAM_BITMAPINFO *bmi)
{
    ConvTables t;
    return ConvPrepare(s, &t) && ConvFillBitmapInfo(t, width, height, bmi);
}

bool ConvExecute(const ConvSettings &s, uint32_t width, uint32_t height, uint32_t colorId, uint32_t cfilterID,
                 const void *src, void *dst)
{
    ConvTables t;
    return ConvPrepare(s, &t) && ConvExecute(t, width, height, colorId, cfilterID, src, dst);
}

} // namespace kamsim
