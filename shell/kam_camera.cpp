#include "kam_camera.h"

CKamCamera::CKamCamera(IUnknown *outer)
    : CKamComRoot<CKamCamera>(outer),
      m_cpPropertyNotify(this, m_propertyNotifySinks, IID_IPropertyNotifySink)
{
}

HRESULT CKamCamera::DrawContent(HDC hdc, const RECT &bounds)
{
    PlatRect rc = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    Logic::OnDraw(reinterpret_cast<PlatSurface>(hdc), rc);
    return S_OK;
}

// The byte buffers of GetRawImage, GetBitMapImage and ExecTempColorConv, and the quadlets of
// GetConfigROM, as their rows in camera_methods.h mark them.
bool KamCameraRawBuffers::IsRawBuffer(DISPID id, UINT param)
{
    switch (id) {
        KAM_CAMERA_METHODS(KAM_BIND_RAW_CASE)
    default: return false;
    }
}
