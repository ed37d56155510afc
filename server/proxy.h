// The proxy/stub of IKamCamera that the module carries (server/proxy_glue.cpp): its class
// object, whether proxies or stubs of it live, and its registration.
#ifndef KAM_SERVER_PROXY_H
#define KAM_SERVER_PROXY_H

#include <windows.h>

// The proxy/stub factory for its class id (IKamCamera's IID); CLASS_E_CLASSNOTAVAILABLE
// for any other.
HRESULT KamProxyGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv);
// True while the factory, a proxy or a stub of it is held: the module must stay loaded.
bool KamProxyInUse();
// Writes (or removes) the factory's class key and makes it the interface's marshaler,
// in place of the type library's; registered after the type library, removed before it.
HRESULT KamProxyUpdateRegistry(bool bRegister);

#endif
