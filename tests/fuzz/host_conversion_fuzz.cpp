// The camera control's conversion of host images (ExecTempColorConv and its array form)
// with random conversion settings, colour formats, widths, heights, stated lengths and
// buffer sizes. Buffers are exactly as large as the host says (raw form) or as they really
// are (array form, whose stated lengths may lie), so that a read or write past them shows
// under AddressSanitizer. Results must be the documented ones, lengths and header only
// where allowed.
#include "../native/native_camera.h"
#include "fuzz_input.h"
#include "camsim/convert.h"
#include "platform/native_array.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const size_t kMaxBuffer = 1u << 22;

CNativeCamera &Camera()
{
    // Conversions on the calling thread alone: the row bands have a target of their own, and
    // pools of every processor in each of a campaign's side-by-side targets would fight.
    static bool oneThread = (kamsim::ConvSetThreads(1), true);
    (void)oneThread;
    static CNativeCamera *cam = new CNativeCamera; // one capture thread for the whole run
    return *cam;
}

void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "host conversion: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CNativeCamera &cam = Camera();
    FuzzInput in(data, size);
    uint8_t flags = in.U8();
    int32_t convMode = (int32_t)in.Sized(9), cfilter = (int32_t)in.Sized(5), shift = (int32_t)in.Sized(10);
    int32_t colorId = (int32_t)in.Sized(12);
    // Mostly small frames and buffers, for speed (each input converts its whole frame);
    // now and then larger ones, and one input in 64 buffers of megabytes, whose fresh pages
    // (the sanitizer's allocator maps them anew) cost more than the rest of the input.
    const bool larger = (flags & 0x10) != 0, huge = in.Rare() == 1;
    int32_t width = (int32_t)in.Sized(larger ? 300 : 80), height = (int32_t)in.Sized(larger ? 200 : 24);
    const size_t cap = !(flags & 8) ? 1u << 13 : huge ? kMaxBuffer : 1u << 16;
    uint32_t srcReal = in.U32() % cap, bitsReal = in.U32() % cap, infoReal = in.U8() % 48;
    int32_t statedImage = (int32_t)in.U32(), statedInfo = (int32_t)in.U32(), statedBits = (int32_t)in.U32();
    double coef[4] = {1.402, 0.714136, 0.344136, 1.772};
    if (flags & 2)
        for (double &c : coef)
            c = in.F64();
    size_t restSize;
    const uint8_t *rest = in.Rest(&restSize);

    Check(cam.SetRAWFilter(convMode, cfilter) == 0 && cam.SetShiftParam(shift) == 0, "setter refused");
    Check((flags & 2 ? cam.SetConvParam(coef[0], coef[1], coef[2], coef[3]) : cam.ResetConvParam()) == 0,
          "coefficients refused");
    if (!(flags & 4) || cam.m_hTempConv == 0)
        Check(cam.CreateTempColorTbl() == 0, "CreateTempColorTbl did not return 0");

    // The source: the fuzzer's bytes, repeated.
    std::vector<uint8_t> src(srcReal);
    for (size_t i = 0; i < src.size() && restSize; i += restSize)
        memcpy(src.data() + i, rest, std::min(restSize, src.size() - i));
    const bool table = cam.m_hTempConv != 0;
    const uint64_t need = KamSourceBytes((uint32_t)colorId, (uint32_t)width, (uint32_t)height);
    KAMRESULT r;
    int32_t infoLen, bitsLen;
    if (!(flags & 1)) {
        // Raw buffers: the host's lengths are its word, so they say at most what is there.
        if ((uint32_t)statedImage > srcReal)
            statedImage = (int32_t)srcReal;
        if ((uint32_t)statedInfo > infoReal)
            statedInfo = (int32_t)infoReal;
        if ((uint32_t)statedBits > bitsReal)
            statedBits = (int32_t)bitsReal;
        std::unique_ptr<uint8_t[]> info(new uint8_t[infoReal + 1]), bits(new uint8_t[bitsReal + 1]);
        memset(info.get(), 0xA5, infoReal);
        infoLen = statedInfo;
        bitsLen = statedBits;
        r = cam.ExecTempColorConv(colorId, width, height, src.data(), statedImage, info.get(), &infoLen, bits.get(),
                                  &bitsLen);
        if (r == 0) {
            Check((uint32_t)statedImage >= need, "converted from a source shorter than the format needs");
            Check(infoLen == 40 && (uint32_t)statedInfo >= 40 && (uint32_t)statedBits >= (uint32_t)bitsLen,
                  "converted with lengths that do not fit");
        } else if (infoReal) {
            Check(info[0] == 0xA5, "header written and failed");
        }
    } else {
        NativeByteArray as(srcReal), ai(infoReal), ab(bitsReal);
        if (!src.empty())
            memcpy(as.Bytes().data(), src.data(), src.size());
        PlatArray ps = as.Get(), pi = ai.Get(), pb = ab.Get();
        infoLen = statedInfo;
        bitsLen = statedBits;
        r = cam.ExecTempColorConvArray(colorId, width, height, &ps, statedImage, &pi, &infoLen, &pb, &bitsLen);
        Check(as.Object().lockCount == 0 && ai.Object().lockCount == 0 && ab.Object().lockCount == 0,
              "array left locked");
        if (r == 0)
            Check(srcReal >= need && infoReal >= 40 && bitsReal >= (uint32_t)bitsLen,
                  "converted from or into an array too small");
    }
    Check(r == 0 || r == 0x80040001u || r == 0x80040002u || r == 0x80040063u, "not a result it gives");
    Check(table || r == 0x80040063u, "converted without a table");
    if (r == 0x80040063u)
        Check(infoLen == statedInfo && bitsLen == statedBits, "lengths written without a table");
    if (r == 0x80040002u)
        Check(infoLen == 40, "short, but the header size not given");
    return 0;
}
