#include "late_bound.h"

#include <string.h>

VARIANT I4(LONG v)
{
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_I4;
    V_I4(&x) = v;
    return x;
}

VARIANT Bool(VARIANT_BOOL v)
{
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_BOOL;
    V_BOOL(&x) = v;
    return x;
}

VARIANT ByRef(VARTYPE vt, void *p)
{
    VARIANT x;
    VariantInit(&x);
    V_VT(&x) = VT_BYREF | vt;
    V_BYREF(&x) = p;
    return x;
}

DISPID IdOf(IDispatch *d, const wchar_t *name)
{
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    if (FAILED(d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id)))
        return DISPID_UNKNOWN;
    return id;
}

HRESULT Call(IDispatch *d, DISPID id, VARIANT *args, UINT n, VARIANT *result, EXCEPINFO *ei, UINT *argErr)
{
    VARIANT reversed[16];
    if (n > 16)
        return E_INVALIDARG;
    for (UINT i = 0; i < n; i++)
        reversed[n - 1 - i] = args[i];
    DISPPARAMS dp = {n ? reversed : nullptr, nullptr, n, 0};
    EXCEPINFO local;
    memset(&local, 0, sizeof local);
    HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, result, ei ? ei : &local, argErr);
    if (!ei) {
        SysFreeString(local.bstrSource);
        SysFreeString(local.bstrDescription);
        SysFreeString(local.bstrHelpFile);
    }
    return hr;
}

HRESULT CallByName(IDispatch *d, const wchar_t *name, VARIANT *args, UINT n)
{
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR s = const_cast<LPOLESTR>(name);
    HRESULT hr = d->GetIDsOfNames(IID_NULL, &s, 1, LOCALE_USER_DEFAULT, &id);
    return FAILED(hr) ? hr : Call(d, id, args, n);
}
