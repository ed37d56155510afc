// A native host of the camera control: open the first camera, run the live view, fetch ten
// bitmaps, save the last one, draw the live view and the colour bars into picture files.
//
//   grab [output-folder]
#include "camera/camera.h"
#include "camsim/kamsim.h"
#include "platform/soft_surface.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

class GrabCamera : public CCamera<GrabCamera> {
public:
    void RequestRepaint() { m_frames++; }
    std::atomic<unsigned> m_frames{0};
};

// A bitmap as the control hands it over: 40-byte header, then the pixels.
static bool WriteDib(const std::string &path, const std::vector<uint8_t> &info, const std::vector<uint8_t> &bits)
{
    KAM_BITMAPINFOHEADER h;
    memcpy(&h, info.data(), sizeof(h));
    uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    uint32_t extra = h.biCompression == KAM_BI_BITFIELDS ? sizeof(masks) : 0;
    uint32_t offset = 14 + 40 + extra;
    uint8_t file[14] = {'B', 'M'};
    KamWr32(file, 2, offset + (uint32_t)bits.size());
    KamWr32(file, 10, offset);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(file, 1, 14, f) == 14 && fwrite(&h, 1, 40, f) == 40 &&
              (!extra || fwrite(masks, 1, extra, f) == extra) && fwrite(bits.data(), 1, bits.size(), f) == bits.size();
    return fclose(f) == 0 && ok;
}

static int Fail(const char *what, KAMRESULT r)
{
    fprintf(stderr, "%s failed: 0x%08X\n", what, r);
    return 1;
}

int main(int argc, char **argv)
{
    std::string out = argc > 1 ? argv[1] : ".";
    GrabCamera cam;

    // Before a camera runs the view shows the test pattern.
    SoftSurface bars(340, 120);
    cam.OnDraw(bars.AsSurface(), PlatRect{0, 0, 340, 120});
    bars.WriteBmp(out + "/colour_bars.bmp");

    KAMRESULT r = cam.OpenCamera();
    if (r)
        return Fail("OpenCamera", r);
    PlatString vender = nullptr, model = nullptr;
    int32_t hi = 0, lo = 0;
    if (!cam.VenderName(&vender) && !cam.ModelName(&model) && !cam.GetUID(&hi, &lo)) {
        std::string v(vender, vender + PlatStringLength(vender)), m(model, model + PlatStringLength(model));
        printf("opened %s %s, unique ID %08X%08X\n", v.c_str(), m.c_str(), (uint32_t)hi, (uint32_t)lo);
    }
    PlatStringFree(vender);
    PlatStringFree(model);

    if ((r = cam.StartView()))
        return Fail("StartView", r);
    std::vector<uint8_t> info(40), bits;
    int32_t infoLen = 0, bitsLen = 0;
    cam.GetBitMapImage(0, nullptr, &infoLen, nullptr, &bitsLen); // learn the sizes
    bits.resize(bitsLen);
    for (int i = 0; i < 10; i++) {
        if ((r = cam.GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen)))
            return Fail("GetBitMapImage", r);
    }
    KAM_BITMAPINFOHEADER h;
    memcpy(&h, info.data(), sizeof(h));
    printf("fetched 10 bitmaps of %d x %d at %u bits per pixel, %u bytes each\n", h.biWidth, h.biHeight, h.biBitCount,
           h.biSizeImage);
    WriteDib(out + "/frame.bmp", info, bits);

    SoftSurface view(480, 360);
    cam.OnDraw(view.AsSurface(), PlatRect{0, 0, 480, 360});
    view.WriteBmp(out + "/live_view.bmp");

    if ((r = cam.StopView()))
        return Fail("StopView", r);
    if ((r = cam.CloseCamera()))
        return Fail("CloseCamera", r);
    printf("%u frames converted; wrote %s/frame.bmp, live_view.bmp, colour_bars.bmp\n", cam.m_frames.load(),
           out.c_str());
    return 0;
}
