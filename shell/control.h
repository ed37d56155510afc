// CKamControl<T>: the OLE control machinery both controls share. It carries the shell state
// of a control (extents, position, sites, window, activation) and implements the control
// interfaces over it; T is the control class, which adds its dual interface, its connection
// points and its logic object, and tells the machinery what differs between the controls:
//   static const CLSID &Clsid()          its class (registry queries, class info)
//   static const IID &DefaultSource()    its default source interface
//   static constexpr bool kLiveView      its picture changes by itself, and it asks for
//                                        repaints (RequestRepaint) from another thread
//   HRESULT DrawContent(HDC, const RECT &)  its picture, bounds in device pixels, after the
//                                        draw preparation
// The machinery is made of parts, each over the one shared state (control_state.h), each
// calling only the parts below it and T:
//   view_object.h     IViewObjectEx, the draw preparation, the repaint request
//   in_place.h        IOleInPlaceObjectWindowless, IOleInPlaceActiveObject, the window
//   ole_object.h      IOleObject, IOleControl, ISpecifyPropertyPages, in-place activation
//   persist.h         IPersistStreamInit, IPersistStorage
//   data_object.h     IDataObject (metafile picture)
//   class_info.h      IQuickActivate, IProvideClassInfo2
// The window classes and the control's notification window are in window.h.
#ifndef KAM_SHELL_CONTROL_H
#define KAM_SHELL_CONTROL_H

#include "class_info.h"
#include "com.h"
#include "control_state.h"
#include "data_object.h"
#include "in_place.h"
#include "ole_object.h"
#include "persist.h"
#include "view_object.h"
#include "window.h"

// The interfaces a control answers, in the order QueryInterface searches them; Primary is
// the control's dual interface, which also answers IUnknown. Nothing else is answered.
template <class Primary>
using KamControlInterfaces = KamInterfaceTable<
    KamIface<Primary>, KamIface<IDispatch, Primary>, KamIface<IViewObjectEx>, KamIface<IViewObject2, IViewObjectEx>,
    KamIface<IViewObject, IViewObjectEx>, KamIface<IOleInPlaceObjectWindowless>,
    KamIface<IOleInPlaceObject, IOleInPlaceObjectWindowless>, KamIface<IOleWindow, IOleInPlaceObjectWindowless>,
    KamIface<IOleInPlaceActiveObject>, KamIface<IOleControl>, KamIface<IOleObject>, KamIface<IPersistStreamInit>,
    KamIface<IPersist, IPersistStreamInit>, KamIface<IConnectionPointContainer>, KamIface<ISpecifyPropertyPages>,
    KamIface<IQuickActivate>, KamIface<IPersistStorage>, KamIface<IDataObject>,
    KamIface<IProvideClassInfo, IProvideClassInfo2>, KamIface<IProvideClassInfo2>>;

template <class T>
class CKamControl : public CKamViewObject<T>,
                    public CKamInPlace<T>,
                    public CKamOleObject<T>,
                    public CKamPersist<T>,
                    public CKamDataObject<T>,
                    public CKamClassInfo<T>,
                    public virtual CKamControlState {
public:
    CKamControl(const CKamControl &) = delete;
    CKamControl &operator=(const CKamControl &) = delete;

protected:
    CKamControl() = default;
    ~CKamControl();
};

// Runs after the logic object's teardown (the last base of T), so the capture thread has
// ended: nothing makes a repaint request any more.
template <class T>
CKamControl<T>::~CKamControl()
{
    m_bForwardRepaint.store(false);
    m_hWndRepaint.store(nullptr);
    CKamInPlace<T>::DestroyControlWindow();
    if (HWND notify = m_hWndNotify.exchange(nullptr))
        KamDestroyNotifyWindow(notify);
    m_spAmbientDispatch.Reset();
    m_spDataAdviseHolder.Reset();
    m_spOleAdviseHolder.Reset();
    m_spAdviseSink.Reset();
    m_spInPlaceSite.Reset();
    m_spClientSite.Reset();
}

#endif
