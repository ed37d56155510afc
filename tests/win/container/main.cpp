// The real-container program: KamControl.DLL registered in this build's prefix as an
// installer would, hosted by Wine's own ATL control host in windows on an X server.
// Arguments: [--screenshot FILE.bmp] [name filter]. With a screenshot path, the live-view
// test also writes the window as FILE.bmp and FILE.png.
#include "ax.h"
#include "sim_fns.h"

bool AxLoad();

namespace {

typedef HRESULT(STDAPICALLTYPE *DllFn)();
HMODULE g_module;
std::wstring g_screenshot;
bool g_wasRegistered;

std::wstring ProgramFolder()
{
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

HRESULT CallEntry(const char *name)
{
    DllFn f = reinterpret_cast<DllFn>(reinterpret_cast<void *>(GetProcAddress(g_module, name)));
    return f ? f() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

int Setup()
{
    if (FAILED(OleInitialize(nullptr)))
        return 1;
    g_module = LoadLibraryW((ProgramFolder() + L"KamControl.DLL").c_str());
    if (!g_module) {
        printf("cannot load KamControl.DLL (%lu)\n", GetLastError());
        return 1;
    }
    // Registered already (by an installer, or the demo's regsvr32): left so at the end.
    CLSID clsid;
    g_wasRegistered = SUCCEEDED(CLSIDFromProgID(L"KamControl.KamCamera", &clsid));
    HRESULT hr = CallEntry("DllRegisterServer");
    if (FAILED(hr)) {
        printf("DllRegisterServer: 0x%08lX\n", (unsigned long)hr);
        return 1;
    }
    if (!simfn::Load()) {
        printf("cannot find the simulator functions of KAM.dll\n");
        return 1;
    }
    if (!AxLoad()) {
        printf("cannot load Wine's ATL control host\n");
        return 1;
    }
    return 0;
}

} // namespace

const std::wstring &ScreenshotPath() { return g_screenshot; }

int wmain(int argc, wchar_t **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::string filter;
    for (int i = 1; i < argc; i++) {
        if (wcscmp(argv[i], L"--screenshot") == 0 && i + 1 < argc)
            g_screenshot = argv[++i];
        else
            filter = kamtest::Narrow(argv[i]);
    }
    if (Setup() != 0) {
        printf("set-up failed\n0 passed, 1 failed\n");
        return 1;
    }
    StartWatchdog(60000);
    int passed = 0, failed = 0;
    for (kamtest::Test *t = kamtest::Head(); t; t = t->next) {
        if (!filter.empty() && !strstr(t->name, filter.c_str()))
            continue;
        int before = kamtest::Failures();
        printf("[ RUN  ] %s\n", t->name);
        Stage(t->name);
        try {
            t->fn();
        } catch (const kamtest::Stop &) {
        } catch (...) {
            kamtest::Fail(__FILE__, __LINE__, "unexpected exception");
        }
        if (kamtest::Failures() == before) {
            printf("[  OK  ] %s\n", t->name);
            passed++;
        } else {
            printf("[ FAIL ] %s\n", t->name);
            failed++;
        }
    }
    if (!g_wasRegistered)
        CallEntry("DllUnregisterServer");
    OleUninitialize();
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
