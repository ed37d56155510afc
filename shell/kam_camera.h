// CKamCamera: the camera control. The camera logic (CCamera) carries all camera state and
// every result code; this class only makes it a component: its interfaces, in the order
// QueryInterface searches them, and the methods of IKamCamera, bound from their list.
#ifndef KAM_SHELL_KAM_CAMERA_H
#define KAM_SHELL_KAM_CAMERA_H

#include "../bus/kcom_event.h"
#include "../camera/camera.h"
#include "bind.h"
#include "com.h"
#include "connection_point.h"
#include "control.h"
#include "dispatch.h"

// The parameters of IKamCamera that take the address of a raw buffer in the caller's memory:
// late-bound callers must pass an address of their own there (see dispatch.h).
struct KamCameraRawBuffers {
    static bool IsRawBuffer(DISPID id, UINT param);
};

class CKamCamera final : public CKamComRoot<CKamCamera>,
                         public CKamDispatch<IKamCamera, KAM_TID_IKamCamera, KamCameraRawBuffers>,
                         public CKamControl<CKamCamera>,
                         public CKamConnectionPointContainer<CKamCamera>,
                         public CCamera<CKamCamera> {
public:
    typedef CCamera<CKamCamera> Logic;
    typedef KamControlInterfaces<IKamCamera> Interfaces;

    KAM_DELEGATING_IUNKNOWN

    // The camera control's one connection point: property changes (it has no properties to
    // report, and no events of its own).
    IConnectionPoint *ConnectionPointAt(UINT index) { return index == 0 ? &m_cpPropertyNotify : nullptr; }

    // What the control machinery asks of its control (control.h): the class, the default
    // source, and the picture, which is the live view.
    static const CLSID &Clsid() { return CLSID_KamCamera; }
    static const IID &DefaultSource() { return DIID__IKamCameraEvents; }
    static constexpr bool kLiveView = true;
    HRESULT DrawContent(HDC hdc, const RECT &bounds);

    // ---- IKamCamera (camera_methods.h) ----
    KAM_CAMERA_METHODS(KAM_BIND)

private:
    friend class CKamComRoot<CKamCamera>;
    explicit CKamCamera(IUnknown *outer);
    ~CKamCamera() = default;

    CKComEvent<CKamCamera, IPropertyNotifySink> m_propertyNotifySinks;
    CKamConnectionPoint<CKamCamera, CKComEvent<CKamCamera, IPropertyNotifySink>, IPropertyNotifySink>
        m_cpPropertyNotify;
};

#endif
