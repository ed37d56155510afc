/* The class object of the merged proxy/stub: rpcrt4's standard factory over widl's proxy
   file (typelib/KamCamera_proxy.idl). C, as the rpcproxy.h declarations it needs are. */
#include <windows.h>
#include <rpcproxy.h>

#include "proxy_c.h"

extern const ExtendedProxyFileInfo KamCamera_proxy_ProxyFileInfo;
extern const IID IID_IKamCamera;

static const ProxyFileInfo *g_proxyFiles[] = {(const ProxyFileInfo *)&KamCamera_proxy_ProxyFileInfo, NULL};
static CStdPSFactoryBuffer g_psFactory;
static SRWLOCK g_psLock = SRWLOCK_INIT; /* the factory fills itself in on first use */

/* The stubs of a delegating interface (IKamCamera's IDispatch part goes to the platform's
   IDispatch marshaler) release through the module's factory. */
ULONG STDMETHODCALLTYPE CStdStubBuffer2_Release(IRpcStubBuffer *This)
{
    return NdrCStdStubBuffer2_Release(This, (IPSFactoryBuffer *)&g_psFactory);
}

HRESULT KamProxyFactory(REFCLSID rclsid, REFIID riid, void **ppv)
{
    HRESULT hr;
    AcquireSRWLockExclusive(&g_psLock);
    hr = NdrDllGetClassObject(rclsid, riid, ppv, g_proxyFiles, &IID_IKamCamera, &g_psFactory);
    ReleaseSRWLockExclusive(&g_psLock);
    return hr;
}

int KamProxyFactoryInUse(void) { return NdrDllCanUnloadNow(&g_psFactory) != S_OK; }
