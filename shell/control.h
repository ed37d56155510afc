// CKamControl<T>: the OLE control machinery both controls share. It carries the shell state
// of a control (extents, position, sites, window, activation) and implements the control
// interfaces over it; T is the control class, which adds its dual interface, its connection
// points and its logic object, and tells the machinery what differs between the controls:
//   static const CLSID &Clsid()          its class (registry queries, class info)
//   static const IID &DefaultSource()    its default source interface
//   static constexpr bool kLiveView      its picture changes by itself, and it asks for
//                                        repaints (RequestRepaint) from another thread
//   HRESULT DrawContent(HDC, const RECT &)  its picture, bounds in device pixels, after the
//                                        draw preparation The interfaces are implemented by family, one header each,
// included at the end of this one:
//   ole_object.h      IOleObject, IOleControl, verbs and in-place activation
//   in_place.h        IOleInPlaceObjectWindowless, IOleInPlaceActiveObject, window messages
//   view_object.h     IViewObjectEx, the draw preparation, the repaint request
//   persist.h         IPersistStreamInit, IPersistStorage
//   data_object.h     IDataObject (metafile picture)
//   class_info.h      IQuickActivate, ISpecifyPropertyPages, IProvideClassInfo2
// The window classes and the control's notification window are in window.h.
#ifndef KAM_SHELL_CONTROL_H
#define KAM_SHELL_CONTROL_H

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <utility>

#include "KamControl_h.h"
#include "com.h"
#include "connection_point.h"
#include "persist_record.h"
#include "window.h"

// The interfaces a control answers, in the order QueryInterface searches them; Primary is
// the control's dual interface, which also answers IUnknown. Nothing else is answered.
template <class Primary>
using KamControlInterfaces =
    KamInterfaceTable<KamIface<Primary>, KamIface<IDispatch, Primary>, KamIface<IViewObjectEx>,
                      KamIface<IViewObject2, IViewObjectEx>, KamIface<IViewObject, IViewObjectEx>,
                      KamIface<IOleInPlaceObjectWindowless>,
                      KamIface<IOleInPlaceObject, IOleInPlaceObjectWindowless>,
                      KamIface<IOleWindow, IOleInPlaceObjectWindowless>, KamIface<IOleInPlaceActiveObject>,
                      KamIface<IOleControl>, KamIface<IOleObject>, KamIface<IPersistStreamInit>,
                      KamIface<IPersist, IPersistStreamInit>, KamIface<IConnectionPointContainer>,
                      KamIface<ISpecifyPropertyPages>, KamIface<IQuickActivate>, KamIface<IPersistStorage>,
                      KamIface<IDataObject>, KamIface<IProvideClassInfo, IProvideClassInfo2>,
                      KamIface<IProvideClassInfo2>>;

// Format version of the persisted record; a newer one is refused (persist_record.h).
enum : DWORD { KAM_PERSIST_VERSION = kKamPersistVersion };
// The record: version, extent width, extent height.
enum : ULONG { KAM_PERSIST_BYTES = kKamPersistBytes };
// Both extents start two inches square.
enum : LONG { KAM_DEFAULT_EXTENT = 5080 };

template <class T>
class CKamControl : public IViewObjectEx,
                    public IOleInPlaceObjectWindowless,
                    public IOleInPlaceActiveObject,
                    public IOleControl,
                    public IOleObject,
                    public IPersistStreamInit,
                    public ISpecifyPropertyPages,
                    public IQuickActivate,
                    public IPersistStorage,
                    public IDataObject,
                    public IProvideClassInfo2 {
public:
    CKamControl(const CKamControl &) = delete;
    CKamControl &operator=(const CKamControl &) = delete;

    // The capture thread's call after each converted frame. Invalidates the control's
    // window from here; what needs a host object goes to the control's own thread.
    void RequestRepaint();

    // ---- IOleObject ----
    STDMETHODIMP SetClientSite(IOleClientSite *pClientSite) override;
    STDMETHODIMP GetClientSite(IOleClientSite **ppClientSite) override;
    STDMETHODIMP SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) override;
    STDMETHODIMP Close(DWORD dwSaveOption) override;
    STDMETHODIMP SetMoniker(DWORD dwWhichMoniker, IMoniker *pmk) override;
    STDMETHODIMP GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker **ppmk) override;
    STDMETHODIMP InitFromData(IDataObject *pDataObject, BOOL fCreation, DWORD dwReserved) override;
    STDMETHODIMP GetClipboardData(DWORD dwReserved, IDataObject **ppDataObject) override;
    STDMETHODIMP DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite *pActiveSite, LONG lindex, HWND hwndParent,
                        LPCRECT lprcPosRect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB **ppEnumOleVerb) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID *pClsid) override;
    STDMETHODIMP GetUserType(DWORD dwFormOfType, LPOLESTR *pszUserType) override;
    STDMETHODIMP SetExtent(DWORD dwDrawAspect, SIZEL *psizel) override;
    STDMETHODIMP GetExtent(DWORD dwDrawAspect, SIZEL *psizel) override;
    STDMETHODIMP Advise(IAdviseSink *pAdvSink, DWORD *pdwConnection) override;
    STDMETHODIMP Unadvise(DWORD dwConnection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA **ppenumAdvise) override;
    STDMETHODIMP GetMiscStatus(DWORD dwAspect, DWORD *pdwStatus) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE *pLogpal) override;

    // ---- IOleControl ----
    STDMETHODIMP GetControlInfo(CONTROLINFO *pCI) override;
    STDMETHODIMP OnMnemonic(MSG *pMsg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID dispID) override;
    STDMETHODIMP FreezeEvents(BOOL bFreeze) override;

    // ---- IOleWindow (of both in-place interfaces) ----
    STDMETHODIMP GetWindow(HWND *phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;

    // ---- IOleInPlaceObjectWindowless ----
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) override;
    STDMETHODIMP ReactivateAndUndo() override;
    STDMETHODIMP OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *plResult) override;
    STDMETHODIMP GetDropTarget(IDropTarget **ppDropTarget) override;

    // ---- IOleInPlaceActiveObject ----
    STDMETHODIMP TranslateAccelerator(LPMSG lpmsg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL fActivate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL fActivate) override;
    STDMETHODIMP ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow *pUIWindow, BOOL fFrameWindow) override;
    STDMETHODIMP EnableModeless(BOOL fEnable) override;

    // ---- IViewObjectEx ----
    STDMETHODIMP Draw(DWORD dwDrawAspect, LONG lindex, void *pvAspect, DVTARGETDEVICE *ptd, HDC hdcTargetDev,
                      HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds, BOOL(STDMETHODCALLTYPE *pfnContinue)(ULONG_PTR),
                      ULONG_PTR dwContinue) override;
    STDMETHODIMP GetColorSet(DWORD dwDrawAspect, LONG lindex, void *pvAspect, DVTARGETDEVICE *ptd, HDC hicTargetDev,
                             LOGPALETTE **ppColorSet) override;
    STDMETHODIMP Freeze(DWORD dwDrawAspect, LONG lindex, void *pvAspect, DWORD *pdwFreeze) override;
    STDMETHODIMP Unfreeze(DWORD dwFreeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD advf, IAdviseSink *pAdvSink) override;
    STDMETHODIMP GetAdvise(DWORD *pAspects, DWORD *pAdvf, IAdviseSink **ppAdvSink) override;
    STDMETHODIMP GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE *ptd, LPSIZEL lpsizel) override;
    STDMETHODIMP GetRect(DWORD dwAspect, LPRECTL pRect) override;
    STDMETHODIMP GetViewStatus(DWORD *pdwStatus) override;
    STDMETHODIMP QueryHitPoint(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG lCloseHint,
                               DWORD *pHitResult) override;
    STDMETHODIMP QueryHitRect(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc, LONG lCloseHint,
                              DWORD *pHitResult) override;
    STDMETHODIMP GetNaturalExtent(DWORD dwAspect, LONG lindex, DVTARGETDEVICE *ptd, HDC hicTargetDev,
                                  DVEXTENTINFO *pExtentInfo, LPSIZEL pSizel) override;

    // ---- IPersist, IPersistStreamInit, IPersistStorage ----
    STDMETHODIMP GetClassID(CLSID *pClassID) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM pStm) override;
    STDMETHODIMP Save(LPSTREAM pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *pCbSize) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP InitNew(IStorage *pStg) override;
    STDMETHODIMP Load(IStorage *pStg) override;
    STDMETHODIMP Save(IStorage *pStgSave, BOOL fSameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage *pStgNew) override;
    STDMETHODIMP HandsOffStorage() override;

    // ---- ISpecifyPropertyPages ----
    STDMETHODIMP GetPages(CAUUID *pPages) override;

    // ---- IQuickActivate ----
    STDMETHODIMP QuickActivate(QACONTAINER *pQaContainer, QACONTROL *pQaControl) override;
    STDMETHODIMP SetContentExtent(LPSIZEL pSizel) override;
    STDMETHODIMP GetContentExtent(LPSIZEL pSizel) override;

    // ---- IDataObject ----
    STDMETHODIMP GetData(FORMATETC *pformatetcIn, STGMEDIUM *pmedium) override;
    STDMETHODIMP GetDataHere(FORMATETC *pformatetc, STGMEDIUM *pmedium) override;
    STDMETHODIMP QueryGetData(FORMATETC *pformatetc) override;
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *pformatectIn, FORMATETC *pformatetcOut) override;
    STDMETHODIMP SetData(FORMATETC *pformatetc, STGMEDIUM *pmedium, BOOL fRelease) override;
    STDMETHODIMP EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC **ppenumFormatEtc) override;
    STDMETHODIMP DAdvise(FORMATETC *pformatetc, DWORD advf, IAdviseSink *pAdvSink, DWORD *pdwConnection) override;
    STDMETHODIMP DUnadvise(DWORD dwConnection) override;
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA **ppenumAdvise) override;

    // ---- IProvideClassInfo2 ----
    STDMETHODIMP GetClassInfo(ITypeInfo **ppTI) override;
    STDMETHODIMP GetGUID(DWORD dwGuidKind, GUID *pGUID) override;

protected:
    CKamControl();
    ~CKamControl();

private:
    T *Self() { return static_cast<T *>(this); }

    // ole_object.h
    HRESULT InPlaceActivate(LONG iVerb);
    void DropInPlaceSite();
    HRESULT ShowPropertyFrame(HWND hwndParent);
    bool AmbientUserMode(bool *userMode);
    bool InDesignMode();
    void SetControlFocus(bool focus);
    void TellControlSiteFocus(bool focus);

    // in_place.h
    HWND CreateControlWindow(HWND hwndParent, const RECT &rcPos);
    void DestroyControlWindow();
    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *result);
    void OnPaint(HWND hwnd, HDC given);
    IOleInPlaceSiteWindowless *WindowlessSite();
    static LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // view_object.h
    HRESULT DrawPrepared(HDC hdc, const RECTL &bounds);
    void UpdateRepaintRoute();
    void DeliverRepaint();
    static void DeliverRepaintThunk(void *self);

    // Shell state. The flags that a framework offers for sizing (auto size, recompose on
    // resize, resize natural, draw from the natural extent, picture data in HIMETRIC) and
    // window-only activation are never set by these controls and are left out.
    SIZEL m_sizeNatural;
    SIZEL m_sizeExtent;
    RECT m_rcPos;
    HWND m_hWndCD;
    LONG m_nFreezeEvents;
    bool m_bInPlaceActive;
    bool m_bUIActive;
    bool m_bWndLess;
    bool m_bWasOnceWindowless;
    bool m_bInPlaceSiteEx;
    bool m_bNegotiatedWnd;
    bool m_bRequiresSave;

    KamComPtr<IOleClientSite> m_spClientSite;
    // The site as asked for: a windowless site when m_bWndLess or m_bWasOnceWindowless is
    // possible (see m_bSiteWindowless), an extended one when m_bInPlaceSiteEx.
    KamComPtr<IOleInPlaceSite> m_spInPlaceSite;
    bool m_bSiteWindowless;
    KamComPtr<IAdviseSink> m_spAdviseSink;
    DWORD m_dwViewAspects;
    DWORD m_dwViewAdvf;
    KamComPtr<IOleAdviseHolder> m_spOleAdviseHolder;
    KamComPtr<IDataAdviseHolder> m_spDataAdviseHolder;
    KamComPtr<IDispatch> m_spAmbientDispatch;

    // The repaint route, written on the control's thread, read by the capture thread: the
    // window to invalidate directly, or whether a request goes to the notification window.
    std::atomic<HWND> m_hWndRepaint;
    std::atomic<bool> m_bForwardRepaint;
    std::atomic<bool> m_bRepaintPosted;
    std::atomic<HWND> m_hWndNotify;
};

template <class T>
CKamControl<T>::CKamControl()
    : m_sizeNatural{KAM_DEFAULT_EXTENT, KAM_DEFAULT_EXTENT},
      m_sizeExtent{KAM_DEFAULT_EXTENT, KAM_DEFAULT_EXTENT},
      m_rcPos{0, 0, 0, 0},
      m_hWndCD(nullptr),
      m_nFreezeEvents(0),
      m_bInPlaceActive(false),
      m_bUIActive(false),
      m_bWndLess(false),
      m_bWasOnceWindowless(false),
      m_bInPlaceSiteEx(false),
      m_bNegotiatedWnd(false),
      m_bRequiresSave(false),
      m_bSiteWindowless(false),
      m_dwViewAspects(0),
      m_dwViewAdvf(0),
      m_hWndRepaint(nullptr),
      m_bForwardRepaint(false),
      m_bRepaintPosted(false),
      m_hWndNotify(nullptr)
{
}

// Runs after the logic object's teardown (the last base of T), so the capture thread has
// ended: nothing makes a repaint request any more.
template <class T>
CKamControl<T>::~CKamControl()
{
    m_bForwardRepaint.store(false);
    m_hWndRepaint.store(nullptr);
    DestroyControlWindow();
    if (HWND notify = m_hWndNotify.exchange(nullptr))
        KamDestroyNotifyWindow(notify);
    m_spAmbientDispatch.Reset();
    m_spDataAdviseHolder.Reset();
    m_spOleAdviseHolder.Reset();
    m_spAdviseSink.Reset();
    m_spInPlaceSite.Reset();
    m_spClientSite.Reset();
}

#include "class_info.h"
#include "data_object.h"
#include "in_place.h"
#include "ole_object.h"
#include "persist.h"
#include "view_object.h"

#endif
