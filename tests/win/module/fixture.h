// The module under test, loaded as a host loads it: KamControl.DLL from the program's own
// folder, its four entry points looked up by name.
#ifndef KAM_TESTS_WIN_MODULE_FIXTURE_H
#define KAM_TESTS_WIN_MODULE_FIXTURE_H

#include <windows.h>
#include <ole2.h>

#include <string>

#include "KamControl_h.h"
#include "program.h"
#include "shell/com.h"
#include "win_test.h"

typedef HRESULT(STDAPICALLTYPE *KamDllGetClassObjectFn)(REFCLSID, REFIID, void **);
typedef HRESULT(STDAPICALLTYPE *KamDllFn)();

struct KamModuleUnderTest {
    HMODULE module = nullptr;
    std::wstring path; // full path of KamControl.DLL
    KamDllGetClassObjectFn getClassObject = nullptr;
    KamDllFn canUnloadNow = nullptr;
    KamDllFn registerServer = nullptr;
    KamDllFn unregisterServer = nullptr;
};

// Loads a copy of the module by path (or the one beside the program for an empty path).
bool KamLoadModule(const std::wstring &path, KamModuleUnderTest *m);

KamModuleUnderTest &Module();

// Copies the module into a subfolder of the program's folder (created if needed; any name
// Windows allows) and loads the copy: a second, fresh module in the process, at another path.
bool KamLoadModuleCopy(const std::wstring &folder, KamModuleUnderTest *m);

// A class factory of the module, through DllGetClassObject.
HRESULT GetFactory(REFCLSID clsid, IClassFactory **pp);

#endif
