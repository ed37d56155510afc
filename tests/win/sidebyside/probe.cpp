// What one build of the module sees in its own registry view, for the side-by-side test:
//   kam_view_probe register|unregister <KamControl.DLL>  runs the module's entry point
//   kam_view_probe check                                  creates both controls by ProgID
//                                                         and finds the type library
//   kam_view_probe absent                                 neither control can be created
// Prints what it found; the exit code is the number of failures.
#include <windows.h>
#include <ole2.h>

#include <stdio.h>
#include <string.h>

#include "KamControl_h.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char *what, HRESULT hr)
{
    printf("  %s %s (0x%08lx)\n", ok ? "ok  " : "FAIL", what, (unsigned long)hr);
    if (!ok)
        g_failures++;
}

int Entry(const char *name, const char *dll)
{
    HMODULE m = LoadLibraryA(dll);
    if (!m) {
        printf("cannot load %s (%lu)\n", dll, GetLastError());
        return 1;
    }
    typedef HRESULT(STDAPICALLTYPE * Fn)();
    Fn f = (Fn)(void *)GetProcAddress(m, name);
    HRESULT hr = f ? f() : E_FAIL;
    Check(SUCCEEDED(hr), name, hr);
    FreeLibrary(m);
    return g_failures;
}

HRESULT CreateByProgId(const wchar_t *progId, REFIID iid)
{
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr))
        return hr;
    IUnknown *p = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void **>(&p));
    if (p)
        p->Release();
    return hr;
}

} // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
        return 99;
    printf("%s (%d-bit):\n", argv[1], (int)sizeof(void *) * 8);
    if ((!strcmp(argv[1], "register") || !strcmp(argv[1], "unregister")) && argc > 2)
        return Entry(!strcmp(argv[1], "register") ? "DllRegisterServer" : "DllUnregisterServer", argv[2]);
    CoInitialize(nullptr);
    if (!strcmp(argv[1], "check")) {
        const wchar_t *progIds[] = {L"KamControl.KamCamera", L"KamControl.KamCamera.1", L"KamControl.KamComm",
                                    L"KamControl.KamComm.1"};
        for (const wchar_t *p : progIds) {
            HRESULT hr = CreateByProgId(p, IID_IDispatch);
            Check(hr == S_OK, "create by ProgID", hr);
        }
        const LCID locales[] = {0, 0x409, GetUserDefaultLCID()};
        for (LCID l : locales) {
            ITypeLib *lib = nullptr;
            HRESULT hr = LoadRegTypeLib(LIBID_KAMCONTROLLib, 1, 0, l, &lib);
            Check(hr == S_OK, "type library found", hr);
            if (lib)
                lib->Release();
        }
    } else if (!strcmp(argv[1], "absent")) {
        HRESULT hr = CreateByProgId(L"KamControl.KamCamera", IID_IDispatch);
        Check(FAILED(hr), "camera control not created", hr);
        hr = CreateByProgId(L"KamControl.KamComm", IID_IDispatch);
        Check(FAILED(hr), "bus control not created", hr);
    } else {
        g_failures = 99;
    }
    CoUninitialize();
    return g_failures;
}
