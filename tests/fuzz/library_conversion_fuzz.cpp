// The library's conversions (KAMCreateConvHandle, KAMColorConvSetBMPINFO, KAMColorConvExec)
// with random modes, shift settings, coefficients, colour formats, filter patterns and
// sizes. The source holds exactly the bytes the format needs and the bitmap exactly
// biSizeImage bytes, so that a read or write past either shows under AddressSanitizer; the
// vector kernels must give the reference kernels' bytes.
#include "camsim/cpu.h"
#include "camsim/convert.h"
#include "camsim/kamsim.h"
#include "fuzz_input.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "library conversion: %s\n", what);
        abort();
    }
}

// Runs the conversion with the kernels that `mask` leaves; false if the library refused.
bool Convert(uint32_t mask, int threads, KAMHANDLE h, uint32_t w, uint32_t hgt, const KAM_CONVEXEC &exec,
             const std::vector<uint8_t> &src, std::vector<uint8_t> &dst)
{
    kamsim::CpuMaskFlags(mask);
    kamsim::ConvSetThreads(threads);
    bool ok = KAMColorConvExec(h, w, hgt, &exec, src.empty() ? nullptr : src.data(), dst.data()) != 0;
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
    // be split into row bands (two bands of 64 Ki pixels at least), converted on 4 threads.
    const bool banded = in.Rare() == 1;
    uint32_t w = banded ? 256 + in.Sized(64) : in.Sized(256);
    uint32_t h = banded ? 512 + in.Sized(256) : in.Sized(flags & 0x10 ? 24 : 6);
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
    uint64_t need = kamsim::ConvSourceBytes(colorId, w, h);
    // Keep one input quick: the sizes that matter for bounds are small ones.
    if (need > (1u << 21) || hd.biSizeImage > (1u << 21)) {
        KAMCloseConvHandle(conv);
        return 0;
    }
    std::vector<uint8_t> src(need);
    for (size_t i = 0; i < src.size() && restSize; i += restSize)
        memcpy(src.data() + i, rest, std::min(restSize, src.size() - i));
    KAM_CONVEXEC exec = {colorId, cfilter, 0};
    std::vector<uint8_t> ref(hd.biSizeImage, 0x5A), vec(hd.biSizeImage, 0xA5);
    // The vector table to compare: the fastest the processor has, or one it masks down to.
    static const uint32_t kTables[4] = {0xFFFFFFFFu, kamsim::kCpuSSE2 | kamsim::kCpuSSSE3,
                                        ~(uint32_t)kamsim::kCpuAVX512, 0xFFFFFFFFu};
    bool okRef = Convert(0, 1, conv, w, h, exec, src, ref);
    bool okVec = Convert(kTables[(flags >> 1) & 3], banded || (flags & 8) ? 4 : 1, conv, w, h, exec, src, vec);
    Check(okRef == okVec, "kernels disagree on whether the frame converts");
    Check(!okRef || need != 0, "converted a format the library does not know");
    if (okRef)
        Check(ref == vec, "vector kernels differ from the reference");
    Check(KAMCloseConvHandle(conv) != 0, "close refused");
    return 0;
}
