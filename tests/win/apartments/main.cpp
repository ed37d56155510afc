#define KAM_TEST_MAIN
#include "apartments.h"

namespace {

typedef HRESULT(STDAPICALLTYPE *DllFn)();
HMODULE g_module;

HRESULT CallEntry(const char *name)
{
    DllFn f = (DllFn)(void *)GetProcAddress(g_module, name);
    return f ? f() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

} // namespace

int kam_test_setup()
{
    // The program's own thread is a single-threaded apartment that pumps while it waits.
    if (FAILED(CoInitialize(nullptr)))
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
    HRESULT hr = CallEntry("DllRegisterServer");
    if (FAILED(hr)) {
        printf("DllRegisterServer: 0x%08lX\n", (unsigned long)hr);
        return 1;
    }
    if (!sim::Load()) {
        printf("cannot find the simulator functions of KAM.dll\n");
        return 1;
    }
    return 0;
}

void kam_test_teardown()
{
    CallEntry("DllUnregisterServer");
    CoUninitialize();
}

void PumpUntil(HANDLE done)
{
    for (;;) {
        DWORD w = MsgWaitForMultipleObjects(1, &done, FALSE, 60000, QS_ALLINPUT);
        if (w != WAIT_OBJECT_0 + 1)
            return; // done, or stalled: the caller's checks report it
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}
