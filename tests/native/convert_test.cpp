// The colour conversions of the simulated library: vector kernels against the reference,
// pixels against the formulas, bitmap headers, refused sizes and the handle operations.
#include "camsim/convert.h"
#include "camsim/convert_rows.h"
#include "camsim/cpu.h"
#include "camsim/kamsim.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kamsim;

namespace {

// The eight known modes. The tests further down use 8 as the first value that must be refused.
const uint32_t kAllModes[] = {KAMA_C24bit, KAMA_C16bit,       KAMA_C15bit,       KAMA_CFilter,
                              KAMA_C32bit, KAMA_CFilterRAW8G, KAMA_CFilterRAW16, KAMA_CFilterRAW16G};

// Repeatable test data: the C++ standard fixes the sequence of mt19937, so a seed gives the same
// bytes on each platform and a failure can be run again. The low byte of each 32-bit draw is kept.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = (uint8_t)rng();
    return v;
}

// Every vector table, with the processor flag it needs. A processor without one runs the
// tests of the others and reports that table's tests as skipped.
struct VectorTable {
    const char *name;
    const RowKernels *k;
    // Compared with CpuDetectedFlags, which tells what the processor has, and not with the mask
    // that the frame tests change.
    uint32_t needs;
};

#if KAMSIM_ROWS_X86
const VectorTable kVectorTables[] = {
    {"SSE2", &kRowKernelsSSE2, kCpuSSE2},
    {"AVX2", &kRowKernelsAVX2, kCpuAVX2},
    {"AVX512", &kRowKernelsAVX512, kCpuAVX512},
};
#endif

// GoogleTest finds this by argument-dependent lookup and prints the table's name in its messages.
// Without it the struct would be dumped as raw bytes.
void PrintTo(const VectorTable &t, std::ostream *os) { *os << t.name; }

// Runs each kernel test once per vector table. Running a kernel that the processor lacks would
// raise an illegal instruction, so SetUp skips the body before any kernel is called.
class VectorKernels : public ::testing::TestWithParam<VectorTable> {
protected:
    void SetUp() override
    {
        if (!(CpuDetectedFlags() & GetParam().needs))
            GTEST_SKIP() << "this processor has no " << GetParam().name << ": its kernels are not tested here";
    }
    const RowKernels *Table() const { return GetParam().k; }
};

// Builds the constants that the YUV kernels take from plain coefficients. The arguments stand in
// the field order of KAM_CONVPARAM: V to red, V to green, U to green, U to blue.
YuvConstants Yuv(double rv, double gv, double gu, double bu)
{
    KAM_CONVPARAM p = {rv, gv, gu, bu};
    YuvConstants yc;
    ConvMakeYuvConstants(p, &yc);
    return yc;
}

// An output buffer with guard bytes on both sides, at an odd offset from an aligned start.
struct Guarded {
    // As wide as one 64-byte vector, so a full vector store that begins right behind the row still
    // lands inside the buffer, where the guard check sees it.
    static const size_t kGuard = 64;
    std::vector<uint8_t> mem;
    size_t offset, size;
    // The front guard takes the misalignment too, so the rear one keeps its 64 bytes. With n = 10
    // and misalign = 2 the buffer has 140 bytes: the row is at 66 to 75 and the rear guard at 76
    // to 139.
    Guarded(size_t n, size_t misalign) : mem(n + 2 * kGuard + misalign, 0xA5), offset(kGuard + misalign), size(n) {}
    uint8_t *data() { return mem.data() + offset; }
    // Looks for any byte outside the row that no longer holds the fill value 0xA5, before the row
    // as well as behind it.
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < offset; i++)
            if (mem[i] != 0xA5)
                return false;
        for (size_t i = offset + size; i < mem.size(); i++)
            if (mem[i] != 0xA5)
                return false;
        return true;
    }
    // Copies the row alone, without guards, so that two buffers can be compared and printed by one
    // assertion.
    std::vector<uint8_t> Bytes() const
    {
        return std::vector<uint8_t>(mem.begin() + offset, mem.begin() + offset + size);
    }
};

// Around the block sizes of every table (16, 32, 64 pixels; 21 for the AVX-512 R,G,B swap).
const int kWidths[] = {1,  2,  3,  4,  7,  15, 16,  17,  21,  22,  31,  32,  33,  42,  43, 47,
                       63, 64, 65, 66, 95, 96, 127, 128, 129, 130, 191, 192, 193, 257, 641};

// 16-bit grey (spp 1) or R,G,B (3) of width pixels into the bitmap layout: by the table's
// one-pass kernel where it has one, else as the planes do it, shifted into bytes and packed
// (the reference's way).
void Packed16Row(const RowKernels *k, int spp, int out, const uint8_t *src, uint8_t *dst, int width, int rshift,
                 uint16_t flip)
{
    // A null entry means that the table has no one-pass kernel for this output layout. The
    // two-step way below must give the same bytes, which is what allows tables with and without
    // the entry to be compared.
    RowShiftPackedFn fused = spp == 3 ? k->rgb16[out] : k->mono16[out];
    if (fused) {
        fused(src, dst, width, rshift, flip);
        return;
    }
    // One byte per sample. A row of 3 R,G,B pixels is 9 samples: 18 source bytes become 9 here,
    // and the packing kernel then makes 3 pixels of them.
    std::vector<uint8_t> bytes((size_t)spp * width);
    k->shift16(src, bytes.data(), spp * width, rshift, flip);
    (spp == 3 ? k->rgb[out] : k->mono[out])(bytes.data(), dst, width);
}

// Runs one kernel of the reference table and of a vector table over the same input and
// demands the same bytes and no write outside the row.
template <class Run>
void ExpectSameAsReference(const RowKernels *simd, const std::string &what, size_t outBytes, Run run)
{
    // The offset moves the destination and is also passed to run, which in most callers moves the
    // source by as much. A kernel that uses aligned loads or stores where it must not would fail
    // at 1 or 2.
    for (size_t misalign = 0; misalign < 3; misalign++) {
        Guarded ref(outBytes, misalign), got(outBytes, misalign);
        // Both runs get the same offset and so the same input bytes; the results can differ only
        // through the kernels.
        run(&kRowKernelsC, ref.data(), misalign);
        run(simd, got.data(), misalign);
        // Checked before the contents, so that an overrun is reported as such and not hidden
        // behind a difference in the row.
        ASSERT_TRUE(got.GuardsIntact()) << simd->name << " " << what << " wrote outside its row";
        ASSERT_EQ(ref.Bytes(), got.Bytes()) << simd->name << " " << what << " misalign " << misalign;
    }
}

TEST_P(VectorKernels, GiveTheReferenceBytes)
{
    const RowKernels *t = Table();
    // The sets cover common video coefficients, negative ones, all zero, and sizes that force
    // other fixed-point scales. The large ones drive the channels into both ends of the 0 to 255
    // range, where vector saturation has to match the reference's clamping.
    const YuvConstants coefficients[] = {Yuv(1.402, 0.714136, 0.344136, 1.772), Yuv(1.5748, 0.4681, 0.1873, 1.8556),
                                         Yuv(2.0, 1.0, 0.5, 2.5), Yuv(-1.0, -0.5, 0.75, 40.0), Yuv(0, 0, 0, 0),
                                         // no fixed-point shift at all; G saturating at both ends
                                         Yuv(100.0, -90.0, 70.0, -127.0), Yuv(1.0, -1.99, -1.99, 1.0)};
    uint32_t seed = 1;
    {
        for (int w : kWidths) {
            // Inputs with room for the largest source layout, and one byte before and after.
            auto in = RandomBytes(6 * (size_t)w + 64, seed++);
            for (int out = 0; out < kDibOutCount; out++) {
                const size_t outBytes = (size_t)w * DibOutBytes(out);
                std::string tag = " out " + std::to_string(out) + " width " + std::to_string(w);
                ExpectSameAsReference(t, "mono" + tag, outBytes, [&](const RowKernels *k, uint8_t *d, size_t m) {
                    k->mono[out](in.data() + m, d, w);
                });
                ExpectSameAsReference(t, "rgb" + tag, outBytes, [&](const RowKernels *k, uint8_t *d, size_t m) {
                    k->rgb[out](in.data() + m, d, w);
                });
                for (const YuvConstants &yc : coefficients) {
                    ExpectSameAsReference(t, "yuv444" + tag, outBytes, [&](const RowKernels *k, uint8_t *d, size_t m) {
                        k->yuv444[out](in.data() + m, d, w, &yc);
                    });
                    // 4:2:2 shares chroma between two pixels and 4:1:1 between four, so these
                    // kernels get whole groups. Width 7 becomes 6 and 4. Width 1 becomes 0 for
                    // both, and then the kernel must write nothing.
                    int w2 = w & ~1, w4 = w & ~3;
                    ExpectSameAsReference(
                        t, "uyvy" + tag, (size_t)w2 * DibOutBytes(out),
                        [&](const RowKernels *k, uint8_t *d, size_t m) { k->uyvy[out](in.data() + m, d, w2, &yc); });
                    ExpectSameAsReference(
                        t, "yuv411" + tag, (size_t)w4 * DibOutBytes(out),
                        [&](const RowKernels *k, uint8_t *d, size_t m) { k->yuv411[out](in.data() + m, d, w4, &yc); });
                }
                // The kind is a pair of flags, kBayerFirstGreen and kBayerRowRed; the four values
                // cover their combinations.
                for (int kind = 0; kind < 4; kind++) {
                    ExpectSameAsReference(t, "bayer kind " + std::to_string(kind) + tag, outBytes,
                                          [&](const RowKernels *k, uint8_t *d, size_t m) {
                                              // Starts one byte in because the kernel reads the
                                              // pixel to the left of the row and the one to the
                                              // right. For the same reason the rows lie w + 2
                                              // bytes apart.
                                              const uint8_t *rows = in.data() + 1 + m;
                                              k->bayer[out](rows, rows + w + 2, rows + 2 * (w + 2), d, w, kind);
                                          });
                    // Two rows at once where the table has it, else the rows one at a time: the
                    // second row is the next one down, of the other kind.
                    ExpectSameAsReference(t, "bayer pair kind " + std::to_string(kind) + tag, 2 * outBytes,
                                          [&](const RowKernels *k, uint8_t *d, size_t m) {
                                              const uint8_t *r = in.data() + 1 + m;
                                              const size_t s = (size_t)w + 2;
                                              if (k->bayerPair[out]) {
                                                  // The pair kernel takes four source rows and fills
                                                  // two output rows. Rows r + s and r + 2 * s are the
                                                  // ones converted; the outer two serve as neighbours.
                                                  k->bayerPair[out](r, r + s, r + 2 * s, r + 3 * s, d, d + outBytes, w,
                                                                    kind);
                                              } else {
                                                  k->bayer[out](r, r + s, r + 2 * s, d, w, kind);
                                                  // Going down one row flips both flags. In the
                                                  // pattern GBRG the first row starts with green and
                                                  // carries blue, while the second starts with red, so
                                                  // it is not green first and it is a red row.
                                                  k->bayer[out](r + s, r + 2 * s, r + 3 * s, d + outBytes, w,
                                                                kind ^ (kBayerFirstGreen | kBayerRowRed));
                                              }
                                          });
                }
            }
            for (int rshift = 0; rshift <= 8; rshift++) {
                // Flipping the top bit turns signed samples into unsigned ones offset by 32768:
                // 0x8000, the lowest signed value, becomes 0, and 0x7FFF becomes 0xFFFF.
                for (uint16_t flip : {(uint16_t)0, (uint16_t)0x8000}) {
                    ExpectSameAsReference(t, "shift16 " + std::to_string(rshift) + " width " + std::to_string(w),
                                          (size_t)w, [&](const RowKernels *k, uint8_t *d, size_t m) {
                                              k->shift16(in.data() + m, d, w, rshift, flip);
                                          });
                    for (int out = 0; out < kDibOutCount; out++)
                        for (int spp : {1, 3})
                            ExpectSameAsReference(t,
                                                  (spp == 3 ? "rgb16 out " : "mono16 out ") + std::to_string(out) +
                                                      " shift " + std::to_string(rshift) + " flip " +
                                                      std::to_string(flip) + " width " + std::to_string(w),
                                                  (size_t)w * DibOutBytes(out),
                                                  [&](const RowKernels *k, uint8_t *d, size_t m) {
                                                      // Compares the one-pass kernel, where the table has
                                                      // one, with the reference. For a table without it
                                                      // this checks the shift and the packing together.
                                                      Packed16Row(k, spp, out, in.data() + m, d, w, rshift, flip);
                                                  });
                }
            }
        }
    }
}

// The shift that loads whole source lines starts with the samples before the first line: from
// every address within a line, odd ones too, it gives the reference shift's bytes.
TEST_P(VectorKernels, LineShiftGivesTheReferenceBytesFromEveryAddress)
{
    const RowKernels *t = Table();
    // The entry is optional. Skipping keeps its absence visible in the test report instead of
    // counting it as a pass.
    if (!t->shift16Lines)
        GTEST_SKIP() << t->name << " has no line shift: its rows go through shift16";
    // The furthest byte of a row is at 63 (lead) + 63 (at) + 2 * 641 = 1408, and the buffer has
    // 1656. The rest is room for loads of whole lines that reach past the row.
    auto in = RandomBytes(2 * 700 + 256, 77);
    // Distance to the next multiple of 64. An address that ends in 16 gives 48; one already on a
    // line gives 64, which the outer mask turns into 0.
    const size_t lead = (64 - ((uintptr_t)in.data() & 63)) & 63; // in.data() + lead starts a line
    for (int w : kWidths) {
        for (size_t at = 0; at < 64; at++) {
            const uint8_t *src = in.data() + lead + at;
            for (int rshift : {0, 1, 4, 8}) {
                for (uint16_t flip : {(uint16_t)0, (uint16_t)0x8000}) {
                    // The destination stays at one offset, since the source address is what
                    // selects the path through this kernel.
                    Guarded ref((size_t)w, 0), got((size_t)w, 0);
                    // Called directly and not through ExpectSameAsReference, whose offsets would
                    // move the source away from the address under test.
                    kRowKernelsC.shift16(src, ref.data(), w, rshift, flip);
                    t->shift16Lines(src, got.data(), w, rshift, flip);
                    ASSERT_TRUE(got.GuardsIntact()) << "width " << w << " at " << at << " wrote outside its row";
                    ASSERT_EQ(ref.Bytes(), got.Bytes())
                        << "width " << w << " at " << at << " shift " << rshift << " flip " << flip;
                }
            }
        }
    }
}

// Two colour-filter rows over their whole width: the bytes of the one-row reference kernel
// over the same rows with the mirrored pixels put beside them (pixel -1 is pixel 1, pixel
// width is pixel width - 2), the rows packed one after the other as in a frame.
TEST_P(VectorKernels, BayerPairOverWholeRowsMirrorsTheEnds)
{
    const RowKernels *t = Table();
    if (!t->bayerPairRows[0])
        GTEST_SKIP() << t->name << " has no whole-row pair: the plane converts the ends";
    uint32_t seed = 500;
    for (int w : kWidths) {
        // A one-pixel row has no pixel 1 to mirror, and row[w - 2] would read in front of the row.
        if (w < 2)
            continue;
        // Four rows packed with no gap, plus a few bytes for the offset of up to 2.
        auto in = RandomBytes(4 * (size_t)w + 8, seed++);
        for (int out = 0; out < kDibOutCount; out++) {
            const size_t outBytes = (size_t)w * DibOutBytes(out);
            for (int kind = 0; kind < 4; kind++) {
                const std::string what = "bayer pair rows kind " + std::to_string(kind) + " out " +
                                         std::to_string(out) + " width " + std::to_string(w);
                ExpectSameAsReference(t, what, 2 * outBytes, [&](const RowKernels *k, uint8_t *d, size_t m) {
                    const uint8_t *r = in.data() + m;
                    // A table with a whole-row kernel for this layout reads the packed rows as
                    // they are and has to mirror the ends itself. Otherwise the mirrored pixels
                    // are written out below and the one-row kernel is used.
                    if (k->bayerPairRows[out]) {
                        k->bayerPairRows[out](r, r + w, r + 2 * w, r + 3 * w, d, d + outBytes, w, kind);
                        return;
                    }
                    // Holds the four rows, each with one extra pixel on either side.
                    std::vector<uint8_t> padded(4 * ((size_t)w + 2));
                    for (int i = 0; i < 4; i++) {
                        uint8_t *p = padded.data() + i * ((size_t)w + 2);
                        const uint8_t *row = r + (size_t)i * w;
                        // Puts pixel 1 in front and pixel w - 2 behind. The row a b c d becomes b
                        // a b c d c. Mirroring skips the edge pixel itself, so the added pixel has
                        // the filter colour that belongs at that place.
                        p[0] = row[1];
                        memcpy(p + 1, row, (size_t)w);
                        p[w + 1] = row[w - 2];
                    }
                    // Points at pixel 0 of the first row, so that p[-1] is its mirrored neighbour.
                    const uint8_t *p = padded.data() + 1;
                    const size_t s = (size_t)w + 2;
                    k->bayer[out](p, p + s, p + 2 * s, d, w, kind);
                    // The second output row is the next one down, so both flags of the kind flip.
                    k->bayer[out](p + s, p + 2 * s, p + 3 * s, d + outBytes, w,
                                  kind ^ (kBayerFirstGreen | kBayerRowRed));
                });
            }
        }
    }
}

// Extreme inputs, where saturation and rounding differ first.
TEST_P(VectorKernels, AgreeOnExtremeValues)
{
    const RowKernels *t = Table();
    // 96 pixels divide evenly into groups of two and four, and by three, so the same buffer serves
    // the R,G,B case below as 32 pixels.
    const int w = 96;
    std::vector<uint8_t> in(6 * w + 8);
    // Two of each five bytes are 0 and the rest are 255, or 254 where the index is a multiple of
    // 3. The bytes start 0, 255, 255, 0, 255, 0, 254. The periods 5 and 3 do not match the source
    // groups, so luma and chroma meet in changing combinations.
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (i * 7 % 5 < 2) ? 0 : (i % 3 ? 255 : 254);
    // The largest coefficients of a shift of 6, G's the other way round (it saturates high),
    // and the largest of all (no shift).
    for (const YuvConstants &yc :
         {Yuv(1.99, 1.99, 1.99, 1.99), Yuv(1.99, -1.99, -1.99, 1.99), Yuv(127.0, -127.0, -127.0, 127.0)}) {
        for (int out = 0; out < kDibOutCount; out++) {
            const size_t bytes = (size_t)w * DibOutBytes(out);
            ExpectSameAsReference(t, "uyvy extremes", bytes, [&](const RowKernels *k, uint8_t *d, size_t m) {
                k->uyvy[out](in.data() + m, d, w, &yc);
            });
            ExpectSameAsReference(t, "yuv444 extremes", bytes, [&](const RowKernels *k, uint8_t *d, size_t m) {
                k->yuv444[out](in.data() + m, d, w, &yc);
            });
            // 4:1:1 takes 1.5 bytes a pixel: twice the width fits too, for kernels that go by 128 pixels.
            for (int w411 : {w, 2 * w})
                ExpectSameAsReference(t, "yuv411 extremes width " + std::to_string(w411), (size_t)w411 * DibOutBytes(out),
                                      [&](const RowKernels *k, uint8_t *d, size_t m) {
                                          // At double width this reads 192 * 1.5 = 288 bytes, well
                                          // inside the 584 of the buffer.
                                          k->yuv411[out](in.data() + m, d, w411, &yc);
                                      });
            ExpectSameAsReference(t, "bayer extremes", bytes, [&](const RowKernels *k, uint8_t *d, size_t m) {
                const uint8_t *rows = in.data() + 1 + m;
                // One kind is enough here, since the test for random bytes goes through all four.
                k->bayer[out](rows, rows + w + 2, rows + 2 * (w + 2), d, w, kBayerFirstGreen);
            });
        }
        ExpectSameAsReference(t, "shift16 extremes", (size_t)w, [&](const RowKernels *k, uint8_t *d, size_t m) {
            // Without a right shift the samples reach the narrowing step at full 16-bit size, so
            // this is where saturation to 255 is put to the test.
            k->shift16(in.data() + m, d, w, 0, 0x8000);
        });
        for (int out = 0; out < kDibOutCount; out++)
            for (int rshift : {0, 1})
                for (int spp : {1, 3})
                    ExpectSameAsReference(t, "16-bit extremes spp " + std::to_string(spp) + " out " + std::to_string(out),
                                          (size_t)(w / spp) * DibOutBytes(out),
                                          [&](const RowKernels *k, uint8_t *d, size_t m) {
                                              // For R,G,B the width is a third, 32 pixels of 6
                                              // bytes, so both sample counts read the same 192
                                              // source bytes.
                                              Packed16Row(k, spp, out, in.data() + m, d, w / spp, rshift, 0x8000);
                                          });
    }
}

// The 16-bit kernels line their loads up with the source's cache lines first: every start
// within a line, with rows long enough to have whole blocks after the head.
TEST_P(VectorKernels, ShiftFromEverySourceAlignment)
{
    const RowKernels *t = Table();
    // An odd width, so no row is a whole number of blocks. The plain shift runs over 3 * 331 = 993
    // samples, which leaves a head, many blocks and a tail from each start.
    const int w = 331;
    // The head room of up to 63, the start of up to 63 and the offset of up to 2 come on top of 6
    // * 331 bytes: 2114 of the 2178 are used at most.
    auto in = RandomBytes(6 * (size_t)w + 192, 77);
    for (int at = 0; at < 64; at++) {
        // Rounds up to the next 64-byte boundary and then steps `at` bytes into the line. The
        // second % 64 keeps an address that is aligned already from moving a whole line.
        const uint8_t *src = in.data() + (64 - (uintptr_t)in.data() % 64) % 64 + at;
        for (int rshift : {0, 1, 4, 8})
            for (uint16_t flip : {(uint16_t)0, (uint16_t)0x8000}) {
                const std::string tag = " rshift " + std::to_string(rshift) + " flip " + std::to_string(flip) +
                                        " source at " + std::to_string(at);
                ExpectSameAsReference(t, "shift16" + tag, (size_t)3 * w, [&](const RowKernels *k, uint8_t *d, size_t m) {
                    // Here the offset m moves the source as well, so starts shortly behind the
                    // next line boundary are reached too.
                    k->shift16(src + m, d, 3 * w, rshift, flip);
                });
                for (int out = 0; out < kDibOutCount; out++)
                    for (int spp : {1, 3})
                        ExpectSameAsReference(t,
                                              (spp == 3 ? "rgb16 out " : "mono16 out ") + std::to_string(out) + tag,
                                              (size_t)w * DibOutBytes(out), [&](const RowKernels *k, uint8_t *d, size_t m) {
                                                  Packed16Row(k, spp, out, src + m, d, w, rshift, flip);
                                              });
            }
    }
}

#if KAMSIM_ROWS_X86
// The name generator puts the table's name at the end of each test name, so a single table can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(ConvertKernels, VectorKernels, ::testing::ValuesIn(kVectorTables),
                         [](const ::testing::TestParamInfo<VectorTable> &i) { return std::string(i.param.name); });
#else
// Without vector tables there is nothing to instantiate the suite with, and GoogleTest would
// report that as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorKernels);
#endif

// ---- whole frames ----

struct Frame {
    // Header and pixels travel together, because stride, depth and layout are all read from the
    // header that the converter filled in.
    KAM_BITMAPINFO bmi;
    std::vector<uint8_t> bits;
    uint32_t stride() const
    {
        // Bitmap rows are padded to four bytes: 5 pixels at 24 bits take 15 bytes and a stride of
        // 16.
        return (uint32_t)KamDibStride((uint32_t)bmi.bmiHeader.biWidth, bmi.bmiHeader.biBitCount);
    }
    // Pixel (x, y) counted from the top as the camera sends the frame: b, g, r.
    void At(int x, int y, int *b, int *g, int *r) const
    {
        // The bitmap is stored bottom-up, so the camera's row 0 is the last one in memory. With a
        // height of 3, y = 0 reads row 2.
        const uint8_t *p = bits.data() + (size_t)stride() * (bmi.bmiHeader.biHeight - 1 - y);
        switch (bmi.bmiHeader.biBitCount) {
        case 24:
        case 32:
            p += x * (bmi.bmiHeader.biBitCount / 8);
            *b = p[0];
            *g = p[1];
            *r = p[2];
            break;
        default: {
            // A 16-bit pixel is stored low byte first.
            unsigned v = p[2 * x] | (p[2 * x + 1] << 8);
            // Both 16-bit layouts have the same bit count, so the compression field tells them
            // apart: bit fields mean 5-6-5, otherwise it is 5-5-5. The channels are returned at
            // their 5 or 6 bits and not scaled up to 8; ExpectChannel allows for that.
            if (bmi.bmiHeader.biCompression == KAM_BI_BITFIELDS) {
                *r = (v >> 11) & 31;
                *g = (v >> 5) & 63;
            } else {
                *r = (v >> 10) & 31;
                *g = (v >> 5) & 31;
            }
            *b = v & 31;
        }
        }
    }
};

// The coefficients are copied into the settings, so the caller's record need not outlive the call.
// Without any, hasParam is false and the zeros are just filler.
ConvSettings Settings(uint32_t mode, uint32_t shift = 0, const KAM_CONVPARAM *param = nullptr)
{
    ConvSettings s;
    s.convMode = mode;
    s.shiftID = shift;
    s.hasParam = param != nullptr;
    s.param = param ? *param : KAM_CONVPARAM{0, 0, 0, 0};
    return s;
}

// Converts with the current processor flags; the bitmap starts filled with 0xCD so that
// unwritten bytes show.
Frame Convert(const ConvSettings &s, uint32_t w, uint32_t h, uint32_t colorId, uint32_t cfilter,
              const std::vector<uint8_t> &src)
{
    Frame f;
    memset(&f.bmi, 0, sizeof f.bmi);
    // EXPECT and not ASSERT: the fatal macros return without a value and so cannot be used in a
    // function that returns a Frame.
    EXPECT_TRUE(ConvFillBitmapInfo(s, w, h, &f.bmi));
    // 16 bytes more than the header asks for, which must still hold the fill value after the
    // conversion.
    f.bits.assign(f.bmi.bmiHeader.biSizeImage + 16, 0xCD);
    EXPECT_GE(src.size(), ConvSourceBytes(colorId, w, h));
    EXPECT_TRUE(ConvExecute(s, w, h, colorId, cfilter, src.data(), f.bits.data()));
    for (size_t i = f.bmi.bmiHeader.biSizeImage; i < f.bits.size(); i++)
        EXPECT_EQ(0xCD, f.bits[i]) << "written past biSizeImage";
    // Cuts the guard off again, so that comparing the bits of two frames compares just the image,
    // row padding included.
    f.bits.resize(f.bmi.bmiHeader.biSizeImage);
    return f;
}

// Restores the processor flags however a test ends.
struct CpuMaskGuard {
    // Puts all flags back in the destructor, because a failed ASSERT leaves the test by returning.
    // The mask is shared by the whole process and would otherwise leak into the tests that follow.
    ~CpuMaskGuard() { CpuMaskFlags(0xFFFFFFFFu); }
};

TEST(ConvertFrames, EveryFormatAndModeGivesTheReferenceBytesAtOddSizes)
{
    CpuMaskGuard restore;
    // Small sizes with widths off the block sizes: single pixels, single rows, and widths just
    // above 64 and 640, where vector blocks are followed by a tail.
    const uint32_t sizes[][2] = {{1, 1}, {2, 1}, {1, 3}, {3, 2}, {5, 3}, {7, 5}, {37, 5}, {66, 3}, {643, 4}};
    uint32_t seed = 100;
    for (auto &sz : sizes) {
        // Sized for 16-bit R,G,B, the largest format at 6 bytes a pixel, so one buffer serves all
        // colour formats of a size.
        auto src = RandomBytes((size_t)ConvSourceBytes(KAMA_RGB16, sz[0], sz[1]), seed++);
        for (uint32_t mode : kAllModes) {
            for (uint32_t color = 0; color < KAM_COLORID_COUNT; color++) {
                // The filter pattern matters for the two raw formats alone, so the other formats
                // get a single round instead of four.
                for (uint32_t cfilter = 0; cfilter < (color == KAMA_RAW || color == KAMA_RAW16 ? 4u : 1u); cfilter++) {
                    ConvSettings s = Settings(mode, 5);
                    // With no processor flags left the conversion falls back to the reference
                    // kernels. The next mask lets it pick the best table that the processor has.
                    CpuMaskFlags(0);
                    Frame ref = Convert(s, sz[0], sz[1], color, cfilter, src);
                    CpuMaskFlags(0xFFFFFFFFu);
                    Frame got = Convert(s, sz[0], sz[1], color, cfilter, src);
                    ASSERT_EQ(ref.bits, got.bits) << "mode " << mode << " colour " << color << " filter " << cfilter
                                                  << " size " << sz[0] << "x" << sz[1];
                    // Row padding is zero.
                    uint32_t used = sz[0] * got.bmi.bmiHeader.biBitCount / 8;
                    for (uint32_t y = 0; y < sz[1]; y++)
                        for (uint32_t i = used; i < got.stride(); i++)
                            ASSERT_EQ(0, got.bits[(size_t)y * got.stride() + i]) << "padding, mode " << mode;
                }
            }
        }
    }
}

// Restores the default thread count however a test ends.
struct ThreadsGuard {
    // The thread count is a process-wide setting like the processor mask, so it is put back here
    // even when an ASSERT ends the test early.
    ~ThreadsGuard() { ConvSetThreads(0); }
};

TEST(ConvertFrames, RowBandsOverThreadsGiveTheSameBytesAsOneThread)
{
    ThreadsGuard restore;
    // Large enough to be split; odd widths put band edges inside YUV groups and colour-filter
    // rows read across band edges.
    const uint32_t sizes[][2] = {{1001, 301}, {640, 480}, {333, 999}};
    uint32_t seed = 200;
    for (auto &sz : sizes) {
        auto src = RandomBytes((size_t)ConvSourceBytes(KAMA_RGB16, sz[0], sz[1]), seed++);
        for (uint32_t mode : {KAMA_C24bit, KAMA_C32bit, KAMA_C16bit, KAMA_CFilterRAW16G}) {
            for (uint32_t color = 0; color < KAM_COLORID_COUNT; color++) {
                ConvSetThreads(1);
                // The single-band result is the reference. The kernels are the same in both runs,
                // so a difference must come from how the rows were split.
                Frame one = Convert(Settings(mode, 3), sz[0], sz[1], color, 1, src);
                // 2 and 3 give bands of unlike position, and 16 makes them thin, so more rows have
                // their neighbours in another band.
                for (int threads : {2, 3, 16}) {
                    ConvSetThreads(threads);
                    Frame many = Convert(Settings(mode, 3), sz[0], sz[1], color, 1, src);
                    ASSERT_EQ(one.bits, many.bits) << threads << " threads, mode " << mode << " colour " << color
                                                   << " size " << sz[0] << "x" << sz[1];
                }
            }
        }
    }
}

// The kernel tables a conversion can be made to pick by masking the processor flags; on a
// processor without one, the mask falls back to the best it has.
struct TableMask {
    // Used in failure messages alone; the mask decides which table is picked.
    const char *name;
    uint32_t mask;
};
// A table is chosen by hiding the better ones. AVX2 is reached by taking away the AVX512 flag and
// keeping the others, SSE2 by leaving just the two oldest flags.
const TableMask kTableMasks[] = {
    {"SSE2", kCpuSSE2 | kCpuSSSE3}, {"AVX2", ~(uint32_t)kCpuAVX512}, {"AVX-512", 0xFFFFFFFFu}};

// RAW16 colour-filter rows are shifted to bytes once and reused by the rows around them, in
// strips of columns: sizes of one to three pixels, widths around the vector blocks and the
// strips, odd heights.
TEST(ConvertFrames, Raw16ColourFilterGivesTheReferenceBytesAtAwkwardSizes)
{
    CpuMaskGuard restore;
    ThreadsGuard threads;
    // One thread, so that the strips of columns are tested on the whole frame and band edges play
    // no part. The next test adds the bands.
    ConvSetThreads(1);
    const uint32_t sizes[][2] = {{1, 1},   {2, 1},    {3, 1},    {1, 2},    {2, 2},    {3, 3},    {1, 7},   {2, 5},
                                 {3, 4},   {63, 3},   {64, 4},   {65, 5},   {127, 2},  {128, 3},  {129, 7}, {191, 1},
                                 {192, 2}, {2047, 3}, {2048, 2}, {2049, 3}, {2050, 1}, {4097, 5}, {6145, 2}};
    uint32_t seed = 300;
    for (auto &sz : sizes) {
        auto src = RandomBytes((size_t)ConvSourceBytes(KAMA_RAW16, sz[0], sz[1]), seed++);
        for (uint32_t mode : {KAMA_C24bit, KAMA_C32bit, KAMA_C16bit, KAMA_C15bit, KAMA_CFilterRAW16}) {
            for (uint32_t shift : {0u, 4u, 8u}) { // the high byte; >> 4; clamped to 255
                for (uint32_t cfilter = 0; cfilter < 4; cfilter++) {
                    // The reference is converted once per group of settings and compared with the
                    // three masks below.
                    CpuMaskFlags(0);
                    Frame ref = Convert(Settings(mode, shift), sz[0], sz[1], KAMA_RAW16, cfilter, src);
                    for (const TableMask &t : kTableMasks) {
                        // Changes nothing but the kernel table; settings, source and thread count
                        // stay as they were for the reference.
                        CpuMaskFlags(t.mask);
                        Frame got = Convert(Settings(mode, shift), sz[0], sz[1], KAMA_RAW16, cfilter, src);
                        ASSERT_EQ(ref.bits, got.bits) << t.name << " mode " << mode << " shift " << shift << " filter "
                                                      << cfilter << " size " << sz[0] << "x" << sz[1];
                    }
                }
            }
        }
    }
}

// Bands start and end inside the frame, at odd rows too, and each reads the rows around it.
TEST(ConvertFrames, Raw16ColourFilterBandsGiveTheReferenceBytes)
{
    CpuMaskGuard restore;
    ThreadsGuard threads;
    struct Case {
        uint32_t w, h;
        // The shapes range from wide and low to one pixel wide and 200001 rows high. An odd height
        // cannot be shared out in equal even bands, so some bands have to begin or end off the
        // two-row rhythm of the filter.
        int threads;
    } cases[] = {{1001, 301, 3}, {2049, 67, 4},  {4097, 33, 3}, {257, 2049, 16},
                 {3, 65537, 7},  {1, 200001, 5}, {640, 481, 2}};
    uint32_t seed = 400;
    for (const Case &c : cases) {
        auto src = RandomBytes((size_t)ConvSourceBytes(KAMA_RAW16, c.w, c.h), seed++);
        for (uint32_t mode : {KAMA_C24bit, KAMA_C32bit, KAMA_C16bit, KAMA_C15bit}) {
            // Varies the filter pattern along with the mode, without a further loop over these
            // large frames.
            const uint32_t cfilter = mode % 4;
            CpuMaskFlags(0);
            // The reference is made with one thread and no vector kernels. The runs below differ
            // from it in both, so they test bands and kernels together.
            ConvSetThreads(1);
            Frame ref = Convert(Settings(mode, 3), c.w, c.h, KAMA_RAW16, cfilter, src);
            ConvSetThreads(c.threads);
            for (const TableMask &t : kTableMasks) {
                CpuMaskFlags(t.mask);
                Frame got = Convert(Settings(mode, 3), c.w, c.h, KAMA_RAW16, cfilter, src);
                ASSERT_EQ(ref.bits, got.bits)
                    << t.name << " mode " << mode << " " << c.threads << " threads, size " << c.w << "x" << c.h;
            }
        }
    }
}

// Six callers convert the same picture at the same time, each conversion being large enough to be
// split itself. The result must not depend on how the calls mix: a band handed to the wrong caller
// or a return before the last band is done would show as wrong bytes.
TEST(ConvertFrames, ConversionsFromManyThreadsAtOnceShareTheWorkers)
{
    ThreadsGuard restore;
    ConvSetThreads(0);
    const uint32_t w = 800, h = 600;
    auto src = RandomBytes((size_t)ConvSourceBytes(KAMA_YUV422, w, h), 77);
    // The expected frame is made on one thread, before any of the callers exist.
    ConvSetThreads(1);
    Frame ref = Convert(Settings(KAMA_C32bit), w, h, KAMA_YUV422, 0, src);
    ConvSetThreads(0);
    // One counter for each thread. Different elements of a vector<int> may be written at the same
    // time without a lock.
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++)
        threads.emplace_back([&, t] {
            // 20 rounds in each of 6 threads make 120 conversions, so the callers overlap many
            // times.
            for (int i = 0; i < 20; i++)
                if (Convert(Settings(KAMA_C32bit), w, h, KAMA_YUV422, 0, src).bits != ref.bits)
                    mismatches[t]++;
        });
    for (auto &th : threads)
        th.join();
    // Read after the joins, when no thread writes the counters any longer.
    for (int t = 0; t < 6; t++)
        EXPECT_EQ(0, mismatches[t]) << "thread " << t;
}

// ---- pixels against the formulas ----

int Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : (int)lround(v); }

// The plain floating-point conversion that the fixed-point code is measured against. Chroma is
// centred on 128, so u = v = 128 gives b = g = r = y whatever the coefficients are. Each channel
// is rounded and clamped to 0 to 255.
void YuvFormula(int y, int u, int v, const KAM_CONVPARAM &p, int *b, int *g, int *r)
{
    *r = Clamp(y + p.RV * (v - 128));
    *g = Clamp(y - p.GU * (u - 128) - p.GV * (v - 128));
    *b = Clamp(y + p.BU * (u - 128));
}

// A channel of the bitmap against an 8-bit value: exact (tolerance 0) or within tolerance;
// 16-bit layouts keep the top bits of any value inside that range.
void ExpectChannel(int bitCount, bool is565Green, int expected, int got, int tolerance, const std::string &what)
{
    // With 24 and 32 bits the channel has its full 8 bits, so the difference can be taken
    // directly.
    if (bitCount != 16) {
        EXPECT_LE(abs(expected - got), tolerance) << what << " expected " << expected << " got " << got;
        return;
    }
    int bits = is565Green ? 6 : 5;
    // Accepts the top bits of any 8-bit value within tolerance. Expected 128 with tolerance 1 at 5
    // bits gives 127 >> 3 = 15 and 129 >> 3 = 16, so both pass; a plain comparison would reject a
    // value that is one off across such a step.
    int lo = std::max(0, expected - tolerance) >> (8 - bits), hi = std::min(255, expected + tolerance) >> (8 - bits);
    EXPECT_TRUE(got >= lo && got <= hi) << what << " expected " << expected << " got (top bits) " << got;
}

// Compares one pixel, channel by channel, in whatever depth the frame has. Coordinates count from
// the top, as in Frame::At.
void ExpectPixel(const Frame &f, int x, int y, int eb, int eg, int er, int tolerance, const std::string &what)
{
    int b, g, r;
    f.At(x, y, &b, &g, &r);
    // Green is the one channel whose width differs between the two 16-bit layouts, so the flag is
    // passed on for green and is false for the others.
    bool has565 = f.bmi.bmiHeader.biCompression == KAM_BI_BITFIELDS;
    std::string at = what + " at (" + std::to_string(x) + "," + std::to_string(y) + ")";
    ExpectChannel(f.bmi.bmiHeader.biBitCount, false, eb, b, tolerance, at + " blue");
    ExpectChannel(f.bmi.bmiHeader.biBitCount, has565, eg, g, tolerance, at + " green");
    ExpectChannel(f.bmi.bmiHeader.biBitCount, false, er, r, tolerance, at + " red");
}

// The four depths of the ordinary modes.
const uint32_t kDepthModes[] = {KAMA_C24bit, KAMA_C32bit, KAMA_C16bit, KAMA_C15bit};

TEST(ConvertPixels, MonoAndRgbAreCopiedIntoEveryDepth)
{
    const uint32_t w = 5, h = 2;
    // Includes both ends of the range and the neighbours 7 and 8, which fall into different 5-bit
    // steps: 7 >> 3 is 0 and 8 >> 3 is 1.
    std::vector<uint8_t> mono = {0, 7, 8, 128, 255, 1, 2, 3, 252, 253};
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 10; i++) {
        // Each channel moves at its own pace and G runs downwards, so swapped channels show. At i
        // = 9 the pixel is 225, 75, 120, so nothing wraps.
        rgb.push_back((uint8_t)(i * 25));       // R
        rgb.push_back((uint8_t)(255 - i * 20)); // G
        rgb.push_back((uint8_t)(i * 13 + 3));   // B
    }
    for (uint32_t mode : kDepthModes) {
        Frame fm = Convert(Settings(mode), w, h, KAMA_MONO, 0, mono);
        Frame fr = Convert(Settings(mode), w, h, KAMA_RGB, 0, rgb);
        for (uint32_t i = 0; i < w * h; i++) {
            int x = (int)(i % w), y = (int)(i / w);
            ExpectPixel(fm, x, y, mono[i], mono[i], mono[i], 0, "mono mode " + std::to_string(mode));
            // The stream has R first and ExpectPixel takes blue first, so the indices run
            // backwards.
            ExpectPixel(fr, x, y, rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0, "rgb mode " + std::to_string(mode));
        }
    }
    // The 32-bit layout carries 0xFF in its fourth byte; bottom-up: the first row is last.
    Frame f32 = Convert(Settings(KAMA_C32bit), w, h, KAMA_RGB, 0, rgb);
    // The source has no fourth byte, so the converter must supply it.
    EXPECT_EQ(0xFF, f32.bits[3]);
    // Pixel 5 is the first of the second row. Its blue is 5 * 13 + 3 = 68, and that must be the
    // very first byte of the bitmap.
    EXPECT_EQ(rgb[3 * w + 2], f32.bits[0]); // bitmap row 0 is the frame's second row
}

TEST(ConvertPixels, SixteenBitDataIsShiftedAndClamped)
{
    // Big-endian samples; the signed forms are offset by 32768.
    const uint16_t samples[] = {0x0000, 0x00FF, 0x0100, 0x1234, 0x7FFF, 0x8000, 0xABCD, 0xFFFF};
    const uint32_t n = sizeof samples / sizeof samples[0];
    std::vector<uint8_t> mono16, rgb16;
    for (uint16_t v : samples) {
        // High byte first, the order in which the 16-bit formats arrive.
        mono16.push_back((uint8_t)(v >> 8));
        mono16.push_back((uint8_t)v);
    }
    for (uint32_t i = 0; i < n; i++)
        for (int c = 0; c < 3; c++) {
            // The three channels take samples three places apart, so they differ within a pixel.
            // Pixel 0 gets samples 0, 3 and 6; the modulo wraps the later ones round.
            uint16_t v = samples[(i + c * 3) % n];
            rgb16.push_back((uint8_t)(v >> 8));
            rgb16.push_back((uint8_t)v);
        }
    for (uint32_t shift : {0u, 1u, 4u, 7u, 8u, 9u, 200u}) {
        // Shifts above 8 count as 8, so 9 and 200 must look just like 8.
        uint32_t s = std::min(shift, 8u);
        // Shift 0 keeps the high byte, and each step moves the window one bit down. For 0x1234,
        // shift 0 gives 18, shift 1 gives 36, and shift 4 gives 291, which is clamped to 255.
        auto expect = [&](uint32_t v) { return (int)std::min<uint32_t>(255, v >> (8 - s)); };
        for (uint32_t mode : kDepthModes) {
            std::string what = "shift " + std::to_string(shift) + " mode " + std::to_string(mode);
            Frame fm = Convert(Settings(mode, shift), n, 1, KAMA_MONO16, 0, mono16);
            Frame fs = Convert(Settings(mode, shift), n, 1, KAMA_SMONO16, 0, mono16);
            Frame fr = Convert(Settings(mode, shift), n, 1, KAMA_RGB16, 0, rgb16);
            Frame fsr = Convert(Settings(mode, shift), n, 1, KAMA_SRGB16, 0, rgb16);
            for (uint32_t i = 0; i < n; i++) {
                // Reads the same 16 bits as a signed number and adds 32768: 0x8000 gives 0, 0x0000
                // gives 32768 and 0x7FFF gives 65535. The unsigned addition wraps for negative
                // values, which yields the wanted result.
                uint32_t v = samples[i], sv = (uint32_t)(int16_t)samples[i] + 32768;
                ExpectPixel(fm, (int)i, 0, expect(v), expect(v), expect(v), 0, "mono16 " + what);
                ExpectPixel(fs, (int)i, 0, expect(sv), expect(sv), expect(sv), 0, "smono16 " + what);
                // The same steps of three as when rgb16 was filled above; the two places must
                // change together.
                uint32_t r = samples[i % n], g = samples[(i + 3) % n], b = samples[(i + 6) % n];
                ExpectPixel(fr, (int)i, 0, expect(b), expect(g), expect(r), 0, "rgb16 " + what);
                auto sg = [](uint32_t x) { return (uint32_t)(int16_t)x + 32768; };
                ExpectPixel(fsr, (int)i, 0, expect(sg(b)), expect(sg(g)), expect(sg(r)), 0, "srgb16 " + what);
            }
        }
    }
}

// Y, U, V of pixel p of a YUV frame, read the way the camera lays the stream out.
struct YuvSample {
    // Kept as int so that the formula can subtract 128 without a cast.
    int y, u, v;
};

TEST(ConvertPixels, YuvFormatsFollowTheFormulaWithinOne)
{
    const KAM_CONVPARAM def = kConvDefaultParam;
    const KAM_CONVPARAM custom = {1.5748, 0.4681, 0.1873, 1.8556};
    std::mt19937 rng(7);
    // The null pass leaves the choice of coefficients to the converter and expects the documented
    // defaults; the other hands in its own set.
    for (const KAM_CONVPARAM *param : {(const KAM_CONVPARAM *)nullptr, &custom}) {
        const KAM_CONVPARAM &p = param ? *param : def;
        // 4:4:4 U Y V, 4:2:2 U Y0 V Y1, 4:1:1 U Y0 Y1 V Y2 Y3; 12 x 3 pixels.
        const uint32_t w = 12, h = 3, n = w * h;
        std::vector<YuvSample> px(n);
        std::vector<uint8_t> f444, f422, f411;
        for (auto &s : px)
            s = {(int)(rng() % 256), (int)(rng() % 256), (int)(rng() % 256)};
        // Two pixels at the corners of the range, where channels run past 0 and 255 and have to be
        // clamped.
        px[0] = {0, 0, 255};
        px[1] = {255, 255, 0};
        for (auto &s : px) {
            f444.push_back((uint8_t)s.u);
            f444.push_back((uint8_t)s.y);
            f444.push_back((uint8_t)s.v);
        }
        for (uint32_t g = 0; g < n / 2; g++) // chroma of the group from its first pixel
            for (int b : {px[2 * g].u, px[2 * g].y, px[2 * g].v, px[2 * g + 1].y})
                f422.push_back((uint8_t)b);
        for (uint32_t g = 0; g < n / 4; g++)
            for (int b : {px[4 * g].u, px[4 * g].y, px[4 * g + 1].y, px[4 * g].v, px[4 * g + 2].y, px[4 * g + 3].y})
                f411.push_back((uint8_t)b);
        for (uint32_t mode : kDepthModes) {
            Frame a = Convert(Settings(mode, 0, param), w, h, KAMA_YUV444, 0, f444);
            Frame b = Convert(Settings(mode, 0, param), w, h, KAMA_YUV422, 0, f422);
            Frame c = Convert(Settings(mode, 0, param), w, h, KAMA_YUV411, 0, f411);
            for (uint32_t i = 0; i < n; i++) {
                int x = (int)(i % w), y = (int)(i / w), eb, eg, er;
                std::string m = " mode " + std::to_string(mode) + (param ? " custom" : " default");
                YuvFormula(px[i].y, px[i].u, px[i].v, p, &eb, &eg, &er);
                ExpectPixel(a, x, y, eb, eg, er, 1, "444" + m);
                // Rounds the index down to the first pixel of the pair, as when the stream was
                // built: pixel 7 takes its chroma from pixel 6, while its luma is its own.
                const YuvSample &c2 = px[i & ~1u];
                YuvFormula(px[i].y, c2.u, c2.v, p, &eb, &eg, &er);
                ExpectPixel(b, x, y, eb, eg, er, 1, "422" + m);
                // The same for groups of four: pixel 7 takes its chroma from pixel 4.
                const YuvSample &c4 = px[i & ~3u];
                YuvFormula(px[i].y, c4.u, c4.v, p, &eb, &eg, &er);
                ExpectPixel(c, x, y, eb, eg, er, 1, "411" + m);
            }
        }
    }
}

TEST(ConvertPixels, FixedPointStaysWithinOneOfTheFormulaEverywhere)
{
    // Every U and V for a spread of Y, through the 4:4:4 path (the same arithmetic as all YUV).
    const KAM_CONVPARAM sets[] = {kConvDefaultParam, {1.5748, 0.4681, 0.1873, 1.8556}, {2.0, 0.5, 0.25, 2.0}};
    // U is the column and V the row, so one frame holds all 65,536 chroma pairs for a given Y.
    const uint32_t w = 256, h = 256;
    for (const KAM_CONVPARAM &p : sets) {
        for (int yv : {0, 16, 77, 128, 200, 235, 255}) {
            std::vector<uint8_t> src;
            for (uint32_t v = 0; v < h; v++)
                for (uint32_t u = 0; u < w; u++) {
                    src.push_back((uint8_t)u);
                    src.push_back((uint8_t)yv);
                    src.push_back((uint8_t)v);
                }
            Frame f = Convert(Settings(KAMA_C24bit, 0, &p), w, h, KAMA_YUV444, 0, src);
            // Collects the largest error of the frame, so that a bad set gives one message and not
            // thousands.
            int worst = 0;
            for (uint32_t v = 0; v < h; v++)
                for (uint32_t u = 0; u < w; u++) {
                    int eb, eg, er, b, g, r;
                    YuvFormula(yv, (int)u, (int)v, p, &eb, &eg, &er);
                    f.At((int)u, (int)v, &b, &g, &r);
                    // Tolerance 1 leaves room for the rounding of scaled integer coefficients, but
                    // not for a wrong clamp or a swapped channel.
                    worst = std::max({worst, abs(eb - b), abs(eg - g), abs(er - r)});
                }
            EXPECT_LE(worst, 1) << "Y " << yv << " RV " << p.RV;
        }
    }
}

TEST(ConvertPixels, OddWidthYuv422IsOneStreamOfGroups)
{
    // 3 x 3 pixels of 4:2:2: rows start inside groups; the last pixel has no V (taken as 128).
    const uint32_t w = 3, h = 3, n = w * h;
    std::vector<uint8_t> src(2 * n);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (uint8_t)(40 + 23 * i);
    Frame f = Convert(Settings(KAMA_C24bit), w, h, KAMA_YUV422, 0, src);
    for (uint32_t p = 0; p < n; p++) {
        // Groups are counted through the whole frame and not per row. Pixel 3, the first of the
        // second row, is the second half of group 1: it takes U from byte 4, V from byte 6 and Y
        // from byte 7.
        uint32_t g = p / 2;
        int u = src[4 * g], y = src[4 * g + 1 + 2 * (p % 2)];
        // Pixel 8 is alone in group 4. It finds U at byte 16 and Y at 17, but V would be byte 18
        // of 18, so the neutral value 128 stands in.
        int v = 4 * g + 2 < src.size() ? src[4 * g + 2] : 128;
        int eb, eg, er;
        YuvFormula(y, u, v, kConvDefaultParam, &eb, &eg, &er);
        ExpectPixel(f, (int)(p % w), (int)(p / w), eb, eg, er, 1, "422 stream");
    }
}

// Bilinear interpolation by its definition: a colour the pixel lacks is the rounded mean of
// the 3 x 3 neighbours that carry it, coordinates mirrored about the edge pixel.
struct CfaReference {
    const char *pattern; // colours of the first two rows, e.g. "GBRG"
    uint32_t w, h;
    std::vector<int> v;
    // Works one step outside the frame too, since -1 & 1 is 1. Mirroring keeps the parity of a
    // coordinate, so the colour given for a place outside is that of the pixel ValueAt reads for
    // it.
    char ColourAt(int x, int y) const { return pattern[2 * (y & 1) + (x & 1)]; }
    int ValueAt(int x, int y) const
    {
        // Mirrors about the edge pixel without repeating it: with n = 5, -1 becomes 1 and 5
        // becomes 3. It needs at least two pixels in that direction, which the sizes used below
        // have.
        auto m = [](int i, int n) { return i < 0 ? -i : i >= n ? 2 * n - 2 - i : i; };
        return v[(size_t)m(y, (int)h) * w + m(x, (int)w)];
    }
    int Channel(int x, int y, char c) const
    {
        // A pixel keeps its own measured colour unchanged; interpolation is for the two it lacks.
        if (ColourAt(x, y) == c)
            return ValueAt(x, y);
        int sum = 0, count = 0;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                if ((dx || dy) && ColourAt(x + dx, y + dy) == c) {
                    // ValueAt mirrors, so neighbours beyond the border count as often as they fall
                    // into the square, just like those inside.
                    sum += ValueAt(x + dx, y + dy);
                    count++;
                }
        // Adding half the count rounds halves up: a sum of 10 over 4 neighbours gives (10 + 2) / 4
        // = 3. In a 2 x 2 filter pattern a missing colour has 2 or 4 neighbours that carry it, so
        // the count is not 0.
        return (sum + count / 2) / count;
    }
};

TEST(ConvertPixels, ColourFilterIsBilinearWithMirroredBordersInEveryPattern)
{
    // The position in this list is the filter code passed to the converter, so the order matters.
    const char *patterns[4] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    const uint32_t sizes[][2] = {{7, 5}, {6, 4}, {2, 2}, {41, 3}};
    uint32_t seed = 3;
    for (auto &sz : sizes) {
        const uint32_t w = sz[0], h = sz[1], n = w * h;
        auto raw = RandomBytes(n, seed++);
        std::vector<uint8_t> raw16; // the same values, 16-bit, seen through shift 4 (>> 4)
        for (uint8_t b : raw) {
            // The low four bits are junk that the shift must drop: 0xAB becomes 0x0AB9, and >> 4
            // brings back 0xAB. One set of expected values therefore serves both sample sizes.
            uint32_t v = (uint32_t)b << 4 | 0x9;
            raw16.push_back((uint8_t)(v >> 8));
            raw16.push_back((uint8_t)v);
        }
        for (uint32_t cf = 0; cf < 4; cf++) {
            CfaReference ref{patterns[cf], w, h, std::vector<int>(raw.begin(), raw.end())};
            struct Case {
                // Covers both colour-filter modes and all four ordinary depths, with 8-bit and
                // 16-bit sources mixed among them.
                uint32_t mode, colour;
                const std::vector<uint8_t> *src;
            } cases[] = {{KAMA_CFilter, KAMA_RAW, &raw},    {KAMA_CFilterRAW16, KAMA_RAW16, &raw16},
                         {KAMA_C32bit, KAMA_RAW, &raw},     {KAMA_C16bit, KAMA_RAW, &raw},
                         {KAMA_C15bit, KAMA_RAW16, &raw16}, {KAMA_C24bit, KAMA_RAW16, &raw16}};
            for (const Case &c : cases) {
                // The shift of 4 is passed for the 8-bit sources too and must have no effect on
                // them.
                Frame f = Convert(Settings(c.mode, 4), w, h, c.colour, cf, *c.src);
                for (uint32_t y = 0; y < h; y++)
                    for (uint32_t x = 0; x < w; x++)
                        ExpectPixel(f, (int)x, (int)y, ref.Channel((int)x, (int)y, 'B'),
                                    ref.Channel((int)x, (int)y, 'G'), ref.Channel((int)x, (int)y, 'R'), 0,
                                    std::string(patterns[cf]) + " mode " + std::to_string(c.mode) + " size " +
                                        std::to_string(w) + "x" + std::to_string(h));
            }
        }
    }
}

TEST(ConvertPixels, GreyModesShowColourFilterDataAsGreyAndOtherFormatsAsUsual)
{
    const uint32_t w = 4, h = 2;
    auto raw = RandomBytes(w * h, 11);
    std::vector<uint8_t> raw16;
    for (uint8_t b : raw) {
        // The high byte carries the value and the low one is a constant that must vanish at shift
        // 0.
        raw16.push_back(b);
        raw16.push_back(0x77);
    }
    for (uint32_t mode : {KAMA_CFilterRAW8G, KAMA_CFilterRAW16G}) {
        // The largest shift, on 8-bit data: if it were applied to these samples, the grey values
        // would change.
        Frame f8 = Convert(Settings(mode, 8 /* no shift: clamped to 255 */), w, h, KAMA_RAW, 2, raw);
        Frame f16 = Convert(Settings(mode, 0 /* the high byte */), w, h, KAMA_RAW16, 2, raw16);
        for (uint32_t i = 0; i < w * h; i++) {
            // Equal blue, green and red show that no interpolation took place, although a filter
            // pattern was given.
            ExpectPixel(f8, (int)(i % w), (int)(i / w), raw[i], raw[i], raw[i], 0, "raw8 grey");
            ExpectPixel(f16, (int)(i % w), (int)(i / w), raw[i], raw[i], raw[i], 0, "raw16 grey");
        }
    }
    // Non-colour-filter data in the colour-filter modes converts as in the 24-bit mode.
    auto rgb = RandomBytes(3 * w * h, 12);
    for (uint32_t mode : {KAMA_CFilter, KAMA_CFilterRAW8G, KAMA_CFilterRAW16, KAMA_CFilterRAW16G}) {
        Frame f = Convert(Settings(mode), w, h, KAMA_RGB, 0, rgb);
        EXPECT_EQ(24, f.bmi.bmiHeader.biBitCount);
        // Compared with the complete 24-bit frame, so padding and row order have to agree as well
        // as the pixels.
        EXPECT_EQ(Convert(Settings(KAMA_C24bit), w, h, KAMA_RGB, 0, rgb).bits, f.bits) << "mode " << mode;
    }
}

// ---- headers and refused sizes ----

TEST(ConvertHeader, FieldsOfEveryMode)
{
    struct Expect {
        uint32_t mode;
        uint16_t bits;
        // The first colour entry is the red mask when the layout uses bit fields, 0xF800 for the
        // top five bits. In the other modes it must be 0.
        uint32_t compression, colour0;
    } table[] = {{KAMA_C24bit, 24, KAM_BI_RGB, 0},       {KAMA_C16bit, 16, KAM_BI_BITFIELDS, 0xF800},
                 {KAMA_C15bit, 16, KAM_BI_RGB, 0},       {KAMA_CFilter, 24, KAM_BI_RGB, 0},
                 {KAMA_C32bit, 32, KAM_BI_RGB, 0},       {KAMA_CFilterRAW8G, 24, KAM_BI_RGB, 0},
                 {KAMA_CFilterRAW16, 24, KAM_BI_RGB, 0}, {KAMA_CFilterRAW16G, 24, KAM_BI_RGB, 0}};
    for (const Expect &e : table) {
        for (uint32_t w : {1u, 2u, 3u, 640u, 641u}) {
            KAM_BITMAPINFO bmi;
            // A pattern instead of zeros, so a field that the function forgets to set does not
            // pass for a correct 0.
            memset(&bmi, 0x5A, sizeof bmi);
            ASSERT_TRUE(ConvFillBitmapInfo(Settings(e.mode), w, 3, &bmi));
            const KAM_BITMAPINFOHEADER &h = bmi.bmiHeader;
            // Rounds a row up to four bytes: 3 pixels at 16 bits go from 6 to 8, and 641 at 24
            // bits go from 1923 to 1924.
            uint32_t stride = (w * e.bits / 8 + 3) & ~3u;
            EXPECT_EQ(40u, h.biSize);
            EXPECT_EQ((int32_t)w, h.biWidth);
            EXPECT_EQ(3, h.biHeight) << "bottom-up";
            EXPECT_EQ(1, h.biPlanes);
            EXPECT_EQ(e.bits, h.biBitCount) << "mode " << e.mode;
            EXPECT_EQ(e.compression, h.biCompression) << "mode " << e.mode;
            EXPECT_EQ(stride * 3, h.biSizeImage) << "mode " << e.mode << " width " << w;
            EXPECT_EQ(0, h.biXPelsPerMeter);
            EXPECT_EQ(0u, h.biClrUsed);
            EXPECT_EQ(0u, h.biClrImportant);
            EXPECT_EQ(e.colour0, bmi.bmiColors[0]);
        }
    }
}

TEST(ConvertHeader, SizesThatCannotBeRepresentedAreRefused)
{
    struct Case {
        uint32_t mode, w, h;
        // The limit sits on the size in bytes, not on the pixel count. The pairs on either side of
        // 2^31 fix where it lies.
        bool ok;
    } cases[] = {
        {KAMA_C24bit, 0, 480, false},        {KAMA_C24bit, 640, 0, false},
        {KAMA_C16bit, 2, 0x1FFFFFFF, true},  // 4-byte rows: 0x7FFFFFFC bytes
        {KAMA_C16bit, 2, 0x20000000, false}, // 0x80000000 bytes
        {KAMA_C32bit, 65536, 8191, true},    // just below 2^31
        {KAMA_C32bit, 65536, 8192, false},   // 2^31
        {KAMA_C24bit, 0xFFFFFFFF, 1, false}, // overflows 32 bits
        {KAMA_C24bit, 0x80000000, 1, false}, {KAMA_C24bit, 1, 0x80000000, false},
    };
    for (const Case &c : cases) {
        KAM_BITMAPINFO bmi;
        memset(&bmi, 0x5A, sizeof bmi);
        EXPECT_EQ(c.ok, ConvFillBitmapInfo(Settings(c.mode), c.w, c.h, &bmi)) << c.w << "x" << c.h;
        if (!c.ok) {
            // The pattern from the memset must still be there, so a caller that ignores the result
            // does not end up with a half-filled header.
            EXPECT_EQ(0x5A5A5A5Au, bmi.bmiHeader.biSize) << "a refused size leaves the header alone";
        }
    }
    // Tiny on purpose: the calls with huge sizes below would run far outside these arrays if they
    // were not refused before the first pixel.
    uint8_t src[16] = {}, dst[64] = {};
    const ConvSettings s = Settings(KAMA_C24bit);
    EXPECT_FALSE(ConvExecute(s, 2, 2, KAMA_MONO, 0, nullptr, dst));
    EXPECT_FALSE(ConvExecute(s, 2, 2, KAMA_MONO, 0, src, nullptr));
    EXPECT_FALSE(ConvExecute(s, 0, 2, KAMA_MONO, 0, src, dst));
    EXPECT_FALSE(ConvExecute(s, 2, 2, KAM_COLORID_COUNT, 0, src, dst)) << "unknown colour format";
    EXPECT_FALSE(ConvExecute(s, 2, 2, KAMA_RAW, 4, src, dst)) << "unknown filter pattern";
    // 800 million pixels make a bitmap of 1.6 billion bytes, which is allowed, but a source of 4.8
    // billion, which does not fit 32 bits. So it is the source check that must refuse.
    EXPECT_FALSE(ConvExecute(Settings(KAMA_C16bit), 40000, 20000, KAMA_RGB16, 0, src, dst)) << "source over 32 bits";
    // Here it is the other way round: the source has 900 million bytes, while the bitmap needs
    // 90,000 * 30,000 = 2.7 billion.
    EXPECT_FALSE(ConvExecute(s, 30000, 30000, KAMA_MONO, 0, src, dst)) << "bitmap over 2^31";
    EXPECT_TRUE(ConvExecute(Settings(KAMA_CFilterRAW8G), 2, 2, KAMA_RAW, 4, src, dst)) << "grey needs no pattern";
    ConvTables t;
    // 8 is the first value behind the eight known modes, and the next line tries the far end of
    // the range.
    EXPECT_FALSE(ConvPrepare(Settings(8), &t));
    EXPECT_FALSE(ConvPrepare(Settings(0xFFFFFFFF), &t));
}

TEST(ConvertHeader, SourceBytesPerFormat)
{
    const uint32_t w = 640, h = 480, n = w * h;
    // Indexed by colour format. The 4:1:1 entry is one and a half bytes a pixel, 460,800 for this
    // size, and the 16-bit R,G,B ones are six.
    const uint64_t table[KAM_COLORID_COUNT] = {n,        n + n / 2, 2ull * n, 3ull * n, 3ull * n, 2ull * n,
                                               6ull * n, 2ull * n,  6ull * n, n,        2ull * n};
    for (uint32_t c = 0; c < KAM_COLORID_COUNT; c++)
        EXPECT_EQ(table[c], ConvSourceBytes(c, w, h)) << "colour " << c;
    // An unknown format gives 0 bytes, which no real format gives for a frame that has pixels.
    EXPECT_EQ(0u, ConvSourceBytes(KAM_COLORID_COUNT, w, h));
}

// ---- the library operations ----

class ConvApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Failures armed by an earlier test would make the calls here fail for no visible reason.
        KAMSimClearFaults();
        // The count belongs to the whole process, so the tests measure against the number found
        // here and do not assume that it is 0.
        m_open = KAMSimOpenConvHandles();
    }
    // Runs after a failed ASSERT too, and compares with the count taken in SetUp: each test has to
    // close what it opened.
    void TearDown() override { EXPECT_EQ(m_open, KAMSimOpenConvHandles()) << "handles leaked"; }
    uint32_t m_open = 0;
};

TEST_F(ConvApi, HandlesAreNonZeroUniqueAndClosedOnce)
{
    std::set<KAMHANDLE> seen;
    std::vector<KAMHANDLE> open;
    for (uint32_t mode : kAllModes) {
        KAMHANDLE h = 0;
        ASSERT_TRUE(KAMCreateConvHandle(&h, mode, KAMA_SFT0, nullptr)) << "mode " << mode;
        EXPECT_NE(0u, h);
        // insert reports false when the value is in the set already, so a handle that two open
        // conversions shared would be caught.
        EXPECT_TRUE(seen.insert(h).second) << "handle given twice";
        open.push_back(h);
    }
    EXPECT_EQ(m_open + open.size(), KAMSimOpenConvHandles());
    for (KAMHANDLE h : open)
        EXPECT_TRUE(KAMCloseConvHandle(h));
    // A second pass after all are closed, so a close has to recognise handles that were valid
    // before and not just values it has never seen.
    for (KAMHANDLE h : open) {
        EXPECT_FALSE(KAMCloseConvHandle(h)) << "closed twice";
        // Read straight after the refused call, before another library call can replace the last
        // error.
        EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, KAMGetLastError());
    }
    EXPECT_FALSE(KAMCloseConvHandle(0));
}

TEST_F(ConvApi, UnknownModesAndMissingArgumentsAreRefused)
{
    // Starts with a value other than 0, so the 0 expected below must have been written by the
    // refused call.
    KAMHANDLE h = 0x1234;
    EXPECT_FALSE(KAMCreateConvHandle(&h, 8, 0, nullptr));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, KAMGetLastError());
    EXPECT_EQ(0u, h) << "a refused handle is 0";
    EXPECT_FALSE(KAMCreateConvHandle(nullptr, KAMA_C24bit, 0, nullptr));

    KAM_BITMAPINFO bmi;
    KAM_CONVEXEC exec = {KAMA_MONO, 0, 0};
    uint8_t src[4] = {}, dst[16] = {};
    EXPECT_FALSE(KAMColorConvSetBMPINFO(0x4321, 2, 2, &bmi)) << "unknown handle";
    EXPECT_FALSE(KAMColorConvExec(0x4321, 2, 2, &exec, src, dst)) << "unknown handle";

    ASSERT_TRUE(KAMCreateConvHandle(&h, KAMA_C24bit, 0, nullptr));
    EXPECT_FALSE(KAMColorConvSetBMPINFO(h, 2, 2, nullptr));
    // At 24 bits one such row is already more than 3 billion bytes, beyond the 2^31 limit for a
    // bitmap.
    EXPECT_FALSE(KAMColorConvSetBMPINFO(h, 0x40000000, 2, &bmi));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, KAMGetLastError());
    EXPECT_FALSE(KAMColorConvExec(h, 2, 2, nullptr, src, dst));
    EXPECT_FALSE(KAMColorConvExec(h, 2, 2, &exec, nullptr, dst));
    EXPECT_FALSE(KAMColorConvExec(h, 2, 2, &exec, src, nullptr));
    // The same handle and arguments as in the refused calls, now complete. This shows that those
    // were refused for the missing pointer alone. The result is two rows of 8 bytes, exactly the
    // size of dst.
    EXPECT_TRUE(KAMColorConvExec(h, 2, 2, &exec, src, dst));
    EXPECT_TRUE(KAMCloseConvHandle(h));
}

TEST_F(ConvApi, HandleKeepsItsSettingsAndConvertsAsDescribed)
{
    // Coefficients all 0: every YUV pixel is its Y. The handle keeps them after the caller's
    // record is gone.
    KAMHANDLE h = 0;
    {
        KAM_CONVPARAM zero = {0, 0, 0, 0};
        ASSERT_TRUE(KAMCreateConvHandle(&h, KAMA_C32bit, KAMA_SFT0, &zero));
        // Changed after the handle was made. If the library had kept the pointer instead of a
        // copy, red would become 90 + 5 * 127 and clamp to 255, and the comparison below would
        // fail.
        zero.RV = 5;
    }
    KAM_BITMAPINFO bmi;
    memset(&bmi, 0, sizeof bmi);
    ASSERT_TRUE(KAMColorConvSetBMPINFO(h, 2, 1, &bmi));
    EXPECT_EQ(32, bmi.bmiHeader.biBitCount);
    EXPECT_EQ(8u, bmi.bmiHeader.biSizeImage);
    // One 4:2:2 group: U 0, Y 90, V 255, Y 200. The chroma is at both extremes, so any coefficient
    // other than 0 would tint the pixels.
    const uint8_t uyvy[4] = {0, 90, 255, 200};
    KAM_CONVEXEC exec = {KAMA_YUV422, 0, 0};
    uint8_t dst[8];
    ASSERT_TRUE(KAMColorConvExec(h, 2, 1, &exec, uyvy, dst));
    // Blue, green and red equal the pixel's Y, followed by the constant fourth byte.
    const uint8_t expected[8] = {90, 90, 90, 255, 200, 200, 200, 255};
    EXPECT_EQ(0, memcmp(expected, dst, 8));
    EXPECT_TRUE(KAMCloseConvHandle(h));

    // Null coefficients are the defaults.
    KAMHANDLE a = 0, b = 0;
    ASSERT_TRUE(KAMCreateConvHandle(&a, KAMA_C24bit, 0, nullptr));
    ASSERT_TRUE(KAMCreateConvHandle(&b, KAMA_C24bit, 0, &kConvDefaultParam));
    auto frame = RandomBytes(64 * 2, 5);
    // 64 pixels at 24 bits take 192 bytes, a multiple of four, so there is no padding to allow for
    // in the comparison.
    std::vector<uint8_t> da(64 * 3), db(64 * 3);
    ASSERT_TRUE(KAMColorConvExec(a, 64, 1, &exec, frame.data(), da.data()));
    // Null and the explicit default record must lead to the same bytes on random input.
    ASSERT_TRUE(KAMColorConvExec(b, 64, 1, &exec, frame.data(), db.data()));
    EXPECT_EQ(da, db);
    EXPECT_TRUE(KAMCloseConvHandle(a));
    EXPECT_TRUE(KAMCloseConvHandle(b));
}

// Eight threads create, use and close handles with no lock of their own, so the library has to
// guard its handle table. Half of the handles are closed at once and half at the end, so the table
// grows and shrinks while others look things up. TearDown then checks that no handle is left.
TEST_F(ConvApi, ThreadsMakeConvertAndCloseHandlesAtOnce)
{
    const int kThreads = 8, kRounds = 200;
    // Each thread writes its own element and the outer vectors do not grow while the threads run,
    // so no lock is needed here.
    std::vector<std::vector<KAMHANDLE>> made(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &made, &failures] {
            // 32 x 4 pixels, with two bytes each in the 4:2:2 source and four in the 32-bit
            // bitmap.
            std::vector<uint8_t> src(32 * 4 * 2, (uint8_t)t), dst(32 * 4 * 4);
            KAM_CONVEXEC exec = {KAMA_YUV422, 0, 0};
            for (int i = 0; i < kRounds; i++) {
                KAMHANDLE h = 0;
                // The conversion is tried only when the handle was made, because || stops at the
                // first true side.
                if (!KAMCreateConvHandle(&h, KAMA_C32bit, 0, nullptr) ||
                    !KAMColorConvExec(h, 32, 4, &exec, src.data(), dst.data())) {
                    failures[t]++;
                    continue;
                }
                made[t].push_back(h);
                // Odd rounds close their handle at once; even rounds keep it open for the loop
                // below.
                if (i % 2 && !KAMCloseConvHandle(h))
                    failures[t]++;
            }
            // Steps by two to pick the handles that the even rounds left open. This matches as
            // long as each round added its handle, so that the position in the list is the round
            // number; a failed round is counted and fails the test in any case.
            for (size_t i = 0; i < made[t].size(); i += 2)
                if (!KAMCloseConvHandle(made[t][i]))
                    failures[t]++;
        });
    }
    for (auto &th : threads)
        th.join();
    // The results are checked here, after the joins, so the counters are complete.
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(0, failures[t]) << "thread " << t;
}

} // namespace
