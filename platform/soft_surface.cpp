// The software surface: stretch (nearest neighbour, as StretchDIBits in COLORONCOLOR mode),
// solid fills, frames, a tiny font and 24-bit BMP output.
#include "soft_surface.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

SoftSurface::SoftSurface(int32_t width, int32_t height, uint32_t fill)
    : m_w(width > 0 ? width : 0),
      m_h(height > 0 ? height : 0),
      m_px(static_cast<size_t>(m_w) * static_cast<size_t>(m_h), fill & 0xFFFFFFu)
{
}

uint32_t SoftSurface::Pixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_w || y >= m_h)
        return 0;
    return m_px[static_cast<size_t>(y) * m_w + x];
}

void SoftSurface::SetPixel(int32_t x, int32_t y, uint32_t colour)
{
    if (x < 0 || y < 0 || x >= m_w || y >= m_h)
        return;
    m_px[static_cast<size_t>(y) * m_w + x] = colour & 0xFFFFFFu;
}

namespace {

enum DibFormat { kDib555, kDib565, kDib24, kDib32 };

#define BI_RGB_VALUE 0u
#define BI_BITFIELDS_VALUE 3u

uint32_t Rd16(const uint8_t *p) { return p[0] | (p[1] << 8); }
uint32_t Rd32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// 5- and 6-bit channels widen by repeating their top bits, so that full scale stays full.
inline uint32_t Wide5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Wide6(uint32_t v) { return (v << 2) | (v >> 4); }

// One source pixel as 0x00BBGGRR.
template <DibFormat F>
inline uint32_t ReadPixel(const uint8_t *p);
template <>
inline uint32_t ReadPixel<kDib555>(const uint8_t *p)
{
    uint32_t v = Rd16(p);
    return Wide5((v >> 10) & 31) | (Wide5((v >> 5) & 31) << 8) | (Wide5(v & 31) << 16);
}
template <>
inline uint32_t ReadPixel<kDib565>(const uint8_t *p)
{
    uint32_t v = Rd16(p);
    return Wide5((v >> 11) & 31) | (Wide6((v >> 5) & 63) << 8) | (Wide5(v & 31) << 16);
}
template <>
inline uint32_t ReadPixel<kDib24>(const uint8_t *p)
{
    return p[2] | (p[1] << 8) | (p[0] << 16);
}
template <>
inline uint32_t ReadPixel<kDib32>(const uint8_t *p)
{
    return p[2] | (p[1] << 8) | (p[0] << 16);
}

// floor((mul * k + c) / den) for k = k0, k0 + 1, ..., without a division per step. The callers'
// values stay below 2^64: mul <= 2^32, k < 2^32 and c <= 2^32.
class LinearStep {
public:
    LinearStep(uint64_t mul, uint64_t den, uint64_t c, uint64_t k0) : m_den(den), m_q(mul / den), m_r(mul % den)
    {
        uint64_t n = mul * k0 + c;
        m_j = n / den;
        m_rem = n % den;
    }
    uint64_t Value() const { return m_j; }
    void Next()
    {
        m_j += m_q;
        m_rem += m_r;
        if (m_rem >= m_den) {
            m_rem -= m_den;
            ++m_j;
        }
    }

private:
    uint64_t m_den, m_q, m_r, m_j, m_rem;
};

// One side of a stretch: which source pixel destination pixel k takes, both counted from their
// side's origin in its own direction, by the window system's nearest-neighbour rule (COLORONCOLOR).
// Stretching (D >= S): the pixel under k's centre, ties to the lower, floor((2kS + S - 1) / 2D).
// Shrinking: of the group of source pixels k covers, [floor((2kS + D) / 2D),
// floor((2(k + 1)S + D) / 2D)), the last visible one across a row and the first visible one
// down the rows. Source pixels outside [v0, v1) are not there to take.
class AxisWalk {
public:
    AxisWalk(uint64_t S, uint64_t D, uint64_t k0, int64_t v0, int64_t v1, bool takeLast)
        : m_shrink(S > D),
          m_takeLast(takeLast),
          m_v0(v0),
          m_v1(v1),
          m_first(2 * S, 2 * D, m_shrink ? D : S - 1, k0),
          m_next(2 * S, 2 * D, 2 * S + D, k0)
    {
    }
    bool Pick(int64_t *j) const
    {
        if (!m_shrink) {
            *j = static_cast<int64_t>(m_first.Value());
            return *j >= m_v0 && *j < m_v1;
        }
        const int64_t lo = std::max(static_cast<int64_t>(m_first.Value()), m_v0);
        const int64_t hi = std::min(static_cast<int64_t>(m_next.Value()), m_v1) - 1;
        if (lo > hi)
            return false;
        *j = m_takeLast ? hi : lo;
        return true;
    }
    void Next()
    {
        m_first.Next();
        if (m_shrink)
            m_next.Next();
    }

private:
    bool m_shrink, m_takeLast;
    int64_t m_v0, m_v1;
    LinearStep m_first, m_next;
};

struct StretchJob {
    const uint8_t *bits;
    int64_t imgW, imgH; // DIB size; imgH > 0
    int64_t rowsThere;  // whole rows within bitsBytes, at most imgH
    bool bottomUp;
    uint64_t stride;
    int64_t bytesPerPixel;
    // Normalised rectangles: destination [dx0, dx0 + dw) x [dy0, dy0 + dh) on the surface,
    // source [sx0, sx0 + sw) x [sy0, sy0 + sh) in the image, rows counted from its top. The
    // flags tell which sides run backwards from their origin.
    int64_t dx0, dy0, dw, dh, sx0, sy0, sw, sh;
    bool revDx, revDy, revSx, revSy;
};

// Steps [k0, k1) from a destination side's origin that cover its visible part [i0, i1).
void VisibleSteps(int64_t i0, int64_t i1, int64_t len, bool reversed, int64_t *k0, int64_t *k1)
{
    *k0 = reversed ? len - i1 : i0;
    *k1 = reversed ? len - i0 : i1;
}

// The source pixels present, [lo, hi) in the image, as steps [v0, v1) from the source side's origin.
void PresentSteps(int64_t start, int64_t len, bool reversed, int64_t lo, int64_t hi, int64_t *v0, int64_t *v1)
{
    int64_t a = std::max<int64_t>(0, lo - start), b = std::min<int64_t>(len, hi - start);
    if (a > b)
        a = b;
    *v0 = reversed ? len - b : a;
    *v1 = reversed ? len - a : b;
}

template <DibFormat F>
void StretchRows(const StretchJob &job, uint32_t *px, int64_t surfW, int64_t surfH)
{
    const int64_t ix0 = std::max<int64_t>(0, -job.dx0), ix1 = std::min<int64_t>(job.dw, surfW - job.dx0);
    const int64_t iy0 = std::max<int64_t>(0, -job.dy0), iy1 = std::min<int64_t>(job.dh, surfH - job.dy0);
    if (ix0 >= ix1 || iy0 >= iy1)
        return;
    int64_t kx0, kx1, ky0, ky1, vx0, vx1, vy0, vy1;
    VisibleSteps(ix0, ix1, job.dw, job.revDx, &kx0, &kx1);
    VisibleSteps(iy0, iy1, job.dh, job.revDy, &ky0, &ky1);
    PresentSteps(job.sx0, job.sw, job.revSx, 0, job.imgW, &vx0, &vx1);
    // Image rows (from the top) whose bytes are there: the first memory rows.
    const int64_t rowsLo = job.bottomUp ? job.imgH - job.rowsThere : 0;
    const int64_t rowsHi = job.bottomUp ? job.imgH : job.rowsThere;
    PresentSteps(job.sy0, job.sh, job.revSy, rowsLo, rowsHi, &vy0, &vy1);

    AxisWalk rows(job.sh, job.dh, ky0, vy0, vy1, false);
    for (int64_t ky = ky0; ky < ky1; ++ky, rows.Next()) {
        int64_t jy;
        if (!rows.Pick(&jy))
            continue;
        const int64_t imageRow = job.sy0 + (job.revSy ? job.sh - 1 - jy : jy);
        const int64_t memRow = job.bottomUp ? job.imgH - 1 - imageRow : imageRow;
        const uint8_t *row = job.bits + static_cast<uint64_t>(memRow) * job.stride;
        uint32_t *out = px + (job.dy0 + (job.revDy ? job.dh - 1 - ky : ky)) * surfW;
        AxisWalk cols(job.sw, job.dw, kx0, vx0, vx1, true);
        for (int64_t kx = kx0; kx < kx1; ++kx, cols.Next()) {
            int64_t jx;
            if (!cols.Pick(&jx))
                continue;
            const int64_t x = job.sx0 + (job.revSx ? job.sw - 1 - jx : jx);
            out[job.dx0 + (job.revDx ? job.dw - 1 - kx : kx)] = ReadPixel<F>(row + x * job.bytesPerPixel);
        }
    }
}

// Start and length of a rectangle side given as origin and signed extent; true if reversed.
// A reversed side covers (origin + extent, origin], one further than a plain one: GDI's rule.
bool Normalise(int64_t origin, int64_t extent, int64_t *start, int64_t *length)
{
    if (extent < 0) {
        *start = origin + extent + 1;
        *length = -extent;
        return true;
    }
    *start = origin;
    *length = extent;
    return false;
}

} // namespace

void SoftSurface::StretchDIB(const PlatRect &dst, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH,
                             const void *bits, size_t bitsBytes, const void *bitmapInfo)
{
    if (!bits || !bitmapInfo)
        return;
    const uint8_t *h = static_cast<const uint8_t *>(bitmapInfo);
    const uint32_t biSize = Rd32(h);
    const int32_t biWidth = static_cast<int32_t>(Rd32(h + 4));
    const int32_t biHeight = static_cast<int32_t>(Rd32(h + 8));
    const uint32_t biBitCount = Rd16(h + 14);
    const uint32_t biCompression = Rd32(h + 16);
    if (biSize < 40 || biWidth <= 0 || biHeight == 0)
        return;

    DibFormat fmt;
    if (biBitCount == 16 && biCompression == BI_RGB_VALUE)
        fmt = kDib555;
    else if (biBitCount == 16 && biCompression == BI_BITFIELDS_VALUE)
        fmt = kDib565; // the header has room for one mask only: 16-bit bit fields are 565
    else if (biBitCount == 24 && biCompression == BI_RGB_VALUE)
        fmt = kDib24;
    else if (biBitCount == 32 && biCompression == BI_RGB_VALUE)
        fmt = kDib32;
    else
        return;

    StretchJob job;
    job.bits = static_cast<const uint8_t *>(bits);
    job.imgW = biWidth;
    job.bottomUp = biHeight > 0;
    job.imgH = job.bottomUp ? static_cast<int64_t>(biHeight) : -static_cast<int64_t>(biHeight);
    job.stride = ((static_cast<uint64_t>(biWidth) * biBitCount + 31u) / 32u) * 4u;
    job.bytesPerPixel = biBitCount / 8;
    // Whole rows only, as the window system reads them.
    job.rowsThere = static_cast<int64_t>(std::min<uint64_t>(job.imgH, bitsBytes / job.stride));

    const int64_t dstW = static_cast<int64_t>(dst.right) - dst.left, dstH = static_cast<int64_t>(dst.bottom) - dst.top;
    // As StretchDIBits counts it: the source's y from the image's bottom, for top-down DIBs too,
    // except in an unstretched copy from the origin, where a top-down DIB counts from its top;
    // and two adjustments of a reversed source side the window system makes.
    const bool unstretchedFromOrigin = srcX == 0 && srcY == 0 && srcW == dstW && srcH == dstH;
    int64_t topY = job.bottomUp || !unstretchedFromOrigin ? job.imgH - srcY - srcH : srcY;
    if (topY >= job.imgH && topY + srcH + 1 < job.imgH)
        topY = job.imgH - 1;
    else if (topY > 0 && topY + srcH + 1 < 0)
        topY = -static_cast<int64_t>(srcH) - 1;
    job.revDx = Normalise(dst.left, dstW, &job.dx0, &job.dw);
    job.revDy = Normalise(dst.top, dstH, &job.dy0, &job.dh);
    job.revSx = Normalise(srcX, srcW, &job.sx0, &job.sw);
    job.revSy = Normalise(topY, srcH, &job.sy0, &job.sh);
    if (job.dw == 0 || job.dh == 0 || job.sw == 0 || job.sh == 0)
        return;

    switch (fmt) {
    case kDib555: StretchRows<kDib555>(job, m_px.data(), m_w, m_h); break;
    case kDib565: StretchRows<kDib565>(job, m_px.data(), m_w, m_h); break;
    case kDib24: StretchRows<kDib24>(job, m_px.data(), m_w, m_h); break;
    case kDib32: StretchRows<kDib32>(job, m_px.data(), m_w, m_h); break;
    }
}

void SoftSurface::FillRect(const PlatRect &r, uint32_t colour)
{
    // As FillRect: the right and bottom edges are outside; an empty or inverted rectangle is nothing.
    int32_t x0 = std::max<int32_t>(r.left, 0), x1 = std::min<int32_t>(r.right, m_w);
    int32_t y0 = std::max<int32_t>(r.top, 0), y1 = std::min<int32_t>(r.bottom, m_h);
    if (x0 >= x1 || y0 >= y1)
        return;
    colour &= 0xFFFFFFu;
    for (int32_t y = y0; y < y1; ++y)
        std::fill(m_px.begin() + static_cast<size_t>(y) * m_w + x0, m_px.begin() + static_cast<size_t>(y) * m_w + x1,
                  colour);
}

void SoftSurface::FrameRect(const PlatRect &r, uint32_t colour)
{
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    FillRect({r.left, r.top, r.right, r.top + 1}, colour);
    FillRect({r.left, r.bottom - 1, r.right, r.bottom}, colour);
    FillRect({r.left, r.top, r.left + 1, r.bottom}, colour);
    FillRect({r.right - 1, r.top, r.right, r.bottom}, colour);
}

// ---- a 3x5 font: five rows of three bits, the leftmost pixel in the high bit ----

namespace {

constexpr uint16_t G(unsigned a, unsigned b, unsigned c, unsigned d, unsigned e)
{
    return static_cast<uint16_t>(a << 12 | b << 9 | c << 6 | d << 3 | e);
}

struct Glyph {
    char c;
    uint16_t rows;
};

const Glyph kFont[] = {
    {'A', G(2, 5, 7, 5, 5)}, {'B', G(6, 5, 6, 5, 6)}, {'C', G(3, 4, 4, 4, 3)}, {'D', G(6, 5, 5, 5, 6)},
    {'E', G(7, 4, 6, 4, 7)}, {'F', G(7, 4, 6, 4, 4)}, {'G', G(3, 4, 5, 5, 3)}, {'H', G(5, 5, 7, 5, 5)},
    {'I', G(7, 2, 2, 2, 7)}, {'J', G(1, 1, 1, 5, 2)}, {'K', G(5, 5, 6, 5, 5)}, {'L', G(4, 4, 4, 4, 7)},
    {'M', G(5, 7, 7, 5, 5)}, {'N', G(6, 5, 5, 5, 5)}, {'O', G(2, 5, 5, 5, 2)}, {'P', G(6, 5, 6, 4, 4)},
    {'Q', G(2, 5, 5, 6, 3)}, {'R', G(6, 5, 6, 5, 5)}, {'S', G(3, 4, 2, 1, 6)}, {'T', G(7, 2, 2, 2, 2)},
    {'U', G(5, 5, 5, 5, 7)}, {'V', G(5, 5, 5, 5, 2)}, {'W', G(5, 5, 7, 7, 5)}, {'X', G(5, 5, 2, 5, 5)},
    {'Y', G(5, 5, 2, 2, 2)}, {'Z', G(7, 1, 2, 4, 7)}, {'0', G(7, 5, 5, 5, 7)}, {'1', G(2, 6, 2, 2, 7)},
    {'2', G(6, 1, 2, 4, 7)}, {'3', G(6, 1, 2, 1, 6)}, {'4', G(5, 5, 7, 1, 1)}, {'5', G(7, 4, 6, 1, 6)},
    {'6', G(3, 4, 7, 5, 7)}, {'7', G(7, 1, 2, 2, 2)}, {'8', G(7, 5, 7, 5, 7)}, {'9', G(7, 5, 7, 1, 6)},
    {' ', G(0, 0, 0, 0, 0)}, {'.', G(0, 0, 0, 0, 2)}, {',', G(0, 0, 0, 2, 4)}, {'-', G(0, 0, 7, 0, 0)},
    {':', G(0, 2, 0, 2, 0)}, {'/', G(1, 1, 2, 4, 4)}, {'(', G(1, 2, 2, 2, 1)}, {')', G(4, 2, 2, 2, 4)},
    {'_', G(0, 0, 0, 0, 7)}, {'+', G(0, 2, 7, 2, 0)}, {'=', G(0, 7, 0, 7, 0)}, {'!', G(2, 2, 2, 0, 2)},
    {'?', G(6, 1, 2, 0, 2)},
};
const uint16_t kUnknownGlyph = G(7, 7, 7, 7, 7);
constexpr int kGlyphW = 3, kGlyphH = 5, kAdvance = 4;

uint16_t GlyphRows(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph &g : kFont)
        if (g.c == c)
            return g.rows;
    return kUnknownGlyph;
}

} // namespace

void SoftSurface::DrawCenteredText(const PlatRect &r, const char *text)
{
    if (!text || r.right <= r.left || r.bottom <= r.top)
        return;
    const int64_t n = static_cast<int64_t>(strlen(text));
    if (n == 0)
        return;
    const int64_t textW = n * kAdvance - 1;
    const int64_t x0 = r.left + ((static_cast<int64_t>(r.right) - r.left) - textW) / 2;
    const int64_t y0 = r.top + ((static_cast<int64_t>(r.bottom) - r.top) - kGlyphH) / 2;
    // Clipped to the rectangle, as the window system's text drawing is.
    const int64_t cx0 = std::max<int64_t>(r.left, 0), cx1 = std::min<int64_t>(r.right, m_w);
    const int64_t cy0 = std::max<int64_t>(r.top, 0), cy1 = std::min<int64_t>(r.bottom, m_h);
    for (int64_t i = 0; i < n; ++i) {
        const uint16_t rows = GlyphRows(text[i]);
        for (int gy = 0; gy < kGlyphH; ++gy) {
            const int64_t y = y0 + gy;
            if (y < cy0 || y >= cy1)
                continue;
            const unsigned bits = (rows >> (3 * (kGlyphH - 1 - gy))) & 7u;
            for (int gx = 0; gx < kGlyphW; ++gx) {
                const int64_t x = x0 + i * kAdvance + gx;
                if ((bits & (4u >> gx)) && x >= cx0 && x < cx1)
                    m_px[static_cast<size_t>(y) * m_w + static_cast<size_t>(x)] = 0;
            }
        }
    }
}

// ---- 24-bit BMP file ----

namespace {
void Put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
} // namespace

bool SoftSurface::WriteBmp(const std::string &path) const
{
    const uint64_t stride = (static_cast<uint64_t>(m_w) * 3u + 3u) & ~uint64_t(3);
    const uint64_t imageBytes = stride * static_cast<uint64_t>(m_h);
    if (imageBytes > 0x7FFFFFFFu - 54u)
        return false;
    uint8_t head[54] = {};
    head[0] = 'B';
    head[1] = 'M';
    Put32(head + 2, static_cast<uint32_t>(54 + imageBytes));
    Put32(head + 10, 54);
    Put32(head + 14, 40);
    Put32(head + 18, static_cast<uint32_t>(m_w));
    Put32(head + 22, static_cast<uint32_t>(m_h)); // bottom-up, as most readers expect
    Put16(head + 26, 1);
    Put16(head + 28, 24);
    Put32(head + 34, static_cast<uint32_t>(imageBytes));
    Put32(head + 38, 2835); // 72 dpi
    Put32(head + 42, 2835);

    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(head, 1, sizeof head, f) == sizeof head;
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int32_t y = m_h - 1; ok && y >= 0; --y) {
        const uint32_t *src = &m_px[static_cast<size_t>(y) * m_w];
        for (int32_t x = 0; x < m_w; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(src[x] >> 16); // B
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);  // G
            row[3 * x + 2] = static_cast<uint8_t>(src[x]);       // R
        }
        ok = fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (fclose(f) != 0)
        ok = false;
    return ok;
}
