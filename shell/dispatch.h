// IDispatch for a dual interface I, over the type library's description of I: names resolve
// through the type information and calls are invoked on the object's own vtable, so late-
// and early-bound hosts reach the same methods with the same member ids.
#ifndef KAM_SHELL_DISPATCH_H
#define KAM_SHELL_DISPATCH_H

#include "com.h"
#include "type_info.h"

template <class I, KamTid tid>
class CKamDispatch : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID, ITypeInfo **ppTInfo) override
    {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        return KamGetTypeInfo(tid, ppTInfo);
    }

    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID, DISPID *rgDispId) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        KamComPtr<ITypeInfo> ti;
        HRESULT hr = KamGetInvokeTypeInfo(tid, ti.Put());
        if (FAILED(hr))
            return hr;
        return ti->GetIDsOfNames(rgszNames, cNames, rgDispId);
    }

    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS *pDispParams,
                        VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        KamComPtr<ITypeInfo> ti;
        HRESULT hr = KamGetInvokeTypeInfo(tid, ti.Put());
        if (FAILED(hr))
            return hr;
        return ti->Invoke(static_cast<I *>(this), dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo,
                          puArgErr);
    }
};

#endif
