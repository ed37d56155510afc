// A control activated with a window of its own (a site of this program's that offers no
// windowless activation; Wine's control host always agrees to windowless ones), whose last
// reference a host releases on another thread without closing it first: the control's
// window must go all the same, destroyed by its own thread.
#include "ax.h"
#include "sim.h"

#include <atomic>

namespace {

// One object plays both site roles. QueryInterface answers for no extended or windowless site
// interface, so a control that asks for one gets E_NOINTERFACE and has to create a window under
// hwnd.
struct PlainSite : IOleClientSite, IOleInPlaceSite {
    // Starts at 1 for the test's own hold, so a count back at 1 means that the control has
    // returned every reference it took. Atomic because the control may drop its references from
    // the releasing thread.
    std::atomic<long> refs{1};
    HWND hwnd = nullptr;
    RECT pos = {0, 0, 0, 0};

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        // Both bases derive from IUnknown, so the cast has to pick one, and always the same one:
        // COM compares objects by their IUnknown pointer.
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *ppv = static_cast<IOleClientSite *>(this);
        else if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow)
            *ppv = static_cast<IOleInPlaceSite *>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; } // on the test's stack
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker **pp) override
    {
        *pp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer **pp) override
    {
        *pp = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow
    STDMETHODIMP GetWindow(HWND *p) override
    {
        *p = hwnd;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // Position and clip are the same rectangle, so the whole control is visible. There is no frame
    // or document object to negotiate menus or borders with.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **doc, LPRECT rcPos, LPRECT rcClip,
                                  LPOLEINPLACEFRAMEINFO info) override
    {
        *frame = nullptr;
        *doc = nullptr;
        *rcPos = pos;
        *rcClip = pos;
        info->fMDIApp = FALSE;
        info->hwndFrame = hwnd;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
};

// Consumes the one reference that comes with the pointer. Passing it as void* works because
// IOleObject derives singly from IUnknown, which leaves the address the same.
DWORD WINAPI ReleaseThere(void *unk)
{
    static_cast<IUnknown *>(unk)->Release();
    return 0;
}

} // namespace

KAM_TEST(WindowedControlWindowGoesWhenTheLastReleaseIsOnAnotherThread)
{
    sim::ResetBus();
    AxWindow win;
    KAM_REQUIRE(win.Create(320, 240, nullptr));
    PlainSite site;
    site.hwnd = win.frame;
    site.pos = RECT{0, 0, 320, 240};
    {
        // Warm-up, closed and released here: what the process keeps from now on.
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, ole.PutVoid()),
                       S_OK);
        KAM_REQUIRE_HR(ole->SetClientSite(&site), S_OK);
        KAM_REQUIRE_HR(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, win.frame, &site.pos), S_OK);
        KamComPtr<IKamCamera> cam;
        KAM_REQUIRE_HR(cam.QueryFrom(ole.Get()), S_OK);
        // Room for a 640 x 480 picture at four bytes a pixel, 1,228,800 bytes.
        std::vector<char> info(64), bits(640 * 480 * 4);
        KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
        KAM_REQUIRE_HR(cam->StartView(), S_OK);
        LONG infoLen = (LONG)info.size(), bitsLen = (LONG)bits.size();
        KAM_EXPECT_HR(cam->GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen), S_OK);
        Pump(50);
        // Close and the null site come before the pointers go, the orderly ending that the runs
        // below leave out.
        KAM_EXPECT_HR(ole->Close(OLECLOSE_NOSAVE), S_OK);
        KAM_EXPECT_HR(ole->SetClientSite(nullptr), S_OK);
    }
    Pump(100);
    // Counted after the pump, so that messages left over from the warm-up do not blur the
    // baseline.
    const Holdings base = Count();
    const int kRuns = 10;
    for (int run = 0; run < kRuns; run++) {
        Stage("windowed: activate and run");
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, ole.PutVoid()),
                       S_OK);
        KAM_REQUIRE_HR(ole->SetClientSite(&site), S_OK);
        KAM_REQUIRE_HR(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, win.frame, &site.pos), S_OK);
        HWND child = nullptr;
        {
            KamComPtr<IOleWindow> w;
            KAM_REQUIRE_HR(w.QueryFrom(ole.Get()), S_OK);
            KAM_REQUIRE_HR(w->GetWindow(&child), S_OK);
        }
        // Proves that the activation really was windowed; without a child window the check after
        // the release would mean nothing.
        KAM_REQUIRE(child && GetParent(child) == win.frame);
        KamComPtr<IKamCamera> cam;
        KAM_REQUIRE_HR(cam.QueryFrom(ole.Get()), S_OK);
        KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
        KAM_REQUIRE_HR(cam->StartView(), S_OK);
        Pump(60); // frames painted into the window
        // This pointer holds a reference too. If it stayed, the release on the other thread would
        // not be the last one.
        cam.Reset();
        // The host hands its last reference to a thread that drops it, without a Close.
        Stage("windowed: last release on another thread");
        // Detach hands the reference over without releasing it, so exactly one Release follows, on
        // the new thread.
        HANDLE t = CreateThread(nullptr, 0, ReleaseThere, ole.Detach(), 0, nullptr);
        KAM_REQUIRE(t);
        // Only the thread that created a window can destroy it, so the releasing thread may depend
        // on this one handling messages. A plain wait on the handle could then block both for
        // good.
        while (MsgWaitForMultipleObjects(1, &t, FALSE, 20, QS_ALLINPUT) != WAIT_OBJECT_0)
            Pump(0);
        CloseHandle(t);
        // Gives messages posted during the release their turn before the window is looked for.
        Pump(50);
        if (IsWindow(child))
            kamtest::Fail(__FILE__, __LINE__, "run " + std::to_string(run) + ": the control's window is still there");
        KAM_EXPECT_EQ(site.refs.load(), 1L);
        if (kamtest::Failures())
            break;
    }
    Holdings now;
    // Threads and windows may go a little after the release, so the counts get up to 100 rounds to
    // fall back to the baseline before a difference counts as a failure.
    for (int i = 0; i < 100; i++) {
        Pump(20);
        now = Count();
        if (now.windows == base.windows && now.threads == base.threads && now.gdiObjects == base.gdiObjects)
            break;
    }
    if (now.windows != base.windows || now.threads != base.threads || now.gdiObjects != base.gdiObjects)
        kamtest::Fail(__FILE__, __LINE__, "holdings " + now.Show() + " vs " + base.Show());
    printf("  %d windowed controls ended by a release on another thread\n", kRuns);
}
