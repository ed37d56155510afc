// A host that frees unused libraries right after the last release of a control on another
// thread, before it pumps its own messages: the control's windows belong to the host's
// thread and are closed there by a posted message, so the module must stay loaded until
// they are gone, and may go after. The module is created through the component runtime, as
// a host does, so that the runtime really unloads it.
#define KAM_TEST_MAIN
#include "program.h"
#include "shell/container.h"

namespace {

std::wstring g_path;

HMODULE Loaded() { return GetModuleHandleW(g_path.c_str()); }

// The module's own answer, asked without loading it: S_OK, S_FALSE, or E_FAIL when it is
// not loaded.
HRESULT CanUnloadNow()
{
    HMODULE m = Loaded();
    return m ? CallEntry(m, "DllCanUnloadNow") : E_FAIL;
}

HRESULT CallExport(const char *name)
{
    HMODULE m = LoadLibraryW(g_path.c_str());
    if (!m)
        return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = CallEntry(m, name);
    FreeLibrary(m);
    return hr;
}

DWORD WINAPI ReleaseThere(void *p)
{
    static_cast<IUnknown *>(p)->Release();
    return 0;
}

// Gives the last reference to a thread of its own, which releases it and ends.
void ReleaseOnAnotherThread(IUnknown *last)
{
    HANDLE t = CreateThread(nullptr, 0, ReleaseThere, last, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}

} // namespace

// What a control of each kind leaves on the host's thread when its last reference goes on
// another: its window in the host's window, its notification window, or both.
KAM_TEST(module_stays_loaded_while_its_windows_live)
{
    struct Case {
        const char *name;
        const CLSID *clsid;
        SiteKind kind;
        bool activate;
        bool viewSink;
    } cases[] = {
        {"bus control, windowed", &CLSID_KamComm, SiteKind::Plain, true, false},
        {"camera, windowed", &CLSID_KamCamera, SiteKind::Plain, true, false},
        {"camera, windowless", &CLSID_KamCamera, SiteKind::WindowlessAgrees, true, false},
        {"camera, inactive with a view sink", &CLSID_KamCamera, SiteKind::Plain, false, true},
        {"camera, windowed with a view sink", &CLSID_KamCamera, SiteKind::Plain, true, true},
    };
    for (const Case &k : cases) {
        KAM_REQUIRE(Loaded() == nullptr);
        TestSite *site = new TestSite(k.kind, Ambient::User);
        const int windows0 = WindowsOfThread();
        IOleObject *ole = nullptr;
        KAM_REQUIRE_HR(
            CoCreateInstance(*k.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, reinterpret_cast<void **>(&ole)),
            S_OK);
        KAM_REQUIRE(Loaded() != nullptr);
        ole->SetClientSite(site);
        if (k.activate)
            KAM_EXPECT_HR(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, site->Window(), &site->Pos()), S_OK);
        if (k.viewSink) {
            KamComPtr<IViewObject> view;
            KAM_REQUIRE_HR(view.QueryFrom(ole), S_OK);
            KAM_EXPECT_HR(view->SetAdvise(DVASPECT_CONTENT, 0, static_cast<IAdviseSink *>(site)), S_OK);
        }
        const int windows1 = WindowsOfThread();
        KAM_EXPECT(windows1 > windows0);

        ReleaseOnAnotherThread(ole);
        // Its windows are still here, waiting for this thread's messages.
        if (CanUnloadNow() != S_FALSE || WindowsOfThread() != windows1) {
            kamtest::Fail(__FILE__, __LINE__, std::string(k.name) + ": the module may go while its windows live");
            // Freeing it now would run the closes in an unloaded module.
            throw kamtest::Stop();
        }
        CoFreeUnusedLibraries();
        KAM_EXPECT(Loaded() != nullptr);

        Pump(200);
        KAM_EXPECT_EQ(WindowsOfThread(), windows0);
        KAM_EXPECT_HR(CanUnloadNow(), S_OK);
        CoFreeUnusedLibraries();
        if (Loaded())
            kamtest::Fail(__FILE__, __LINE__, std::string(k.name) + ": not unloaded once its windows were gone");
        // The site goes last: the control released it on its own thread.
        site->Release();
    }
}

int kam_test_setup()
{
    if (FAILED(OleInitialize(nullptr)))
        return 1;
    g_path = ProgramFolder() + L"KamControl.DLL";
    // The camera library stays with the process: this host is about the control's module.
    if (!LoadLibraryW((ProgramFolder() + L"KAM.dll").c_str()))
        return 1;
    HRESULT hr = CallExport("DllRegisterServer");
    if (FAILED(hr)) {
        printf("DllRegisterServer: 0x%08lX\n", (unsigned long)hr);
        return 1;
    }
    return Loaded() ? 1 : 0;
}

void kam_test_teardown()
{
    CallExport("DllUnregisterServer");
    OleUninitialize();
}
