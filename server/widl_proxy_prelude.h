/* Forced ahead of widl's proxy file: in C, mingw-w64's unknwn.h leaves out rpcrt4's IUnknown
   proxies that the proxy vtable names. */
#ifndef KAM_SERVER_WIDL_PROXY_PRELUDE_H
#define KAM_SERVER_WIDL_PROXY_PRELUDE_H

#include <windows.h>
#include <unknwn.h>

HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown *This, REFIID riid, void **ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown *This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown *This);

#endif
