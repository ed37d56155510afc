// Colour conversion inside the simulated library: every camera pixel format into 24-, 32-,
// 16- (565) and 15-bit (555) device-independent bitmaps.
#ifndef KAMSIM_CONVERT_H
#define KAMSIM_CONVERT_H

#include "../camlib/kam.h"
#include "convert_rows.h"

namespace kamsim {

// Settings of one conversion handle, fixed when the handle is made.
struct ConvSettings {
    uint32_t convMode; // KAM_CONVERTMODE
    uint32_t shiftID;  // KAM_SHIFTID
    bool hasParam;     // false: default coefficients
    KAM_CONVPARAM param;
};

// What a conversion handle holds: the settings turned into what the kernels use, once.
struct ConvTables {
    uint32_t convMode;
    int out;           // DibOut
    uint16_t bitCount; // 24, 32 or 16
    bool demosaic;     // colour-filter data interpolated (else shown as grey)
    int rshift;        // 16-bit data: v >> rshift, then clamped to 255
    YuvConstants yuv;
};

// Default YUV coefficients, used while a handle is made without KAM_CONVPARAM.
constexpr KAM_CONVPARAM kConvDefaultParam = {1.402, 0.714136, 0.344136, 1.772};

// false for an unknown conversion mode.
bool ConvPrepare(const ConvSettings &s, ConvTables *t);
// Coefficients into fixed point. Values outside +-127 (and NaN, as 0) are clamped: they
// saturate every pixel long before.
void ConvMakeYuvConstants(const KAM_CONVPARAM &p, YuvConstants *yc);

bool ConvFillBitmapInfo(const ConvTables &t, uint32_t width, uint32_t height, KAM_BITMAPINFO *bmi);
bool ConvExecute(const ConvTables &t, uint32_t width, uint32_t height, uint32_t colorId, uint32_t cfilterID,
                 const void *src, void *dst);

// The same from the settings (the tables are built on the stack each call).
// Fills the 44-byte header for width x height; false if the size cannot be represented
// (biSizeImage over 2^31) or the mode is unknown.
bool ConvFillBitmapInfo(const ConvSettings &s, uint32_t width, uint32_t height, KAM_BITMAPINFO *bmi);
// Converts one frame of colorId (with cfilterID for colour-filter data) into the bitmap
// that ConvFillBitmapInfo describes. false for unknown formats or impossible sizes.
bool ConvExecute(const ConvSettings &s, uint32_t width, uint32_t height, uint32_t colorId, uint32_t cfilterID,
                 const void *src, void *dst);
// Threads one conversion may use, the caller's among them; 0 (the default): one per
// processor. Frames are split into row bands only when they are large enough to gain.
void ConvSetThreads(int threads);

// Bytes of one source frame of colorId at width x height (0 for unknown formats).
inline uint64_t ConvSourceBytes(uint32_t colorId, uint32_t width, uint32_t height)
{
    return KamFrameBytes(colorId, width, height);
}

} // namespace kamsim

#endif
