// The type-info cache. The library comes from the module's own file (the resource
// "TYPELIB" 1), not from the registry: an instance answers IDispatch correctly whether or
// not the module is registered, and always with the library that matches its code.
#include "type_info.h"

#include "module.h"

namespace {

const IID *const kTidIids[KAM_TID_COUNT] = {
#define KAM_TID_IID(name) &IID_##name,
    KAM_TID_LIST(KAM_TID_IID)
#undef KAM_TID_IID
};

SRWLOCK g_lock = SRWLOCK_INIT;
ITypeLib *g_pLib = nullptr;
ITypeInfo *g_pDispatch[KAM_TID_COUNT];
ITypeInfo *g_pInvoke[KAM_TID_COUNT];

HRESULT LoadLocked()
{
    if (g_pLib)
        return S_OK;
    WCHAR path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(KamModuleInstance(), path, MAX_PATH + 1);
    if (n == 0)
        return HRESULT_FROM_WIN32(GetLastError());
    if (n > MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    ITypeLib *lib = nullptr;
    HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &lib);
    if (FAILED(hr))
        return hr;
    ITypeInfo *dispatch[KAM_TID_COUNT] = {};
    ITypeInfo *invoke[KAM_TID_COUNT] = {};
    for (int i = 0; i < KAM_TID_COUNT && SUCCEEDED(hr); i++) {
        hr = lib->GetTypeInfoOfGuid(*kTidIids[i], &dispatch[i]);
        HREFTYPE ref = 0;
        if (SUCCEEDED(hr))
            hr = dispatch[i]->GetRefTypeOfImplType(-1, &ref); // the vtable part of a dual interface
        if (SUCCEEDED(hr))
            hr = dispatch[i]->GetRefTypeInfo(ref, &invoke[i]);
    }
    if (FAILED(hr)) {
        for (int i = 0; i < KAM_TID_COUNT; i++) {
            if (dispatch[i])
                dispatch[i]->Release();
            if (invoke[i])
                invoke[i]->Release();
        }
        lib->Release();
        return hr;
    }
    for (int i = 0; i < KAM_TID_COUNT; i++) {
        g_pDispatch[i] = dispatch[i];
        g_pInvoke[i] = invoke[i];
    }
    g_pLib = lib;
    return S_OK;
}

HRESULT Get(ITypeInfo *const *table, KamTid tid, ITypeInfo **ppti)
{
    if (!ppti)
        return E_POINTER;
    *ppti = nullptr;
    if (tid < 0 || tid >= KAM_TID_COUNT)
        return E_INVALIDARG;
    AcquireSRWLockExclusive(&g_lock);
    HRESULT hr = LoadLocked();
    if (SUCCEEDED(hr)) {
        *ppti = table[tid];
        (*ppti)->AddRef();
    }
    ReleaseSRWLockExclusive(&g_lock);
    return hr;
}

} // namespace

HRESULT KamGetTypeInfo(KamTid tid, ITypeInfo **ppti) { return Get(g_pDispatch, tid, ppti); }

HRESULT KamGetInvokeTypeInfo(KamTid tid, ITypeInfo **ppti) { return Get(g_pInvoke, tid, ppti); }

void KamReleaseTypeInfos()
{
    AcquireSRWLockExclusive(&g_lock);
    ITypeLib *lib = g_pLib;
    ITypeInfo *dispatch[KAM_TID_COUNT];
    ITypeInfo *invoke[KAM_TID_COUNT];
    for (int i = 0; i < KAM_TID_COUNT; i++) {
        dispatch[i] = g_pDispatch[i];
        invoke[i] = g_pInvoke[i];
        g_pDispatch[i] = g_pInvoke[i] = nullptr;
    }
    g_pLib = nullptr;
    ReleaseSRWLockExclusive(&g_lock);
    if (!lib)
        return;
    for (int i = 0; i < KAM_TID_COUNT; i++) {
        dispatch[i]->Release();
        invoke[i]->Release();
    }
    lib->Release();
}
