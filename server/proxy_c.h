/* Between server/proxy_factory.c (C, over rpcproxy.h) and the C++ side of the module. */
#ifndef KAM_SERVER_PROXY_C_H
#define KAM_SERVER_PROXY_C_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NdrDllGetClassObject over the module's proxy file. */
HRESULT KamProxyFactory(REFCLSID rclsid, REFIID riid, void **ppv);
/* Non-zero while the factory or a proxy or stub of it is held. */
int KamProxyFactoryInUse(void);

#ifdef __cplusplus
}
#endif

#endif
