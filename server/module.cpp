// The module's entry points: DllMain and the four exports of an in-process server.
#include "module.h"

#include "../shell/module.h"
#include "../shell/type_info.h"
#include "KamControl_h.h"
#include "proxy.h"

KamModule g_KamModule;

LONG KamModuleLock() { return InterlockedIncrement(&g_KamModule.m_nLockCnt); }

LONG KamModuleUnlock() { return InterlockedDecrement(&g_KamModule.m_nLockCnt); }

HINSTANCE KamModuleInstance() { return g_KamModule.m_hInst; }

static IUnknown *CachedClassObject(KamClassEntry *e)
{
    return static_cast<IUnknown *>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile *>(&e->pCachedClassObject), nullptr, nullptr));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_KamModule.m_nLockCnt = 0;
        g_KamModule.m_pObjMap = g_KamClassTable;
        g_KamModule.m_libid = LIBID_KAMCONTROLLib;
        g_KamModule.m_hInst = hInstance;
        InitializeCriticalSection(&g_KamModule.m_csObjMap);
        DisableThreadLibraryCalls(hInstance);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        for (KamClassEntry *e = g_KamModule.m_pObjMap; e->pclsid; e++) {
            if (e->pCachedClassObject) {
                IUnknown *p = e->pCachedClassObject;
                e->pCachedClassObject = nullptr;
                p->Release();
            }
        }
        // At process exit (lpReserved set) the type library's owner may be gone already;
        // only a real unload hands the library back.
        if (!lpReserved)
            KamReleaseTypeInfos();
        DeleteCriticalSection(&g_KamModule.m_csObjMap);
    }
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    if (g_KamModule.m_nLockCnt != 0 || KamProxyInUse())
        return S_FALSE;
    // Nothing lives that uses it; a later instance loads it again.
    KamReleaseTypeInfos();
    return S_OK;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID *ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (KamClassEntry *e = g_KamModule.m_pObjMap; e->pclsid; e++) {
        if (!IsEqualCLSID(*e->pclsid, rclsid))
            continue;
        // Read and published with full barriers: a thread that finds the slot filled also
        // sees the whole factory behind it.
        IUnknown *cached = CachedClassObject(e);
        if (!cached) {
            EnterCriticalSection(&g_KamModule.m_csObjMap);
            HRESULT hr = S_OK;
            cached = CachedClassObject(e);
            if (!cached) {
                hr = e->pfnGetClassObject(e->pfnCreateInstance, IID_IUnknown, reinterpret_cast<void **>(&cached));
                if (SUCCEEDED(hr))
                    InterlockedExchangePointer(reinterpret_cast<PVOID volatile *>(&e->pCachedClassObject), cached);
            }
            LeaveCriticalSection(&g_KamModule.m_csObjMap);
            if (FAILED(hr))
                return hr;
        }
        return cached->QueryInterface(riid, ppv);
    }
    // Not a control: perhaps the proxy/stub of the camera interface.
    return KamProxyGetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() { return KamRegisterServer(); }

STDAPI DllUnregisterServer() { return KamUnregisterServer(); }
