// The real-container program: KamControl.DLL registered in this build's prefix as an
// installer would, hosted by Wine's own ATL control host in windows on an X server.
// Arguments: [--screenshot FILE.bmp] [name filter]. With a screenshot path, the live-view
// test also writes the window as FILE.bmp and FILE.png.
#include "ax.h"
#include "program.h"
#include "sim.h"

bool AxLoad();

namespace {

HMODULE g_module;
std::wstring g_screenshot;
bool g_wasRegistered;

int Setup()
{
    if (FAILED(OleInitialize(nullptr)))
        return 1;
    g_module = LoadControlModule();
    if (!g_module)
        return 1;
    // Registered already (by an installer, or the demo's regsvr32): left so at the end.
    CLSID clsid;
    g_wasRegistered = SUCCEEDED(CLSIDFromProgID(L"KamControl.KamCamera", &clsid));
    if (!RegisterControlModule(g_module))
        return 1;
    if (!sim::Load()) {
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
    if (Setup() != 0)
        return kamtest::SetupFailed();
    StartWatchdog(60000);
    // Each test is a stage of its own for the watchdog.
    kamtest::Outcome r = kamtest::RunTests(filter.c_str(), Stage);
    if (!g_wasRegistered)
        CallEntry(g_module, "DllUnregisterServer");
    OleUninitialize();
    return kamtest::Report(r);
}
