// AVX-512 row kernels (F, BW, VL and VBMI, and GFNI): 64 pixels a step, the end of a row by
// the same code with masked loads and stores, so no pixel goes to the reference. Byte permutes
// over two registers (VBMI) do the interleaving that takes unpacks and lane fix-ups in AVX2.
// Built with -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mgfni and used only when the
// processor and the system have them. Everything here has internal linkage: an inline copy
// compiled for AVX-512 must never be picked by the linker for code of another file.
#include "convert_rows.h"

#if KAMSIM_ROWS_X86
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start some results from _mm512_undefined_*(), which its own
// flow analysis then reports as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kamsim {
namespace {

typedef __m512i Z;

const uint64_t kEven = 0x5555555555555555ull; // the low byte of every 16-bit word
const uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;

// The first n bytes (all 64 for n >= 64, none for n <= 0).
inline __mmask64 FirstBytes(int n) { return n >= 64 ? ~0ull : n <= 0 ? 0 : (1ull << n) - 1; }

// Loads and stores of a block: whole ones within a row, masked ones (n bytes from p)
// at its end. Masked-off bytes are neither read nor written, so nothing past the row faults.
template <bool kTail>
inline Z Load(const uint8_t *p, int n)
{
    return kTail ? _mm512_maskz_loadu_epi8(FirstBytes(n), p) : _mm512_loadu_si512((const void *)p);
}

template <bool kTail>
inline void Store(uint8_t *p, Z v, int n)
{
    if (!kTail)
        _mm512_storeu_si512((void *)p, v);
    else if (n > 0)
        _mm512_mask_storeu_epi8(p, FirstBytes(n), v);
}

// The low 32 bytes of v: n of them at the end of a row.
template <bool kTail>
inline void StoreHalf(uint8_t *p, Z v, int n)
{
    if (!kTail)
        _mm256_storeu_si256((__m256i *)p, _mm512_castsi512_si256(v));
    else if (n > 0)
        _mm512_mask_storeu_epi8(p, FirstBytes(n < 32 ? n : 32), v);
}

inline Z Idx(const uint8_t *t) { return _mm512_loadu_si512((const void *)t); }

// v as a register value the compiler must keep, not a load it may repeat at each use.
inline Z Kept(Z v)
{
    __asm__("" : "+v"(v));
    return v;
}

// ---- byte permutes, as plain data so that nothing here runs before the processor is checked ----

// Byte of a half (32 pixels) of 16-bit words after X = packus(B, G), Y = packus(R, 255):
// pixel p's word lands in lane p / 8, first the B (R) byte, eight bytes on the G (255) one.
constexpr int PackedAt(int p) { return 16 * (p / 8) + p % 8; }

// Byte of pixel p (0..63) in packus(W0, W1) of its words, pixels 0..31 in W0 and 32..63 in W1:
// each 16-byte lane holds eight of W0's, then eight of W1's.
constexpr int PackedPlaneAt(int p) { return p < 32 ? 16 * (p / 8) + p % 8 : 16 * ((p - 32) / 8) + 8 + p % 8; }

// Byte of sample s (0..127) in two registers that each hold 64 samples as packus(W0, W1)
// leaves them: of s's register, at PackedPlaneAt.
constexpr int Packed16At(int s) { return 64 * (s / 64) + PackedPlaneAt(s % 64); }

struct Tables {
    alignas(64) uint8_t w32[2][64];     // (X, Y) -> B,G,R,A of pixels 16h..16h+15
    alignas(64) uint8_t w24[2][64];     // (X, Y) -> bytes 0..63 and 64..95 of B,G,R
    alignas(64) uint8_t pairs[2][64];   // planes (a, b) -> a0 b0 a1 b1 ... of pixels 32h..32h+31
    alignas(64) uint8_t pairsPk[2][64]; // the same from planes packed from two halves of words
    alignas(64) uint8_t quads[2][64];   // pairs (BG, RA) -> B,G,R,A of 16 pixels, from pair pixel 16h
    alignas(64) uint8_t p24bg[3][64];   // planes (B, G) -> bytes 64c.. of B,G,R (R bytes: 0)
    alignas(64) uint8_t p24r[3][64];    // plane R -> the R bytes of the same
    alignas(64) uint8_t mono24[3][64];  // grey -> bytes 64c.. of B,G,R
    alignas(64) uint8_t mono32[4][64];  // grey -> pixels 16c.. of B,G,R (A: from the source)
    alignas(64) uint8_t swap24[3][64];  // R,G,B -> B,G,R: output register c from its two windows
    alignas(64) uint8_t rgb32[4][64];   // two of the three source registers -> B,G,R,x of pixels 16i..
    alignas(64) uint8_t split[3][64];   // three source registers -> channel k, bytes below 128
    alignas(64) uint8_t splitHi[3][64]; // the same from the third register
    alignas(64) uint8_t y444[2][64], u444[2][64], v444[2][64]; // (a, b) or (b, c) -> words of half h
    alignas(64) uint8_t y411[64];     // 96 bytes of 4:1:1 -> Y of 64 pixels
    alignas(64) uint8_t uv411[64];    // the same -> U of groups 0..15, then V, in the high bytes of words
    alignas(64) uint8_t y411w[64];    // y411 from bytes 0..63 and 32..95
    alignas(64) uint8_t uv411l[64];   // the same -> U of groups 4L..4L+3 in lane L, then their V
    // For the 16-bit layouts, lane L of a block's planes holding pixels 8L..8L+7, then 32 + 8L..:
    // bytes unpacked with their neighbours' give the pixels in order.
    alignas(64) uint8_t y411u[64], uv411u[64];
    alignas(64) uint8_t lane411[2][4][64]; // packed group terms -> B, R, G, -G of block h, in lanes
    alignas(64) uint8_t term411[3][64]; // packed group terms -> B, G, R term of each of 64 pixels
    alignas(64) uint8_t left1[64], right1[64]; // (before, block) -> bytes -1..62; (block, after) -> 1..64
    alignas(64) uint8_t swap16[2][64];                         // 64 big-endian samples -> words for packus, half h
    // From registers of 16-bit samples shifted and packed as they come (Packed16At):
    alignas(64) uint8_t rgb16w32[4][64];   // two of the three -> B,G,R,x of pixels 16i..
    alignas(64) uint8_t rgb16w24[3][64];   // (P0, P1), (P0, P1), (P1, P2) -> bytes 64c.. of B,G,R
    alignas(64) uint8_t rgb16w24hi[64];    // P2 -> the bytes of c = 1 that lie in it
    alignas(64) uint8_t split16[3][64];    // (P0, P1) -> channel k, samples below 128
    alignas(64) uint8_t split16Hi[3][64];  // P2 -> the same, samples from 128
    alignas(64) uint8_t mono16w24[3][64];  // P -> bytes 64c.. of B,G,R
    alignas(64) uint8_t mono16w32[4][64];  // P -> pixels 16c.. of B,G,R (A: from the source)
    uint64_t rgb16w24hiMask;
    uint64_t r24[3];                                           // the R bytes of each 64 bytes of B,G,R
    uint64_t splitHiMask[3];
};

constexpr Tables MakeTables()
{
    Tables t = {};
    for (int h = 0; h < 2; h++)
        for (int q = 0; q < 16; q++) {
            int at = PackedAt(16 * h + q);
            t.w32[h][4 * q + 0] = (uint8_t)at;
            t.w32[h][4 * q + 1] = (uint8_t)(at + 8);
            t.w32[h][4 * q + 2] = (uint8_t)(64 + at);
            t.w32[h][4 * q + 3] = (uint8_t)(64 + at + 8);
        }
    for (int k = 0; k < 96; k++) {
        int at = PackedAt(k / 3);
        int c = k % 3;
        t.w24[k / 64][k % 64] = (uint8_t)(c == 0 ? at : c == 1 ? at + 8 : 64 + at);
    }
    for (int h = 0; h < 2; h++)
        for (int q = 0; q < 32; q++) {
            t.pairs[h][2 * q] = (uint8_t)(32 * h + q);
            t.pairs[h][2 * q + 1] = (uint8_t)(64 + 32 * h + q);
            const int at = PackedPlaneAt(32 * h + q);
            t.pairsPk[h][2 * q] = (uint8_t)at;
            t.pairsPk[h][2 * q + 1] = (uint8_t)(64 + at);
        }
    for (int h = 0; h < 2; h++)
        for (int q = 0; q < 16; q++) {
            int p = 16 * h + q;
            t.quads[h][4 * q + 0] = (uint8_t)(2 * p);
            t.quads[h][4 * q + 1] = (uint8_t)(2 * p + 1);
            t.quads[h][4 * q + 2] = (uint8_t)(64 + 2 * p);
            t.quads[h][4 * q + 3] = (uint8_t)(64 + 2 * p + 1);
        }
    for (int c = 0; c < 3; c++) {
        t.r24[c] = 0;
        for (int j = 0; j < 64; j++) {
            int k = 64 * c + j, p = k / 3;
            t.p24bg[c][j] = (uint8_t)(k % 3 == 0 ? p : k % 3 == 1 ? 64 + p : 0);
            t.p24r[c][j] = (uint8_t)p;
            if (k % 3 == 2)
                t.r24[c] |= 1ull << j;
            t.mono24[c][j] = (uint8_t)p;
        }
    }
    for (int c = 0; c < 4; c++)
        for (int j = 0; j < 64; j++)
            t.mono32[c][j] = (uint8_t)(16 * c + j / 4);
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 64; j++) {
            int k = 64 * c + j;
            int from = k % 3 == 0 ? k + 2 : k % 3 == 2 ? k - 2 : k;
            int base = c == 0 ? 0 : c == 1 ? 62 : 126; // first window; the second follows it,
            int at = from - base;                      // but for c = 2 starts at byte 128
            t.swap24[c][j] = (uint8_t)(c == 2 && at >= 64 ? 64 + from - 128 : at);
        }
    for (int i = 0; i < 4; i++) {
        int base = i < 2 ? 0 : 64; // registers (a, b) or (b, c)
        for (int q = 0; q < 16; q++) {
            int p = 16 * i + q;
            t.rgb32[i][4 * q + 0] = (uint8_t)(3 * p + 2 - base);
            t.rgb32[i][4 * q + 1] = (uint8_t)(3 * p + 1 - base);
            t.rgb32[i][4 * q + 2] = (uint8_t)(3 * p - base);
            t.rgb32[i][4 * q + 3] = 0;
        }
    }
    for (int k = 0; k < 3; k++) {
        t.splitHiMask[k] = 0;
        for (int j = 0; j < 64; j++) {
            int at = 3 * j + k;
            t.split[k][j] = (uint8_t)(at < 128 ? at : 0);
            t.splitHi[k][j] = (uint8_t)(at >= 128 ? at - 128 : 0);
            if (at >= 128)
                t.splitHiMask[k] |= 1ull << j;
        }
    }
    for (int h = 0; h < 2; h++)
        for (int j = 0; j < 32; j++) {
            int at = 96 * h + 3 * j - 64 * h; // within (a, b) for half 0, (b, c) for half 1
            t.y444[h][2 * j] = (uint8_t)(at + 1);
            t.y444[h][2 * j + 1] = 0;
            t.u444[h][2 * j] = 0;
            t.u444[h][2 * j + 1] = (uint8_t)at;
            t.v444[h][2 * j] = 0;
            t.v444[h][2 * j + 1] = (uint8_t)(at + 2);
        }
    for (int j = 0; j < 64; j++) {
        t.left1[j] = (uint8_t)(63 + j);
        t.right1[j] = (uint8_t)(j + 1);
    }
    const int kY[4] = {1, 2, 4, 5};
    for (int p = 0; p < 64; p++) {
        const int g = p / 4;
        t.y411[p] = (uint8_t)(6 * g + kY[p % 4]);
        // packus(terms of B then R, terms of G): word w of the first lands at byte
        // 16 * (w / 8) + w % 8 and of the second 8 bytes further.
        t.term411[0][p] = (uint8_t)(16 * (g / 8) + g % 8);
        t.term411[1][p] = (uint8_t)(16 * (g / 8) + 8 + g % 8);
        t.term411[2][p] = (uint8_t)(16 * ((16 + g) / 8) + g % 8);
    }
    for (int w = 0; w < 32; w++) {
        t.uv411[2 * w] = 0;
        t.uv411[2 * w + 1] = (uint8_t)(w < 16 ? 6 * w : 6 * (w - 16) + 3);
    }
    for (int j = 0; j < 64; j++) {
        const int y = t.y411[j];
        t.y411w[j] = (uint8_t)(y < 64 ? y : y + 32);
    }
    for (int w = 0; w < 32; w++) {
        const int g = 4 * (w / 8) + w % 4, at = 6 * g + (w % 8 < 4 ? 0 : 3);
        t.uv411l[2 * w] = 0;
        t.uv411l[2 * w + 1] = (uint8_t)(at < 64 ? at : at + 32);
        const int lane = w / 8, k = w % 4, gu = 2 * lane + k % 2 + 8 * (k / 2), au = 6 * gu + (w % 8 < 4 ? 0 : 3);
        t.uv411u[2 * w] = 0;
        t.uv411u[2 * w + 1] = (uint8_t)(au < 64 ? au : au + 32);
    }
    for (int q = 0; q < 64; q++) {
        const int lane = q / 16, m = q % 16, p = m < 8 ? 8 * lane + m : 32 + 8 * lane + m - 8;
        const int at = 6 * (p / 4) + kY[p % 4];
        t.y411u[q] = (uint8_t)(at < 64 ? at : at + 32);
    }
    for (int h = 0; h < 2; h++)
        for (int p = 0; p < 64; p++) {
            // Lane of packus(B, R terms of block 0, of block 1): B0, R0, B1, R1, four groups
            // each; of packus(G terms of both, their negatives): G0, G1, -G0, -G1.
            const int g = p % 16 / 4;
            t.lane411[h][0][p] = (uint8_t)(8 * h + g);
            t.lane411[h][1][p] = (uint8_t)(8 * h + 4 + g);
            t.lane411[h][2][p] = (uint8_t)(4 * h + g);
            t.lane411[h][3][p] = (uint8_t)(8 + 4 * h + g);
        }
    for (int h = 0; h < 2; h++)
        for (int j = 0; j < 32; j++) {
            int sample = 16 * (j / 8) + 8 * h + j % 8;
            t.swap16[h][2 * j] = (uint8_t)(2 * sample + 1);
            t.swap16[h][2 * j + 1] = (uint8_t)(2 * sample);
        }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 64; j++)
            t.rgb16w32[i][j] = (uint8_t)(j % 4 == 3 ? 0 : Packed16At(t.rgb32[i][j]));
    t.rgb16w24hiMask = 0;
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 64; j++) {
            const int k = 64 * c + j, from = k % 3 == 0 ? k + 2 : k % 3 == 2 ? k - 2 : k;
            if (c == 2) {
                t.rgb16w24[c][j] = (uint8_t)Packed16At(from - 64);
            } else if (from < 128) {
                t.rgb16w24[c][j] = (uint8_t)Packed16At(from);
            } else {
                t.rgb16w24hi[j] = (uint8_t)PackedPlaneAt(from - 128);
                t.rgb16w24hiMask |= 1ull << j;
            }
        }
    for (int k = 0; k < 3; k++)
        for (int j = 0; j < 64; j++) {
            const int at = 3 * j + k;
            t.split16[k][j] = (uint8_t)(at < 128 ? Packed16At(at) : 0);
            t.split16Hi[k][j] = (uint8_t)(at >= 128 ? PackedPlaneAt(at - 128) : 0);
        }
    for (int c = 0; c < 4; c++)
        for (int j = 0; j < 64; j++) {
            if (c < 3)
                t.mono16w24[c][j] = (uint8_t)PackedPlaneAt(t.mono24[c][j]);
            t.mono16w32[c][j] = (uint8_t)PackedPlaneAt(t.mono32[c][j]);
        }
    return t;
}

constexpr Tables kT = MakeTables();

// Bit matrices of byte transforms for gf2p8affine: byte 7 - i of the matrix selects the input
// bits that make output bit i. from[i]: the input bit of output bit i, or -1 for none.
constexpr uint64_t ByteTransform(const int (&from)[8])
{
    uint64_t m = 0;
    for (int i = 0; i < 8; i++)
        if (from[i] >= 0)
            m |= (uint64_t)(1u << from[i]) << (8 * (7 - i));
    return m;
}
constexpr int kRotate3From[8] = {5, 6, 7, 0, 1, 2, 3, 4};   // rotated left by 3
constexpr int kRotate2From[8] = {6, 7, 0, 1, 2, 3, 4, 5};   // by 2
constexpr int kRed555From[8] = {-1, -1, 3, 4, 5, 6, 7, -1}; // (v >> 1) & 0x7C
constexpr uint64_t kRotate3 = ByteTransform(kRotate3From);
constexpr uint64_t kRotate2 = ByteTransform(kRotate2From);
constexpr uint64_t kRed555 = ByteTransform(kRed555From);
static_assert(ByteTransform({0, 1, 2, 3, 4, 5, 6, 7}) == 0x0102040810204080ull, "the identity");

// ---- stores of 64 pixels ----

// 64 pixels as planes of B, G and R bytes into the bitmap layout; n pixels at a row's end.
// pairs: kT.pairs for planes in pixel order, kT.pairsPk for planes packed from words as they
// come (the 16-bit layouts only: their bytes are built byte by byte, in any order).
template <int kOut, bool kTail>
inline void StorePlanes(uint8_t *dst, Z b, Z g, Z r, int n, const uint8_t (*pairs)[64] = kT.pairs)
{
    const int bytes = n * DibOutBytes(kOut);
    if (kOut == kDib32) {
        const Z ff = _mm512_set1_epi8(-1);
        for (int h = 0; h < 2; h++) {
            Z bg = _mm512_permutex2var_epi8(b, Idx(kT.pairs[h]), g);
            Z ra = _mm512_mask_permutexvar_epi8(ff, kEven, Idx(kT.pairs[h]), r);
            Store<kTail>(dst + 128 * h, _mm512_permutex2var_epi8(bg, Idx(kT.quads[0]), ra), bytes - 128 * h);
            Store<kTail>(dst + 128 * h + 64, _mm512_permutex2var_epi8(bg, Idx(kT.quads[1]), ra), bytes - 128 * h - 64);
        }
    } else if (kOut == kDib24) {
        for (int c = 0; c < 3; c++) {
            Z o = _mm512_permutex2var_epi8(b, Idx(kT.p24bg[c]), g);
            o = _mm512_mask_permutexvar_epi8(o, kT.r24[c], Idx(kT.p24r[c]), r);
            Store<kTail>(dst + 64 * c, o, bytes - 64 * c);
        }
    } else {
        // Low and high bytes of each pixel. G's bits go to both: one rotation of its bytes
        // (GFNI's bit-matrix transform) puts those of the low byte on top and those of the high
        // byte at the bottom. B comes down by a 16-bit shift: what it carries over from the
        // neighbouring byte falls outside the bits the low byte keeps.
        Z lo, hi;
        if (kOut == kDib565) {
            const Z rot = _mm512_gf2p8affine_epi64_epi8(g, _mm512_set1_epi64((long long)kRotate3), 0);
            lo = _mm512_ternarylogic_epi32(rot, _mm512_srli_epi16(b, 3), _mm512_set1_epi8((char)0xE0),
                                           0xE4); // C ? A : B
            hi = _mm512_ternarylogic_epi32(r, rot, _mm512_set1_epi8((char)0xF8), 0xE4);
        } else {
            const Z rot = _mm512_gf2p8affine_epi64_epi8(g, _mm512_set1_epi64((long long)kRotate2), 0);
            lo = _mm512_ternarylogic_epi32(rot, _mm512_srli_epi16(b, 3), _mm512_set1_epi8((char)0xE0), 0xE4);
            hi = _mm512_ternarylogic_epi32(_mm512_gf2p8affine_epi64_epi8(r, _mm512_set1_epi64((long long)kRed555), 0),
                                           rot, _mm512_set1_epi8(0x03), 0xF8); // A | (B & C)
        }
        Store<kTail>(dst, _mm512_permutex2var_epi8(lo, Idx(pairs[0]), hi), bytes);
        Store<kTail>(dst + 64, _mm512_permutex2var_epi8(lo, Idx(pairs[1]), hi), bytes - 64);
    }
}

// 64 pixels as 16-bit B, G, R words (not yet clamped), pixels 0..31 in [0] and 32..63 in [1].
template <int kOut, bool kTail>
inline void StoreWords(uint8_t *dst, const Z *b, const Z *g, const Z *r, int n)
{
    const int bytes = n * DibOutBytes(kOut);
    if (kOut == kDib32 || kOut == kDib24) {
        // Packing clamps; one permute of the packed pairs gives 64 bytes of output.
        const Z ff = _mm512_set1_epi16(255);
        for (int h = 0; h < 2; h++) {
            Z x = _mm512_packus_epi16(b[h], g[h]), y = _mm512_packus_epi16(r[h], ff);
            if (kOut == kDib32) {
                Store<kTail>(dst + 128 * h, _mm512_permutex2var_epi8(x, Idx(kT.w32[0]), y), bytes - 128 * h);
                Store<kTail>(dst + 128 * h + 64, _mm512_permutex2var_epi8(x, Idx(kT.w32[1]), y), bytes - 128 * h - 64);
            } else {
                Store<kTail>(dst + 96 * h, _mm512_permutex2var_epi8(x, Idx(kT.w24[0]), y), bytes - 96 * h);
                StoreHalf<kTail>(dst + 96 * h + 64, _mm512_permutex2var_epi8(x, Idx(kT.w24[1]), y),
                                 bytes - 96 * h - 64);
            }
        }
    } else {
        // packus works per 16-byte lane: the last permutes take the bytes where it leaves them.
        StorePlanes<kOut, kTail>(dst, _mm512_packus_epi16(b[0], b[1]), _mm512_packus_epi16(g[0], g[1]),
                                 _mm512_packus_epi16(r[0], r[1]), n, kT.pairsPk);
    }
}

// ---- YUV ----

struct YuvVec {
    Z rv, gu, gv, bu;
    Z yHigh, yLow; // bytes (0, 2^shift) and (2^shift, 0): a word's Y byte << shift, by a multiply-add
    Z down;        // 2^(15 - shift): (x + round) >> shift as one rounding multiply (shift 1 and more)
};

inline YuvVec LoadYuv(const YuvConstants *yc)
{
    YuvVec k;
    k.rv = _mm512_set1_epi16(yc->rv);
    k.gu = _mm512_set1_epi16(yc->gu);
    k.gv = _mm512_set1_epi16(yc->gv);
    k.bu = _mm512_set1_epi16(yc->bu);
    k.yHigh = _mm512_set1_epi16((short)((1 << yc->shift) << 8));
    k.yLow = _mm512_set1_epi16((short)(1 << yc->shift));
    k.down = _mm512_set1_epi16((short)(yc->shift ? 1 << (15 - yc->shift) : 0));
    return k;
}

// base: Y << shift; du, dv: (U - 128) * 256 and (V - 128) * 256. The shifts are multiplies:
// the shifts and the byte shuffles share two of the four vector pipes, which the shuffles
// nearly fill. The reference adds the round before the shift; the rounding multiply adds it
// after the sums, which differs only where G saturates, and there both clamp alike.
template <bool kShifted>
inline void Yuv16(Z base, Z du, Z dv, const YuvVec &k, Z *b, Z *g, Z *r)
{
    Z rs = _mm512_add_epi16(base, _mm512_mulhi_epi16(dv, k.rv));
    Z gs = _mm512_subs_epi16(_mm512_sub_epi16(base, _mm512_mulhi_epi16(du, k.gu)), _mm512_mulhi_epi16(dv, k.gv));
    Z bs = _mm512_add_epi16(base, _mm512_mulhi_epi16(du, k.bu));
    if (kShifted) {
        *r = _mm512_mulhrs_epi16(rs, k.down);
        *g = _mm512_mulhrs_epi16(gs, k.down);
        *b = _mm512_mulhrs_epi16(bs, k.down);
    } else {
        *r = rs;
        *g = gs;
        *b = bs;
    }
}

// A YUV row by blocks of 64 pixels, with the block for a shift of 0 or of 1 and more.
#define KAMSIM_YUV_ROW(Name, Block, srcAt)                                             \
    template <int kOut, bool kShifted>                                                 \
    inline void Name##Of(const uint8_t *src, uint8_t *dst, int width, const YuvVec &k) \
    {                                                                                  \
        const int bpp = DibOutBytes(kOut);                                             \
        int x = 0;                                                                     \
        for (; x + 64 <= width; x += 64)                                               \
            Block<kOut, kShifted, false>(src + (srcAt), dst + x * bpp, 64, k);         \
        if (x < width)                                                                 \
            Block<kOut, kShifted, true>(src + (srcAt), dst + x * bpp, width - x, k);   \
    }                                                                                  \
    template <int kOut>                                                                \
    void Name(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)     \
    {                                                                                  \
        const YuvVec k = LoadYuv(yc);                                                  \
        if (yc->shift)                                                                 \
            Name##Of<kOut, true>(src, dst, width, k);                                  \
        else                                                                           \
            Name##Of<kOut, false>(src, dst, width, k);                                 \
    }

template <int kOut, bool kShifted, bool kTail>
inline void UyvyBlock(const uint8_t *src, uint8_t *dst, int n, const YuvVec &k)
{
    // U and V (flipped to signed) into the high byte of each of their two pixels' words.
    const Z takeU = _mm512_set4_epi32(0x0C800C80, 0x08800880, 0x04800480, 0x00800080);
    const Z takeV = _mm512_set4_epi32(0x0E800E80, 0x0A800A80, 0x06800680, 0x02800280);
    const Z flip = _mm512_set1_epi16(0x0080);
    Z b[2], g[2], r[2];
    for (int h = 0; h < 2; h++) {
        Z p = _mm512_xor_si512(Load<kTail>(src + 64 * h, 2 * n - 64 * h), flip);
        Yuv16<kShifted>(_mm512_maddubs_epi16(p, k.yHigh), _mm512_shuffle_epi8(p, takeU), _mm512_shuffle_epi8(p, takeV),
                        k, &b[h], &g[h], &r[h]);
    }
    StoreWords<kOut, kTail>(dst, b, g, r, n);
}

KAMSIM_YUV_ROW(UyvyRow, UyvyBlock, 2 * x)

template <int kOut, bool kShifted, bool kTail>
inline void Yuv444Block(const uint8_t *src, uint8_t *dst, int n, const YuvVec &k)
{
    const Z bias = _mm512_set1_epi16((short)0x8000);
    const Z s[3] = {Load<kTail>(src, 3 * n), Load<kTail>(src + 64, 3 * n - 64), Load<kTail>(src + 128, 3 * n - 128)};
    Z b[2], g[2], r[2];
    for (int h = 0; h < 2; h++) {
        Z y = _mm512_maskz_permutex2var_epi8(kEven, s[h], Idx(kT.y444[h]), s[h + 1]);
        Z u = _mm512_maskz_permutex2var_epi8(kOdd, s[h], Idx(kT.u444[h]), s[h + 1]);
        Z v = _mm512_maskz_permutex2var_epi8(kOdd, s[h], Idx(kT.v444[h]), s[h + 1]);
        Yuv16<kShifted>(_mm512_maddubs_epi16(y, k.yLow), _mm512_xor_si512(u, bias), _mm512_xor_si512(v, bias), k, &b[h],
                        &g[h], &r[h]);
    }
    StoreWords<kOut, kTail>(dst, b, g, r, n);
}

KAMSIM_YUV_ROW(Yuv444Row, Yuv444Block, 3 * x)

// 4:1:1 by its groups: a group's four pixels share U and V, and with Y << shift a multiple
// of 2^shift, ((Y << shift) + round + t) >> shift is Y + ((t + round) >> shift). So each
// channel is Y plus a term of the group, computed once for 16 groups in one register of
// words, and Y + term, clamped, is two saturating byte operations: with P = clamp(term,
// 0, 255) and N = clamp(-term, 0, 255), sat(sat(Y + P) - N). G's sum saturates in 16 bits
// exactly where the pixel is 255 anyway.
struct Yuv411Vec {
    Z bRv; // words 0..15: bu, 16..31: rv
    Z gUv; // gu, gv
    Z bRvLanes, gUvLanes; // the same by four words a lane: bu, rv (gu, gv)
    Z down;
    Z downNeg; // -down: the rounding multiply of -x (x > -32768) is that of x by -down
};

// Y plus the pixel's group term, from the terms' positive and negative parts.
inline Z Yuv411Channel(Z y, Z pos, Z neg, Z at)
{
    return _mm512_subs_epu8(_mm512_adds_epu8(y, _mm512_permutexvar_epi8(at, pos)), _mm512_permutexvar_epi8(at, neg));
}

template <int kOut, bool kShifted, bool kTail>
inline void Yuv411Block(const uint8_t *src, uint8_t *dst, int n, const Yuv411Vec &k)
{
    const int bytes = 3 * n / 2;
    const Z s0 = Load<kTail>(src, bytes);
    const Z s1 = kTail ? _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64 < 32 ? bytes - 64 : 32), src + 64)
                       : _mm512_castsi256_si512(_mm256_loadu_si256((const __m256i *)(src + 64)));
    const Z zero = _mm512_setzero_si512();
    Z y = _mm512_permutex2var_epi8(s0, Idx(kT.y411), s1);
    // (U - 128) * 256 of groups 0..15, then (V - 128) * 256 of the same.
    Z uv = _mm512_xor_si512(_mm512_maskz_permutex2var_epi8(kOdd, s0, Idx(kT.uv411), s1),
                            _mm512_set1_epi16((short)0x8000));
    Z br = _mm512_mulhi_epi16(uv, k.bRv);
    Z gt = _mm512_mulhi_epi16(uv, k.gUv);
    const Z gs = _mm512_add_epi16(gt, _mm512_shuffle_i64x2(gt, gt, 0x4E)); // tu + tv, twice
    Z g2;
    if (kShifted) {
        br = _mm512_mulhrs_epi16(br, k.down);
        g2 = _mm512_mulhrs_epi16(gs, k.downNeg); // as in Yuv411Pair
    } else {
        g2 = _mm512_subs_epi16(zero, gs);
    }
    const Z pos = _mm512_packus_epi16(br, g2);
    const Z neg = _mm512_packus_epi16(_mm512_sub_epi16(zero, br), _mm512_sub_epi16(zero, g2));
    const Z b = Yuv411Channel(y, pos, neg, Idx(kT.term411[0]));
    const Z g = Yuv411Channel(y, pos, neg, Idx(kT.term411[1]));
    const Z r = Yuv411Channel(y, pos, neg, Idx(kT.term411[2]));
    StorePlanes<kOut, kTail>(dst, b, g, r, n);
}

// Y and the (U - 128) * 256, (V - 128) * 256 words of 64 pixels from their 96 bytes, by the
// tables of the pixel order or of the 16-bit layouts' order.
template <bool kUnpacked>
inline void Yuv411Split(const uint8_t *src, Z *y, Z *uv)
{
    // Two windows of 64 bytes that overlap: whole loads, which the permutes can take as operands.
    const Z s0 = Load<false>(src, 64), s1 = Load<false>(src + 32, 64);
    *y = _mm512_permutex2var_epi8(s0, Idx(kUnpacked ? kT.y411u : kT.y411w), s1);
    *uv = _mm512_xor_si512(_mm512_maskz_permutex2var_epi8(kOdd, s0, Idx(kUnpacked ? kT.uv411u : kT.uv411l), s1),
                           _mm512_set1_epi16((short)0x8000));
}

// StorePlanes for the 16-bit layouts from planes in y411u's order: the low and high bytes of
// the pixels, unpacked within lanes. Each combining operation writes over a shift's result
// (dead after it), not over R, which would take a register copy.
template <int kOut>
inline void Store16Unpacked(uint8_t *dst, Z b, Z g, Z r)
{
    Z lo, hi;
    if (kOut == kDib565) {
        lo = _mm512_ternarylogic_epi32(_mm512_slli_epi16(g, 3), _mm512_srli_epi16(b, 3), _mm512_set1_epi8((char)0xE0),
                                       0xE4); // C ? A : B
        hi = _mm512_ternarylogic_epi32(_mm512_srli_epi16(g, 5), r, _mm512_set1_epi8((char)0xF8), 0xD8); // C ? B : A
    } else {
        lo = _mm512_ternarylogic_epi32(_mm512_slli_epi16(g, 2), _mm512_srli_epi16(b, 3), _mm512_set1_epi8((char)0xE0),
                                       0xE4);
        hi = _mm512_ternarylogic_epi32(_mm512_and_si512(_mm512_srli_epi16(r, 1), _mm512_set1_epi8(0x7C)),
                                       _mm512_srli_epi16(g, 6), _mm512_set1_epi8(0x03), 0xF8); // A | (B & C)
    }
    Store<false>(dst, _mm512_unpacklo_epi8(lo, hi), 128);
    Store<false>(dst + 64, _mm512_unpackhi_epi8(lo, hi), 64);
}

// 128 pixels as two blocks whose terms share registers, arranged so that the pixels of each
// 16-byte lane (four groups) find their terms in the same lane: the byte shuffles that
// spread them stay within lanes (and the sums of tu and tv take unpacks), which cost less
// than the permutes across the register of the single block.
template <int kOut, bool kShifted>
inline void Yuv411Pair(const uint8_t *src, uint8_t *dst, const Yuv411Vec &k)
{
    const Z zero = _mm512_setzero_si512();
    Z y0, y1, uv0, uv1;
    constexpr bool kUnpacked = kOut == kDib565 || kOut == kDib555;
    Yuv411Split<kUnpacked>(src, &y0, &uv0);
    Yuv411Split<kUnpacked>(src + 96, &y1, &uv1);
    Z br0 = _mm512_mulhi_epi16(uv0, k.bRvLanes), br1 = _mm512_mulhi_epi16(uv1, k.bRvLanes);
    const Z gt0 = _mm512_mulhi_epi16(uv0, k.gUvLanes), gt1 = _mm512_mulhi_epi16(uv1, k.gUvLanes);
    // In each lane tu of both blocks, then tv of both.
    const Z gs = _mm512_add_epi16(_mm512_unpacklo_epi64(gt0, gt1), _mm512_unpackhi_epi64(gt0, gt1));
    Z g2;
    if (kShifted) {
        br0 = _mm512_mulhrs_epi16(br0, k.down);
        br1 = _mm512_mulhrs_epi16(br1, k.down);
        // -(tu + tv), rounded, in one: for a sum of -32768 (saturated to 32767 by a negation
        // first) both give 2^(15 - shift), 255 or more.
        g2 = _mm512_mulhrs_epi16(gs, k.downNeg);
    } else {
        g2 = _mm512_subs_epi16(zero, gs);
    }
    const Z pos = _mm512_packus_epi16(br0, br1);
    const Z neg = _mm512_packus_epi16(_mm512_sub_epi16(zero, br0), _mm512_sub_epi16(zero, br1));
    const Z green = _mm512_packus_epi16(g2, _mm512_sub_epi16(zero, g2));
    const int bpp = DibOutBytes(kOut);
    for (int h = 0; h < 2; h++) {
        const Z y = h ? y1 : y0;
        const Z b = _mm512_subs_epu8(_mm512_adds_epu8(y, _mm512_shuffle_epi8(pos, Idx(kT.lane411[h][0]))),
                                     _mm512_shuffle_epi8(neg, Idx(kT.lane411[h][0])));
        const Z g = _mm512_subs_epu8(_mm512_adds_epu8(y, _mm512_shuffle_epi8(green, Idx(kT.lane411[h][2]))),
                                     _mm512_shuffle_epi8(green, Idx(kT.lane411[h][3])));
        const Z r = _mm512_subs_epu8(_mm512_adds_epu8(y, _mm512_shuffle_epi8(pos, Idx(kT.lane411[h][1]))),
                                     _mm512_shuffle_epi8(neg, Idx(kT.lane411[h][1])));
        if (kUnpacked)
            Store16Unpacked<kOut>(dst + 64 * bpp * h, b, g, r);
        else
            StorePlanes<kOut, false>(dst + 64 * bpp * h, b, g, r, 64);
    }
}

template <int kOut, bool kShifted>
inline void Yuv411RowOf(const uint8_t *src, uint8_t *dst, int width, const Yuv411Vec &k)
{
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    for (; x + 128 <= width; x += 128, src += 192)
        Yuv411Pair<kOut, kShifted>(src, dst + x * bpp, k);
    for (; x + 64 <= width; x += 64, src += 96)
        Yuv411Block<kOut, kShifted, false>(src, dst + x * bpp, 64, k);
    if (x < width)
        Yuv411Block<kOut, kShifted, true>(src, dst + x * bpp, width - x, k);
}

template <int kOut>
void Yuv411Row(const uint8_t *src, uint8_t *dst, int width, const YuvConstants *yc)
{
    Yuv411Vec k;
    k.bRv = _mm512_mask_blend_epi16(0xFFFF0000u, _mm512_set1_epi16(yc->bu), _mm512_set1_epi16(yc->rv));
    k.gUv = _mm512_mask_blend_epi16(0xFFFF0000u, _mm512_set1_epi16(yc->gu), _mm512_set1_epi16(yc->gv));
    k.bRvLanes = _mm512_mask_blend_epi16(0xF0F0F0F0u, _mm512_set1_epi16(yc->bu), _mm512_set1_epi16(yc->rv));
    k.gUvLanes = _mm512_mask_blend_epi16(0xF0F0F0F0u, _mm512_set1_epi16(yc->gu), _mm512_set1_epi16(yc->gv));
    k.down = _mm512_set1_epi16((short)(yc->shift ? 1 << (15 - yc->shift) : 0));
    k.downNeg = _mm512_set1_epi16((short)(yc->shift ? -(1 << (15 - yc->shift)) : 0));
    if (yc->shift)
        Yuv411RowOf<kOut, true>(src, dst, width, k);
    else
        Yuv411RowOf<kOut, false>(src, dst, width, k);
}

#undef KAMSIM_YUV_ROW

// ---- grey and R,G,B ----

template <int kOut, bool kTail>
inline void MonoBlock(const uint8_t *src, uint8_t *dst, int n)
{
    Z m = Load<kTail>(src, n);
    if (kOut == kDib24) {
        for (int c = 0; c < 3; c++)
            Store<kTail>(dst + 64 * c, _mm512_permutexvar_epi8(Idx(kT.mono24[c]), m), 3 * n - 64 * c);
    } else if (kOut == kDib32) {
        const Z alpha = _mm512_set1_epi32((int)0xFF000000u);
        for (int c = 0; c < 4; c++)
            Store<kTail>(dst + 64 * c, _mm512_mask_permutexvar_epi8(alpha, 0x7777777777777777ull, Idx(kT.mono32[c]), m),
                         4 * n - 64 * c);
    } else {
        StorePlanes<kOut, kTail>(dst, m, m, m, n);
    }
}

template <int kOut>
void MonoRow(const uint8_t *src, uint8_t *dst, int width)
{
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    for (; x + 64 <= width; x += 64)
        MonoBlock<kOut, false>(src + x, dst + x * bpp, 64);
    if (x < width)
        MonoBlock<kOut, true>(src + x, dst + x * bpp, width - x);
}

// Output byte k comes from k - 2, k or k + 2, so each 64 output bytes take one permute of
// two windows of the source that cover those bytes: [0, 128), [62, 190) and [126, 192).
template <bool kTail>
inline void RgbSwapBlock(const uint8_t *src, uint8_t *dst, int n)
{
    const int bytes = 3 * n;
    const Z a = Load<kTail>(src, bytes), b = Load<kTail>(src + 64, bytes - 64);
    const Z m = Load<kTail>(src + 62, bytes - 62), e = Load<kTail>(src + 126, bytes - 126);
    const Z f = Load<kTail>(src + 128, bytes - 128);
    Store<kTail>(dst, _mm512_permutex2var_epi8(a, Idx(kT.swap24[0]), b), bytes);
    Store<kTail>(dst + 64, _mm512_permutex2var_epi8(m, Idx(kT.swap24[1]), e), bytes - 64);
    Store<kTail>(dst + 128, _mm512_permutex2var_epi8(e, Idx(kT.swap24[2]), f), bytes - 128);
}

void RgbToRgb24Row(const uint8_t *src, uint8_t *dst, int width)
{
    int x = 0;
    for (; x + 64 <= width; x += 64)
        RgbSwapBlock<false>(src + 3 * x, dst + 3 * x, 64);
    if (x < width)
        RgbSwapBlock<true>(src + 3 * x, dst + 3 * x, width - x);
}

template <int kOut, bool kTail>
inline void RgbBlock(const uint8_t *src, uint8_t *dst, int n)
{
    const Z s[3] = {Load<kTail>(src, 3 * n), Load<kTail>(src + 64, 3 * n - 64), Load<kTail>(src + 128, 3 * n - 128)};
    if (kOut == kDib32) {
        const Z alpha = _mm512_set1_epi32((int)0xFF000000u);
        for (int i = 0; i < 4; i++) {
            const int at = i < 2 ? 0 : 1;
            Z o = _mm512_maskz_permutex2var_epi8(0x7777777777777777ull, s[at], Idx(kT.rgb32[i]), s[at + 1]);
            Store<kTail>(dst + 64 * i, _mm512_or_si512(o, alpha), 4 * n - 64 * i);
        }
    } else {
        Z ch[3];
        for (int c = 0; c < 3; c++)
            ch[c] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(s[0], Idx(kT.split[c]), s[1]),
                                                 kT.splitHiMask[c], Idx(kT.splitHi[c]), s[2]);
        StorePlanes<kOut, kTail>(dst, ch[2], ch[1], ch[0], n);
    }
}

template <int kOut>
void RgbRow(const uint8_t *src, uint8_t *dst, int width)
{
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    for (; x + 64 <= width; x += 64)
        RgbBlock<kOut, false>(src + 3 * x, dst + x * bpp, 64);
    if (x < width)
        RgbBlock<kOut, true>(src + 3 * x, dst + x * bpp, width - x);
}

// ---- colour filter ----

// (a + b + c + d + 2) >> 2 exactly from the rounding averages ab and cd: they round up
// once too often where a pair is odd and the two averages differ in their lowest bit.
// Where keep is set the result is `into` instead, which folds a blend into the subtraction.
inline Z Avg4Into(Z into, __mmask64 keep, Z a, Z b, Z c, Z d, Z ab, Z cd)
{
    Z odd = _mm512_ternarylogic_epi32(a, b, _mm512_xor_si512(c, d), 0xBE); // (A ^ B) | C
    Z carry = _mm512_ternarylogic_epi32(odd, ab, cd, 0x60);                // A & (B ^ C)
    return _mm512_mask_sub_epi8(into, ~keep, _mm512_avg_epu8(ab, cd), _mm512_and_si512(carry, _mm512_set1_epi8(1)));
}

template <int kOut, bool kRowRed, bool kTail>
inline void BayerBlock(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int n, __mmask64 green)
{
    // Each neighbour loaded once: left to itself the compiler folds every use of a load into
    // its instruction, which reads the same (mostly line-splitting) bytes twice, and the
    // loads are what this kernel waits on.
    Z c = Kept(Load<kTail>(cur, n)), l = Kept(Load<kTail>(cur - 1, n)), r = Kept(Load<kTail>(cur + 1, n));
    Z u = Kept(Load<kTail>(up, n)), ul = Kept(Load<kTail>(up - 1, n)), ur = Kept(Load<kTail>(up + 1, n));
    Z d = Kept(Load<kTail>(down, n)), dl = Kept(Load<kTail>(down - 1, n)), dr = Kept(Load<kTail>(down + 1, n));
    Z horiz = _mm512_avg_epu8(l, r), vert = _mm512_avg_epu8(u, d);
    Z g = Avg4Into(c, green, u, d, l, r, vert, horiz);
    Z other = Avg4Into(vert, green, ul, ur, dl, dr, _mm512_avg_epu8(ul, ur), _mm512_avg_epu8(dl, dr));
    Z rowColour = _mm512_mask_blend_epi8(green, c, horiz);
    if (kRowRed)
        StorePlanes<kOut, kTail>(dst, other, g, rowColour, n);
    else
        StorePlanes<kOut, kTail>(dst, rowColour, g, other, n);
}

// The vertical average of the rows above and below, and the lowest bit of their sum.
struct Vertical {
    Z avg, odd;
};

inline Vertical VerticalOf(Z u, Z d)
{
    u = Kept(u);
    d = Kept(d);
    return {_mm512_avg_epu8(u, d), _mm512_ternarylogic_epi32(u, d, _mm512_set1_epi8(1), 0x28)}; // (A ^ B) & C
}

// Whole blocks from x while the block after each is inside the row (x + 127 <= width); returns
// where it stopped. The rows above and below are loaded once a block, where they are aligned,
// and their vertical averages are shifted a byte either way for the corners: (ul + ur + dl + dr)
// is (ul + dl) + (ur + dr), the vertical sums of the left and right neighbours. The loads
// that split cache lines (the row's own neighbours) are two in nine of before, and the shifts
// go to the shuffle pipes, which the loads no longer outrun.
template <int kOut, bool kRowRed>
int BayerRun(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int x, int width,
             __mmask64 green)
{
    const int bpp = DibOutBytes(kOut);
    const Z one = _mm512_set1_epi8(1);
    const Z left = Idx(kT.left1), right = Idx(kT.right1);
    // Only the last byte (column x - 1) of the block before is needed, and readable.
    const __mmask64 last = 1ull << 63;
    Vertical prev = VerticalOf(_mm512_maskz_loadu_epi8(last, up + x - 64), _mm512_maskz_loadu_epi8(last, down + x - 64));
    Vertical now = VerticalOf(Load<false>(up + x, 64), Load<false>(down + x, 64));
    for (; x + 127 <= width; x += 64) {
        const Vertical next = VerticalOf(Load<false>(up + x + 64, 64), Load<false>(down + x + 64, 64));
        Z c = Kept(Load<false>(cur + x, 64)), l = Kept(Load<false>(cur + x - 1, 64)),
          r = Kept(Load<false>(cur + x + 1, 64));
#ifdef EXP_LEFTLOAD
        const Vertical lv = VerticalOf(Load<false>(up + x - 1, 64), Load<false>(down + x - 1, 64));
        Z vl = lv.avg, ol = lv.odd;
#else
        Z vl = _mm512_permutex2var_epi8(prev.avg, left, now.avg), ol = _mm512_permutex2var_epi8(prev.odd, left, now.odd);
#endif
        Z vr = _mm512_permutex2var_epi8(now.avg, right, next.avg), orr = _mm512_permutex2var_epi8(now.odd, right, next.odd);
        Z horiz = _mm512_avg_epu8(l, r);
        // The four-way averages as in Avg4Into, with the odd bits kept to bit 0 from the start.
        Z crossOdd = _mm512_ternarylogic_epi32(l, r, now.odd, 0xBE);                        // (A ^ B) | C
        Z crossCarry = _mm512_ternarylogic_epi32(_mm512_and_si512(crossOdd, one), now.avg, horiz, 0x60);
        Z g = _mm512_mask_sub_epi8(c, ~green, _mm512_avg_epu8(now.avg, horiz), crossCarry);
        Z diagCarry = _mm512_ternarylogic_epi32(_mm512_or_si512(ol, orr), vl, vr, 0x60);
        Z other = _mm512_mask_sub_epi8(now.avg, ~green, _mm512_avg_epu8(vl, vr), diagCarry);
        Z rowColour = _mm512_mask_blend_epi8(green, c, horiz);
        if (kRowRed)
            StorePlanes<kOut, false>(dst + x * bpp, other, g, rowColour, 64);
        else
            StorePlanes<kOut, false>(dst + x * bpp, rowColour, g, other, 64);
        prev = now;
        now = next;
    }
    return x;
}

template <int kOut, bool kRowRed>
void BayerRowOf(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int width, __mmask64 green)
{
    const int bpp = DibOutBytes(kOut);
    // Blocks start where the row's bytes are aligned (for rows of a multiple of 64 pixels,
    // those above and below and the output's too).
    int x = (int)((64 - ((uintptr_t)cur & 63)) & 63);
    if (x >= width)
        x = 0;
    else if (x > 0)
        BayerBlock<kOut, kRowRed, true>(up, cur, down, dst, x, green);
    if (x & 1)
        green = ~green;
    if (x + 127 <= width)
        x = BayerRun<kOut, kRowRed>(up, cur, down, dst, x, width, green);
    for (; x + 64 <= width; x += 64)
        BayerBlock<kOut, kRowRed, false>(up + x, cur + x, down + x, dst + x * bpp, 64, green);
    if (x < width)
        BayerBlock<kOut, kRowRed, true>(up + x, cur + x, down + x, dst + x * bpp, width - x, green);
}

template <int kOut>
void BayerRow(const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint8_t *dst, int width, int kind)
{
    const __mmask64 green = (kind & kBayerFirstGreen) ? kEven : kOdd;
    if (kind & kBayerRowRed)
        BayerRowOf<kOut, true>(up, cur, down, dst, width, green);
    else
        BayerRowOf<kOut, false>(up, cur, down, dst, width, green);
}

// ---- colour filter, two rows at once ----

// One output row of a pair from its own row (c), the vertical average of the rows above and
// below (v) and the horizontal ones of its own row and of those two (h, above, below): the
// corners' sum ul + ur + dl + dr is the horizontal sums of the rows above and below, which
// the other row of the pair needs as its own or its neighbour's anyway.
template <int kOut, bool kRowRed, bool kTail>
__attribute__((always_inline)) inline void BayerPairRow(uint8_t *dst, Z c, const Vertical &v, const Vertical &h, const Vertical &above,
                         const Vertical &below, __mmask64 green, int n)
{
    Z crossCarry = _mm512_ternarylogic_epi32(_mm512_or_si512(v.odd, h.odd), v.avg, h.avg, 0x60); // A & (B ^ C)
    Z g = _mm512_mask_sub_epi8(c, ~green, _mm512_avg_epu8(v.avg, h.avg), crossCarry);
    Z diagCarry = _mm512_ternarylogic_epi32(_mm512_or_si512(above.odd, below.odd), above.avg, below.avg, 0x60);
    Z other = _mm512_mask_sub_epi8(v.avg, ~green, _mm512_avg_epu8(above.avg, below.avg), diagCarry);
    Z rowColour = _mm512_mask_blend_epi8(green, c, h.avg);
    if (kRowRed)
        StorePlanes<kOut, kTail>(dst, other, g, rowColour, n);
    else
        StorePlanes<kOut, kTail>(dst, rowColour, g, other, n);
}

// 64 pixels of rows r1 and r2: twelve loads for both rows (nine each row by row) and no
// shuffles before the store's, where the row-by-row run shifts four registers a block.
// Inlined by force: as a call (which GCC chose for some layouts) each block reloads the
// constants.
// kFirst: the block starts the row, whose pixel -1 is pixel 1 (mirrored) and is not read;
// kLast: it ends the row (n pixels), whose pixel n is pixel n - 2. Both only with kTail.
template <bool kTail, bool kFirst>
inline Z LeftOf(const uint8_t *p, int n)
{
    if (!kFirst)
        return Load<kTail>(p - 1, n);
    return _mm512_mask_loadu_epi8(_mm512_maskz_loadu_epi8(FirstBytes(n) & ~1ull, p - 1), 1, p + 1);
}

template <bool kTail, bool kLast>
inline Z RightOf(const uint8_t *p, int n)
{
    if (!kLast)
        return Load<kTail>(p + 1, n);
    return _mm512_mask_loadu_epi8(_mm512_maskz_loadu_epi8(FirstBytes(n - 1), p + 1), 1ull << (n - 1), p - 1);
}

template <int kOut, bool kRowRed, bool kTail, bool kFirst = false, bool kLast = false>
__attribute__((always_inline)) inline void BayerPairBlock(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *d1,
                           uint8_t *d2, int n, __mmask64 green)
{
    const Z c1 = Kept(Load<kTail>(r1, n)), c2 = Kept(Load<kTail>(r2, n));
    const Z a0 = Kept(Load<kTail>(r0, n)), a3 = Kept(Load<kTail>(r3, n));
    const Vertical h0 = VerticalOf(LeftOf<kTail, kFirst>(r0, n), RightOf<kTail, kLast>(r0, n));
    const Vertical h1 = VerticalOf(LeftOf<kTail, kFirst>(r1, n), RightOf<kTail, kLast>(r1, n));
    const Vertical h2 = VerticalOf(LeftOf<kTail, kFirst>(r2, n), RightOf<kTail, kLast>(r2, n));
    const Vertical h3 = VerticalOf(LeftOf<kTail, kFirst>(r3, n), RightOf<kTail, kLast>(r3, n));
    BayerPairRow<kOut, kRowRed, kTail>(d1, c1, VerticalOf(a0, c2), h1, h0, h2, green, n);
    BayerPairRow<kOut, !kRowRed, kTail>(d2, c2, VerticalOf(c1, a3), h2, h1, h3, ~green, n);
}

template <int kOut, bool kRowRed>
void BayerPairOf(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *d1, uint8_t *d2,
                 int width, __mmask64 green)
{
    const int bpp = DibOutBytes(kOut);
    int x = (int)((64 - ((uintptr_t)r1 & 63)) & 63);
    if (x >= width)
        x = 0;
    else if (x > 0)
        BayerPairBlock<kOut, kRowRed, true>(r0, r1, r2, r3, d1, d2, x, green);
    if (x & 1)
        green = ~green;
    // The pointers step on together (see BayerPairRowsOf).
    const uint8_t *p0 = r0 + x, *p1 = r1 + x, *p2 = r2 + x, *p3 = r3 + x;
    uint8_t *o1 = d1 + (size_t)x * bpp, *o2 = d2 + (size_t)x * bpp;
    const uint8_t *const end = r1 + width;
    for (; end - p1 >= 64; p0 += 64, p1 += 64, p2 += 64, p3 += 64, o1 += 64 * bpp, o2 += 64 * bpp)
        BayerPairBlock<kOut, kRowRed, false>(p0, p1, p2, p3, o1, o2, 64, green);
    if (p1 < end)
        BayerPairBlock<kOut, kRowRed, true>(p0, p1, p2, p3, o1, o2, (int)(end - p1), green);
}

template <int kOut>
void BayerPair(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *d1, uint8_t *d2,
               int width, int kind)
{
    const __mmask64 green = (kind & kBayerFirstGreen) ? kEven : kOdd;
    if (kind & kBayerRowRed)
        BayerPairOf<kOut, true>(r0, r1, r2, r3, d1, d2, width, green);
    else
        BayerPairOf<kOut, false>(r0, r1, r2, r3, d1, d2, width, green);
}

// Whole rows, the two end pixels mirrored like the rest, so that no pixel is left to the
// plane: the first and the last block read their one mirrored neighbour from inside the row.
// (The ends apart, one pixel at a time, were a ninth of a RAW8 frame.)
template <int kOut, bool kRowRed>
void BayerPairRowsOf(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *d1,
                     uint8_t *d2, int width, __mmask64 green)
{
    const int bpp = DibOutBytes(kOut);
    int x = (int)((64 - ((uintptr_t)r1 & 63)) & 63);
    if (x == 0 || x > width)
        x = width < 64 ? width : 64;
    if (x == width) {
        BayerPairBlock<kOut, kRowRed, true, true, true>(r0, r1, r2, r3, d1, d2, x, green);
        return;
    }
    BayerPairBlock<kOut, kRowRed, true, true, false>(r0, r1, r2, r3, d1, d2, x, green);
    if (x & 1)
        green = ~green;
    // The two rows below r3, which the next pair reads, are asked for a line a block ahead of
    // their turn: read cold by the next call, they stalled it on the frame's memory.
    // (Addresses as integers: past the frame's end they are only hints.) Not for the 24-bit
    // layout, which came out 5-14% slower with them.
    // The pointers step on together: from a column index the compiler made the addresses
    // anew each block, a fifth of the loop's instructions.
    const uintptr_t below = (uintptr_t)r3 - (uintptr_t)r2;
    uintptr_t next = (uintptr_t)r3 + below + (uintptr_t)x;
    const uint8_t *p0 = r0 + x, *p1 = r1 + x, *p2 = r2 + x, *p3 = r3 + x;
    uint8_t *o1 = d1 + (size_t)x * bpp, *o2 = d2 + (size_t)x * bpp;
    const uint8_t *const end = r1 + width;
    for (; end - p1 > 64; p0 += 64, p1 += 64, p2 += 64, p3 += 64, o1 += 64 * bpp, o2 += 64 * bpp, next += 64) {
        if (kOut != kDib24) {
            _mm_prefetch((const char *)next, _MM_HINT_T0);
            _mm_prefetch((const char *)(next + below), _MM_HINT_T0);
        }
        BayerPairBlock<kOut, kRowRed, false>(p0, p1, p2, p3, o1, o2, 64, green);
    }
    BayerPairBlock<kOut, kRowRed, true, false, true>(p0, p1, p2, p3, o1, o2, (int)(end - p1), green);
}

template <int kOut>
void BayerPairRows(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2, const uint8_t *r3, uint8_t *d1, uint8_t *d2,
                   int width, int kind)
{
    const __mmask64 green = (kind & kBayerFirstGreen) ? kEven : kOdd;
    if (kind & kBayerRowRed)
        BayerPairRowsOf<kOut, true>(r0, r1, r2, r3, d1, d2, width, green);
    else
        BayerPairRowsOf<kOut, false>(r0, r1, r2, r3, d1, d2, width, green);
}

// ---- 16-bit samples ----

// 64 samples to bytes: two registers of 32 words, byte-swapped from big-endian, flipped and
// shifted, then packed with unsigned saturation, which is min(255, v) for words below
// 0x8000: those of a shift by 1 or more. Unshifted (kWide) words are clamped first. The pack
// takes each 16-byte lane from the two registers in turn, so the swap (a byte permute of the
// two loads) puts samples 16i..16i+7 in lane i of the first and 16i+8..16i+15 in the second.
template <bool kFlip, bool kWide, bool kTail>
inline void Shift16Block(const uint8_t *src, uint8_t *dst, int n, __m128i shift, Z flip)
{
    // Each load once (left to itself the compiler folds each into both permutes).
    const Z s0 = Kept(Load<kTail>(src, 2 * n)), s1 = Kept(Load<kTail>(src + 64, 2 * n - 64));
    Z w[2];
    for (int h = 0; h < 2; h++) {
        Z a = _mm512_permutex2var_epi8(s0, Idx(kT.swap16[h]), s1);
        if (kFlip)
            a = _mm512_xor_si512(a, flip);
        a = _mm512_srl_epi16(a, shift);
        w[h] = kWide ? _mm512_min_epu16(a, _mm512_set1_epi16(255)) : a;
    }
    Store<kTail>(dst, _mm512_packus_epi16(w[0], w[1]), n);
}

// The whole blocks load whole cache lines: split 64-byte loads from a stream that comes from
// the last-level cache or beyond cost Zen 4 about half again the time of the aligned ones
// (AVX2's split 32-byte loads cost nothing like it; a frame 16 bytes past a line, as the heap
// gives them, made every load split two). So wherever the source is even (it always is in a
// frame of words) one whole block goes first where the row starts, the next from the first
// line on, and the last ends where the row does: blocks overlap instead of going masked, the
// samples they share coming out the same from either.
// kBelow, for the colour filter's rows, which come in pairs, packed: the row two below this
// one, which the next pair shifts, is asked for as this one goes. Left to the hardware it
// came from the frame's memory while the shift waited. (Addresses as integers: past the
// frame's end they are only hints.)
// (Vectors made here, as in Packed16RowOf below: see there.)
template <bool kFlip, bool kWide, bool kBelow>
void Shift16RowOf(const uint8_t *src, uint8_t *dst, int count, int rshift, uint16_t flips)
{
    const __m128i shift = _mm_cvtsi32_si128(rshift);
    const Z flip = _mm512_set1_epi16((short)flips);
    if (count < 64) {
        Shift16Block<kFlip, kWide, true>(src, dst, count, shift, flip);
        return;
    }
    int i = ((uintptr_t)src & 1) ? 0 : (int)((64 - ((uintptr_t)src & 63)) & 63) / 2;
    if (i > 0)
        Shift16Block<kFlip, kWide, false>(src, dst, 64, shift, flip);
    const uintptr_t below = (uintptr_t)src + (uintptr_t)4 * (unsigned)count;
    for (; i + 64 <= count; i += 64) {
        if (kBelow) {
            _mm_prefetch((const char *)(below + 2 * i), _MM_HINT_T0);
            _mm_prefetch((const char *)(below + 2 * i + 64), _MM_HINT_T0);
        }
        Shift16Block<kFlip, kWide, false>(src + 2 * i, dst + i, 64, shift, flip);
    }
    if (i < count)
        Shift16Block<kFlip, kWide, false>(src + 2 * (count - 64), dst + count - 64, 64, shift, flip);
}

template <bool kBelow>
void Shift16Row(const uint8_t *src, uint8_t *dst, int count, int rshift, uint16_t flip)
{
    if (flip)
        rshift ? Shift16RowOf<true, false, kBelow>(src, dst, count, rshift, flip)
               : Shift16RowOf<true, true, kBelow>(src, dst, count, rshift, flip);
    else
        rshift ? Shift16RowOf<false, false, kBelow>(src, dst, count, rshift, flip)
               : Shift16RowOf<false, true, kBelow>(src, dst, count, rshift, flip);
}

// ---- 16-bit grey and R,G,B straight into the bitmap ----

// 64 samples from 128 bytes, shifted as Shift16Block does but left where packus puts them
// (Packed16At): the permutes that build the output pick them from there, so the byte swap
// is an in-lane shuffle.
template <bool kFlip, bool kWide, bool kTail>
__attribute__((always_inline)) inline Z Shift16Packed(const uint8_t *src, int bytes, __m128i shift, Z flip)
{
    const Z swap = _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001);
    Z w[2];
    for (int h = 0; h < 2; h++) {
        Z a = _mm512_shuffle_epi8(Load<kTail>(src + 64 * h, bytes - 64 * h), swap);
        if (kFlip)
            a = _mm512_xor_si512(a, flip);
        a = _mm512_srl_epi16(a, shift);
        w[h] = kWide ? _mm512_min_epu16(a, _mm512_set1_epi16(255)) : a;
    }
    return _mm512_packus_epi16(w[0], w[1]);
}

// 64 pixels (192 samples, 384 bytes): three registers of bytes, then RgbBlock's or
// RgbSwapBlock's output from them.
template <int kOut, bool kFlip, bool kWide, bool kTail>
__attribute__((always_inline)) inline void Rgb16Block(const uint8_t *src, uint8_t *dst, int n, __m128i shift, Z flip)
{
    const int bytes = 6 * n;
    const Z p[3] = {Shift16Packed<kFlip, kWide, kTail>(src, bytes, shift, flip),
                    Shift16Packed<kFlip, kWide, kTail>(src + 128, bytes - 128, shift, flip),
                    Shift16Packed<kFlip, kWide, kTail>(src + 256, bytes - 256, shift, flip)};
    if (kOut == kDib32) {
        const Z alpha = _mm512_set1_epi32((int)0xFF000000u);
        for (int i = 0; i < 4; i++) {
            const int at = i < 2 ? 0 : 1;
            Z o = _mm512_maskz_permutex2var_epi8(0x7777777777777777ull, p[at], Idx(kT.rgb16w32[i]), p[at + 1]);
            Store<kTail>(dst + 64 * i, _mm512_or_si512(o, alpha), 4 * n - 64 * i);
        }
    } else if (kOut == kDib24) {
        const int out = 3 * n;
        Store<kTail>(dst, _mm512_permutex2var_epi8(p[0], Idx(kT.rgb16w24[0]), p[1]), out);
        Z mid = _mm512_permutex2var_epi8(p[0], Idx(kT.rgb16w24[1]), p[1]);
        mid = _mm512_mask_permutexvar_epi8(mid, kT.rgb16w24hiMask, Idx(kT.rgb16w24hi), p[2]);
        Store<kTail>(dst + 64, mid, out - 64);
        Store<kTail>(dst + 128, _mm512_permutex2var_epi8(p[1], Idx(kT.rgb16w24[2]), p[2]), out - 128);
    } else {
        Z ch[3];
        for (int c = 0; c < 3; c++)
            ch[c] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(p[0], Idx(kT.split16[c]), p[1]),
                                                 kT.splitHiMask[c], Idx(kT.split16Hi[c]), p[2]);
        StorePlanes<kOut, kTail>(dst, ch[2], ch[1], ch[0], n);
    }
}

// 64 grey pixels (128 bytes): one register of bytes, then MonoBlock's output from it.
template <int kOut, bool kFlip, bool kWide, bool kTail>
__attribute__((always_inline)) inline void Mono16Block(const uint8_t *src, uint8_t *dst, int n, __m128i shift, Z flip)
{
    const Z m = Shift16Packed<kFlip, kWide, kTail>(src, 2 * n, shift, flip);
    if (kOut == kDib24) {
        for (int c = 0; c < 3; c++)
            Store<kTail>(dst + 64 * c, _mm512_permutexvar_epi8(Idx(kT.mono16w24[c]), m), 3 * n - 64 * c);
    } else if (kOut == kDib32) {
        const Z alpha = _mm512_set1_epi32((int)0xFF000000u);
        for (int c = 0; c < 4; c++)
            Store<kTail>(dst + 64 * c,
                         _mm512_mask_permutexvar_epi8(alpha, 0x7777777777777777ull, Idx(kT.mono16w32[c]), m),
                         4 * n - 64 * c);
    } else {
        StorePlanes<kOut, kTail>(dst, m, m, m, n, kT.pairsPk);
    }
}

template <int kOut, int kSpp, bool kFlip, bool kWide, bool kTail>
__attribute__((always_inline)) inline void Packed16Block(const uint8_t *src, uint8_t *dst, int n, __m128i shift,
                                                         Z flip)
{
    if (kSpp == 3)
        Rgb16Block<kOut, kFlip, kWide, kTail>(src, dst, n, shift, flip);
    else
        Mono16Block<kOut, kFlip, kWide, kTail>(src, dst, n, shift, flip);
}

// As Shift16RowOf, the whole blocks load whole lines: after a whole block where the row
// starts, the next starts x pixels on, 2 kSpp x = 64 - at (mod 64): x = (64 - at) / 2 for
// grey, times 11 (mod 32) for R,G,B, 11 being 1 / 3 mod 32. A row of 64 pixels or more
// ends with a whole block over its last 64.
// The vectors are made here, not passed in, and the blocks are inlined: a function that
// takes a vector argument returns without clearing the registers' upper halves (and a call
// of one at the end is a jump to it), after which every SSE instruction of the caller's (the
// reference's, SSE2's) took three times as long.
template <int kOut, int kSpp, bool kFlip, bool kWide>
void Packed16RowOf(const uint8_t *src, uint8_t *dst, int width, int rshift, uint16_t flips)
{
    const __m128i shift = _mm_cvtsi32_si128(rshift);
    const Z flip = _mm512_set1_epi16((short)flips);
    const int bpp = DibOutBytes(kOut);
    int x = 0;
    const uintptr_t at = (uintptr_t)src & 63;
    if ((at & 1) == 0 && at != 0 && width > 64 + 31) {
        Packed16Block<kOut, kSpp, kFlip, kWide, false>(src, dst, 64, shift, flip);
        x = (int)((64 - at) / 2 * (kSpp == 3 ? 11 : 1) % 32);
    }
    for (; x + 64 <= width; x += 64)
        Packed16Block<kOut, kSpp, kFlip, kWide, false>(src + 2 * kSpp * x, dst + x * bpp, 64, shift, flip);
    if (x < width && width >= 64) {
        x = width - 64;
        Packed16Block<kOut, kSpp, kFlip, kWide, false>(src + 2 * kSpp * x, dst + x * bpp, 64, shift, flip);
    } else if (x < width) {
        Packed16Block<kOut, kSpp, kFlip, kWide, true>(src + 2 * kSpp * x, dst + x * bpp, width - x, shift, flip);
    }
}

template <int kOut, int kSpp>
void Packed16Row(const uint8_t *src, uint8_t *dst, int width, int rshift, uint16_t flip)
{
    if (flip)
        rshift ? Packed16RowOf<kOut, kSpp, true, false>(src, dst, width, rshift, flip)
               : Packed16RowOf<kOut, kSpp, true, true>(src, dst, width, rshift, flip);
    else
        rshift ? Packed16RowOf<kOut, kSpp, false, false>(src, dst, width, rshift, flip)
               : Packed16RowOf<kOut, kSpp, false, true>(src, dst, width, rshift, flip);
}

template <int kOut>
void Rgb16Row(const uint8_t *src, uint8_t *dst, int width, int rshift, uint16_t flip)
{
    Packed16Row<kOut, 3>(src, dst, width, rshift, flip);
}

template <int kOut>
void Mono16Row(const uint8_t *src, uint8_t *dst, int width, int rshift, uint16_t flip)
{
    Packed16Row<kOut, 1>(src, dst, width, rshift, flip);
}

} // namespace

#define KAMSIM_FOUR(fn)                                  \
    {                                                    \
        fn<kDib24>, fn<kDib32>, fn<kDib565>, fn<kDib555> \
    }

const RowKernels kRowKernelsAVX512 = {
    "AVX-512",
    KAMSIM_FOUR(MonoRow),
    {RgbToRgb24Row, RgbRow<kDib32>, RgbRow<kDib565>, RgbRow<kDib555>},
    KAMSIM_FOUR(Yuv444Row),
    KAMSIM_FOUR(UyvyRow),
    KAMSIM_FOUR(Yuv411Row),
    KAMSIM_FOUR(BayerRow),
    Shift16Row<false>,
    KAMSIM_FOUR(BayerPair),
    KAMSIM_FOUR(Rgb16Row),
    KAMSIM_FOUR(Mono16Row),
    Shift16Row<true>,
    KAMSIM_FOUR(BayerPairRows),
};

#undef KAMSIM_FOUR

} // namespace kamsim

#endif
