// AVX2 row kernels: 32 pixels a step (4:1:1: 64), the rest of a row by the reference.
// Built with -mavx2 and used only when the processor and the system have AVX2. Everything
// here has internal linkage: an inline copy of it compiled for AVX2 must never be picked
// by the linker for code of another file.
#include "convert_rows.h"

#if KAMSIM_ROWS_X86
#include <immintrin.h>

namespace kamsim {
namespace {

typedef __m256i W;

inline W Ld(const uint8_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
inline void St(uint8_t *p, W v) { _mm256_storeu_si256((__m256i *)p, v); }
// v as a register value the compiler must keep: left to itself it folds each use of a load
// into its instruction, reading the same bytes again, where the loads are what a kernel
// waits on.
inline W Kept(W v)
{
    __asm__("" : "+x"(v));
    return v;
}
// Two 16-byte halves from two places: the low lane from lo, the high lane from hi.
inline W Ld2(const uint8_t *lo, const uint8_t *hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)lo)),
                                   _mm_loadu_si128((const __m128i *)hi), 1);
}
inline W Blend(W mask, W a, W b) { return _mm256_blendv_epi8(b, a, mask); }
// Bytes packed from 16-bit values with the lanes put back in order.
inline W PackUs(W a, W b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }

// Byte shuffles that build 48 bytes of B,G,R from 16 bytes each of B, G and R: for output
// block c (16 bytes) and plane p, the source byte of each output byte, or 0x80 for none.
// Plain data, so that nothing here runs before the processor has been checked.
struct Bgr24Masks {
    alignas(32) uint8_t m[3][3][32];
};

constexpr Bgr24Masks MakeBgr24Masks()
{
    Bgr24Masks t = {};
    for (int c = 0; c < 3; c++)
        for (int p = 0; p < 3; p++)
            for (int j = 0; j < 32; j++) {
                int k = 16 * c + (j & 15);
                t.m[c][p][j] = (uint8_t)(k % 3 == p ? k / 3 : 0x80);
            }
    return t;
}

constexpr Bgr24Masks kBgr24 = MakeBgr24Masks();

// Grey into B,G,R: output byte k of each 48 is pixel k / 3.
struct Grey24Masks {
    alignas(32) uint8_t m[3][32];
};

constexpr Grey24Masks MakeGrey24Masks()
{
    Grey24Masks t = {};
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 32; j++)
            t.m[c][j] = (uint8_t)((16 * c + (j & 15)) / 3);
    return t;
}

constexpr Grey24Masks kGrey24 = MakeGrey24Masks();

// R,G,B to B,G,R within 48 bytes: output byte k comes from k + 2 (k % 3 == 0), k, or k - 2.
struct Swap24Masks {
    alignas(32) uint8_t fromRight[3][32];
    alignas(32) uint8_t fromLeft[3][32];
};

constexpr Swap24Masks MakeSwap24Masks()
{
    Swap24Masks t = {};
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 32; j++) {
            int k = 16 * c + (j & 15);
            t.fromRight[c][j] = (uint8_t)(k % 3 == 0 ? 0xFF : 0);
            t.fromLeft[c][j] = (uint8_t)(k % 3 == 2 ? 0xFF : 0);
        }
    return t;
}

constexpr Swap24Masks kSwap24 = MakeSwap24Masks();

// Three registers that hold the 16-byte blocks c = 0, 1, 2 of two 48-byte runs (the first
// run in the low lanes) stored as 96 bytes in order.
inline void Store3Lanes(uint8_t *dst, W o0, W o1, W o2)
{
    St(dst, _mm256_permute2x128_si256(o0, o1, 0x20));
    St(dst + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
    St(dst + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
}

// 32 pixels given as planes of B, G and R bytes into the bitmap layout.
template <int kOut>
inline void Store32(uint8_t *dst, W b, W g, W r)
{
    if (kOut == kDib32) {
        const W ff = _mm256_set1_epi8(-1);
        W bgl = _mm256_unpacklo_epi8(b, g), bgh = _mm256_unpackhi_epi8(b, g);
        W ral = _mm256_unpacklo_epi8(r, ff), rah = _mm256_unpackhi_epi8(r, ff);
        W p0 = _mm256_unpacklo_epi16(bgl, ral), p1 = _mm256_unpackhi_epi16(bgl, ral);
        W p2 = _mm256_unpacklo_epi16(bgh, rah), p3 = _mm256_unpackhi_epi16(bgh, rah);
        W o[4] = {_mm256_permute2x128_si256(p0, p1, 0x20), _mm256_permute2x128_si256(p2, p3, 0x20),
                  _mm256_permute2x128_si256(p0, p1, 0x31), _mm256_permute2x128_si256(p2, p3, 0x31)};
        for (int i = 0; i < 4; i++)
            St(dst + 32 * i, o[i]);
    } else if (kOut == kDib24) {
        // Each 16 bytes of output picked from the three planes by byte shuffles, per lane.
        W o[3];
        for (int c = 0; c < 3; c++) {
            const W mb = _mm256_load_si256((const __m256i *)kBgr24.m[c][0]);
            const W mg = _mm256_load_si256((const __m256i *)kBgr24.m[c][1]);
            const W mr = _mm256_load_si256((const __m256i *)kBgr24.m[c][2]);
            o[c] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, mb), _mm256_shuffle_epi8(g, mg)),
                                   _mm256_shuffle_epi8(r, mr));
        }
        // o[c] holds the c-th 16 bytes of pixels 0..15 and of pixels 16..31.
        Store3Lanes(dst, o[0], o[1], o[2]);
    } else {
        const W z = _mm256_setzero_si256();
        const W top5 = _mm256_set1_epi16(0xF8);
        const W top6 = _mm256_set1_epi16(0xFC);
        W p[2];
        for (int h = 0; h < 2; h++) {
            W b16 = h ? _mm256_unpackhi_epi8(b, z) : _mm256_unpacklo_epi8(b, z);
            W g16 = h ? _mm256_unpackhi_epi8(g, z) : _mm256_unpacklo_epi8(g, z);
            W r16 = h ? _mm256_unpackhi_epi8(r, z) : _mm256_unpacklo_epi8(r, z);
            if (kOut == kDib565)
                p[h] = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r16, top5), 8),
                                                       _mm256_slli_epi16(_mm256_and_si256(g16, top6), 3)),
                                       _mm256_srli_epi16(b16, 3));
            else
                p[h] = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r16, top5), 7),
                                                       _mm256_slli_epi16(_mm256_and_si256(g16, top5), 2)),
                                       _mm256_srli_epi16(b16, 3));
        }
        St(dst, _mm256_permute2x128_si256(p[0], p[1], 0x20));
        St(dst + 32, _mm256_permute2x128_si256(p[0], p[1], 0x31));
    }
}

// Channel k of 48 interleaved bytes (three blocks of 16): byte j of the channel is byte
// 3j + k, picked from the block that holds it by one shuffle per block (0x80: none).
struct Split3Masks {
    alignas(32) uint8_t m[3][3][32]; // [channel][block]
};

constexpr Split3Masks MakeSplit3Masks()
{
    Split3Masks t = {};
    for (int k = 0; k < 3; k++)
        for (int blk = 0; blk < 3; blk++)
            for (int j = 0; j < 32; j++) {
                int at = 3 * (j & 15) + k - 16 * blk;
                t.m[k][blk][j] = (uint8_t)(at >= 0 && at < 16 ? at : 0x80);
            }
    return t;
}

constexpr Split3Masks kSplit3 = MakeSplit3Masks();

// 96 bytes of three interleaved byte channels: each lane takes 48 of them, so that the
// channel registers come out in pixel order.
inline void Deinterleave3x8(const uint8_t *src, W *c0, W *c1, W *c2)
{
    const W a = Ld2(src, src + 48), b = Ld2(src + 16, src + 64), c = Ld2(src + 32, src + 80);
    W *out[3] = {c0, c1, c2};
    for (int k = 0; k < 3; k++) {
        const W ma = _mm256_load_si256((const __m256i *)kSplit3.m[k][0]);
        const W mb = _mm256_load_si256((const __m256i *)kSplit3.m[k][1]);
        const W mc = _mm256_load_si256((const __m256i *)kSplit3.m[k][2]);
        *out[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, ma), _mm256_shuffle_epi8(b, mb)),
                                  _mm256_shuffle_epi8(c, mc));
    }
}

// The same for three interleaved 16-bit channels; lane 0 holds the first 48 bytes.
inline void Deinterleave3x16(const uint8_t *src, W *c0, W *c1, W *c2)
{
    W a = Ld2(src, src + 48), b = Ld2(src + 16, src + 64), c = Ld2(src + 32, src + 80);
    for (int round = 0; round < 3; round++) {
        W na = _mm256_unpacklo_epi16(a, _mm256_unpackhi_epi64(b, b));
        W nb = _mm256_unpacklo_epi16(_mm256_unpackhi_epi64(a, a), c);
        W nc = _mm256_unpacklo_epi16(b, _mm256_unpackhi_epi64(c, c));
        a = na;
        b = nb;
        c = nc;
    }
    *c0 = a;
    *c1 = b;
    *c2 = c;
}

struct YuvVec {
    W rv, gu, gv, bu, round;
    __m128i shift;
};

inline YuvVec LoadYuv(const YuvConstants *yc)
{
    YuvVec k;
    k.rv = _mm256_set1_epi16(yc->rv);
    k.gu = _mm256_set1_epi16(yc->gu);
    k.gv = _mm256_set1_epi16(yc->gv);
    k.bu = _mm256_set1_epi16(yc->bu);
    k.round = _mm256_set1_epi16(yc->round);
    k.shift = _mm_cvtsi32_si128(yc->shift);
    return k;
}

inline void Yuv16(W y16, W du, W dv, const YuvVec &k, W *b, W *g, W *r)
{
    W base = _mm256_add_epi16(_mm256_sll_epi16(y16, k.shift), k.round);
    *r = _mm256_sra_epi16(_mm256_add_epi16(base, _mm256_mulhi_epi16(dv, k.rv)), k.shift);
    *g = _mm256_sra_epi16(
        _mm256_subs_epi16(_mm256_sub_epi16(base, _mm256_mulhi_epi16(du, k.gu)), _mm256_mulhi_epi16(dv, k.gv)), k.shift);
    *b = _mm256_sra_epi16(_mm256_add_epi16(base, _mm256_mulhi_epi16(du, k.bu)), k.shift);
}

template <int kOut>
void MonoRow(const uint8_t *src, uint8_t *dst, int width)
{
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    if (kOut == kDib24) {
        const W m0 = _mm256_load_si256((const __m256i *)kGrey24.m[0]);
        const W m1 = _mm256_load_si256((const __m256i *)kGrey24.m[1]);
        const W m2 = _mm256_load_si256((const __m256i *)kGrey24.m[2]);
        for (; x + 32 <= width; x += 32) {
            W m = Ld(src + x);
            Store3Lanes(dst + 3 * x, _mm256_shuffle_epi8(m, m0), _mm256_shuffle_epi8(m, m1),
                        _mm256_shuffle_epi8(m, m2));
        }
    } else if (kOut == kDib32) {
        // 16 grey bytes in both lanes; each 8 pixels of B,G,R,0xFF by one shuffle and one or.
        const W alpha = _mm256_set1_epi32((int)0xFF000000u);
        const W first = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4, 4, 4, -1, 5, 5, 5, -1,
                                         6, 6, 6, -1, 7, 7, 7, -1);
        const W second = _mm256_add_epi8(first, _mm256_set1_epi8(8)); // the or sets the alpha bytes anyway
        for (; x + 16 <= width; x += 16) {
            W v = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)(src + x)));
            St(dst + 4 * x, _mm256_or_si256(_mm256_shuffle_epi8(v, first), alpha));
            St(dst + 4 * x + 32, _mm256_or_si256(_mm256_shuffle_epi8(v, second), alpha));
        }
    }
    for (; x + 32 <= width; x += 32) {
        W m = Ld(src + x);
        Store32<kOut>(dst + x * bpp, m, m, m);
    }
    if (x < width)
        kRowKernelsC.mono[kOut](src + x, dst + x * bpp, width - x);
}

void RgbToRgb24Row(const uint8_t *src, uint8_t *dst, int width)
{
    W right[3], left[3];
    for (int c = 0; c < 3; c++) {
        right[c] = _mm256_load_si256((const __m256i *)kSwap24.fromRight[c]);
        left[c] = _mm256_load_si256((const __m256i *)kSwap24.fromLeft[c]);
    }
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t *s = src + 3 * x;
        W a0 = Ld2(s, s + 48), a1 = Ld2(s + 16, s + 64), a2 = Ld2(s + 32, s + 80);
        W o0 = _mm256_blendv_epi8(_mm256_blendv_epi8(a0, _mm256_alignr_epi8(a1, a0, 2), right[0]),
                                  _mm256_bslli_epi128(a0, 2), left[0]);
        W o1 = _mm256_blendv_epi8(_mm256_blendv_epi8(a1, _mm256_alignr_epi8(a2, a1, 2), right[1]),
                                  _mm256_alignr_epi8(a1, a0, 14), left[1]);
        W o2 = _mm256_blendv_epi8(_mm256_blendv_epi8(a2, _mm256_bsrli_epi128(a2, 2), right[2]),
                                  _mm256_alignr_epi8(a2, a1, 14), left[2]);
        Store3Lanes(dst + 3 * x, o0, o1, o2);
    }
    if (x < width)
        kRowKernelsC.rgb[kDib24](src + 3 * x, dst + 3 * x, width - x);
}

template <int kOut>
void RgbRow(const uint8_t *src, uint8_t *dst, int width)
{
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        W r, g, b;
        Deinterleave3x8(src + 3 * x, &r, &g, &b);
        Store32<kOut>(dst + x * bpp, b, g, r);
    }
    if (x < width)
        kRowKernelsC.rgb[kOut](src + 3 * x, dst + x * bpp, width - x);
}

template <int kOut>
void Yuv444Row(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    const YuvVec k = LoadYuv(yc);
    const W z = _mm256_setzero_si256();
    const W bias = _mm256_set1_epi16((short)0x8000);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        W u, y, v;
        Deinterleave3x8(src + 3 * x, &u, &y, &v);
        W bl, gl, rl, bh, gh, rh; // unpacking splits the lanes and the pack joins them again
        Yuv16(_mm256_unpacklo_epi8(y, z), _mm256_xor_si256(_mm256_unpacklo_epi8(z, u), bias),
              _mm256_xor_si256(_mm256_unpacklo_epi8(z, v), bias), k, &bl, &gl, &rl);
        Yuv16(_mm256_unpackhi_epi8(y, z), _mm256_xor_si256(_mm256_unpackhi_epi8(z, u), bias),
              _mm256_xor_si256(_mm256_unpackhi_epi8(z, v), bias), k, &bh, &gh, &rh);
        Store32<kOut>(dst + x * bpp, _mm256_packus_epi16(bl, bh), _mm256_packus_epi16(gl, gh),
                      _mm256_packus_epi16(rl, rh));
    }
    if (x < width)
        kRowKernelsC.yuv444[kOut](src + 3 * x, dst + x * bpp, width - x, yc);
}

// 16 pixels as 16-bit B, G, R (not yet clamped) in the order the UYVY kernel keeps them
// (pixels 0-3 and 8-11 in the low lane, 4-7 and 12-15 in the high one), so that one
// interleave of 16-bit words gives whole pixels in memory order.
// With roomy set (24-bit only), 8 bytes past the 48 may be written too, as two whole stores:
// the caller lets the next block's stores write them again.
template <int kOut>
inline void StoreWords16(uint8_t *dst, W b, W g, W r, bool roomy = false)
{
    if (kOut == kDib32 || kOut == kDib24) {
        // Packing clamps; a byte shuffle pairs B with G and R with 0xFF.
        const W pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3, 11,
                                         4, 12, 5, 13, 6, 14, 7, 15);
        W bg = _mm256_shuffle_epi8(_mm256_packus_epi16(b, g), pairs);
        W ra = _mm256_shuffle_epi8(_mm256_packus_epi16(r, _mm256_set1_epi16(255)), pairs);
        W lo = _mm256_unpacklo_epi16(bg, ra); // pixels 0..7
        W hi = _mm256_unpackhi_epi16(bg, ra); // pixels 8..15
        if (kOut == kDib32) {
            St(dst, lo);
            St(dst + 32, hi);
        } else {
            const W squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                               8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
            const W gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
            W q0 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lo, squeeze), gather);
            W q1 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(hi, squeeze), gather);
            if (roomy) {
                St(dst, q0);
                St(dst + 24, q1);
                return;
            }
            _mm_storeu_si128((__m128i *)dst, _mm256_castsi256_si128(q0));
            _mm_storel_epi64((__m128i *)(dst + 16), _mm256_extracti128_si256(q0, 1));
            _mm_storeu_si128((__m128i *)(dst + 24), _mm256_castsi256_si128(q1));
            _mm_storel_epi64((__m128i *)(dst + 40), _mm256_extracti128_si256(q1, 1));
        }
    } else {
        const W zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
        b = _mm256_min_epi16(_mm256_max_epi16(b, zero), top);
        g = _mm256_min_epi16(_mm256_max_epi16(g, zero), top);
        r = _mm256_min_epi16(_mm256_max_epi16(r, zero), top);
        const W top5 = _mm256_set1_epi16(0xF8);
        W p;
        if (kOut == kDib565)
            p = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, top5), 8),
                                                _mm256_slli_epi16(_mm256_and_si256(g, _mm256_set1_epi16(0xFC)), 3)),
                                _mm256_srli_epi16(b, 3));
        else
            p = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, top5), 7),
                                                _mm256_slli_epi16(_mm256_and_si256(g, top5), 2)),
                                _mm256_srli_epi16(b, 3));
        St(dst, _mm256_permute4x64_epi64(p, 0xD8));
    }
}

// The UYVY kernel's constants. Its shifts are multiplies: the byte shuffles and the shifts
// share two of the four vector pipes, and the shuffles alone nearly fill them.
struct UyvyVec {
    W rv, gu, gv, bu;
    W yScale; // bytes (0, 2^shift): Y:U or Y:V words into Y << shift, by one multiply-add
    W down;   // 2^(15 - shift): (x + round) >> shift as one rounding multiply (shift 1 and more)
    W flip, takeU, takeV;
};

inline UyvyVec LoadUyvy(const YuvConstants *yc)
{
    UyvyVec k;
    k.rv = _mm256_set1_epi16(yc->rv);
    k.gu = _mm256_set1_epi16(yc->gu);
    k.gv = _mm256_set1_epi16(yc->gv);
    k.bu = _mm256_set1_epi16(yc->bu);
    k.yScale = _mm256_set1_epi16((short)((1 << yc->shift) << 8));
    k.down = _mm256_set1_epi16((short)(yc->shift ? 1 << (15 - yc->shift) : 0));
    // U and V flipped to signed in the source (the low byte of each word), then each pair's
    // put into the high byte of both its pixels' words (the low byte zero).
    k.flip = _mm256_set1_epi16(0x0080);
    k.takeU = _mm256_setr_epi8(-1, 0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1, 0, -1, 0, -1, 4, -1, 4, -1,
                               8, -1, 8, -1, 12, -1, 12);
    k.takeV = _mm256_setr_epi8(-1, 2, -1, 2, -1, 6, -1, 6, -1, 10, -1, 10, -1, 14, -1, 14, -1, 2, -1, 2, -1, 6, -1, 6,
                               -1, 10, -1, 10, -1, 14, -1, 14);
    return k;
}

// 16 UYVY pixels into 16-bit B, G, R (not yet clamped) in the order StoreWords16 takes.
// The reference adds the round before the shift; the rounding multiply adds it after the
// sums, which differs only where G saturates, and there both clamp to the same byte.
template <bool kShifted>
inline void Uyvy16(const uint8_t *src, const UyvyVec &k, W *b, W *g, W *r)
{
    // Quadwords (4 pixels each) as 0, 2 | 1, 3: every step after is within a lane.
    W raw = _mm256_permute4x64_epi64(Ld(src), 0xD8);
    W p = _mm256_xor_si256(raw, k.flip);
    W du = _mm256_shuffle_epi8(p, k.takeU);
    W dv = _mm256_shuffle_epi8(p, k.takeV);
    W base = _mm256_maddubs_epi16(raw, k.yScale);
    W rs = _mm256_add_epi16(base, _mm256_mulhi_epi16(dv, k.rv));
    W gs = _mm256_subs_epi16(_mm256_sub_epi16(base, _mm256_mulhi_epi16(du, k.gu)), _mm256_mulhi_epi16(dv, k.gv));
    W bs = _mm256_add_epi16(base, _mm256_mulhi_epi16(du, k.bu));
    if (kShifted) {
        *b = _mm256_mulhrs_epi16(bs, k.down);
        *g = _mm256_mulhrs_epi16(gs, k.down);
        *r = _mm256_mulhrs_epi16(rs, k.down);
    } else {
        *b = bs;
        *g = gs;
        *r = rs;
    }
}

// The 32-bit kernel's constants. It takes the chroma terms once a pair, where U and V lie:
// a pair's doubleword holds (U, V), so the coefficients go in pairs too.
struct UyvyPairVec {
    W buRv, guGv; // (bu, rv) and (gu, gv) in each doubleword
    W yScale, down;
    W flip; // 0x8000: (U << 8) and (V << 8) into (U - 128) * 256 and (V - 128) * 256
    W swap; // the two words of each doubleword exchanged
    W toBr; // B and R bytes of each pixel side by side, from a pack of the two mixed sums
};

inline UyvyPairVec LoadUyvyPair(const YuvConstants *yc)
{
    UyvyPairVec k;
    k.buRv = _mm256_set1_epi32((int)(((uint32_t)(uint16_t)yc->rv << 16) | (uint16_t)yc->bu));
    k.guGv = _mm256_set1_epi32((int)(((uint32_t)(uint16_t)yc->gv << 16) | (uint16_t)yc->gu));
    k.yScale = _mm256_set1_epi16((short)((1 << yc->shift) << 8));
    k.down = _mm256_set1_epi16((short)(yc->shift ? 1 << (15 - yc->shift) : 0));
    k.flip = _mm256_set1_epi16((short)0x8000);
    k.swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8,
                              9, 14, 15, 12, 13);
    // A lane of the pack: bytes 0-7 B0 R1 B2 R3 B4 R5 B6 R7, bytes 8-15 R0 B1 R2 B3 R4 B5 R6 B7.
    k.toBr = _mm256_setr_epi8(0, 8, 9, 1, 2, 10, 11, 3, 4, 12, 13, 5, 6, 14, 15, 7, 0, 8, 9, 1, 2, 10, 11, 3, 4, 12, 13,
                              5, 6, 14, 15, 7);
    return k;
}

// 16 UYVY pixels (lanes as in Uyvy16), each pair's chroma terms taken once, in place:
// (tbu, trv) added to (Y0, Y1) as they lie gives the pair's (B0, R1), exchanged (R0, B1);
// G subtracts its pair's two terms, one as it lies and one exchanged, as Uyvy16 does. Two
// word exchanges replace the two shuffles that spread U and V and two of the multiplies.
template <bool kShifted>
inline void UyvyPairs16(const uint8_t *src, const UyvyPairVec &k, W *br, W *rb, W *g)
{
    W raw = _mm256_permute4x64_epi64(Ld(src), 0xD8);
    W uv = _mm256_xor_si256(_mm256_slli_epi16(raw, 8), k.flip); // (du, dv) for each pair
    W base = _mm256_maddubs_epi16(raw, k.yScale);
    W tbr = _mm256_mulhi_epi16(uv, k.buRv);
    W tgg = _mm256_mulhi_epi16(uv, k.guGv);
    W a = _mm256_add_epi16(base, tbr);
    W b = _mm256_add_epi16(base, _mm256_shuffle_epi8(tbr, k.swap));
    W c = _mm256_subs_epi16(_mm256_sub_epi16(base, tgg), _mm256_shuffle_epi8(tgg, k.swap));
    if (kShifted) {
        *br = _mm256_mulhrs_epi16(a, k.down);
        *rb = _mm256_mulhrs_epi16(b, k.down);
        *g = _mm256_mulhrs_epi16(c, k.down);
    } else {
        *br = a;
        *rb = b;
        *g = c;
    }
}

// 32 UYVY pixels as two registers of B,R bytes in pixel order (pixels 0-15, 16-31) and one
// of the G bytes of all 32, whose halves share one pack.
template <bool kShifted>
inline void UyvyPixels32(const uint8_t *src, const UyvyPairVec &kp, W *x0, W *x1, W *gg)
{
    W br0, rb0, g0, br1, rb1, g1;
    UyvyPairs16<kShifted>(src, kp, &br0, &rb0, &g0);
    UyvyPairs16<kShifted>(src + 32, kp, &br1, &rb1, &g1);
    *x0 = _mm256_shuffle_epi8(_mm256_packus_epi16(br0, rb0), kp.toBr);
    *x1 = _mm256_shuffle_epi8(_mm256_packus_epi16(br1, rb1), kp.toBr);
    *gg = _mm256_packus_epi16(g0, g1);
}

template <int kOut, bool kShifted>
__attribute__((always_inline)) inline int UyvyBlocks(const uint8_t *src, uint8_t *dst, int width,
                                                     const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    if (kOut == kDib32) {
        // 32 pixels a step: the G of both halves share one pack, and the alpha bytes come
        // from interleaving with 0xFF.
        const UyvyPairVec kp = LoadUyvyPair(yc);
        const W ff = _mm256_set1_epi8(-1);
        for (; x + 32 <= width; x += 32) {
            W x0, x1, gg;
            UyvyPixels32<kShifted>(src + 2 * x, kp, &x0, &x1, &gg);
            W ga0 = _mm256_unpacklo_epi8(gg, ff), ga1 = _mm256_unpackhi_epi8(gg, ff);
            uint8_t *d = dst + 4 * x;
            St(d, _mm256_unpacklo_epi8(x0, ga0));
            St(d + 32, _mm256_unpackhi_epi8(x0, ga0));
            St(d + 64, _mm256_unpacklo_epi8(x1, ga1));
            St(d + 96, _mm256_unpackhi_epi8(x1, ga1));
        }
        if (x + 16 <= width) {
            W br, rb, g;
            UyvyPairs16<kShifted>(src + 2 * x, kp, &br, &rb, &g);
            W x0 = _mm256_shuffle_epi8(_mm256_packus_epi16(br, rb), kp.toBr);
            W ga = _mm256_unpacklo_epi8(_mm256_packus_epi16(g, g), ff);
            St(dst + 4 * x, _mm256_unpacklo_epi8(x0, ga));
            St(dst + 4 * x + 32, _mm256_unpackhi_epi8(x0, ga));
            x += 16;
        }
        return x;
    }
    if (kOut == kDib24) {
        // The same 32 pixels a step as B,G,R,x, each 8 pixels then squeezed to 24 bytes;
        // each whole 32-byte store writes 8 bytes that the next one writes again, so a step
        // needs 3 more pixels after it.
        const UyvyPairVec kp = LoadUyvyPair(yc);
        const W squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                           9, 10, 12, 13, 14, -1, -1, -1, -1);
        const W gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
        auto put = [&](uint8_t *d, W bgrx) {
            St(d, _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bgrx, squeeze), gather));
        };
        for (; x + 35 <= width; x += 32) {
            W x0, x1, gg;
            UyvyPixels32<kShifted>(src + 2 * x, kp, &x0, &x1, &gg);
            W gx0 = _mm256_unpacklo_epi8(gg, gg), gx1 = _mm256_unpackhi_epi8(gg, gg);
            uint8_t *d = dst + 3 * x;
            put(d, _mm256_unpacklo_epi8(x0, gx0));
            put(d + 24, _mm256_unpackhi_epi8(x0, gx0));
            put(d + 48, _mm256_unpacklo_epi8(x1, gx1));
            put(d + 72, _mm256_unpackhi_epi8(x1, gx1));
        }
    }
    const UyvyVec k = LoadUyvy(yc);
    auto block = [&](int at, bool roomy) {
        W b, g, r;
        Uyvy16<kShifted>(src + 2 * at, k, &b, &g, &r);
        StoreWords16<kOut>(dst + at * bpp, b, g, r, roomy);
    };
    // While 3 more pixels follow a block, a 24-bit block may write 8 bytes past its end.
    for (; x + 19 <= width; x += 16)
        block(x, true);
    for (; x + 16 <= width; x += 16)
        block(x, false);
    return x;
}

template <int kOut>
void UyvyRow(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    int x = yc->shift ? UyvyBlocks<kOut, true>(src, dst, width, yc) : UyvyBlocks<kOut, false>(src, dst, width, yc);
    if (x < width)
        kRowKernelsC.uyvy[kOut](src + 2 * x, dst + x * bpp, width - x, yc);
}

// Four 16-bit channels of eight groups a lane into bytes in group order, per lane.
inline void Interleave4(W c0, W c1, W c2, W c3, W *lo, W *hi)
{
    W a = _mm256_packus_epi16(c0, c2);
    W b = _mm256_packus_epi16(c1, c3);
    W pairs01 = _mm256_unpacklo_epi8(a, b);
    W pairs23 = _mm256_unpackhi_epi8(a, b);
    *lo = _mm256_unpacklo_epi16(pairs01, pairs23);
    *hi = _mm256_unpackhi_epi16(pairs01, pairs23);
}

template <int kOut>
void Yuv411Row(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    const int bpp = DibOutBytes(kOut);
    const YuvVec k = LoadYuv(yc);
    const W bias = _mm256_set1_epi16((short)0x8000);
    const W low = _mm256_set1_epi16(0x00FF);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        W w0, w1, w2; // (U,Y0) (Y1,V) (Y2,Y3): groups 0..7 in lane 0, 8..15 in lane 1
        Deinterleave3x16(src + x / 4 * 6, &w0, &w1, &w2);
        W du = _mm256_xor_si256(_mm256_slli_epi16(w0, 8), bias);
        W dv = _mm256_xor_si256(_mm256_andnot_si256(low, w1), bias);
        W ys[4] = {_mm256_srli_epi16(w0, 8), _mm256_and_si256(w1, low), _mm256_and_si256(w2, low),
                   _mm256_srli_epi16(w2, 8)};
        W b4[4], g4[4], r4[4];
        for (int i = 0; i < 4; i++)
            Yuv16(ys[i], du, dv, k, &b4[i], &g4[i], &r4[i]);
        W bl, bh, gl, gh, rl, rh; // lo: pixels 0..15 | 32..47, hi: 16..31 | 48..63
        Interleave4(b4[0], b4[1], b4[2], b4[3], &bl, &bh);
        Interleave4(g4[0], g4[1], g4[2], g4[3], &gl, &gh);
        Interleave4(r4[0], r4[1], r4[2], r4[3], &rl, &rh);
        Store32<kOut>(dst + x * bpp, _mm256_permute2x128_si256(bl, bh, 0x20), _mm256_permute2x128_si256(gl, gh, 0x20),
                      _mm256_permute2x128_si256(rl, rh, 0x20));
        Store32<kOut>(dst + (x + 32) * bpp, _mm256_permute2x128_si256(bl, bh, 0x31),
                      _mm256_permute2x128_si256(gl, gh, 0x31), _mm256_permute2x128_si256(rl, rh, 0x31));
    }
    if (x < width)
        kRowKernelsC.yuv411[kOut](src + x / 4 * 6, dst + x * bpp, width - x, yc);
}

// (a + b + c + d + 2) >> 2 exactly from the rounding averages ab and cd.
inline W Avg4(W a, W b, W c, W d, W ab, W cd)
{
    const W one = _mm256_set1_epi8(1);
    W carry = _mm256_and_si256(
        _mm256_and_si256(_mm256_or_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)), _mm256_xor_si256(ab, cd)),
        one);
    return _mm256_sub_epi8(_mm256_avg_epu8(ab, cd), carry);
}

// 32 pixels of a colour-filter row from column x; greenMask marks the green bytes.
template <int kOut>
inline void BayerBlock(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int x, W greenMask,
                       bool rowRed)
{
    const int bpp = DibOutBytes(kOut);
    // Each neighbour loaded once (see Kept).
    W c = Kept(Ld(cur + x)), l = Kept(Ld(cur + x - 1)), r = Kept(Ld(cur + x + 1));
    W u = Kept(Ld(up + x)), ul = Kept(Ld(up + x - 1)), ur = Kept(Ld(up + x + 1));
    W d = Kept(Ld(down + x)), dl = Kept(Ld(down + x - 1)), dr = Kept(Ld(down + x + 1));
    W horiz = _mm256_avg_epu8(l, r), vert = _mm256_avg_epu8(u, d);
    W cross = Avg4(u, d, l, r, vert, horiz);
    W diag = Avg4(ul, ur, dl, dr, _mm256_avg_epu8(ul, ur), _mm256_avg_epu8(dl, dr));
    W g = Blend(greenMask, c, cross);
    W rowColour = Blend(greenMask, horiz, c);
    W other = Blend(greenMask, vert, diag);
    if (rowRed)
        Store32<kOut>(dst + x * bpp, other, g, rowColour);
    else
        Store32<kOut>(dst + x * bpp, rowColour, g, other);
}

// A row's last pixels, fewer than a block, are done by one more block that ends at the
// row's end and overlaps the one before: it writes the same bytes there again, and a
// colour-filter row would otherwise leave its last 30 pixels (widths are even, the
// kernel gets width - 2) to the reference, a fifth of the row's time at 1600 pixels.
template <int kOut>
void BayerRow(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int width, int kind)
{
    const W greenEven = _mm256_set1_epi16(0x00FF), greenOdd = _mm256_set1_epi16((short)0xFF00);
    const W greenMask = (kind & kBayerFirstGreen) ? greenEven : greenOdd;
    const bool rowRed = (kind & kBayerRowRed) != 0;
    int x = 0;
    for (; x + 32 <= width; x += 32)
        BayerBlock<kOut>(up, cur, down, dst, x, greenMask, rowRed);
    if (x == width)
        return;
    if (width >= 32) {
        const int last = width - 32;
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
    const __m128i shift = _mm_cvtsi32_si128(rshift);
    const W fl = _mm256_set1_epi16((short)flip);
    const W swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8,
                                    11, 10, 13, 12, 15, 14);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        W s[2];
        for (int h = 0; h < 2; h++) {
            W a = _mm256_shuffle_epi8(Ld(src + 2 * i + 32 * h), swap); // big-endian
            if (kFlip)
                a = _mm256_xor_si256(a, fl);
            a = _mm256_srl_epi16(a, shift);
            s[h] = kWide ? _mm256_min_epu16(a, _mm256_set1_epi16(255)) : a;
        }
        St(dst + i, PackUs(s[0], s[1]));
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

#define KAMSIM_FOUR(fn)                                  \
    {                                                    \
        fn<kDib24>, fn<kDib32>, fn<kDib565>, fn<kDib555> \
    }

const RowKernels kRowKernelsAVX2 = {
    "AVX2",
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
