// The library's conversions (KAMCreateConvHandle, KAMColorConvSetBMPINFO, KAMColorConvExec)
// with random modes, shift settings, coefficients, colour formats, filter patterns and
// sizes. The source holds exactly the bytes the format needs and the bitmap exactly
// biSizeImage bytes, so that a read or write past either shows under AddressSanitizer; the
// vector kernels must give the reference kernels' bytes.
#include "camsim/cpu.h"
#include "camsim/convert.h"
#include "camsim/kamsim.h"
#include "fuzz_input.h"

#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace {

// Sources and bitmaps larger than this are not converted: the sizes that matter for bounds
// are small ones.
const size_t kMaxBytes = 1u << 21;

// A block kept from input to input, of which only the first `size` bytes may be touched: the
// rest is poisoned, so that AddressSanitizer reports a read or write past them as it would
// past a heap block of exactly that size (and anything before them falls in the block's
// left redzone). Fresh blocks of up to megabytes for every input cost more than most
// conversions: the sanitizer's allocator maps large blocks anew, and every page faulted in.
class ExactBlock {
public:
    ExactBlock() : m_p((uint8_t *)malloc(kMaxBytes)) { ASAN_POISON_MEMORY_REGION(m_p, kMaxBytes); }
    // Only the bytes between the old size and the new one change state.
    uint8_t *Resize(size_t size)
    {
        if (size > m_size)
            ASAN_UNPOISON_MEMORY_REGION(m_p + m_size, size - m_size);
        else if (size < m_size)
            ASAN_POISON_MEMORY_REGION(m_p + size, m_size - size);
        m_size = size;
        return m_p;
    }

private:
    uint8_t *m_p;
    size_t m_size = 0;
};

void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "library conversion: %s\n", what);
        abort();
    }
}

// Runs the conversion with the kernels that `mask` leaves; false if the library refused.
bool Convert(uint32_t mask, int threads, KAMHANDLE h, uint32_t w, uint32_t hgt, const KAM_CONVEXEC &exec,
             const uint8_t *src, uint8_t *dst)
{
    kamsim::CpuMaskFlags(mask);
    kamsim::ConvSetThreads(threads);
    bool ok = KAMColorConvExec(h, w, hgt, &exec, src, dst) != 0;
    kamsim::CpuMaskFlags(0xFFFFFFFFu);
    kamsim::ConvSetThreads(0);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    uint8_t flags = in.U8();
    uint32_t mode = in.Sized(9), shift = in.Sized(10), colorId = in.Sized(12), cfilter = in.Sized(5);
    // Widths past a few blocks of the widest kernels (64 pixels) and their ends; mostly few
    // rows, since every row takes the same path. One input in 64 is a frame large enough to
    // be split into row bands of 64 Ki pixels, converted on 4 threads: just large enough for
    // two bands, or for three (unequal bands, two edges between them) one time in four. Its
    // conversions cost as much as a hundred small frames', and a quarter of a campaign's
    // corpus is such frames, since each new width or format gives them features of their own.
    const bool banded = in.Rare() == 1;
    const uint32_t bandPixels = ((flags & 0x60) == 0x60 ? 3 : 2) << 16;
    uint32_t w = banded ? 256 + in.Sized(64) : in.Sized(256);
    uint32_t h = !banded ? in.Sized(flags & 0x10 ? 24 : 6)
                         : (w ? (uint32_t)(((uint64_t)bandPixels + w - 1) / w) : 0) + in.Sized(8);
    KAM_CONVPARAM param = {1.402, 0.714136, 0.344136, 1.772};
    if (flags & 1) {
        param.RV = in.F64();
        param.GV = in.F64();
        param.GU = in.F64();
        param.BU = in.F64();
    }
    size_t restSize;
    const uint8_t *rest = in.Rest(&restSize);

    KAMHANDLE conv = 0;
    if (!KAMCreateConvHandle(&conv, mode, shift, flags & 1 ? &param : nullptr)) {
        Check(conv == 0, "a handle written by a refused create");
        return 0;
    }
    Check(conv != 0, "no handle from a create that succeeded");
    KAM_BITMAPINFO bmi;
    memset(&bmi, 0xA5, sizeof bmi);
    if (!KAMColorConvSetBMPINFO(conv, w, h, &bmi)) {
        KAMCloseConvHandle(conv);
        return 0;
    }
    const KAM_BITMAPINFOHEADER &hd = bmi.bmiHeader;
    Check(hd.biSize == 40 && hd.biWidth == (int32_t)w && hd.biHeight == (int32_t)h,
          "header does not describe the size");
    Check(KamDibStride(w, hd.biBitCount) * h == hd.biSizeImage, "biSizeImage is not rows times stride");
    const uint64_t need = kamsim::ConvSourceBytes(colorId, w, h);
    const size_t image = hd.biSizeImage;
    if (need > kMaxBytes || image > kMaxBytes) {
        KAMCloseConvHandle(conv);
        return 0;
    }
    static ExactBlock srcBlock, refBlock, vecBlock;
    // The source: the fuzzer's bytes over and over (zeros if there are none), copied in
    // doubling runs rather than one short copy at a time.
    uint8_t *src = srcBlock.Resize((size_t)need);
    if (need == 0) {
        src = nullptr;
    } else if (restSize == 0) {
        memset(src, 0, (size_t)need);
    } else {
        size_t done = std::min(restSize, (size_t)need);
        memcpy(src, rest, done);
        while (done < need) {
            size_t n = std::min(done, (size_t)need - done);
            memcpy(src + done, src, n);
            done += n;
        }
    }
    KAM_CONVEXEC exec = {colorId, cfilter, 0};
    uint8_t *ref = refBlock.Resize(image), *vec = vecBlock.Resize(image);
    memset(ref, 0x5A, image);
    memset(vec, 0xA5, image);
    // The vector table to compare: the fastest the processor has, or one it masks down to.
    static const uint32_t kTables[4] = {0xFFFFFFFFu, kamsim::kCpuSSE2 | kamsim::kCpuSSSE3,
                                        ~(uint32_t)kamsim::kCpuAVX512, 0xFFFFFFFFu};
    bool okRef = Convert(0, 1, conv, w, h, exec, src, ref);
    bool okVec = Convert(kTables[(flags >> 1) & 3], banded || (flags & 8) ? 4 : 1, conv, w, h, exec, src, vec);
    Check(okRef == okVec, "kernels disagree on whether the frame converts");
    Check(!okRef || need != 0, "converted a format the library does not know");
    if (okRef)
        Check(memcmp(ref, vec, image) == 0, "vector kernels differ from the reference");
    Check(KAMCloseConvHandle(conv) != 0, "close refused");
    return 0;
}
