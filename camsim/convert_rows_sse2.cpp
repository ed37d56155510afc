// SSE2 row kernels: 16 pixels a step (4:1:1: 32), the rest of a row by the reference.
// Built with -msse2; everything here has internal linkage so that no inline copy of it can
// stand in for code of another file.
#include "convert_rows.h"

#if KAMSIM_ROWS_X86
#include <emmintrin.h>

namespace kamsim {
namespace {

typedef __m128i V;

inline V Ld(const uint8_t *p) { return _mm_loadu_si128((const __m128i *)p); }
inline void St(uint8_t *p, V v) { _mm_storeu_si128((__m128i *)p, v); }
inline V Blend(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

// Four pixels B,G,R,x in 16 bytes into 12 bytes B,G,R at the bottom (the top 4 bytes zero).
inline V Pack4To3(V p)
{
    const V lo24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const V hi24 = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);
    V c = _mm_or_si128(_mm_and_si128(p, lo24), _mm_srli_epi64(_mm_and_si128(p, hi24), 8));
    const V first6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
    const V next6 = _mm_set_epi32(0, -1, (int)0xFFFF0000u, 0);
    return _mm_or_si128(_mm_and_si128(c, first6), _mm_and_si128(_mm_srli_si128(c, 2), next6));
}

// 16 pixels given as planes of B, G and R bytes into the bitmap layout.
template <int kOut>
inline void Store16(uint8_t *dst, V b, V g, V r)
{
    if (kOut == kDib32 || kOut == kDib24) {
        const V ff = _mm_set1_epi8(-1);
        V bgl = _mm_unpacklo_epi8(b, g), bgh = _mm_unpackhi_epi8(b, g);
        V ral = _mm_unpacklo_epi8(r, ff), rah = _mm_unpackhi_epi8(r, ff);
        V p0 = _mm_unpacklo_epi16(bgl, ral), p1 = _mm_unpackhi_epi16(bgl, ral);
        V p2 = _mm_unpacklo_epi16(bgh, rah), p3 = _mm_unpackhi_epi16(bgh, rah);
        if (kOut == kDib32) {
            St(dst, p0);
            St(dst + 16, p1);
            St(dst + 32, p2);
            St(dst + 48, p3);
        } else {
            V q0 = Pack4To3(p0), q1 = Pack4To3(p1), q2 = Pack4To3(p2), q3 = Pack4To3(p3);
            St(dst, _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
            St(dst + 16, _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
            St(dst + 32, _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
        }
    } else {
        const V z = _mm_setzero_si128();
        const V top5 = _mm_set1_epi16(0xF8);
        const V top6 = _mm_set1_epi16(0xFC);
        for (int h = 0; h < 2; h++) {
            V b16 = h ? _mm_unpackhi_epi8(b, z) : _mm_unpacklo_epi8(b, z);
            V g16 = h ? _mm_unpackhi_epi8(g, z) : _mm_unpacklo_epi8(g, z);
            V r16 = h ? _mm_unpackhi_epi8(r, z) : _mm_unpacklo_epi8(r, z);
            V p;
            if (kOut == kDib565)
                p = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r16, top5), 8),
                                              _mm_slli_epi16(_mm_and_si128(g16, top6), 3)),
                                 _mm_srli_epi16(b16, 3));
            else
                p = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r16, top5), 7),
                                              _mm_slli_epi16(_mm_and_si128(g16, top5), 2)),
                                 _mm_srli_epi16(b16, 3));
            St(dst + 16 * h, p);
        }
    }
}

// 48 bytes of three interleaved byte channels into one register per channel.
inline void Deinterleave3x8(const uint8_t *src, V *c0, V *c1, V *c2)
{
    V a = Ld(src), b = Ld(src + 16), c = Ld(src + 32);
    for (int round = 0; round < 4; round++) {
        V na = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
        V nb = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
        V nc = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
        a = na;
        b = nb;
        c = nc;
    }
    *c0 = a;
    *c1 = b;
    *c2 = c;
}

// The same for three interleaved 16-bit channels.
inline void Deinterleave3x16(const uint8_t *src, V *c0, V *c1, V *c2)
{
    V a = Ld(src), b = Ld(src + 16), c = Ld(src + 32);
    for (int round = 0; round < 3; round++) {
        V na = _mm_unpacklo_epi16(a, _mm_unpackhi_epi64(b, b));
        V nb = _mm_unpacklo_epi16(_mm_unpackhi_epi64(a, a), c);
        V nc = _mm_unpacklo_epi16(b, _mm_unpackhi_epi64(c, c));
        a = na;
        b = nb;
        c = nc;
    }
    *c0 = a;
    *c1 = b;
    *c2 = c;
}

struct YuvVec {
    V rv, gu, gv, bu, round, shift;
};

inline YuvVec LoadYuv(const YuvConstants *yc)
{
    YuvVec k;
    k.rv = _mm_set1_epi16(yc->rv);
    k.gu = _mm_set1_epi16(yc->gu);
    k.gv = _mm_set1_epi16(yc->gv);
    k.bu = _mm_set1_epi16(yc->bu);
    k.round = _mm_set1_epi16(yc->round);
    k.shift = _mm_cvtsi32_si128(yc->shift);
    return k;
}

// Eight pixels: Y as 16-bit values, du and dv as (U-128)*256 and (V-128)*256; the results
// are 16-bit, clamped later by the pack to bytes.
inline void Yuv8(V y16, V du, V dv, const YuvVec &k, V *b, V *g, V *r)
{
    V base = _mm_add_epi16(_mm_sll_epi16(y16, k.shift), k.round);
    *r = _mm_sra_epi16(_mm_add_epi16(base, _mm_mulhi_epi16(dv, k.rv)), k.shift);
    *g = _mm_sra_epi16(_mm_subs_epi16(_mm_sub_epi16(base, _mm_mulhi_epi16(du, k.gu)), _mm_mulhi_epi16(dv, k.gv)),
                       k.shift);
    *b = _mm_sra_epi16(_mm_add_epi16(base, _mm_mulhi_epi16(du, k.bu)), k.shift);
}

// Bytes of 16 pixels: Y, U, V planes into B, G, R planes.
inline void Yuv16(V y, V u, V v, const YuvVec &k, V *b, V *g, V *r)
{
    const V z = _mm_setzero_si128();
    const V bias = _mm_set1_epi16((short)0x8000);
    V bl, gl, rl, bh, gh, rh;
    Yuv8(_mm_unpacklo_epi8(y, z), _mm_xor_si128(_mm_unpacklo_epi8(z, u), bias),
         _mm_xor_si128(_mm_unpacklo_epi8(z, v), bias), k, &bl, &gl, &rl);
    Yuv8(_mm_unpackhi_epi8(y, z), _mm_xor_si128(_mm_unpackhi_epi8(z, u), bias),
         _mm_xor_si128(_mm_unpackhi_epi8(z, v), bias), k, &bh, &gh, &rh);
    *b = _mm_packus_epi16(bl, bh);
    *g = _mm_packus_epi16(gl, gh);
    *r = _mm_packus_epi16(rl, rh);
}

template <int kOut>
void MonoRow(const uint8_t *src, uint8_t *dst, int width)
{
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        V m = Ld(src + x);
        Store16<kOut>(dst + x * bpp, m, m, m);
    }
    if (x < width)
        kRowKernelsC.mono[kOut](src + x, dst + x * bpp, width - x);
}

// R,G,B to B,G,R: within each 48 bytes every byte comes from 2 before, itself or 2 after.
inline V Mod3Mask(int start, int residue)
{
    alignas(16) uint8_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = (uint8_t)((start + i) % 3 == residue ? 0xFF : 0);
    return _mm_load_si128((const __m128i *)m);
}

void RgbToRgb24Row(const uint8_t *src, uint8_t *dst, int width)
{
    int x = 0;
    if (width >= 16) {
        V fromRight[3], self[3], fromLeft[3];
        for (int j = 0; j < 3; j++) {
            fromRight[j] = Mod3Mask(16 * j, 0);
            self[j] = Mod3Mask(16 * j, 1);
            fromLeft[j] = Mod3Mask(16 * j, 2);
        }
        for (; x + 16 <= width; x += 16) {
            const uint8_t *s = src + 3 * x;
            V a0 = Ld(s), a1 = Ld(s + 16), a2 = Ld(s + 32);
            V r0 = _mm_or_si128(_mm_srli_si128(a0, 2), _mm_slli_si128(a1, 14));
            V r1 = _mm_or_si128(_mm_srli_si128(a1, 2), _mm_slli_si128(a2, 14));
            V r2 = _mm_srli_si128(a2, 2);
            V l0 = _mm_slli_si128(a0, 2);
            V l1 = _mm_or_si128(_mm_slli_si128(a1, 2), _mm_srli_si128(a0, 14));
            V l2 = _mm_or_si128(_mm_slli_si128(a2, 2), _mm_srli_si128(a1, 14));
            uint8_t *d = dst + 3 * x;
            St(d, _mm_or_si128(_mm_or_si128(_mm_and_si128(fromRight[0], r0), _mm_and_si128(self[0], a0)),
                               _mm_and_si128(fromLeft[0], l0)));
            St(d + 16, _mm_or_si128(_mm_or_si128(_mm_and_si128(fromRight[1], r1), _mm_and_si128(self[1], a1)),
                                    _mm_and_si128(fromLeft[1], l1)));
            St(d + 32, _mm_or_si128(_mm_or_si128(_mm_and_si128(fromRight[2], r2), _mm_and_si128(self[2], a2)),
                                    _mm_and_si128(fromLeft[2], l2)));
        }
    }
    if (x < width)
        kRowKernelsC.rgb[kDib24](src + 3 * x, dst + 3 * x, width - x);
}

template <int kOut>
void RgbRow(const uint8_t *src, uint8_t *dst, int width)
{
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        V r, g, b;
        Deinterleave3x8(src + 3 * x, &r, &g, &b);
        Store16<kOut>(dst + x * bpp, b, g, r);
    }
    if (x < width)
        kRowKernelsC.rgb[kOut](src + 3 * x, dst + x * bpp, width - x);
}

template <int kOut>
void Yuv444Row(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    const YuvVec k = LoadYuv(yc);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        V u, y, v, b, g, r;
        Deinterleave3x8(src + 3 * x, &u, &y, &v);
        Yuv16(y, u, v, k, &b, &g, &r);
        Store16<kOut>(dst + x * bpp, b, g, r);
    }
    if (x < width)
        kRowKernelsC.yuv444[kOut](src + 3 * x, dst + x * bpp, width - x, yc);
}

template <int kOut>
void UyvyRow(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    const YuvVec k = LoadYuv(yc);
    const V bias = _mm_set1_epi16((short)0x8000);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        V b2[2], g2[2], r2[2];
        for (int h = 0; h < 2; h++) {
            V p = Ld(src + 2 * x + 16 * h);
            V y16 = _mm_srli_epi16(p, 8);
            V uv = _mm_xor_si128(_mm_slli_epi16(p, 8), bias);
            V du = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
            V dv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
            Yuv8(y16, du, dv, k, &b2[h], &g2[h], &r2[h]);
        }
        Store16<kOut>(dst + x * bpp, _mm_packus_epi16(b2[0], b2[1]), _mm_packus_epi16(g2[0], g2[1]),
                      _mm_packus_epi16(r2[0], r2[1]));
    }
    if (x < width)
        kRowKernelsC.uyvy[kOut](src + 2 * x, dst + x * bpp, width - x, yc);
}

// Four 16-bit channels of eight groups into bytes in group order: c0[0] c1[0] c2[0] c3[0] c0[1] ...
inline void Interleave4(V c0, V c1, V c2, V c3, V *lo, V *hi)
{
    V a = _mm_packus_epi16(c0, c2);
    V b = _mm_packus_epi16(c1, c3);
    V pairs01 = _mm_unpacklo_epi8(a, b);
    V pairs23 = _mm_unpackhi_epi8(a, b);
    *lo = _mm_unpacklo_epi16(pairs01, pairs23);
    *hi = _mm_unpackhi_epi16(pairs01, pairs23);
}

template <int kOut>
void Yuv411Row(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    const YuvVec k = LoadYuv(yc);
    const V bias = _mm_set1_epi16((short)0x8000);
    const V low = _mm_set1_epi16(0x00FF);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        V w0, w1, w2; // (U,Y0) (Y1,V) (Y2,Y3) of eight groups
        Deinterleave3x16(src + x / 4 * 6, &w0, &w1, &w2);
        V du = _mm_xor_si128(_mm_slli_epi16(w0, 8), bias);
        V dv = _mm_xor_si128(_mm_andnot_si128(low, w1), bias);
        V ys[4] = {_mm_srli_epi16(w0, 8), _mm_and_si128(w1, low), _mm_and_si128(w2, low), _mm_srli_epi16(w2, 8)};
        V b4[4], g4[4], r4[4];
        for (int i = 0; i < 4; i++)
            Yuv8(ys[i], du, dv, k, &b4[i], &g4[i], &r4[i]);
        V bl, bh, gl, gh, rl, rh;
        Interleave4(b4[0], b4[1], b4[2], b4[3], &bl, &bh);
        Interleave4(g4[0], g4[1], g4[2], g4[3], &gl, &gh);
        Interleave4(r4[0], r4[1], r4[2], r4[3], &rl, &rh);
        Store16<kOut>(dst + x * bpp, bl, gl, rl);
        Store16<kOut>(dst + (x + 16) * bpp, bh, gh, rh);
    }
    if (x < width)
        kRowKernelsC.yuv411[kOut](src + x / 4 * 6, dst + x * bpp, width - x, yc);
}

// (a + b + c + d + 2) >> 2 exactly, from ab = avg(a, b) and cd = avg(c, d): the rounding
// average of the two is one too high when a rounding happened below and the sum is odd.
inline V Avg4(V a, V b, V c, V d, V ab, V cd)
{
    const V one = _mm_set1_epi8(1);
    V carry = _mm_and_si128(
        _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd)), one);
    return _mm_sub_epi8(_mm_avg_epu8(ab, cd), carry);
}

// 16 pixels of a colour-filter row from column x; greenMask marks the green bytes.
template <int kOut>
inline void BayerBlock(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int x, V greenMask,
                       bool rowRed)
{
    const int bpp = DibOutBytes(kOut);
    V c = Ld(cur + x), l = Ld(cur + x - 1), r = Ld(cur + x + 1);
    V u = Ld(up + x), ul = Ld(up + x - 1), ur = Ld(up + x + 1);
    V d = Ld(down + x), dl = Ld(down + x - 1), dr = Ld(down + x + 1);
    V horiz = _mm_avg_epu8(l, r), vert = _mm_avg_epu8(u, d);
    V cross = Avg4(u, d, l, r, vert, horiz);
    V diag = Avg4(ul, ur, dl, dr, _mm_avg_epu8(ul, ur), _mm_avg_epu8(dl, dr));
    V g = Blend(greenMask, c, cross);
    V rowColour = Blend(greenMask, horiz, c);
    V other = Blend(greenMask, vert, diag);
    if (rowRed)
        Store16<kOut>(dst + x * bpp, other, g, rowColour);
    else
        Store16<kOut>(dst + x * bpp, rowColour, g, other);
}

// A row's last pixels, fewer than a block, are done by one more block that ends at the
// row's end and overlaps the one before: it writes the same bytes there again, and a
// colour-filter row would otherwise leave its last 14 pixels (widths are even, the
// kernel gets width - 2) to the reference, a fifth of the row's time at 1600 pixels.
template <int kOut>
void BayerRow(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int width, int kind)
{
    const V greenEven = _mm_set1_epi16(0x00FF), greenOdd = _mm_set1_epi16((short)0xFF00);
    const V greenMask = (kind & kBayerFirstGreen) ? greenEven : greenOdd;
    const bool rowRed = (kind & kBayerRowRed) != 0;
    int x = 0;
    for (; x + 16 <= width; x += 16)
        BayerBlock<kOut>(up, cur, down, dst, x, greenMask, rowRed);
    if (x == width)
        return;
    if (width >= 16) {
        const int last = width - 16;
        const bool firstGreen = ((kind & kBayerFirstGreen) != 0) != ((last & 1) != 0);
        BayerBlock<kOut>(up, cur, down, dst, last, firstGreen ? greenEven : greenOdd, rowRed);
    } else {
        kRowKernelsC.bayer[kOut](up + x, cur + x, down + x, dst + x * DibOutBytes(kOut), width - x, kind);
    }
}

// Words shifted by 1 or more are below 0x8000, where the signed pack is min(255, v): only
// unshifted ones (kWide) are clamped first. Unsigned data (most of it) skips the flip.
template <bool kFlip, bool kWide>
void Shift16RowOf(const uint8_t *src, uint8_t *dst, int count, int rshift, uint16_t flip)
{
    const V shift = _mm_cvtsi32_si128(rshift);
    const V fl = _mm_set1_epi16((short)flip);
    const V limit = _mm_set1_epi16(255);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        V s[2];
        for (int h = 0; h < 2; h++) {
            V a = Ld(src + 2 * i + 16 * h);
            a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8)); // big-endian
            if (kFlip)
                a = _mm_xor_si128(a, fl);
            a = _mm_srl_epi16(a, shift);
            s[h] = kWide ? _mm_sub_epi16(a, _mm_subs_epu16(a, limit)) : a; // min(a, 255)
        }
        St(dst + i, _mm_packus_epi16(s[0], s[1]));
    }
    if (i < count)
        kRowKernelsC.shift16(src + 2 * i, dst + i, count - i, rshift, flip);
}

void Shift16Row(const uint8_t *src, uint8_t *dst, int count, int rshift, uint16_t flip)
{
    if (flip)
        rshift ? Shift16RowOf<true, false>(src, dst, count, rshift, flip)
               : Shift16RowOf<true, true>(src, dst, count, rshift, flip);
    else
        rshift ? Shift16RowOf<false, false>(src, dst, count, rshift, flip)
               : Shift16RowOf<false, true>(src, dst, count, rshift, flip);
}

} // namespace

void RgbToRgb24Row_SSE2(const uint8_t *src, uint8_t *dst, int width) { RgbToRgb24Row(src, dst, width); }

#define KAMSIM_FOUR(fn)                                  \
    {                                                    \
        fn<kDib24>, fn<kDib32>, fn<kDib565>, fn<kDib555> \
    }

const RowKernels kRowKernelsSSE2 = {
    "SSE2",
    KAMSIM_FOUR(MonoRow),
    {RgbToRgb24Row, RgbRow<kDib32>, RgbRow<kDib565>, RgbRow<kDib555>},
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

#endif
