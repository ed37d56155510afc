// CKamViewObject<T>: IViewObjectEx, the draw preparation every paint goes through, and the
// repaint request of the capture thread. T supplies the picture (DrawContent) and says
// whether it makes repaint requests (kLiveView); see control.h.
#ifndef KAM_SHELL_VIEW_OBJECT_H
#define KAM_SHELL_VIEW_OBJECT_H

#include <utility>

#include "control_state.h"
#include "window.h"

template <class T>
class CKamViewObject : public IViewObjectEx, public virtual CKamControlState {
public:
    // The capture thread's call after each converted frame. Invalidates the control's
    // window from here; what needs a host object goes to the control's own thread.
    void RequestRepaint();

    // ---- IViewObjectEx ----
    STDMETHODIMP Draw(DWORD dwDrawAspect, LONG lindex, void *pvAspect, DVTARGETDEVICE *ptd, HDC hdcTargetDev,
                      HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds,
                      BOOL(STDMETHODCALLTYPE *pfnContinue)(ULONG_PTR), ULONG_PTR dwContinue) override;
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

    // For the parts above: the picture into a device context through the draw preparation,
    // and the repaint route after a change of the state it depends on.
    HRESULT DrawPrepared(HDC hdc, const RECTL &bounds);
    void UpdateRepaintRoute();

private:
    T *Self() { return static_cast<T *>(this); }
    void DeliverRepaint();
    static void DeliverRepaintThunk(void *self);
};

// ---- drawing ----

namespace kam_detail {
// Corners in order, for bounds in logical units.
inline void Normalise(RECT &rc)
{
    if (rc.left > rc.right)
        std::swap(rc.left, rc.right);
    if (rc.top > rc.bottom)
        std::swap(rc.top, rc.bottom);
}

// Corners in order, for device pixels, as the platform fills a rectangle that runs right to
// left or bottom to top: from the pixel after its end up to and including its start.
inline void NormaliseDevice(RECT &rc)
{
    if (rc.left > rc.right) {
        std::swap(rc.left, rc.right);
        rc.left++;
        rc.right++;
    }
    if (rc.top > rc.bottom) {
        std::swap(rc.top, rc.bottom);
        rc.top++;
        rc.bottom++;
    }
}

// The aspects the control draws, all the same picture.
inline bool DrawsAspect(DWORD aspect)
{
    return aspect == DVASPECT_CONTENT || aspect == DVASPECT_OPAQUE || aspect == DVASPECT_TRANSPARENT;
}

// A world transform that turns or shears: no rectangle in device pixels covers what the
// bounds cover.
inline bool TurnsOrShears(HDC hdc)
{
    XFORM xf;
    return GetGraphicsMode(hdc) == GM_ADVANCED && GetWorldTransform(hdc, &xf) && (xf.eM12 != 0 || xf.eM21 != 0);
}
} // namespace kam_detail

// The picture covers what the platform's filling of the same bounds covers. Bounds to device
// units through the context's whole mapping (world transform, page mapping, mirroring), the
// context saved, and the draw routine run in plain device pixels: MM_TEXT, both origins at
// 0, no world transform, no mirroring; restored after it. A metafile (which records logical
// units) and a transform that turns or shears (no device rectangle fits it) get the bounds in
// their own logical units instead.
template <class T>
HRESULT CKamViewObject<T>::DrawPrepared(HDC hdc, const RECTL &bounds)
{
    RECT rc = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    if (GetDeviceCaps(hdc, TECHNOLOGY) == DT_METAFILE) {
        kam_detail::Normalise(rc);
        return Self()->DrawContent(hdc, rc);
    }
    const int saved = SaveDC(hdc);
    if (kam_detail::TurnsOrShears(hdc)) {
        kam_detail::Normalise(rc);
    } else {
        LPtoDP(hdc, reinterpret_cast<POINT *>(&rc), 2);
        kam_detail::NormaliseDevice(rc);
        if (GetGraphicsMode(hdc) == GM_ADVANCED)
            ModifyWorldTransform(hdc, nullptr, MWT_IDENTITY);
        if (GetLayout(hdc) & LAYOUT_RTL)
            SetLayout(hdc, 0);
        SetMapMode(hdc, MM_TEXT);
        SetWindowOrgEx(hdc, 0, 0, nullptr);
        SetViewportOrgEx(hdc, 0, 0, nullptr);
    }
    HRESULT hr = Self()->DrawContent(hdc, rc);
    if (saved)
        RestoreDC(hdc, saved);
    return hr;
}

// ---- IViewObject ----

template <class T>
STDMETHODIMP CKamViewObject<T>::Draw(DWORD dwDrawAspect, LONG, void *, DVTARGETDEVICE *, HDC, HDC hdcDraw,
                                     LPCRECTL lprcBounds, LPCRECTL, BOOL(STDMETHODCALLTYPE *)(ULONG_PTR), ULONG_PTR)
{
    if (!kam_detail::DrawsAspect(dwDrawAspect))
        return DV_E_DVASPECT;
    RECTL bounds;
    if (lprcBounds) {
        bounds = *lprcBounds;
    } else if (m_bWndLess) {
        bounds = RECTL{m_rcPos.left, m_rcPos.top, m_rcPos.right, m_rcPos.bottom};
    } else {
        return E_INVALIDARG;
    }
    if (!hdcDraw)
        return E_INVALIDARG;
    return DrawPrepared(hdcDraw, bounds);
}

template <class T>
STDMETHODIMP CKamViewObject<T>::GetColorSet(DWORD, LONG, void *, DVTARGETDEVICE *, HDC, LOGPALETTE **ppColorSet)
{
    if (ppColorSet)
        *ppColorSet = nullptr;
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::Freeze(DWORD, LONG, void *, DWORD *)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::Unfreeze(DWORD)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink *pAdvSink)
{
    m_spAdviseSink.Set(pAdvSink);
    m_dwViewAspects = pAdvSink ? aspects : 0;
    m_dwViewAdvf = pAdvSink ? advf : 0;
    UpdateRepaintRoute();
    return S_OK;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::GetAdvise(DWORD *pAspects, DWORD *pAdvf, IAdviseSink **ppAdvSink)
{
    if (pAspects)
        *pAspects = m_dwViewAspects;
    if (pAdvf)
        *pAdvf = m_dwViewAdvf;
    if (ppAdvSink) {
        *ppAdvSink = m_spAdviseSink.Get();
        if (*ppAdvSink)
            (*ppAdvSink)->AddRef();
    }
    return S_OK;
}

// ---- IViewObject2, IViewObjectEx ----

// The extent of the aspects Draw draws; the others have none.
template <class T>
STDMETHODIMP CKamViewObject<T>::GetExtent(DWORD dwDrawAspect, LONG, DVTARGETDEVICE *, LPSIZEL lpsizel)
{
    if (!lpsizel)
        return E_POINTER;
    if (!kam_detail::DrawsAspect(dwDrawAspect))
        return DV_E_DVASPECT;
    *lpsizel = m_sizeExtent;
    return S_OK;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::GetRect(DWORD, LPRECTL)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::GetViewStatus(DWORD *pdwStatus)
{
    if (!pdwStatus)
        return E_POINTER;
    *pdwStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::QueryHitPoint(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG,
                                              DWORD *pHitResult)
{
    if (!pRectBounds || !pHitResult)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT)
        return E_FAIL;
    *pHitResult = PtInRect(pRectBounds, ptlLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::QueryHitRect(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc, LONG,
                                             DWORD *pHitResult)
{
    if (!pRectBounds || !pRectLoc || !pHitResult)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT)
        return E_FAIL;
    RECT inter;
    *pHitResult = IntersectRect(&inter, pRectBounds, pRectLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

template <class T>
STDMETHODIMP CKamViewObject<T>::GetNaturalExtent(DWORD dwAspect, LONG, DVTARGETDEVICE *, HDC, DVEXTENTINFO *pExtentInfo,
                                                 LPSIZEL pSizel)
{
    if (!pExtentInfo || !pSizel)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT || pExtentInfo->dwExtentMode != DVEXTENT_CONTENT)
        return E_FAIL;
    *pSizel = m_sizeNatural;
    return S_OK;
}

// ---- the repaint request ----

// On the control's thread, after every change of the state the request depends on: the
// window to invalidate from the capture thread, or whether requests go to this thread.
template <class T>
void CKamViewObject<T>::UpdateRepaintRoute()
{
    if constexpr (T::kLiveView) {
        m_hWndRepaint.store(m_bInPlaceActive && m_hWndCD ? m_hWndCD : nullptr);
        bool forward =
            (m_bInPlaceActive && !m_hWndCD && m_bWndLess && m_spInPlaceSite) || (!m_bInPlaceActive && m_spAdviseSink);
        if (forward && !m_hWndNotify.load())
            m_hWndNotify.store(KamCreateNotifyWindow(&DeliverRepaintThunk, this));
        m_bForwardRepaint.store(forward && m_hWndNotify.load());
    }
}

// On the capture thread. It never waits on the host: an invalidation without erase, or at
// most one notification posted and not yet delivered.
template <class T>
void CKamViewObject<T>::RequestRepaint()
{
    if (HWND h = m_hWndRepaint.load()) {
        InvalidateRect(h, nullptr, FALSE);
        return;
    }
    if (!m_bForwardRepaint.load())
        return;
    HWND notify = m_hWndNotify.load();
    if (notify && !m_bRepaintPosted.exchange(true) && !KamPostNotify(notify))
        m_bRepaintPosted.store(false);
}

template <class T>
void CKamViewObject<T>::DeliverRepaintThunk(void *self)
{
    static_cast<CKamViewObject *>(self)->DeliverRepaint();
}

// On the control's thread: the request decided by the state now, which may have changed
// since the frame was converted.
template <class T>
void CKamViewObject<T>::DeliverRepaint()
{
    // A frame that arrives from here on posts again.
    m_bRepaintPosted.store(false);
    // The host may drop its last reference from inside its call.
    Self()->OuterAddRef();
    if (m_bInPlaceActive && m_hWndCD) {
        InvalidateRect(m_hWndCD, nullptr, FALSE);
    } else if (m_bInPlaceActive && m_bWndLess) {
        // A site that cannot invalidate for us (Wine's control host answers E_NOTIMPL)
        // still has a window: the control's part of it, without erase.
        IOleInPlaceSiteWindowless *site = WindowlessSite();
        HWND siteWnd = nullptr;
        if (site && FAILED(site->InvalidateRect(nullptr, FALSE)) && site->GetWindow(&siteWnd) == S_OK && siteWnd)
            ::InvalidateRect(siteWnd, &m_rcPos, FALSE);
    } else if (!m_bInPlaceActive && m_spAdviseSink) {
        m_spAdviseSink->OnViewChange(DVASPECT_CONTENT, -1);
    }
    Self()->OuterRelease();
}

#endif
