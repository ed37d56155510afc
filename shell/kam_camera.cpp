#include "kam_camera.h"

CKamCamera::CKamCamera(IUnknown *outer)
    : CKamComRoot<CKamCamera>(outer), m_cpPropertyNotify(this, m_propertyNotifySinks, IID_IPropertyNotifySink)
{
}

bool KamCameraRawBuffers::IsRawBuffer(DISPID id, UINT param)
{
    // (member id, parameter index): the byte buffers of GetRawImage, GetBitMapImage and
    // ExecTempColorConv, and the quadlets of GetConfigROM.
    static const struct {
        DISPID id;
        UINT param;
    } kRaw[] = {
        {0x60020050, 1},                                   // GetRawImage Image
        {0x60020051, 1}, {0x60020051, 3},                  // GetBitMapImage BmpInfo, BitMap
        {0x60020055, 3}, {0x60020055, 5}, {0x60020055, 7}, // ExecTempColorConv Image, BmpInfo, BitMap
        {0x60020057, 0},                                   // GetConfigROM ROM
    };
    for (const auto &r : kRaw)
        if (r.id == id && r.param == param)
            return true;
    return false;
}
