// CKamDataObject<T>: IDataObject. The one format is a metafile picture of the content aspect
// of the control at its extent, drawn through the view part (view_object.h); GetData,
// QueryGetData and EnumFormatEtc all answer from the one description of it below.
#ifndef KAM_SHELL_DATA_OBJECT_H
#define KAM_SHELL_DATA_OBJECT_H

#include "connection_point.h"
#include "control_state.h"
#include "view_object.h"

// Gives a host a snapshot of the control and keeps its subscriptions to data changes. GetData
// checks the request, converts the shared extent to pixels, has the view part draw into a memory
// metafile of that size, and hands the result over in a global block that the caller then owns.
// Subscriptions live in an advise holder in the shared state, which the first successful DAdvise
// call creates; before that, DUnadvise and EnumDAdvise fail. Data flows outward only, since
// SetData refuses everything.
template <class T>
class CKamDataObject : public IDataObject, public virtual CKamControlState {
public:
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

private:
    // The cast compiles only when T derives from this part non-virtually; the virtual base holds
    // just the state.
    T *Self() { return static_cast<T *>(this); }
    CKamViewObject<T> &View() { return *Self(); }
};

namespace kam_detail {
// HIMETRIC (2540 to the inch) to the screen's pixels.
inline SIZEL HimetricToPixels(const SIZEL &himetric)
{
    // Stays zero by zero when no screen context can be had.
    SIZEL px = {0, 0};
    HDC screen = GetDC(nullptr);
    if (screen) {
        // At 96 pixels to the inch, the starting extent of 5080 gives 5080 * 96 / 2540 = 192
        // pixels. MulDiv keeps the product in 64 bits and rounds to nearest.
        px.cx = MulDiv(himetric.cx, GetDeviceCaps(screen, LOGPIXELSX), 2540);
        px.cy = MulDiv(himetric.cy, GetDeviceCaps(screen, LOGPIXELSY), 2540);
        ReleaseDC(nullptr, screen);
    }
    return px;
}

// What the data object renders: a metafile picture of the content, for any target device.
inline FORMATETC RenderedFormat()
{
    FORMATETC fe = {CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    return fe;
}

// S_OK when GetData renders what `fe` asks for; else why not, format first.
inline HRESULT CheckRendered(const FORMATETC &fe)
{
    const FORMATETC r = RenderedFormat();
    if (fe.cfFormat != r.cfFormat)
        return DV_E_FORMATETC;
    if (fe.dwAspect != r.dwAspect)
        return DV_E_DVASPECT;
    // tymed is a mask of the media the caller accepts, so one shared bit is enough: TYMED_MFPICT |
    // TYMED_ENHMF passes, TYMED_HGLOBAL alone does not. The target device and lindex are not
    // compared.
    if (!(fe.tymed & r.tymed))
        return DATA_E_FORMATETC;
    return S_OK;
}
} // namespace kam_detail

template <class T>
STDMETHODIMP CKamDataObject<T>::GetData(FORMATETC *pformatetcIn, STGMEDIUM *pmedium)
{
    if (!pmedium)
        return E_POINTER;
    // Cleared before any other check, so that after a failure the caller finds TYMED_NULL and has
    // nothing to release.
    memset(pmedium, 0, sizeof *pmedium);
    if (!pformatetcIn)
        return E_POINTER;
    HRESULT check = kam_detail::CheckRendered(*pformatetcIn);
    if (FAILED(check))
        return check;

    const SIZEL himetric = m_sizeExtent;
    const SIZEL px = kam_detail::HimetricToPixels(himetric);
    HDC mf = CreateMetaFileW(nullptr);
    if (!mf)
        return E_UNEXPECTED;
    SaveDC(mf);
    SetWindowOrgEx(mf, 0, 0, nullptr);
    // The window extent is recorded in the metafile, so a player that sets its own viewport scales
    // the whole picture to it.
    SetWindowExtEx(mf, px.cx, px.cy, nullptr);
    View().DrawPrepared(mf, RECTL{0, 0, px.cx, px.cy});
    RestoreDC(mf, -1);
    HMETAFILE hmf = CloseMetaFile(mf);
    if (!hmf)
        return E_UNEXPECTED;
    HGLOBAL mem = GlobalAlloc(GMEM_SHARE | GMEM_MOVEABLE, sizeof(METAFILEPICT));
    METAFILEPICT *pict = mem ? static_cast<METAFILEPICT *>(GlobalLock(mem)) : nullptr;
    // Until the block holds its handle, the metafile still belongs to this method and must be
    // deleted here.
    if (!pict) {
        if (mem)
            GlobalFree(mem);
        DeleteMetaFile(hmf);
        return STG_E_MEDIUMFULL;
    }
    pict->mm = MM_ANISOTROPIC;
    // The size is stated in HIMETRIC, not in the pixels used for drawing: 5080 here goes with a
    // window extent of 192 at 96 dpi.
    pict->xExt = himetric.cx;
    pict->yExt = himetric.cy;
    pict->hMF = hmf;
    GlobalUnlock(mem);
    pmedium->tymed = TYMED_MFPICT;
    pmedium->hMetaFilePict = mem;
    // With no release object, ReleaseStgMedium frees both the metafile and the block.
    pmedium->pUnkForRelease = nullptr;
    return S_OK;
}

template <class T>
STDMETHODIMP CKamDataObject<T>::GetDataHere(FORMATETC *, STGMEDIUM *)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamDataObject<T>::QueryGetData(FORMATETC *pformatetc)
{
    if (!pformatetc)
        return E_POINTER;
    return kam_detail::CheckRendered(*pformatetc);
}

template <class T>
STDMETHODIMP CKamDataObject<T>::GetCanonicalFormatEtc(FORMATETC *, FORMATETC *pformatetcOut)
{
    // Cleared even though the call fails, so the caller never takes a stale pointer for a target
    // device to free.
    if (pformatetcOut)
        pformatetcOut->ptd = nullptr;
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamDataObject<T>::SetData(FORMATETC *, STGMEDIUM *, BOOL)
{
    return E_NOTIMPL;
}

template <class T>
STDMETHODIMP CKamDataObject<T>::EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC **ppenumFormatEtc)
{
    if (!ppenumFormatEtc)
        return E_POINTER;
    *ppenumFormatEtc = nullptr;
    // Nothing is accepted through SetData.
    if (dwDirection != DATADIR_GET)
        return E_NOTIMPL;
    FORMATETC *items = new (std::nothrow) FORMATETC[1];
    if (!items)
        return E_OUTOFMEMORY;
    items[0] = kam_detail::RenderedFormat();
    return CKamEnumFormatEtc::Create(items, 1, 0, ppenumFormatEtc);
}

template <class T>
STDMETHODIMP CKamDataObject<T>::DAdvise(FORMATETC *pformatetc, DWORD advf, IAdviseSink *pAdvSink, DWORD *pdwConnection)
{
    if (!pdwConnection)
        return E_POINTER;
    *pdwConnection = 0;
    // One holder serves all connections and stays once made, even after the last of them is
    // removed.
    if (!m_spDataAdviseHolder) {
        HRESULT hr = CreateDataAdviseHolder(m_spDataAdviseHolder.Put());
        if (FAILED(hr))
            return hr;
    }
    // The holder gets this object as the data source, which it needs to send data at once when
    // ADVF_PRIMEFIRST is given.
    return m_spDataAdviseHolder->Advise(static_cast<IDataObject *>(this), pformatetc, advf, pAdvSink, pdwConnection);
}

template <class T>
STDMETHODIMP CKamDataObject<T>::DUnadvise(DWORD dwConnection)
{
    if (!m_spDataAdviseHolder)
        return OLE_E_NOCONNECTION;
    return m_spDataAdviseHolder->Unadvise(dwConnection);
}

template <class T>
STDMETHODIMP CKamDataObject<T>::EnumDAdvise(IEnumSTATDATA **ppenumAdvise)
{
    if (!ppenumAdvise)
        return E_POINTER;
    *ppenumAdvise = nullptr;
    if (!m_spDataAdviseHolder)
        return E_FAIL;
    return m_spDataAdviseHolder->EnumAdvise(ppenumAdvise);
}

#endif
