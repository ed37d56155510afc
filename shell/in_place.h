// CKamInPlace<T>: IOleInPlaceObjectWindowless, IOleInPlaceActiveObject, the control's window
// and the messages it handles, windowed or windowless. It paints through the view part
// (view_object.h); a click or the focus UI-activates the control through its IOleObject.
#ifndef KAM_SHELL_IN_PLACE_H
#define KAM_SHELL_IN_PLACE_H

#include "control_state.h"
#include "module.h"
#include "view_object.h"
#include "window.h"

template <class T>
class CKamInPlace : public IOleInPlaceObjectWindowless,
                    public IOleInPlaceActiveObject,
                    public virtual CKamControlState {
public:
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

    // For the parts above: the window of a windowed activation, made and gone.
    HWND CreateControlWindow(HWND hwndParent, const RECT &rcPos);
    void DestroyControlWindow();

private:
    T *Self() { return static_cast<T *>(this); }
    CKamViewObject<T> &View() { return *Self(); }
    void UIActivate(HWND hwnd);
    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *result);
    void OnPaint(HWND hwnd, HDC given);
    static LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// ---- IOleWindow ----

template <class T>
STDMETHODIMP CKamInPlace<T>::GetWindow(HWND *phwnd)
{
    if (!phwnd)
        return E_POINTER;
    *phwnd = nullptr;
    // A control that went windowless once has no window to show a host.
    if (m_bWasOnceWindowless)
        return E_FAIL;
    *phwnd = m_hWndCD;
    return m_hWndCD ? S_OK : E_FAIL;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

// ---- IOleInPlaceObjectWindowless ----

template <class T>
STDMETHODIMP CKamInPlace<T>::InPlaceDeactivate()
{
    if (!m_bInPlaceActive)
        return S_OK;
    if (m_bUIActive)
        UIDeactivate();
    m_bInPlaceActive = false;
    View().UpdateRepaintRoute();
    DestroyControlWindow();
    if (m_spInPlaceSite) {
        if (m_bInPlaceSiteEx)
            static_cast<IOleInPlaceSiteEx *>(m_spInPlaceSite.Get())->OnInPlaceDeactivateEx(TRUE);
        else
            m_spInPlaceSite->OnInPlaceDeactivate();
    }
    return S_OK;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::UIDeactivate()
{
    if (!m_bInPlaceActive || !m_bUIActive)
        return S_OK;
    m_bUIActive = false;
    if (!m_spInPlaceSite)
        return S_OK;
    HWND hwndParent = nullptr;
    if (m_spInPlaceSite->GetWindow(&hwndParent) == S_OK) {
        KamComPtr<IOleInPlaceFrame> frame;
        KamComPtr<IOleInPlaceUIWindow> uiWindow;
        RECT rcPos, rcClip;
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof frameInfo;
        if (SUCCEEDED(m_spInPlaceSite->GetWindowContext(frame.Put(), uiWindow.Put(), &rcPos, &rcClip, &frameInfo))) {
            if (uiWindow)
                uiWindow->SetActiveObject(nullptr, nullptr);
            if (frame)
                frame->SetActiveObject(nullptr, nullptr);
        }
    }
    m_spInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect)
{
    if (!lprcPosRect || !lprcClipRect)
        return E_POINTER;
    m_rcPos = *lprcPosRect;
    if (m_hWndCD) {
        // Clip to the host's rectangle only when it cuts the control.
        RECT inter;
        HRGN region = nullptr;
        if (IntersectRect(&inter, lprcPosRect, lprcClipRect) && !EqualRect(&inter, lprcPosRect)) {
            OffsetRect(&inter, -lprcPosRect->left, -lprcPosRect->top);
            region = CreateRectRgnIndirect(&inter);
        }
        SetWindowRgn(m_hWndCD, region, TRUE); // the window owns the region from here
        SetWindowPos(m_hWndCD, nullptr, m_rcPos.left, m_rcPos.top, m_rcPos.right - m_rcPos.left,
                     m_rcPos.bottom - m_rcPos.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return S_OK;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::ReactivateAndUndo()
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *plResult)
{
    LRESULT result = 0;
    bool handled = ProcessWindowMessage(nullptr, msg, wParam, lParam, &result);
    if (plResult)
        *plResult = result;
    return handled ? S_OK : S_FALSE;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::GetDropTarget(IDropTarget **ppDropTarget)
{
    if (!ppDropTarget)
        return E_POINTER;
    *ppDropTarget = nullptr;
    return E_NOTIMPL;
}

// ---- IOleInPlaceActiveObject ----

template <class T>
STDMETHODIMP CKamInPlace<T>::TranslateAccelerator(LPMSG)
{
    return S_FALSE;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::OnFrameWindowActivate(BOOL)
{
    return S_OK;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::OnDocWindowActivate(BOOL)
{
    return S_OK;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL)
{
    return S_OK;
}

template <class T>
STDMETHODIMP CKamInPlace<T>::EnableModeless(BOOL)
{
    return S_OK;
}

// ---- the window ----

template <class T>
HWND CKamInPlace<T>::CreateControlWindow(HWND hwndParent, const RECT &rcPos)
{
    ATOM atom = KamControlWindowClass(&ControlWindowProc);
    if (!atom)
        return nullptr;
    // WM_NCCREATE sets m_hWndCD, so that messages during creation already find it.
    HWND h = CreateWindowExW(KAM_CONTROL_WINDOW_EXSTYLE, MAKEINTRESOURCEW(atom), nullptr, KAM_CONTROL_WINDOW_STYLE,
                             rcPos.left, rcPos.top, rcPos.right - rcPos.left, rcPos.bottom - rcPos.top, hwndParent,
                             nullptr, KamModuleInstance(), static_cast<CKamInPlace *>(this));
    if (!h)
        m_hWndCD = nullptr;
    return h;
}

template <class T>
void CKamInPlace<T>::DestroyControlWindow()
{
    HWND h = m_hWndCD;
    if (!h)
        return;
    m_hWndCD = nullptr;
    m_hWndRepaint.store(nullptr);
    // Its last messages find no control.
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    // From a thread other than the window's (a last release there) the window's own thread
    // closes it.
    if (!DestroyWindow(h))
        PostMessageW(h, WM_CLOSE, 0, 0);
}

template <class T>
LRESULT CALLBACK CKamInPlace<T>::ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        // The window runs this module's code until its last message, which may come after
        // the control is gone (a close posted from another thread): it holds the module.
        KamModuleLock();
        auto *control = static_cast<CKamInPlace *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
        control->m_hWndCD = hwnd;
    }
    if (msg == WM_NCDESTROY) {
        // Destroyed from outside (with its parent, say): the control forgets it.
        auto *self = reinterpret_cast<CKamInPlace *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (self && self->m_hWndCD == hwnd) {
            self->m_hWndCD = nullptr;
            self->View().UpdateRepaintRoute();
        }
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        KamModuleUnlock();
        return r;
    }
    auto *self = reinterpret_cast<CKamInPlace *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    if (self->ProcessWindowMessage(hwnd, msg, wParam, lParam, &result))
        return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace kam_detail {
// Notifications a parent sends back to the control that raised them, at 0x2000 above the
// original message.
enum : UINT { OCM_BASE = 0x2000 };
inline bool IsReflected(UINT msg)
{
    if (msg < OCM_BASE)
        return false;
    switch (msg - OCM_BASE) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_PARENTNOTIFY: return true;
    default: return false;
    }
}
} // namespace kam_detail

// The control UI-activates through its own IOleObject, as the host's verb would.
template <class T>
void CKamInPlace<T>::UIActivate(HWND hwnd)
{
    static_cast<IOleObject *>(Self())->DoVerb(OLEIVERB_UIACTIVATE, nullptr, m_spClientSite.Get(), 0, hwnd, &m_rcPos);
}

// The messages both controls handle; hwnd is null when windowless. False: default
// processing (the window procedure's, or the windowless host's).
template <class T>
bool CKamInPlace<T>::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    *result = 0;
    switch (msg) {
    case WM_PAINT: OnPaint(hwnd, reinterpret_cast<HDC>(wParam)); return true;
    case WM_SETFOCUS:
        if (m_bInPlaceActive) {
            UIActivate(hwnd);
            if (m_bInPlaceActive)
                TellControlSiteFocus(true);
        }
        return false;
    case WM_KILLFOCUS:
        if (m_bInPlaceActive && !(hwnd && IsChild(hwnd, reinterpret_cast<HWND>(wParam))))
            TellControlSiteFocus(false);
        return false;
    case WM_MOUSEACTIVATE:
        if (!InDesignMode())
            UIActivate(hwnd);
        return false;
    default:
        if (hwnd && kam_detail::IsReflected(msg)) {
            *result = DefWindowProcW(hwnd, msg - kam_detail::OCM_BASE, wParam, lParam);
            return true;
        }
        return false;
    }
}

// The whole client area, or when windowless the position rectangle, into the context the
// message carries or else one of the window's (the site's when windowless).
template <class T>
void CKamInPlace<T>::OnPaint(HWND hwnd, HDC given)
{
    if (hwnd) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        RECTL bounds = {rc.left, rc.top, rc.right, rc.bottom};
        if (given) {
            View().DrawPrepared(given, bounds);
            return;
        }
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc)
            View().DrawPrepared(dc, bounds);
        EndPaint(hwnd, &ps);
        return;
    }
    RECTL bounds = {m_rcPos.left, m_rcPos.top, m_rcPos.right, m_rcPos.bottom};
    if (given) {
        View().DrawPrepared(given, bounds);
        return;
    }
    IOleInPlaceSiteWindowless *site = m_bWndLess ? WindowlessSite() : nullptr;
    HDC dc = nullptr;
    if (site && SUCCEEDED(site->GetDC(nullptr, 0, &dc)) && dc) {
        View().DrawPrepared(dc, bounds);
        site->ReleaseDC(dc);
    }
}

#endif
