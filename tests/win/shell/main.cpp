// The shell test program: the module loaded from the program's folder and registered for
// the run (the registry answers misc status, user type, verbs and class info), then every
// test on one apartment thread, which is the controls' thread.
#define KAM_TEST_MAIN
#include "container.h"

typedef HRESULT(STDAPICALLTYPE *DllGetClassObjectFn)(REFCLSID, REFIID, void **);
typedef HRESULT(STDAPICALLTYPE *DllFn)();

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
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    dir = dir.substr(0, dir.find_last_of(L'\\') + 1);
    g_module = LoadLibraryW((dir + L"KamControl.DLL").c_str());
    if (!g_module) {
        printf("cannot load KamControl.DLL (%lu)\n", GetLastError());
        return 1;
    }
    g_getClassObject = (DllGetClassObjectFn)(void *)GetProcAddress(g_module, "DllGetClassObject");
    DllFn reg = (DllFn)(void *)GetProcAddress(g_module, "DllRegisterServer");
    if (!g_getClassObject || !reg)
        return 1;
    HRESULT hr = reg();
    if (FAILED(hr)) {
        printf("DllRegisterServer: 0x%08lx\n", (unsigned long)hr);
        return 1;
    }
    return 0;
}

void kam_test_teardown()
{
    if (DllFn unreg = (DllFn)(void *)GetProcAddress(g_module, "DllUnregisterServer"))
        unreg();
    OleUninitialize();
}
