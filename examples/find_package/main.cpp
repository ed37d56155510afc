// A native program built outside the tree against an installed KamControl: lists the cameras
// on the (simulated) bus, opens the first, runs the view and takes a bitmap.
#include "bus/kcom.h"
#include "bus/kcom_event.h"
#include "camera/camera.h"
#include "camsim/kamsim.h"

#include <stdio.h>

#include <vector>

class MyCamera : public CCamera<MyCamera> {
public:
    void RequestRepaint() {} // no window to repaint
};

class MyComm : public CKComEvent<MyComm>, public CKCom<MyComm> {};

int main()
{
    int cameras = 0;
    {
        MyComm bus;
        int32_t hi = 0, lo = 0;
        bus.GetFirstCameraUID(&hi, &lo);
        while (hi != 0 || lo != 0) {
            printf("camera %08X:%08X\n", (unsigned)hi, (unsigned)lo);
            cameras++;
            bus.GetNextCameraUID(&hi, &lo);
        }
    }
    MyCamera cam;
    KAMRESULT r = cam.OpenCamera();
    printf("OpenCamera: 0x%08X\n", (unsigned)r);
    if (r != 0)
        return 1;
    int32_t w = 0, h = 0;
    cam.GetImageSize(&w, &h);
    if ((r = cam.StartView()) != 0)
        return 1;
    int32_t infoLen = 0, bitsLen = 0;
    r = cam.GetBitMapImage(2000, nullptr, &infoLen, nullptr, &bitsLen); // the sizes
    std::vector<uint8_t> info(infoLen), bits(bitsLen);
    r = cam.GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen);
    printf("frame: 0x%08X, %d x %d, %d bytes\n", (unsigned)r, w, h, bitsLen);
    cam.StopView();
    cam.CloseCamera();
    printf("%d camera(s); find_package example %s\n", cameras, r == 0 && cameras > 0 ? "finished" : "failed");
    return r == 0 && cameras > 0 ? 0 : 1;
}
