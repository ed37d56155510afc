// CKamOleObject<T>: IOleObject (sites, verbs, extent, registry queries), IOleControl,
// ISpecifyPropertyPages and in-place activation, which goes through the in-place part
// (in_place.h) for the window and deactivation.
#ifndef KAM_SHELL_OLE_OBJECT_H
#define KAM_SHELL_OLE_OBJECT_H

#include "control_state.h"
#include "in_place.h"
#include "view_object.h"

// Answers the container's calls on an embedded control: it keeps the client site, runs verbs,
// stores the extent, forwards advise connections to an OLE holder, and takes verb lists, user type
// and misc status from the registry under the control's class. Activating verbs meet in
// InPlaceActivate, which picks the richest in-place interface the site offers, settles windowless
// or windowed, and notifies the site. The flags and pointers live in the virtual base
// CKamControlState. Site flags and in-place pointer must change together, as later downcasts rely
// on them; DropInPlaceSite clears both when the site changes or the control closes.
template <class T>
class CKamOleObject : public IOleObject,
                      public IOleControl,
                      public ISpecifyPropertyPages,
                      public virtual CKamControlState {
public:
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

    // ---- ISpecifyPropertyPages ----
    STDMETHODIMP GetPages(CAUUID *pPages) override;

private:
    // T must derive from this class and from the in-place and view parts. The cast goes down to
    // the whole control, from which the two helpers below convert to its other bases.
    T *Self() { return static_cast<T *>(this); }
    CKamInPlace<T> &InPlace() { return *Self(); }
    CKamViewObject<T> &View() { return *Self(); }
    HRESULT InPlaceActivate(LONG iVerb);
    void DropInPlaceSite();
    HRESULT ShowPropertyFrame(HWND hwndParent);
    void SetControlFocus(bool focus);
};

namespace kam_detail {
// The same object by identity: both null, or the same IUnknown.
inline bool SameObject(IUnknown *a, IUnknown *b)
{
    if (!a || !b)
        return a == b;
    IUnknown *ua = nullptr, *ub = nullptr;
    // Two interface pointers to one object may differ in address. COM promises a stable pointer
    // only for IID_IUnknown, so that is what gets compared.
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&ua));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&ub));
    // The test of ua matters: if both queries failed, two nulls would otherwise pass for one
    // object.
    bool same = ua && ua == ub;
    if (ua)
        ua->Release();
    if (ub)
        ub->Release();
    return same;
}
} // namespace kam_detail

// ---- IOleObject ----

template <class T>
STDMETHODIMP CKamOleObject<T>::SetClientSite(IOleClientSite *pClientSite)
{
    // Another site, or none: the old one's in-place site must not stay, or the next
    // activation would happen in its window, and a container that clears the site and
    // lets go would be kept alive by it, and keep the control with it.
    if (!kam_detail::SameObject(pClientSite, m_spClientSite.Get()))
        DropInPlaceSite();
    // Replaced only after the comparison and the drop above, which both need the old site in
    // place.
    m_spClientSite.Set(pClientSite);
    // Ambient properties come through the site's IDispatch, when it has one.
    m_spAmbientDispatch.QueryFrom(pClientSite);
    return S_OK;
}

// Deactivated (the site told so), the window gone, and nothing kept of the site's
// in-place interfaces or of what was negotiated with it.
template <class T>
void CKamOleObject<T>::DropInPlaceSite()
{
    // Comes before the Reset below, because the site can be told only while its pointer is still
    // held. The result is ignored, so the drop goes through even where Close would have stopped.
    InPlace().InPlaceDeactivate();
    InPlace().DestroyControlWindow();
    m_spInPlaceSite.Reset();
    // These flags say which interface the in-place pointer really is, and InPlaceActivate
    // downcasts by them. They must not outlive the pointer.
    m_bSiteWindowless = false;
    m_bNegotiatedWnd = false;
    m_bWndLess = false;
    // The next site is negotiated afresh; a window it gives the control is shown to it.
    m_bWasOnceWindowless = false;
    m_bInPlaceSiteEx = false;
    View().UpdateRepaintRoute();
}

template <class T>
STDMETHODIMP CKamOleObject<T>::GetClientSite(IOleClientSite **ppClientSite)
{
    if (!ppClientSite)
        return E_POINTER;
    *ppClientSite = m_spClientSite.Get();
    // The caller receives a reference of its own and must release it. Having no site is no error:
    // the result is then null with S_OK.
    if (*ppClientSite)
        (*ppClientSite)->AddRef();
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::SetHostNames(LPCOLESTR, LPCOLESTR)
{
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::Close(DWORD dwSaveOption)
{
    // Sent while the window handle is still there to test; DestroyControlWindow comes later.
    if (m_hWndCD && m_spClientSite)
        m_spClientSite->OnShowWindow(FALSE);
    HRESULT hr = InPlace().InPlaceDeactivate();
    // A failed deactivation ends the close early: window, advise connections and site all stay as
    // they were.
    if (FAILED(hr))
        return hr;
    InPlace().DestroyControlWindow();
    // Both options save without asking the user, and only when something changed, such as the
    // extent in SetExtent. OLECLOSE_NOSAVE skips the block.
    if ((dwSaveOption == OLECLOSE_SAVEIFDIRTY || dwSaveOption == OLECLOSE_PROMPTSAVE) && m_bRequiresSave) {
        if (m_spClientSite)
            m_spClientSite->SaveObject();
        if (m_spOleAdviseHolder)
            m_spOleAdviseHolder->SendOnSave();
    }
    if (m_spOleAdviseHolder)
        m_spOleAdviseHolder->SendOnClose();
    m_spAdviseSink.Reset();
    // Deactivates and destroys the window a second time, so both steps must bear repeating. The
    // client site itself is kept, so a later verb can activate the control again after a fresh
    // negotiation.
    DropInPlaceSite();
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::SetMoniker(DWORD, IMoniker *)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::GetMoniker(DWORD, DWORD, IMoniker **ppmk)
{
    // Cleared although the call fails, by the COM rule for out parameters, so that a caller never
    // finds a stray pointer there. GetClipboardData does the same.
    if (ppmk)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::InitFromData(IDataObject *, BOOL, DWORD)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::GetClipboardData(DWORD, IDataObject **ppDataObject)
{
    if (ppDataObject)
        *ppDataObject = nullptr;
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::DoVerb(LONG iVerb, LPMSG, IOleClientSite *pActiveSite, LONG, HWND hwndParent, LPCRECT)
{
    // The verb must come from the site the control is set in. Null passes only when the control
    // has no site either, and activation then returns S_OK without doing anything.
    if (!kam_detail::SameObject(pActiveSite, m_spClientSite.Get()))
        return E_UNEXPECTED;
    // Positive numbers are verbs the control doesn't know. Verb 5, say, runs the primary verb and
    // returns OLEOBJ_S_INVALIDVERB, a success code, while a failure is passed on as it is.
    // OLEIVERB_PRIMARY is 0, so the call nests just once.
    if (iVerb > 0) {
        HRESULT hr = DoVerb(OLEIVERB_PRIMARY, nullptr, pActiveSite, 0, hwndParent, nullptr);
        return SUCCEEDED(hr) ? OLEOBJ_S_INVALIDVERB : hr;
    }
    switch (iVerb) {
    case OLEIVERB_PRIMARY:
        if (InDesignMode())
            return ShowPropertyFrame(hwndParent);
        return InPlaceActivate(OLEIVERB_INPLACEACTIVATE);
    case OLEIVERB_SHOW: return InPlaceActivate(OLEIVERB_SHOW);
    case OLEIVERB_OPEN:
    case OLEIVERB_DISCARDUNDOSTATE: return S_OK;
    case OLEIVERB_HIDE:
        // The control gives up its UI but remains in-place active, and its window is hidden, not
        // destroyed. A later OLEIVERB_SHOW finds the handle and shows the same window again.
        InPlace().UIDeactivate();
        if (m_hWndCD)
            ShowWindow(m_hWndCD, SW_HIDE);
        return S_OK;
    case OLEIVERB_UIACTIVATE: return InPlaceActivate(OLEIVERB_UIACTIVATE);
    case OLEIVERB_INPLACEACTIVATE: return InPlaceActivate(OLEIVERB_INPLACEACTIVATE);
    case OLEIVERB_PROPERTIES: return ShowPropertyFrame(hwndParent);
    default: return E_NOTIMPL;
    }
}

template <class T>
STDMETHODIMP CKamOleObject<T>::EnumVerbs(IEnumOLEVERB **ppEnumOleVerb)
{
    if (!ppEnumOleVerb)
        return E_POINTER;
    *ppEnumOleVerb = nullptr;
    // The list comes from the class's registration, not from the switch in DoVerb, so a change to
    // one has to be carried over to the other.
    return OleRegEnumVerbs(T::Clsid(), ppEnumOleVerb);
}

template <class T>
STDMETHODIMP CKamOleObject<T>::Update()
{
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::IsUpToDate()
{
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::GetUserClassID(CLSID *pClsid)
{
    if (!pClsid)
        return E_POINTER;
    *pClsid = T::Clsid();
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::GetUserType(DWORD dwFormOfType, LPOLESTR *pszUserType)
{
    if (!pszUserType)
        return E_POINTER;
    *pszUserType = nullptr;
    // OLE allocates the string and the caller frees it with CoTaskMemFree, as ShowPropertyFrame
    // does below.
    return OleRegGetUserType(T::Clsid(), dwFormOfType, pszUserType);
}

template <class T>
STDMETHODIMP CKamOleObject<T>::SetExtent(DWORD dwDrawAspect, SIZEL *psizel)
{
    if (dwDrawAspect != DVASPECT_CONTENT)
        return E_FAIL;
    if (!psizel)
        return E_POINTER;
    // Setting the same size again does not mark the control for saving. Going from 2540 by 2540 to
    // 5080 by 2540 does, since one side differing is enough.
    if (psizel->cx != m_sizeExtent.cx || psizel->cy != m_sizeExtent.cy) {
        m_sizeExtent = *psizel;
        // The extent is what the control saves: a new one wants saving.
        m_bRequiresSave = true;
    }
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::GetExtent(DWORD dwDrawAspect, SIZEL *psizel)
{
    if (dwDrawAspect != DVASPECT_CONTENT)
        return E_FAIL;
    if (!psizel)
        return E_POINTER;
    *psizel = m_sizeExtent;
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::Advise(IAdviseSink *pAdvSink, DWORD *pdwConnection)
{
    if (!pdwConnection)
        return E_POINTER;
    *pdwConnection = 0;
    // The holder is made by the first Advise, so a control nobody watches has none, and the other
    // users of the pointer test it first.
    if (!m_spOleAdviseHolder) {
        HRESULT hr = CreateOleAdviseHolder(m_spOleAdviseHolder.Put());
        if (FAILED(hr))
            return hr;
    }
    return m_spOleAdviseHolder->Advise(pAdvSink, pdwConnection);
}

template <class T>
STDMETHODIMP CKamOleObject<T>::Unadvise(DWORD dwConnection)
{
    // Without a holder no connection was ever handed out, so whatever number comes in is unknown.
    if (!m_spOleAdviseHolder)
        return OLE_E_NOCONNECTION;
    return m_spOleAdviseHolder->Unadvise(dwConnection);
}

template <class T>
STDMETHODIMP CKamOleObject<T>::EnumAdvise(IEnumSTATDATA **ppenumAdvise)
{
    if (!ppenumAdvise)
        return E_POINTER;
    *ppenumAdvise = nullptr;
    if (!m_spOleAdviseHolder)
        return E_FAIL;
    return m_spOleAdviseHolder->EnumAdvise(ppenumAdvise);
}

template <class T>
STDMETHODIMP CKamOleObject<T>::GetMiscStatus(DWORD dwAspect, DWORD *pdwStatus)
{
    if (!pdwStatus)
        return E_POINTER;
    return OleRegGetMiscStatus(T::Clsid(), dwAspect, pdwStatus);
}

template <class T>
STDMETHODIMP CKamOleObject<T>::SetColorScheme(LOGPALETTE *)
{
    return E_NOTIMPL;
}

// ---- IOleControl ----

template <class T>
STDMETHODIMP CKamOleObject<T>::GetControlInfo(CONTROLINFO *)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::OnMnemonic(MSG *)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::OnAmbientPropertyChange(DISPID)
{
    return S_OK;
}

template <class T>
STDMETHODIMP CKamOleObject<T>::FreezeEvents(BOOL bFreeze)
{
    // A count and not a flag, so freezes nest: two calls with TRUE followed by one with FALSE
    // leave one freeze standing.
    if (bFreeze)
        m_nFreezeEvents++;
    else
        m_nFreezeEvents--;
    return S_OK;
}

// ---- ISpecifyPropertyPages ----

template <class T>
STDMETHODIMP CKamOleObject<T>::GetPages(CAUUID *pPages)
{
    if (!pPages)
        return E_POINTER;
    // Neither control has property pages.
    pPages->cElems = 0;
    pPages->pElems = nullptr;
    return S_OK;
}

// ---- activation ----

template <class T>
HRESULT CKamOleObject<T>::ShowPropertyFrame(HWND hwndParent)
{
    CAUUID pages = {0, nullptr};
    // Asks the same method the host would, so the early return below follows whatever GetPages
    // reports.
    HRESULT hr = GetPages(&pages);
    if (FAILED(hr))
        return hr;
    // A frame without pages has nothing to show, and a sheet with no page may not even
    // close (Wine's ignores both OK and Cancel): show none.
    if (pages.cElems == 0) {
        CoTaskMemFree(pages.pElems);
        return S_OK;
    }
    IUnknown *self = Self()->ControllingUnknown();
    LPOLESTR caption = nullptr;
    // The result may be ignored: on failure the caption stays null, which CoTaskMemFree accepts.
    OleRegGetUserType(T::Clsid(), USERCLASSTYPE_SHORT, &caption);
    // The address of one pointer serves as an array of one object, matching the count of 1. The
    // frame is modal, so caption and page list can be freed once it returns.
    hr = OleCreatePropertyFrame(hwndParent, 0, 0, caption, 1, &self, pages.cElems, pages.pElems, LOCALE_USER_DEFAULT, 0,
                                nullptr);
    CoTaskMemFree(caption);
    CoTaskMemFree(pages.pElems);
    return hr;
}

template <class T>
void CKamOleObject<T>::SetControlFocus(bool focus)
{
    // A windowless control has no handle to focus, so the site is asked, both to take and to give
    // up the focus. With a window, only taking it needs a call.
    if (m_bWndLess) {
        if (IOleInPlaceSiteWindowless *site = WindowlessSite())
            site->SetFocus(focus ? TRUE : FALSE);
    } else if (m_hWndCD && focus) {
        ::SetFocus(m_hWndCD);
    }
}

// Negotiates the site once (windowless whenever the site agrees), goes in-place active with
// a window of its own unless windowless, and UI-activates for the verbs that ask for it. A
// site that refuses, by CanInPlaceActivate or by failing the activation notice, leaves the
// control inactive and the verb failed; a later verb asks again.
template <class T>
HRESULT CKamOleObject<T>::InPlaceActivate(LONG iVerb)
{
    if (!m_spClientSite)
        return S_OK;
    HRESULT hr = S_OK;
    if (!m_spInPlaceSite)
        m_bNegotiatedWnd = false;
    if (!m_bNegotiatedWnd) {
        m_bSiteWindowless = false;
        m_bInPlaceSiteEx = false;
        m_bWndLess = false;
        KamComPtr<IOleInPlaceSiteWindowless> windowless;
        KamComPtr<IOleInPlaceSiteEx> ex;
        // Tried from richest to plainest. Each of these interfaces derives from the next, so one
        // base pointer can hold any of them, and the two flags record how far it may be cast back
        // down.
        if (SUCCEEDED(windowless.QueryFrom(m_spClientSite.Get())) && windowless) {
            m_bSiteWindowless = true;
            m_bInPlaceSiteEx = true;
            m_spInPlaceSite.Set(windowless.Get());
        } else if (SUCCEEDED(ex.QueryFrom(m_spClientSite.Get())) && ex) {
            m_bInPlaceSiteEx = true;
            m_spInPlaceSite.Set(ex.Get());
        } else {
            m_spInPlaceSite.QueryFrom(m_spClientSite.Get());
        }
        if (!m_spInPlaceSite)
            return E_FAIL;
    }

    // An active control skips the whole exchange: UIACTIVATE after INPLACEACTIVATE does not
    // announce the activation twice.
    if (!m_bInPlaceActive) {
        // Every kind of site is asked first; S_FALSE is a refusal as much as a failure is.
        hr = m_spInPlaceSite->CanInPlaceActivate();
        if (FAILED(hr))
            return hr;
        if (hr != S_OK)
            return E_FAIL;
        // Reached only once the site has agreed. A refusal above leaves m_bNegotiatedWnd false, so
        // the next verb queries the site's interfaces anew.
        if (!m_bNegotiatedWnd) {
            if (m_bSiteWindowless &&
                static_cast<IOleInPlaceSiteWindowless *>(m_spInPlaceSite.Get())->CanWindowlessActivate() == S_OK) {
                m_bWndLess = true;
                m_bWasOnceWindowless = true;
            }
            m_bNegotiatedWnd = true;
        }
        BOOL noRedraw = FALSE;
        // Windowless implies the extended interface, so the plain call in the other branch never
        // has to report a windowless activation.
        if (m_bInPlaceSiteEx)
            hr = static_cast<IOleInPlaceSiteEx *>(m_spInPlaceSite.Get())
                     ->OnInPlaceActivateEx(&noRedraw, m_bWndLess ? ACTIVATE_WINDOWLESS : 0);
        else
            hr = m_spInPlaceSite->OnInPlaceActivate();
        // The window decision stands after this failure, but the control isn't active, so the next
        // verb starts again at CanInPlaceActivate.
        if (FAILED(hr))
            return hr;
    }
    m_bInPlaceActive = true;

    KamComPtr<IOleInPlaceFrame> frame;
    KamComPtr<IOleInPlaceUIWindow> uiWindow;
    HWND hwndParent = nullptr;
    if (m_spInPlaceSite->GetWindow(&hwndParent) == S_OK) {
        RECT rcPos = {0, 0, 0, 0}, rcClip = {0, 0, 0, 0};
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof frameInfo;
        // If the site gives no context, m_rcPos keeps its earlier rectangle, and frame and
        // uiWindow may stay null; hence the tests on them below.
        if (SUCCEEDED(m_spInPlaceSite->GetWindowContext(frame.Put(), uiWindow.Put(), &rcPos, &rcClip, &frameInfo)))
            m_rcPos = rcPos;
        if (!m_bWndLess) {
            if (m_hWndCD) {
                ShowWindow(m_hWndCD, SW_SHOW);
            } else if (!InPlace().CreateControlWindow(hwndParent, m_rcPos)) {
                // Not active after all: the site hears so, and a later verb tries again.
                m_bInPlaceActive = false;
                View().UpdateRepaintRoute();
                // The notice must match the one that announced the activation, extended for
                // extended.
                if (m_bInPlaceSiteEx)
                    static_cast<IOleInPlaceSiteEx *>(m_spInPlaceSite.Get())->OnInPlaceDeactivateEx(TRUE);
                else
                    m_spInPlaceSite->OnInPlaceDeactivate();
                return E_FAIL;
            }
        }
        m_spInPlaceSite->OnPosRectChange(&m_rcPos);
    }
    View().UpdateRepaintRoute();

    // Only UIACTIVATE takes the focus (PRIMARY and SHOW activate in place only).
    if (iVerb == OLEIVERB_UIACTIVATE && !m_bUIActive) {
        // Set before the call, so that a verb the site sends from inside OnUIActivate does not
        // activate the UI a second time. A failure takes it back and leaves the control in-place
        // active.
        m_bUIActive = true;
        hr = m_spInPlaceSite->OnUIActivate();
        if (FAILED(hr)) {
            m_bUIActive = false;
            return hr;
        }
        SetControlFocus(true);
        IOleInPlaceActiveObject *active = Self();
        if (frame)
            frame->SetActiveObject(active, nullptr);
        if (uiWindow)
            uiWindow->SetActiveObject(active, nullptr);
        // Null border widths mean the control brings no tools of its own and claims no space for
        // them.
        if (frame)
            frame->SetBorderSpace(nullptr);
        if (uiWindow)
            uiWindow->SetBorderSpace(nullptr);
    }
    // Tested again because the calls above run container code, which may have cleared the site
    // meanwhile.
    if (m_spClientSite)
        m_spClientSite->ShowObject();
    return S_OK;
}

#endif
