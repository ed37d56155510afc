// CKamControl<T>: IQuickActivate, ISpecifyPropertyPages and IProvideClassInfo2. Included by
// control.h.
#ifndef KAM_SHELL_CLASS_INFO_H
#define KAM_SHELL_CLASS_INFO_H

#include <stddef.h>

#include "type_info.h"

// ---- ISpecifyPropertyPages ----

template <class T>
STDMETHODIMP CKamControl<T>::GetPages(CAUUID *pPages)
{
    if (!pPages)
        return E_POINTER;
    // Neither control has property pages.
    pPages->cElems = 0;
    pPages->pElems = nullptr;
    return S_OK;
}

// ---- IQuickActivate ----

template <class T>
STDMETHODIMP CKamControl<T>::QuickActivate(QACONTAINER *pQaContainer, QACONTROL *pQaControl)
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

    SetClientSite(pQaContainer->pClientSite);
    if (pQaContainer->pAdviseSink)
        SetAdvise(DVASPECT_CONTENT, 0, pQaContainer->pAdviseSink);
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
    GetMiscStatus(DVASPECT_CONTENT, &pQaControl->dwMiscStatus);
    GetViewStatus(&pQaControl->dwViewStatus);
    return S_OK;
}

template <class T>
STDMETHODIMP CKamControl<T>::SetContentExtent(LPSIZEL pSizel)
{
    return SetExtent(DVASPECT_CONTENT, pSizel);
}

template <class T>
STDMETHODIMP CKamControl<T>::GetContentExtent(LPSIZEL pSizel)
{
    return GetExtent(DVASPECT_CONTENT, pSizel);
}

// ---- IProvideClassInfo2 ----

template <class T>
STDMETHODIMP CKamControl<T>::GetClassInfo(ITypeInfo **ppTI)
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
STDMETHODIMP CKamControl<T>::GetGUID(DWORD dwGuidKind, GUID *pGUID)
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
