// The capture thread's repaint request in each state of the camera control, and a stress
// run of view starts and stops, in-place activations and destruction during capture.
#include "container.h"

#include "camera/camera.h"

namespace {

struct Camera {
    KamComPtr<IKamCamera> cam;
    KamComPtr<IOleObject> ole;
    TestSite *site = nullptr;

    explicit Camera(SiteKind kind, RECT pos = RECT{10, 20, 180, 110})
    {
        if (FAILED(CreateControl(CLSID_KamCamera, IID_IKamCamera, cam.PutVoid())))
            return;
        ole.QueryFrom(cam.Get());
        site = new TestSite(kind, Ambient::User, pos);
        ole->SetClientSite(site);
    }
    ~Camera() { Drop(); }
    void Drop()
    {
        if (ole) {
            ole->Close(OLECLOSE_NOSAVE);
            ole->SetClientSite(nullptr);
        }
        ole.Reset();
        cam.Reset();
        if (site)
            site->Release();
        site = nullptr;
    }
    HRESULT Activate() { return ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, site->Window(), &site->Pos()); }
    HWND Window()
    {
        KamComPtr<IOleInPlaceObject> ipo;
        HWND h = nullptr;
        if (SUCCEEDED(ipo.QueryFrom(ole.Get())) && FAILED(ipo->GetWindow(&h)))
            h = nullptr;
        return h;
    }
    // Waits (without pumping) for a frame converted from now on.
    HRESULT WaitFrame(DWORD timeoutMs)
    {
        static char info[64];
        static char bits[1 << 22];
        LONG infoLen = sizeof info, bitsLen = sizeof bits;
        return cam->GetBitMapImage(LONG(timeoutMs), info, &infoLen, bits, &bitsLen);
    }
};

// Counts what a window gets, by subclassing it, and gathers the update rectangles of its
// paints.
struct WindowSpy {
    static std::atomic<int> paints, erases;
    static RECT painted;
    static WNDPROC original;
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_PAINT) {
            paints++;
            RECT r;
            if (GetUpdateRect(h, &r, FALSE))
                UnionRect(&painted, &painted, &r);
        }
        if (msg == WM_ERASEBKGND)
            erases++;
        return CallWindowProcW(original, h, msg, wp, lp);
    }
    static void Reset()
    {
        paints = erases = 0;
        SetRectEmpty(&painted);
    }
    explicit WindowSpy(HWND h) : m_h(h)
    {
        Reset();
        original = (WNDPROC)SetWindowLongPtrW(h, GWLP_WNDPROC, (LONG_PTR)Proc);
    }
    ~WindowSpy()
    {
        if (IsWindow(m_h))
            SetWindowLongPtrW(m_h, GWLP_WNDPROC, (LONG_PTR)original);
    }
    HWND m_h;
};
std::atomic<int> WindowSpy::paints{0}, WindowSpy::erases{0};
RECT WindowSpy::painted = {0, 0, 0, 0};
WNDPROC WindowSpy::original = nullptr;

// Dispatches this thread's posted messages for about `ms` milliseconds and leaves its paints
// pending, so that what the control invalidated stays in the update regions to be looked at.
void PumpPosted(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
    } while (GetTickCount() - start < ms);
}

std::string RectText(const RECT &r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

bool LooksLikeBars(IUnknown *control)
{
    Canvas c(170, 20);
    KamComPtr<IViewObject> view;
    view.QueryFrom(control);
    RECTL b = {0, 0, 170, 20};
    view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, c.dc, &b, nullptr, nullptr, 0);
    for (int i = 0; i < 17; i++)
        if (c.At(i * 10 + 5, 10) != kKamColourBars[i])
            return false;
    return true;
}

// The GDI objects the control makes itself, counted through its import table: every brush
// it creates it deletes, and every context it saves it restores.
struct GdiLedger {
    static std::atomic<int> brushes, made, saves, restores;
    static decltype(&CreateSolidBrush) createBrush;
    static decltype(&DeleteObject) deleteObject;
    static decltype(&SaveDC) saveDC;
    static decltype(&RestoreDC) restoreDC;
    static HBRUSH WINAPI CreateBrushHook(COLORREF c)
    {
        HBRUSH b = createBrush(c);
        if (b) {
            brushes++;
            made++;
        }
        return b;
    }
    static BOOL WINAPI DeleteHook(HGDIOBJ o)
    {
        if (GetObjectType(o) == OBJ_BRUSH)
            brushes--;
        return deleteObject(o);
    }
    static int WINAPI SaveHook(HDC dc)
    {
        int n = saveDC(dc);
        if (n)
            saves++;
        return n;
    }
    static BOOL WINAPI RestoreHook(HDC dc, int n)
    {
        restores++;
        return restoreDC(dc, n);
    }

    // Points the module's imports of `name` at `hook`; gives what they pointed at.
    static void *Patch(HMODULE mod, const char *name, void *hook)
    {
        auto *base = reinterpret_cast<unsigned char *>(mod);
        auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
        auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        void *original = nullptr;
        for (auto *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); imp->Name; imp++) {
            if (lstrcmpiA(reinterpret_cast<char *>(base + imp->Name), "gdi32.dll") != 0)
                continue;
            auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->OriginalFirstThunk);
            auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->FirstThunk);
            for (; names->u1.AddressOfData; names++, slots++) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                auto *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
                if (strcmp(reinterpret_cast<char *>(byName->Name), name) != 0)
                    continue;
                DWORD old;
                VirtualProtect(&slots->u1.Function, sizeof(void *), PAGE_READWRITE, &old);
                original = reinterpret_cast<void *>(slots->u1.Function);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
                VirtualProtect(&slots->u1.Function, sizeof(void *), old, &old);
            }
        }
        return original;
    }

    explicit GdiLedger(HMODULE mod) : m_mod(mod)
    {
        brushes = made = saves = restores = 0;
        createBrush = reinterpret_cast<decltype(createBrush)>(Patch(mod, "CreateSolidBrush", (void *)CreateBrushHook));
        deleteObject = reinterpret_cast<decltype(deleteObject)>(Patch(mod, "DeleteObject", (void *)DeleteHook));
        saveDC = reinterpret_cast<decltype(saveDC)>(Patch(mod, "SaveDC", (void *)SaveHook));
        restoreDC = reinterpret_cast<decltype(restoreDC)>(Patch(mod, "RestoreDC", (void *)RestoreHook));
    }
    ~GdiLedger()
    {
        if (createBrush)
            Patch(m_mod, "CreateSolidBrush", (void *)createBrush);
        if (deleteObject)
            Patch(m_mod, "DeleteObject", (void *)deleteObject);
        if (saveDC)
            Patch(m_mod, "SaveDC", (void *)saveDC);
        if (restoreDC)
            Patch(m_mod, "RestoreDC", (void *)restoreDC);
    }
    bool Hooked() const { return createBrush && deleteObject && saveDC && restoreDC; }
    HMODULE m_mod;
};
std::atomic<int> GdiLedger::brushes{0}, GdiLedger::made{0}, GdiLedger::saves{0}, GdiLedger::restores{0};
decltype(&CreateSolidBrush) GdiLedger::createBrush = nullptr;
decltype(&DeleteObject) GdiLedger::deleteObject = nullptr;
decltype(&SaveDC) GdiLedger::saveDC = nullptr;
decltype(&RestoreDC) GdiLedger::restoreDC = nullptr;

} // namespace

// Branch 1: the window is invalidated from the capture thread, without erasing.
KAM_TEST(repaint_windowed_invalidates_without_erase)
{
    Camera c(SiteKind::Plain);
    KAM_REQUIRE(c.cam);
    KAM_REQUIRE_HR(c.Activate(), S_OK);
    HWND h = c.Window();
    KAM_REQUIRE(h);
    WindowSpy spy(h);
    Pump(100); // the first paint, which may erase
    KAM_EXPECT(LooksLikeBars(c.cam.Get()));
    KAM_REQUIRE_HR(c.cam->OpenCamera(), S_OK);
    int erasesBefore = WindowSpy::erases.load();
    int paintsBefore = WindowSpy::paints.load();
    KAM_REQUIRE_HR(c.cam->StartView(), S_OK);
    KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
    Pump(600);
    KAM_EXPECT_HR(c.cam->StopView(), S_OK);
    Pump(100);
    printf("  windowed: %d paints during the run\n", WindowSpy::paints.load() - paintsBefore);
    KAM_EXPECT(WindowSpy::paints.load() - paintsBefore >= 2);
    KAM_EXPECT_EQ(WindowSpy::erases.load(), erasesBefore);
    KAM_EXPECT_EQ(c.site->log.invalidate.load(), 0);
    KAM_EXPECT_EQ(c.site->log.viewChange.load(), 0);
    // The last frame stays on view after the stop.
    KAM_EXPECT(!LooksLikeBars(c.cam.Get()));
    KAM_EXPECT_HR(c.cam->CloseCamera(), S_OK);
    KAM_EXPECT(LooksLikeBars(c.cam.Get()));
}

// Branch 2: the windowless site is asked on the control's thread, for the whole area.
KAM_TEST(repaint_windowless_goes_to_the_site_on_its_thread)
{
    Camera c(SiteKind::WindowlessAgrees);
    KAM_REQUIRE(c.cam);
    KAM_REQUIRE_HR(c.Activate(), S_OK);
    KAM_REQUIRE(c.Window() == nullptr);
    KAM_REQUIRE_HR(c.cam->OpenCamera(), S_OK);
    KAM_REQUIRE_HR(c.cam->StartView(), S_OK);
    KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
    Pump(600);
    KAM_EXPECT_HR(c.cam->StopView(), S_OK);
    Pump(50);
    int n = c.site->log.invalidate.load();
    printf("  windowless: %d invalidations during the run\n", n);
    KAM_EXPECT(n >= 2);
    KAM_EXPECT_EQ(c.site->log.invalidateWithRect.load(), 0);
    KAM_EXPECT_EQ(c.site->log.invalidateErase.load(), 0);
    KAM_EXPECT_EQ(c.site->log.callsOffThread.load(), 0);
    KAM_EXPECT_EQ(c.site->log.viewChange.load(), 0);
    KAM_EXPECT(!LooksLikeBars(c.cam.Get()));
}

// Branch 2 with a site that cannot invalidate for the control (Wine's control host answers
// E_NOTIMPL): the site is still asked first, and then the control's rectangle of the window
// the site reports is invalidated on the control's thread, without erase, frame after frame.
// A site that can invalidate has its window left alone.
KAM_TEST(repaint_windowless_site_that_cannot_invalidate)
{
    struct Case {
        const char *what;
        HRESULT answer;
        bool otherWindow; // the site reports a window other than the control's parent
    } cases[] = {
        {"site invalidates", S_OK, false},
        {"site answers E_NOTIMPL", E_NOTIMPL, false},
        {"site answers E_FAIL", E_FAIL, false},
        {"site answers E_NOTIMPL, reports another window", E_NOTIMPL, true},
    };
    for (const Case &k : cases) {
        const std::string what = k.what;
        const RECT pos = {30, 40, 150, 120};
        Camera c(SiteKind::WindowlessAgrees, pos);
        KAM_REQUIRE(c.cam);
        c.site->AnswerInvalidate(k.answer);
        HWND other = nullptr;
        if (k.otherWindow) {
            // Of the container's window class, which the site has registered.
            other = CreateWindowExW(0, L"KamShellTestHost", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 420, 0, 300,
                                    200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            KAM_REQUIRE(other);
            c.site->ReportWindow(other);
        }
        const bool fallback = FAILED(k.answer);
        HWND host = c.site->Window();
        HWND target = other ? other : host;
        KAM_REQUIRE_HR(c.Activate(), S_OK);
        KAM_REQUIRE(c.Window() == nullptr);
        WindowSpy spy(target);
        Pump(200); // the windows' first paints, which erase
        ValidateRect(host, nullptr);
        if (other)
            ValidateRect(other, nullptr);
        WindowSpy::Reset();
        const int asked0 = c.site->log.invalidate.load();

        // Frames arrive; the control's thread gets its requests, paints are left pending.
        KAM_REQUIRE_HR(c.cam->OpenCamera(), S_OK);
        KAM_REQUIRE_HR(c.cam->StartView(), S_OK);
        KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
        PumpPosted(400);
        KAM_EXPECT_HR(c.cam->StopView(), S_OK);
        PumpPosted(50);
        const int asked = c.site->log.invalidate.load() - asked0;
        if (asked < 1)
            kamtest::Fail(__FILE__, __LINE__, what + ": the site was not asked to invalidate");
        KAM_EXPECT_EQ(c.site->log.invalidateWithRect.load(), 0);
        KAM_EXPECT_EQ(c.site->log.invalidateErase.load(), 0);
        KAM_EXPECT_EQ(c.site->log.callsOffThread.load(), 0);
        RECT upd = {};
        const BOOL pending = GetUpdateRect(target, &upd, FALSE);
        if (fallback && (!pending || !EqualRect(&upd, &pos)))
            kamtest::Fail(__FILE__, __LINE__,
                          what + ": update rectangle " + (pending ? RectText(upd) : "none") + ", not the control's " +
                              RectText(pos));
        if (!fallback && pending)
            kamtest::Fail(__FILE__, __LINE__, what + ": the window was invalidated, " + RectText(upd));
        if (other)
            KAM_EXPECT(!GetUpdateRect(host, &upd, FALSE)); // the parent is not what the site reports
        // Asked to erase now, the window is sent WM_ERASEBKGND only if an invalidation wanted it.
        GetUpdateRect(target, &upd, TRUE);
        KAM_EXPECT_EQ(WindowSpy::erases.load(), 0);
        UpdateWindow(target);
        KAM_EXPECT_EQ(WindowSpy::paints.load(), fallback ? 1 : 0);
        KAM_EXPECT_EQ(WindowSpy::erases.load(), 0);

        // Live: with every message dispatched, the window is painted again and again, only
        // where the control is, and never erased.
        WindowSpy::Reset();
        KAM_REQUIRE_HR(c.cam->StartView(), S_OK);
        KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
        Pump(600);
        KAM_EXPECT_HR(c.cam->StopView(), S_OK);
        Pump(50);
        printf("  %s: site asked %d times in the first run; %d paints in the second\n", k.what, asked,
               WindowSpy::paints.load());
        if (fallback) {
            KAM_EXPECT(WindowSpy::paints.load() >= 2);
            if (!EqualRect(&WindowSpy::painted, &pos))
                kamtest::Fail(__FILE__, __LINE__,
                              what + ": painted " + RectText(WindowSpy::painted) + ", not the control's " +
                                  RectText(pos));
        } else {
            KAM_EXPECT_EQ(WindowSpy::paints.load(), 0);
        }
        KAM_EXPECT_EQ(WindowSpy::erases.load(), 0);
        KAM_EXPECT_EQ(c.site->log.callsOffThread.load(), 0);
        KAM_EXPECT_HR(c.cam->CloseCamera(), S_OK);
        c.Drop();
        if (other)
            DestroyWindow(other);
    }
}

// Branches 3 and 4: a control that is not in place active tells its view sink, if it has
// one, on its own thread; without a sink nothing is called.
KAM_TEST(repaint_view_sink_when_not_active)
{
    Camera c(SiteKind::Plain);
    KAM_REQUIRE(c.cam);
    KAM_REQUIRE_HR(c.cam->OpenCamera(), S_OK);
    KAM_REQUIRE_HR(c.cam->StartView(), S_OK);
    KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
    Pump(300);
    KAM_EXPECT_EQ(c.site->log.viewChange.load(), 0);
    KAM_EXPECT_EQ(c.site->log.invalidate.load(), 0);

    KamComPtr<IViewObject> view;
    KAM_REQUIRE_HR(view.QueryFrom(c.cam.Get()), S_OK);
    KAM_REQUIRE_HR(view->SetAdvise(DVASPECT_CONTENT, 0, c.site), S_OK);
    KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
    Pump(500);
    int n = c.site->log.viewChange.load();
    printf("  view sink: %d view changes\n", n);
    KAM_EXPECT(n >= 2);
    KAM_EXPECT_EQ(c.site->log.viewChangeBad.load(), 0);
    KAM_EXPECT_EQ(c.site->log.callsOffThread.load(), 0);

    // A host that does not pump for a while: capture goes on, and one notice waits.
    c.site->log.viewChange = 0;
    Sleep(400);
    KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
    KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
    Pump(0);
    KAM_EXPECT_EQ(c.site->log.viewChange.load(), 1);

    // The sink removed: nothing more.
    KAM_REQUIRE_HR(view->SetAdvise(DVASPECT_CONTENT, 0, nullptr), S_OK);
    Pump(100);
    c.site->log.viewChange = 0;
    KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
    Pump(300);
    KAM_EXPECT_EQ(c.site->log.viewChange.load(), 0);
    KAM_EXPECT_HR(c.cam->StopView(), S_OK);
}

// Stop and destroy while frames arrive, in every state, without pumping in between.
KAM_TEST(destroy_during_a_run_in_every_state)
{
    for (SiteKind kind : {SiteKind::Plain, SiteKind::WindowlessAgrees}) {
        for (bool activate : {true, false}) {
            Camera c(kind);
            KAM_REQUIRE(c.cam);
            if (activate)
                KAM_REQUIRE_HR(c.Activate(), S_OK);
            else {
                KamComPtr<IViewObject> view;
                view.QueryFrom(c.cam.Get());
                view->SetAdvise(DVASPECT_CONTENT, 0, c.site);
            }
            KAM_REQUIRE_HR(c.cam->OpenCamera(), S_OK);
            KAM_REQUIRE_HR(c.cam->StartView(), S_OK);
            KAM_EXPECT_HR(c.WaitFrame(3000), S_OK);
            DWORD t0 = GetTickCount();
            // The host lets go without stopping anything first.
            c.ole.Reset();
            c.cam.Reset();
            KAM_EXPECT(GetTickCount() - t0 < 5000);
            Pump(50); // notices posted before the end find no control
            KAM_EXPECT_EQ(c.site->log.callsOffThread.load(), 0);
        }
    }
}

KAM_TEST(stress_view_and_activation_cycles)
{
    // Warm-up: classes registered, the library's threads started.
    {
        Camera c(SiteKind::Plain);
        c.cam->OpenCamera();
        c.Activate();
        c.cam->StartView();
        c.WaitFrame(3000);
        c.cam->StopView();
    }
    Pump(50);
    const int threads0 = ThreadsOfProcess();
    const int windows0 = WindowsOfThread();
    const DWORD gdi0 = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const DWORD user0 = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    const DWORD t0 = GetTickCount();
    GdiLedger ledger(GetModuleHandleW(L"KamControl.DLL"));
    KAM_EXPECT(ledger.Hooked());

    const int kRounds = 20;
    int paints = 0;
    for (int round = 0; round < kRounds; round++) {
        Camera c(round % 2 ? SiteKind::WindowlessAgrees : SiteKind::Plain);
        KAM_REQUIRE(c.cam);
        KamComPtr<IOleInPlaceObject> ipo;
        KAM_REQUIRE_HR(ipo.QueryFrom(c.ole.Get()), S_OK);
        KamComPtr<IViewObject> view;
        KAM_REQUIRE_HR(view.QueryFrom(c.ole.Get()), S_OK);
        view->SetAdvise(DVASPECT_CONTENT, 0, c.site);
        {
            // The bars, before any frame: a brush a bar.
            Canvas canvas(40, 30);
            RECTL b = {0, 0, 40, 30};
            KAM_EXPECT_HR(
                view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc, &b, nullptr, nullptr, 0), S_OK);
        }
        KAM_REQUIRE_HR(c.cam->OpenCamera(), S_OK);
        for (int i = 0; i < 4; i++) {
            KAM_EXPECT_HR(c.cam->StartView(), S_OK);
            KAM_EXPECT_HR(c.Activate(), S_OK);
            c.WaitFrame(2000);
            Pump(i == 0 ? 20 : 0);
            KAM_EXPECT_HR(ipo->InPlaceDeactivate(), S_OK);
            c.WaitFrame(2000);
            KAM_EXPECT_HR(c.Activate(), S_OK);
            KAM_EXPECT_HR(c.cam->StopView(), S_OK);
            Canvas canvas(40, 30);
            RECTL b = {0, 0, 40, 30};
            KAM_EXPECT_HR(
                view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc, &b, nullptr, nullptr, 0), S_OK);
        }
        // The last rounds end during a run.
        KAM_EXPECT_HR(c.cam->StartView(), S_OK);
        c.WaitFrame(2000);
        paints += c.site->log.invalidate.load() + c.site->log.viewChange.load();
        c.Drop();
        Pump(0);
    }
    Pump(100);
    const DWORD elapsed = GetTickCount() - t0;
    const int threads1 = ThreadsOfProcess();
    const int windows1 = WindowsOfThread();
    const DWORD gdi1 = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const DWORD user1 = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    printf("  GDI made by the control: %d brushes, %d alive; %d saves, %d restores\n", GdiLedger::made.load(),
           GdiLedger::brushes.load(), GdiLedger::saves.load(), GdiLedger::restores.load());
    KAM_EXPECT(GdiLedger::made.load() > 0);
    KAM_EXPECT_EQ(GdiLedger::brushes.load(), 0);
    KAM_EXPECT_EQ(GdiLedger::saves.load(), GdiLedger::restores.load());
    KAM_EXPECT(GdiLedger::saves.load() > 0);
    printf("  %d rounds in %lu ms; threads %d -> %d, windows %d -> %d, GDI %lu -> %lu, USER %lu -> %lu, %d site "
           "repaints\n",
           kRounds, (unsigned long)elapsed, threads0, threads1, windows0, windows1, (unsigned long)gdi0,
           (unsigned long)gdi1, (unsigned long)user0, (unsigned long)user1, paints);
    KAM_EXPECT_EQ(threads1, threads0);
    KAM_EXPECT_EQ(windows1, windows0);
    // Wine does not count GUI objects (both read 0 there); Windows does.
    if (gdi0 || gdi1 || user0 || user1) {
        KAM_EXPECT_EQ(gdi1, gdi0);
        KAM_EXPECT_EQ(user1, user0);
    }
}
