// The module object: one per process, set up at process attach. It holds the lock count,
// the class table and the module's handle; server/module.cpp implements the four exported
// entry points over it.
#ifndef KAM_SERVER_MODULE_H
#define KAM_SERVER_MODULE_H

#include <windows.h>
#include <ole2.h>

// Creates one instance of a class, plain (outer null) or aggregated, and asks it for riid.
typedef HRESULT (*KamCreatorFn)(IUnknown *outer, REFIID riid, void **ppv);

// One class the module serves, fields in the order of the class table.
struct KamClassEntry {
    const CLSID *pclsid;
    HRESULT (*pfnUpdateRegistry)(BOOL bRegister);                // runs the class's script
    HRESULT (*pfnGetClassObject)(KamCreatorFn, REFIID, void **); // the same for both classes
    KamCreatorFn pfnCreateInstance;
    IUnknown *pCachedClassObject; // with the entry's own reference; null until first asked
};

struct KamModule {
    volatile LONG m_nLockCnt;
    KamClassEntry *m_pObjMap; // ended by an entry whose pclsid is null
    GUID m_libid;
    HINSTANCE m_hInst;
    CRITICAL_SECTION m_csObjMap; // guards the creation of cached class objects
};

extern KamModule g_KamModule;

// The class table, in order: KamComm, then KamCamera.
extern KamClassEntry g_KamClassTable[];

// Registration of the whole module (server/registration.cpp).
HRESULT KamRegisterServer();
HRESULT KamUnregisterServer();

#endif
