// A native host of the camera control in an extended mode: list the modes the first camera
// offers, switch to an extended mode that sends the sensor's raw colour-filter pattern,
// place an image area in it, grab a frame, then set shutter, gain and white balance and grab
// another. Both frames go into picture files, with their mean colour printed beside them.
//
//   ext_mode [output-folder]     writes ext_before.bmp and ext_after.bmp
#include "camera/camera.h"
#include "camsim/kamsim.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

class ExtCamera : public CCamera<ExtCamera> {
public:
    void RequestRepaint() {} // no window to repaint
};

static const char *const kStdModeNames[KAM_STDMODE_COUNT] = {
    "QQVGA",    "QVGA",      "VGA_YUV1",    "VGA_YUV2", "VGA_RGB",  "VGA_MONO",  "VGA_MONO16", "SVGA_YUV",
    "SVGA_RGB", "SVGA_MONO", "SVGA_MONO16", "XGA_YUV",  "XGA_RGB",  "XGA_MONO",  "XGA_MONO16", "SXGA_YUV",
    "SXGA_RGB", "SXGA_MONO", "SXGA_MONO16", "UXGA_YUV", "UXGA_RGB", "UXGA_MONO", "UXGA_MONO16"};
static const char *const kRateNames[KAM_FPS_COUNT] = {"1.875", "3.75", "7.5", "15", "30", "60", "120", "240"};
static const char *const kColorNames[KAM_COLORID_COUNT] = {"MONO",  "YUV411",  "YUV422", "YUV444", "RGB",  "MONO16",
                                                           "RGB16", "SMONO16", "SRGB16", "RAW",    "RAW16"};

static int Fail(const char *what, KAMRESULT r)
{
    fprintf(stderr, "%s failed: 0x%08X\n", what, r);
    return 1;
}

static void ListModes(ExtCamera &cam)
{
    printf("standard modes (highest frame rate):");
    for (int m = 0; m < KAM_STDMODE_COUNT; m++) {
        for (int rate = KAM_FPS_COUNT - 1; rate >= 0; rate--) {
            KAMVBOOL ok = 0;
            if (cam.StdMode(m, rate, &ok) == 0 && ok) {
                printf(" %s@%s", kStdModeNames[m], kRateNames[rate]);
                break;
            }
        }
    }
    int32_t count = 0;
    cam.GetExtModeCount(&count);
    printf("\nextended modes: %d\n", count);
    for (int m = 0; m < KAM_EXTMODE_COUNT; m++) {
        int32_t w = 0, h = 0;
        if (cam.GetExtModeRect(m, &w, &h) != 0)
            continue; // not offered
        printf("  mode %d: up to %d x %d,", m, w, h);
        for (int c = 0; c < KAM_COLORID_COUNT; c++) {
            KAMVBOOL ok = 0;
            if (cam.ExtModeColorID(m, c, &ok) == 0 && ok)
                printf(" %s", kColorNames[c]);
        }
        printf("\n");
    }
}

// The first extended mode that sends the raw colour-filter pattern, or -1.
static int RawExtMode(ExtCamera &cam)
{
    for (int m = 0; m < KAM_EXTMODE_COUNT; m++) {
        KAMVBOOL ok = 0;
        if (cam.ExtModeColorID(m, KAMA_RAW, &ok) == 0 && ok)
            return m;
    }
    return -1;
}

static void PrintFeatures(ExtCamera &cam, const char *when)
{
    int32_t shutter = 0, gain = 0, ub = 0, vr = 0;
    float seconds = 0, decibels = 0;
    cam.GetFeatureValue(KAMA_SHUTTER, &shutter);
    cam.GetFeatureAbsValue(KAMA_SHUTTER, &seconds);
    cam.GetFeatureValue(KAMA_GAIN, &gain);
    cam.GetFeatureAbsValue(KAMA_GAIN, &decibels);
    cam.GetWhiteBalanceValue(&ub, &vr);
    printf("%s: shutter %d (%.5f s), gain %d (%.2f dB), white balance UB %d VR %d\n", when, shutter, seconds, gain,
           decibels, ub, vr);
}

// Grabs one converted frame, writes it as a bitmap file and prints its mean colour.
static KAMRESULT GrabFrame(ExtCamera &cam, const std::string &path)
{
    KAMRESULT r = cam.StartView();
    if (r)
        return r;
    std::vector<uint8_t> info(KAM_BITMAPINFOHEADER_SIZE), bits;
    int32_t infoLen = 0, bitsLen = 0;
    cam.GetBitMapImage(0, nullptr, &infoLen, nullptr, &bitsLen); // learn the sizes
    bits.resize(bitsLen);
    r = cam.GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen);
    cam.StopView();
    if (r)
        return r;

    // A 24-bit bitmap (the colour-filter conversion makes one): rows of B, G, R bytes.
    KAM_BITMAPINFOHEADER h;
    memcpy(&h, info.data(), sizeof(h));
    uint8_t file[14] = {'B', 'M'};
    KamWr32(file, 2, 14 + 40 + (uint32_t)bits.size());
    KamWr32(file, 10, 14 + 40);
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(file, 1, 14, f) == 14 && fwrite(&h, 1, 40, f) == 40 &&
              fwrite(bits.data(), 1, bits.size(), f) == bits.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return KamResultFromStatus(STATUSKAMA_UNDEF_ERROR);
    }

    uint64_t sum[3] = {0, 0, 0};
    uint32_t stride = (h.biWidth * 3 + 3) & ~3u, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    for (uint32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < h.biWidth; x++)
            for (int c = 0; c < 3; c++)
                sum[c] += bits[y * stride + x * 3 + c];
    uint64_t n = (uint64_t)h.biWidth * height;
    printf("  wrote %s: %d x %u, %u bits, mean colour R %u G %u B %u\n", path.c_str(), h.biWidth, height, h.biBitCount,
           (unsigned)(sum[2] / n), (unsigned)(sum[1] / n), (unsigned)(sum[0] / n));
    return 0;
}

int main(int argc, char **argv)
{
    std::string out = argc > 1 ? argv[1] : ".";
    ExtCamera cam;
    KAMRESULT r = cam.OpenCamera();
    if (r)
        return Fail("OpenCamera", r);
    ListModes(cam);

    // The extended mode with raw pixels behind an RGGB colour filter; the control converts
    // them with the same pattern.
    int mode = RawExtMode(cam);
    if (mode < 0) {
        printf("this camera has no extended mode with raw pixels\n");
        return 1;
    }
    if ((r = cam.SetExtMode(mode, KAMA_RAW, KAMA_FRGGB)))
        return Fail("SetExtMode", r);
    if ((r = cam.SetRAWFilter(KAMA_CFilter, KAMA_FRGGB)))
        return Fail("SetRAWFilter", r);
    KAMVBOOL isStd = 0;
    int32_t stdMode = 0, stdRate = 0, extMode = 0, colorId = 0, cfilter = 0;
    if ((r = cam.GetNowMode(&isStd, &stdMode, &stdRate, &extMode, &colorId, &cfilter)))
        return Fail("GetNowMode", r);
    printf("set extended mode %d, RAW, filter RGGB; now: %s mode %d, colour %s, filter %d\n", mode,
           isStd ? "standard" : "extended", extMode, kColorNames[colorId % KAM_COLORID_COUNT], cfilter);

    // An image area of half the largest size in the middle, on the mode's unit steps. The
    // control tries packet sizes (in the mode's packet units) from the count given down until
    // the camera takes one: 512 is at least as many as a mode of these cameras can use.
    int32_t x = 0, y = 0, w = 0, h = 0, id = 0, rawLen = 0, bufLen = 0, maxX = 0, maxY = 0;
    int32_t unitW = 0, unitH = 0, unitX = 0, unitY = 0;
    if ((r = cam.GetExtRawImageInfo(&x, &y, &w, &h, &id, &rawLen, &bufLen, &maxX, &maxY, &unitW, &unitH, &unitX,
                                    &unitY)))
        return Fail("GetExtRawImageInfo", r);
    int32_t areaW = maxX / 2 / unitW * unitW, areaH = maxY / 2 / unitH * unitH;
    int32_t areaX = (maxX - areaW) / 2 / unitX * unitX, areaY = (maxY - areaH) / 2 / unitY * unitY;
    int32_t packet = 0;
    if ((r = cam.SetExtRawImageInfo(areaX, areaY, areaW, areaH, 512, &packet)))
        return Fail("SetExtRawImageInfo", r);
    if ((r = cam.GetExtRawImageInfo(&x, &y, &w, &h, &id, &rawLen, &bufLen, &maxX, &maxY, &unitW, &unitH, &unitX,
                                    &unitY)))
        return Fail("GetExtRawImageInfo", r);
    printf("set image area %d x %d at (%d, %d); now: %d x %d at (%d, %d) of %d x %d, %d bytes a frame, packets "
           "of %d bytes\n",
           areaW, areaH, areaX, areaY, w, h, x, y, maxX, maxY, rawLen, packet);

    PrintFeatures(cam, "features before");
    if ((r = GrabFrame(cam, out + "/ext_before.bmp")))
        return Fail("grabbing the first frame", r);

    // Longer exposure and a little gain brighten the picture; the white balance takes the
    // warm cast of the light out. Settings made between runs show in the next run's frames.
    const int32_t shutter = 1100, gain = 34, ub = 582, vr = 457;
    printf("setting shutter %d, gain %d, white balance UB %d VR %d\n", shutter, gain, ub, vr);
    if ((r = cam.SetFeatureValue(KAMA_SHUTTER, shutter)))
        return Fail("SetFeatureValue(SHUTTER)", r);
    if ((r = cam.SetFeatureValue(KAMA_GAIN, gain)))
        return Fail("SetFeatureValue(GAIN)", r);
    if ((r = cam.SetWhiteBalanceValue(ub, vr)))
        return Fail("SetWhiteBalanceValue", r);
    PrintFeatures(cam, "features after");
    if ((r = GrabFrame(cam, out + "/ext_after.bmp")))
        return Fail("grabbing the second frame", r);

    if ((r = cam.CloseCamera()))
        return Fail("CloseCamera", r);
    return 0;
}
