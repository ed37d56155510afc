// The shell test program: the module loaded from the program's folder and registered for
// the run (the registry answers misc status, user type, verbs and class info), then every
// test on one apartment thread, which is the controls' thread.
#define KAM_TEST_MAIN
#include "container.h"
#include "program.h"

typedef HRESULT(STDAPICALLTYPE *DllGetClassObjectFn)(REFCLSID, REFIID, void **);

static HMODULE g_module;
static DllGetClassObjectFn g_getClassObject;

const ControlClass kControls[2] = {
    {"KamCamera", &CLSID_KamCamera, &IID_IKamCamera, &DIID__IKamCameraEvents, 131473},
    {"KamComm", &CLSID_KamComm, &IID_IKamComm, &DIID__IKamCommEvents, 132497},
};

HRESULT CreateControl(REFCLSID clsid, REFIID riid, void **ppv)
{
    *ppv = nullptr;
    KamComPtr<IClassFactory> factory;
    HRESULT hr = g_getClassObject(clsid, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, riid, ppv);
}

HRESULT CreateAggregated(REFCLSID clsid, IUnknown *outer, IUnknown **inner)
{
    *inner = nullptr;
    KamComPtr<IClassFactory> factory;
    HRESULT hr = g_getClassObject(clsid, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void **>(inner));
}

int kam_test_setup()
{
    if (FAILED(OleInitialize(nullptr)))
        return 1;
    g_module = LoadControlModule();
    if (!g_module)
        return 1;
    g_getClassObject = (DllGetClassObjectFn)(void *)GetProcAddress(g_module, "DllGetClassObject");
    if (!g_getClassObject || !RegisterControlModule(g_module))
        return 1;
    return 0;
}

void kam_test_teardown()
{
    CallEntry(g_module, "DllUnregisterServer");
    OleUninitialize();
}
