// CKamClassInfo<T>: IQuickActivate and IProvideClassInfo2. Quick activation does in one call
// what a host would through the OLE object part (ole_object.h), the view part
// (view_object.h) and the connection points of T.
#ifndef KAM_SHELL_CLASS_INFO_H
#define KAM_SHELL_CLASS_INFO_H

#include <stddef.h>
#include <string.h>

#include "KamControl_h.h"
#include "control_state.h"
#include "ole_object.h"
#include "type_info.h"
#include "view_object.h"

template <class T>
class CKamClassInfo : public IQuickActivate, public IProvideClassInfo2, public virtual CKamControlState {
public:
    // ---- IQuickActivate ----
    STDMETHODIMP QuickActivate(QACONTAINER *pQaContainer, QACONTROL *pQaControl) override;
    STDMETHODIMP SetContentExtent(LPSIZEL pSizel) override;
    STDMETHODIMP GetContentExtent(LPSIZEL pSizel) override;

    // ---- IProvideClassInfo2 ----
    STDMETHODIMP GetClassInfo(ITypeInfo **ppTI) override;
    STDMETHODIMP GetGUID(DWORD dwGuidKind, GUID *pGUID) override;

private:
    T *Self() { return static_cast<T *>(this); }
    CKamOleObject<T> &Ole() { return *Self(); }
    CKamViewObject<T> &View() { return *Self(); }
};

// ---- IQuickActivate ----

template <class T>
STDMETHODIMP CKamClassInfo<T>::QuickActivate(QACONTAINER *pQaContainer, QACONTROL *pQaControl)
{
    if (!pQaContainer || !pQaControl)
        return E_POINTER;
    // Fields are read up to the event sink and written up to the activation policy only;
    // a caller's structure too short for them is refused rather than overrun.
    if (pQaContainer->cbSize < offsetof(QACONTAINER, dwAmbientFlags) || pQaControl->cbSize < sizeof(QACONTROL))
        return E_INVALIDARG;
    const ULONG cb = pQaControl->cbSize;
    memset(pQaControl, 0, sizeof(QACONTROL));
    pQaControl->cbSize = cb;

    Ole().SetClientSite(pQaContainer->pClientSite);
    if (pQaContainer->pAdviseSink)
        View().SetAdvise(DVASPECT_CONTENT, 0, pQaContainer->pAdviseSink);
    if (pQaContainer->pPropertyNotifySink) {
        KamComPtr<IConnectionPoint> cp;
        if (SUCCEEDED(Self()->FindConnectionPoint(IID_IPropertyNotifySink, cp.Put())))
            cp->Advise(pQaContainer->pPropertyNotifySink, &pQaControl->dwPropNotifyCookie);
    }
    if (pQaContainer->pUnkEventSink) {
        // The camera names a default source that has no connection point: no connection.
        GUID source;
        KamComPtr<IConnectionPoint> cp;
        if (SUCCEEDED(GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source)) &&
            SUCCEEDED(Self()->FindConnectionPoint(source, cp.Put())))
            cp->Advise(pQaContainer->pUnkEventSink, &pQaControl->dwEventCookie);
    }
    Ole().GetMiscStatus(DVASPECT_CONTENT, &pQaControl->dwMiscStatus);
    View().GetViewStatus(&pQaControl->dwViewStatus);
    return S_OK;
}

template <class T>
STDMETHODIMP CKamClassInfo<T>::SetContentExtent(LPSIZEL pSizel)
{
    return Ole().SetExtent(DVASPECT_CONTENT, pSizel);
}

template <class T>
STDMETHODIMP CKamClassInfo<T>::GetContentExtent(LPSIZEL pSizel)
{
    return Ole().GetExtent(DVASPECT_CONTENT, pSizel);
}

// ---- IProvideClassInfo2 ----

template <class T>
STDMETHODIMP CKamClassInfo<T>::GetClassInfo(ITypeInfo **ppTI)
{
    if (!ppTI)
        return E_POINTER;
    *ppTI = nullptr;
    // The registered library, under the locale this module's own library registers with.
    LCID lcid = LOCALE_NEUTRAL;
    KamComPtr<ITypeInfo> own;
    KamComPtr<ITypeLib> ownLib;
    UINT index = 0;
    TLIBATTR *attr = nullptr;
    if (SUCCEEDED(KamGetTypeInfo(KAM_TID_IKamCamera, own.Put())) &&
        SUCCEEDED(own->GetContainingTypeLib(ownLib.Put(), &index)) && SUCCEEDED(ownLib->GetLibAttr(&attr))) {
        lcid = attr->lcid;
        ownLib->ReleaseTLibAttr(attr);
    }
    KamComPtr<ITypeLib> lib;
    HRESULT hr = LoadRegTypeLib(LIBID_KAMCONTROLLib, 1, 0, lcid, lib.Put());
    if (FAILED(hr))
        return hr;
    return lib->GetTypeInfoOfGuid(T::Clsid(), ppTI);
}

template <class T>
STDMETHODIMP CKamClassInfo<T>::GetGUID(DWORD dwGuidKind, GUID *pGUID)
{
    if (!pGUID)
        return E_POINTER;
    *pGUID = GUID_NULL;
    if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    *pGUID = T::DefaultSource();
    return S_OK;
}

#endif
