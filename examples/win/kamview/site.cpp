/*
 * Hosts one control at a time in place. Embed takes the control's IOleObject, hands it this site
 * and asks it to activate; the control then calls back into the IOleInPlaceSite methods for its
 * parent window and rectangle, both fixed by the constructor. Unembed takes this down again in
 * order: deactivate, close, detach the site, release. The destructor does not release the control,
 * so Unembed has to run before the owner's last Release.
 */
#include "site.h"

// m_object holds a reference from the QueryInterface on, even if a later step fails, so Unembed is
// the way back from a failed call too.
HRESULT KamSite::Embed(IUnknown *control)
{
    if (m_object)
        return E_UNEXPECTED;
    HRESULT hr = control->QueryInterface(IID_IOleObject, reinterpret_cast<void **>(&m_object));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_object->SetClientSite(this)))
        return hr;
    // The extent in HIMETRIC (0.01 mm) from the pixel size, at the screen's resolution.
    HDC screen = GetDC(nullptr);
    // At 96 dpi a width of 640 pixels gives 640 * 2540 / 96 = 16933 and a height of 480 gives
    // 12700.
    SIZEL extent = {MulDiv(m_pos.right - m_pos.left, 2540, GetDeviceCaps(screen, LOGPIXELSX)),
                    MulDiv(m_pos.bottom - m_pos.top, 2540, GetDeviceCaps(screen, LOGPIXELSY))};
    ReleaseDC(nullptr, screen);
    m_object->SetExtent(DVASPECT_CONTENT, &extent);
    return m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_parent, &m_pos);
}

void KamSite::Unembed()
{
    if (!m_object)
        return;
    IOleInPlaceObject *inPlace = nullptr;
    if (SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&inPlace)))) {
        inPlace->InPlaceDeactivate();
        inPlace->Release();
    }
    m_object->Close(OLECLOSE_NOSAVE);
    m_object->SetClientSite(nullptr);
    m_object->Release();
    // Null lets a second Unembed return at once and a later Embed start afresh.
    m_object = nullptr;
}

HWND KamSite::ControlWindow() const
{
    HWND hwnd = nullptr;
    IOleInPlaceObject *inPlace = nullptr;
    if (m_object && SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&inPlace)))) {
        if (FAILED(inPlace->GetWindow(&hwnd)))
            hwnd = nullptr;
        inPlace->Release();
    }
    return hwnd;
}

STDMETHODIMP KamSite::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // Both bases carry an IUnknown; answering it through IOleClientSite each time gives the one
    // identity pointer COM asks for.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *ppv = static_cast<IOleClientSite *>(this);
    else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
        *ppv = static_cast<IOleInPlaceSite *>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) KamSite::Release()
{
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0)
        delete this;
    // The count comes from n because m_ref is gone once the object is deleted.
    return n;
}

STDMETHODIMP KamSite::GetMoniker(DWORD, DWORD, IMoniker **ppmk)
{
    if (ppmk)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP KamSite::GetContainer(IOleContainer **ppContainer)
{
    if (ppContainer)
        *ppContainer = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP KamSite::GetWindow(HWND *phwnd)
{
    if (!phwnd)
        return E_POINTER;
    *phwnd = m_parent;
    return S_OK;
}

STDMETHODIMP KamSite::GetWindowContext(IOleInPlaceFrame **ppFrame, IOleInPlaceUIWindow **ppDoc, LPRECT lprcPosRect,
                                       LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo)
{
    if (!ppFrame || !ppDoc || !lprcPosRect || !lprcClipRect)
        return E_POINTER;
    // No menus, toolbars or accelerators to share: no frame object.
    *ppFrame = nullptr;
    *ppDoc = nullptr;
    *lprcPosRect = m_pos;
    *lprcClipRect = m_pos;
    if (lpFrameInfo) {
        lpFrameInfo->fMDIApp = FALSE;
        lpFrameInfo->hwndFrame = m_parent;
        lpFrameInfo->haccel = nullptr;
        lpFrameInfo->cAccelEntries = 0;
    }
    return S_OK;
}
