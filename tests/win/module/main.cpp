/*
 * Keeps the one module that the tests share: setup starts COM, then loads KamControl.DLL into a
 * static that Module() hands out, and teardown ends COM. GetFactory goes through that static, so
 * it works only after setup has succeeded. KamLoadModuleCopy ends in the same loader but fills the
 * struct its caller passes.
 */
#define KAM_TEST_MAIN
#include "fixture.h"

static KamModuleUnderTest g_module;

KamModuleUnderTest &Module() { return g_module; }

bool KamLoadModule(const std::wstring &path, KamModuleUnderTest *m)
{
    m->path = path.empty() ? ProgramFolder() + L"KamControl.DLL" : path;
    m->module = LoadLibraryW(m->path.c_str());
    if (!m->module)
        return false;
    m->getClassObject = (KamDllGetClassObjectFn)(void *)GetProcAddress(m->module, "DllGetClassObject");
    m->canUnloadNow = (KamDllFn)(void *)GetProcAddress(m->module, "DllCanUnloadNow");
    m->registerServer = (KamDllFn)(void *)GetProcAddress(m->module, "DllRegisterServer");
    m->unregisterServer = (KamDllFn)(void *)GetProcAddress(m->module, "DllUnregisterServer");
    return m->getClassObject && m->canUnloadNow && m->registerServer && m->unregisterServer;
}

bool KamLoadModuleCopy(const std::wstring &folder, KamModuleUnderTest *m)
{
    std::wstring dir = ProgramFolder() + folder;
    // A folder that already exists is accepted, and the FALSE given to CopyFileW lets a DLL
    // already in it be overwritten, so the tests can be run again.
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    std::wstring path = dir + L"\\KamControl.DLL";
    if (!CopyFileW((ProgramFolder() + L"KamControl.DLL").c_str(), path.c_str(), FALSE))
        return false;
    return KamLoadModule(path, m);
}

HRESULT GetFactory(REFCLSID clsid, IClassFactory **pp)
{
    return Module().getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void **>(pp));
}

int kam_test_setup()
{
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    if (!KamLoadModule(L"", &g_module)) {
        printf("cannot load KamControl.DLL (%lu)\n", GetLastError());
        return 1;
    }
    return 0;
}

void kam_test_teardown() { CoUninitialize(); }
