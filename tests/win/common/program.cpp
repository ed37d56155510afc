#include "program.h"
#include "sim.h"

#include <stdio.h>

std::wstring ProgramFolder()
{
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

HMODULE LoadControlModule()
{
    HMODULE m = LoadLibraryW((ProgramFolder() + L"KamControl.DLL").c_str());
    if (!m)
        printf("cannot load KamControl.DLL (%lu)\n", GetLastError());
    return m;
}

HRESULT CallEntry(HMODULE module, const char *name)
{
    typedef HRESULT(STDAPICALLTYPE * EntryFn)();
    EntryFn f = reinterpret_cast<EntryFn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return f ? f() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

bool RegisterControlModule(HMODULE module)
{
    HRESULT hr = CallEntry(module, "DllRegisterServer");
    if (FAILED(hr)) {
        printf("DllRegisterServer: 0x%08lX\n", (unsigned long)hr);
        return false;
    }
    return true;
}

namespace {

HMODULE g_hostModule;

} // namespace

bool StartRegisteredHost()
{
    if (FAILED(CoInitialize(nullptr)))
        return false;
    g_hostModule = LoadControlModule();
    if (!g_hostModule || !RegisterControlModule(g_hostModule))
        return false;
    if (!sim::Load()) {
        printf("cannot find the simulator functions of KAM.dll\n");
        return false;
    }
    return true;
}

void EndRegisteredHost()
{
    CallEntry(g_hostModule, "DllUnregisterServer");
    CoUninitialize();
}
