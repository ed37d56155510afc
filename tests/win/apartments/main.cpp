#define KAM_TEST_MAIN
#include "apartments.h"
#include "program.h"

namespace {

HMODULE g_module;

} // namespace

int kam_test_setup()
{
    // The program's own thread is a single-threaded apartment that pumps while it waits.
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    g_module = LoadControlModule();
    if (!g_module || !RegisterControlModule(g_module))
        return 1;
    if (!sim::Load()) {
        printf("cannot find the simulator functions of KAM.dll\n");
        return 1;
    }
    return 0;
}

void kam_test_teardown()
{
    CallEntry(g_module, "DllUnregisterServer");
    CoUninitialize();
}
