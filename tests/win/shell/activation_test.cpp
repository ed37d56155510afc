// Sites, verbs, in-place activation windowed and windowless, the control's window and its
// messages.
#include "container.h"

#include "camera/camera.h"

namespace {

// A control placed in a test site for the length of a scope. If the control can't be created, ole
// is empty and site stays null, so a test has to check ole before it uses either.
struct Embedded {
    KamComPtr<IOleObject> ole;
    TestSite *site = nullptr;

    Embedded(const CLSID &clsid, SiteKind kind, Ambient ambient)
    {
        if (FAILED(CreateControl(clsid, IID_IOleObject, ole.PutVoid())))
            return;
        site = new TestSite(kind, ambient);
        ole->SetClientSite(site);
    }
    ~Embedded()
    {
        // The order matters. Close comes while the site is still attached, so the deactivation
        // calls can reach it; then the control lets go of the site, the control is released, and
        // the site goes last. Tests that closed the control themselves cause a second Close here,
        // which the control has to take.
        if (ole) {
            ole->Close(OLECLOSE_NOSAVE);
            ole->SetClientSite(nullptr);
        }
        ole.Reset();
        if (site)
            site->Release();
    }
    // Runs a verb the way a container does, with the client site as active site, its window as
    // parent and its rectangle as position. It fits only while site is still the control's client
    // site; after a change of site, DoVerb has to be called directly.
    HRESULT Verb(LONG verb) { return ole->DoVerb(verb, nullptr, site, 0, site->Window(), &site->Pos()); }
    // Returns null for an inactive control and for a windowless one alike. A test that must tell
    // them apart looks at the site's log or calls GetWindow itself.
    HWND ControlWindow()
    {
        KamComPtr<IOleInPlaceObject> ipo;
        HWND h = nullptr;
        if (SUCCEEDED(ipo.QueryFrom(ole.Get())) && FAILED(ipo->GetWindow(&h)))
            h = nullptr;
        return h;
    }
};

} // namespace

KAM_TEST(verb_needs_the_client_site_as_active_site)
{
    Embedded e(CLSID_KamCamera, SiteKind::Plain, Ambient::User);
    KAM_REQUIRE(e.ole);
    TestSite *other = new TestSite(SiteKind::Plain, Ambient::User);
    // Every verb, even an unknown one, is refused first.
    for (LONG verb : {0L, 1L, -1L, -2L, -5L, -100L}) {
        // Both a foreign site and a missing one are refused, with the same code for known and
        // unknown verbs, so the site is compared before the verb is looked at.
        KAM_EXPECT_HR(e.ole->DoVerb(verb, nullptr, other, 0, nullptr, nullptr), E_UNEXPECTED);
        KAM_EXPECT_HR(e.ole->DoVerb(verb, nullptr, nullptr, 0, nullptr, nullptr), E_UNEXPECTED);
    }
    KAM_EXPECT_EQ(e.site->log.onInPlaceActivate.load(), 0);
    // The same object through another of its interfaces counts as the same site.
    KamComPtr<IOleInPlaceSite> sameObject;
    // The cast picks one of the site's interfaces as the way to its QueryInterface.
    KAM_REQUIRE_HR(sameObject.QueryFrom(static_cast<IOleClientSite *>(e.site)), S_OK);
    // The pointer passed is really an IOleInPlaceSite, so its value may differ from the client
    // site's. The control can accept it only by comparing COM identity through IUnknown. The verb
    // is one that activates nothing, so the pointer isn't needed as a working client site.
    KAM_EXPECT_HR(e.ole->DoVerb(OLEIVERB_DISCARDUNDOSTATE, nullptr,
                                reinterpret_cast<IOleClientSite *>(sameObject.Get()), 0, nullptr, nullptr),
                  S_OK);
    other->Release();

    // No client site and no active site: the same (absent) object.
    KamComPtr<IOleObject> bare;
    KAM_REQUIRE_HR(CreateControl(CLSID_KamComm, IID_IOleObject, bare.PutVoid()), S_OK);
    KAM_EXPECT_HR(bare->DoVerb(OLEIVERB_OPEN, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
    // Activation without a site does nothing and succeeds.
    KAM_EXPECT_HR(bare->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, nullptr, nullptr), S_OK);
}

KAM_TEST(verb_table_in_run_mode)
{
    // The rows show two ways of treating unknown verbs: a positive one acts like the primary verb
    // and reports OLEOBJ_S_INVALIDVERB, which is still a success code, while an unknown negative
    // one fails with E_NOTIMPL and leaves the control inactive.
    struct Case {
        LONG verb;
        HRESULT want;
        bool inPlace; // in-place active (a window) afterwards
        bool uiActive;
    } cases[] = {
        {OLEIVERB_PRIMARY, S_OK, true, false},
        {3, OLEOBJ_S_INVALIDVERB, true, false},
        {OLEIVERB_SHOW, S_OK, true, false},
        {OLEIVERB_OPEN, S_OK, false, false},
        {OLEIVERB_DISCARDUNDOSTATE, S_OK, false, false},
        {OLEIVERB_HIDE, S_OK, false, false},
        {OLEIVERB_UIACTIVATE, S_OK, true, true},
        {OLEIVERB_INPLACEACTIVATE, S_OK, true, false},
        {-8, E_NOTIMPL, false, false},
        {-1000, E_NOTIMPL, false, false},
    };
    for (const ControlClass &c : kControls) {
        for (const Case &k : cases) {
            // Each case gets a fresh control and site, so the log counts start at zero and no
            // earlier verb has activated anything.
            Embedded e(*c.clsid, SiteKind::Plain, Ambient::User);
            KAM_REQUIRE(e.ole);
            HRESULT hr = e.Verb(k.verb);
            HWND h = e.ControlWindow();
            // The three results are reported in one message with class and verb, since the line
            // number alone wouldn't tell which pass of the loops failed.
            if (hr != k.want || bool(h) != k.inPlace || (e.site->log.onUIActivate.load() > 0) != k.uiActive)
                kamtest::Fail(__FILE__, __LINE__,
                              std::string(c.name) + " verb " + std::to_string(k.verb) + ": " +
                                  kamtest::Hex((unsigned long)hr) + (h ? " window" : " no window") + " ui " +
                                  std::to_string(e.site->log.onUIActivate.load()));
            // Exactly one call: UI activation passes through in-place activation but must not
            // announce it twice.
            KAM_EXPECT_EQ(e.site->log.onInPlaceActivate.load(), k.inPlace ? 1 : 0);
            if (k.uiActive)
                KAM_EXPECT(e.site->log.setActiveObject.load() >= 1);
        }
    }
}

KAM_TEST(hide_deactivates_ui_and_hides_window)
{
    Embedded e(CLSID_KamCamera, SiteKind::Plain, Ambient::User);
    KAM_REQUIRE(e.ole);
    KAM_REQUIRE_HR(e.Verb(OLEIVERB_UIACTIVATE), S_OK);
    HWND h = e.ControlWindow();
    KAM_REQUIRE(h);
    KAM_EXPECT(IsWindowVisible(h));
    KAM_EXPECT_HR(e.Verb(OLEIVERB_HIDE), S_OK);
    // Hiding takes the UI activation back but keeps the window, which only becomes invisible; that
    // is why the handle can be compared after showing it again.
    KAM_EXPECT_EQ(e.site->log.onUIDeactivate.load(), 1);
    KAM_EXPECT(!IsWindowVisible(h));
    // Shown again: the same window.
    KAM_EXPECT_HR(e.Verb(OLEIVERB_SHOW), S_OK);
    KAM_EXPECT(e.ControlWindow() == h);
    KAM_EXPECT(IsWindowVisible(h));
    // In-place deactivation destroys it.
    KamComPtr<IOleInPlaceObject> ipo;
    KAM_REQUIRE_HR(ipo.QueryFrom(e.ole.Get()), S_OK);
    KAM_EXPECT_HR(ipo->InPlaceDeactivate(), S_OK);
    KAM_EXPECT(!IsWindow(h));
    KAM_EXPECT_EQ(e.site->log.onInPlaceDeactivate.load(), 1);
    // Deactivating an inactive control succeeds and does nothing: the site's count stays at 1.
    KAM_EXPECT_HR(ipo->InPlaceDeactivate(), S_OK);
    KAM_EXPECT_EQ(e.site->log.onInPlaceDeactivate.load(), 1);
}

KAM_TEST(window_traits)
{
    // Kept outside the loop because each control is closed at the end of its pass. The handles are
    // then used to see that the windows are gone, and the names to compare the two classes.
    HWND windows[2] = {};
    WCHAR classes[2][128] = {};
    for (int i = 0; i < 2; i++) {
        const ControlClass &c = kControls[i];
        // This site knows the extended activation call but turns down windowless activation, so
        // the control must call OnInPlaceActivateEx, without the windowless flag, and then make an
        // ordinary window.
        Embedded e(*c.clsid, SiteKind::WindowlessRefuses, Ambient::User);
        KAM_REQUIRE(e.ole);
        KAM_REQUIRE_HR(e.Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
        HWND h = e.ControlWindow();
        KAM_REQUIRE(h);
        KAM_EXPECT_EQ(e.site->log.onInPlaceActivateEx.load(), 1);
        KAM_EXPECT_EQ(e.site->log.activateExFlags, DWORD(0));
        // The styles are compared as whole values, so an extra bit fails as much as a missing one.
        KAM_EXPECT_EQ((unsigned long)GetWindowLongW(h, GWL_STYLE), 0x56000000UL);
        KAM_EXPECT_EQ((unsigned long)GetWindowLongW(h, GWL_EXSTYLE), 0UL);
        KAM_EXPECT(GetParent(h) == e.site->Window());
        RECT rc;
        GetWindowRect(h, &rc);
        // GetWindowRect gives screen coordinates, while the site's rectangle is relative to its
        // window. A RECT is passed as two points, top left and bottom right.
        MapWindowPoints(nullptr, e.site->Window(), reinterpret_cast<POINT *>(&rc), 2);
        KAM_EXPECT_EQ(rc.left, e.site->Pos().left);
        KAM_EXPECT_EQ(rc.top, e.site->Pos().top);
        KAM_EXPECT_EQ(rc.right, e.site->Pos().right);
        KAM_EXPECT_EQ(rc.bottom, e.site->Pos().bottom);
        WCHAR title[8] = L"x";
        KAM_EXPECT_EQ(GetWindowTextW(h, title, 8), 0);
        KAM_EXPECT_EQ((unsigned long)GetClassLongW(h, GCL_STYLE), 0x000BUL);
        KAM_EXPECT_EQ((ULONG_PTR)GetClassLongPtrW(h, GCLP_HBRBACKGROUND), (ULONG_PTR)(COLOR_WINDOW + 1));
        KAM_EXPECT((HCURSOR)GetClassLongPtrW(h, GCLP_HCURSOR) == LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
        KAM_EXPECT(GetClassLongPtrW(h, GCLP_HICON) == 0);
        KAM_EXPECT(GetMenu(h) == nullptr);
        GetClassNameW(h, classes[i], 128);
        windows[i] = h;
        if (c.clsid == &CLSID_KamCamera) {
            // WM_PAINT with a context paints the whole client area (170 wide: bars of 10) into it.
            Canvas canvas(200, 100);
            SendMessageW(h, WM_PAINT, reinterpret_cast<WPARAM>(canvas.dc), 0);
            // Samples the middle of each bar: bar 0 at x = 5 and bar 16 at x = 165, the last
            // within the 170 pixels. The point at x = 175 lies past the control's edge and must be
            // white.
            for (int bar = 0; bar < 17; bar++)
                KAM_EXPECT_EQ(canvas.At(bar * 10 + 5, 45), kKamColourBars[bar]);
            KAM_EXPECT_EQ(canvas.At(175, 45), COLORREF(0xFFFFFF));
            KAM_EXPECT_EQ(canvas.At(50, 95), COLORREF(0xFFFFFF));
        }

        // Moving: the window follows the position rectangle.
        KamComPtr<IOleInPlaceObject> ipo;
        KAM_REQUIRE_HR(ipo.QueryFrom(e.ole.Get()), S_OK);
        RECT pos = {5, 6, 105, 56};
        KAM_EXPECT_HR(ipo->SetObjectRects(&pos, &pos), S_OK);
        GetWindowRect(h, &rc);
        MapWindowPoints(nullptr, e.site->Window(), reinterpret_cast<POINT *>(&rc), 2);
        KAM_EXPECT_EQ(rc.left, 5L);
        KAM_EXPECT_EQ(rc.bottom, 56L);
        // The position rectangle is required, and its absence is reported as an error.
        KAM_EXPECT_HR(ipo->SetObjectRects(nullptr, &pos), E_POINTER);

        // A second instance of the same class shares the window class.
        Embedded f(*c.clsid, SiteKind::Plain, Ambient::User);
        KAM_REQUIRE_HR(f.Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
        WCHAR again[128] = {};
        GetClassNameW(f.ControlWindow(), again, 128);
        KAM_EXPECT(wcscmp(again, classes[i]) == 0);
    }
    // One class per control class.
    KAM_EXPECT(wcscmp(classes[0], classes[1]) != 0);
    // Closing destroyed both windows.
    KAM_EXPECT(!IsWindow(windows[0]));
    KAM_EXPECT(!IsWindow(windows[1]));
}

KAM_TEST(windowless_when_the_site_agrees)
{
    for (const ControlClass &c : kControls) {
        Embedded e(*c.clsid, SiteKind::WindowlessAgrees, Ambient::User);
        KAM_REQUIRE(e.ole);
        KAM_REQUIRE_HR(e.Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
        KAM_EXPECT_EQ(e.site->log.onInPlaceActivateEx.load(), 1);
        // The extended call alone announces the activation, with the windowless flag; the plain
        // call must not come as well.
        KAM_EXPECT_EQ(e.site->log.activateExFlags, DWORD(ACTIVATE_WINDOWLESS));
        KAM_EXPECT_EQ(e.site->log.onInPlaceActivate.load(), 0);
        KamComPtr<IOleInPlaceObjectWindowless> ipo;
        KAM_REQUIRE_HR(ipo.QueryFrom(e.ole.Get()), S_OK);
        // Starts as a non-null value, so the null expected below shows that the control clears the
        // output even when it fails.
        HWND h = reinterpret_cast<HWND>(1);
        KAM_EXPECT_HR(ipo->GetWindow(&h), E_FAIL);
        KAM_EXPECT(h == nullptr);
        // No child window was made.
        KAM_EXPECT(GetWindow(e.site->Window(), GW_CHILD) == nullptr);

        // Messages: handled paint, default processing for the rest.
        LRESULT r = 7;
        Canvas canvas(200, 120);
        KAM_EXPECT_HR(ipo->OnWindowMessage(WM_PAINT, reinterpret_cast<WPARAM>(canvas.dc), 0, &r), S_OK);
        // S_FALSE tells the host that the control has not handled the message and that default
        // processing is up to the host.
        KAM_EXPECT_HR(ipo->OnWindowMessage(WM_LBUTTONDOWN, 0, 0, &r), S_FALSE);
        KAM_EXPECT_HR(ipo->OnWindowMessage(WM_KEYDOWN, VK_SPACE, 0, &r), S_FALSE);
        // S_FALSE doesn't mean that nothing happened: on the way the control reports the focus to
        // its site and becomes UI active, as the next two checks show.
        KAM_EXPECT_HR(ipo->OnWindowMessage(WM_SETFOCUS, 0, 0, &r), S_FALSE);
        KAM_EXPECT_EQ(e.site->log.focusTrue.load(), 1);
        KAM_EXPECT_EQ(e.site->log.onUIActivate.load(), 1);
        KAM_EXPECT_HR(ipo->OnWindowMessage(WM_KILLFOCUS, 0, 0, &r), S_FALSE);
        KAM_EXPECT_EQ(e.site->log.focusFalse.load(), 1);
        KAM_EXPECT_HR(ipo->InPlaceDeactivate(), S_OK);
        KAM_EXPECT_EQ(e.site->log.onInPlaceDeactivate.load(), 1);
        // InPlaceDeactivate has to end the UI activation too, so the site gets both calls although
        // only one was asked for.
        KAM_EXPECT_EQ(e.site->log.onUIDeactivate.load(), 1);
    }
}

// A design-mode host gets no UI activation from a mouse click; a run-mode host does.
KAM_TEST(mouse_activation_and_focus_messages)
{
    // Ambient::None is expected to act like run mode: only a site that reports design mode
    // suppresses the activation.
    for (Ambient ambient : {Ambient::User, Ambient::Design, Ambient::None}) {
        Embedded e(CLSID_KamComm, SiteKind::Plain, ambient);
        KAM_REQUIRE(e.ole);
        KAM_REQUIRE_HR(e.Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
        HWND h = e.ControlWindow();
        KAM_REQUIRE(h);
        // The message carries the top-level parent in WPARAM, and the hit-test code and the mouse
        // message in the low and high words of LPARAM.
        SendMessageW(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(e.site->Window()),
                     MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
        KAM_EXPECT_EQ(e.site->log.onUIActivate.load(), ambient == Ambient::Design ? 0 : 1);
    }
    Embedded e(CLSID_KamCamera, SiteKind::Plain, Ambient::Design);
    KAM_REQUIRE_HR(e.Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
    HWND h = e.ControlWindow();
    KAM_REQUIRE(h);
    // Unlike a mouse click, receiving the focus UI-activates the control in design mode too.
    SendMessageW(h, WM_SETFOCUS, 0, 0);
    KAM_EXPECT_EQ(e.site->log.onUIActivate.load(), 1);
    // UI activation sets the focus itself, which may come back as a second WM_SETFOCUS.
    KAM_EXPECT(e.site->log.focusTrue.load() >= 1);
    // Focus moving to a child of the control's window is not a loss of focus.
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, h, nullptr, nullptr, nullptr);
    // WPARAM of WM_KILLFOCUS names the window that gets the focus. The control has to look at it:
    // for its own child it stays silent, and for the site's window below it reports the loss once.
    SendMessageW(h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(child), 0);
    KAM_EXPECT_EQ(e.site->log.focusFalse.load(), 0);
    SendMessageW(h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(e.site->Window()), 0);
    KAM_EXPECT_EQ(e.site->log.focusFalse.load(), 1);
    // Reflected notifications go to the default procedure as the original message.
    KAM_EXPECT_EQ(SendMessageW(h, 0x2000 + WM_CTLCOLORSTATIC, 0, 0), DefWindowProcW(h, WM_CTLCOLORSTATIC, 0, 0));
    DestroyWindow(child);
}

KAM_TEST(close_saves_when_dirty_and_asked)
{
    // The prompting option is expected to save a changed control just as OLECLOSE_SAVEIFDIRTY
    // does. An unchanged control is not saved even when saving is asked for.
    struct Case {
        DWORD option;
        bool dirty;
        int saves;
    } cases[] = {
        {OLECLOSE_SAVEIFDIRTY, true, 1},
        {OLECLOSE_PROMPTSAVE, true, 1},
        {OLECLOSE_NOSAVE, true, 0},
        {OLECLOSE_SAVEIFDIRTY, false, 0},
    };
    for (const Case &k : cases) {
        Embedded e(CLSID_KamComm, SiteKind::Plain, Ambient::User);
        KAM_REQUIRE(e.ole);
        if (k.dirty) {
            KamComPtr<IPersistStreamInit> psi;
            KAM_REQUIRE_HR(psi.QueryFrom(e.ole.Get()), S_OK);
            // InitNew leaves the control changed, which makes the dirty cases. The clean case
            // relies on a newly created control counting as unchanged.
            psi->InitNew();
        }
        KAM_REQUIRE_HR(e.Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
        // Taken before Close, since afterwards the control has no window left to ask for.
        HWND h = e.ControlWindow();
        KAM_EXPECT_HR(e.ole->Close(k.option), S_OK);
        KAM_EXPECT(!IsWindow(h));
        KAM_EXPECT_EQ(e.site->log.saveObject.load(), k.saves);
        KAM_EXPECT_EQ(e.site->log.onInPlaceDeactivate.load(), 1);
    }
}

namespace {

// Watches the creating thread from a second one and closes any visible dialog that turns up there.
// It must be created on the thread that runs the verb, because a modal frame would block that
// thread and only another could dismiss it.
struct FrameCloser {
    DWORD thread;
    // Written by the watching thread and read by the test, hence atomic. A dialog that is slow to
    // go can be counted on several rounds, so only zero or not zero has a meaning.
    std::atomic<int> closed{0};
    std::atomic<bool> stop{false};
    HANDLE h = nullptr;

    static BOOL CALLBACK Close(HWND w, LPARAM lp)
    {
        WCHAR cls[16] = {};
        GetClassNameW(w, cls, 16);
        if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) {
            // Posted and not sent, so the watcher never waits for the dialog's thread. Two
            // messages are used because a dialog may answer to one and not the other.
            PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(w, WM_CLOSE, 0, 0);
            reinterpret_cast<FrameCloser *>(lp)->closed++;
        }
        return TRUE;
    }
    static DWORD WINAPI Run(void *p)
    {
        auto *self = static_cast<FrameCloser *>(p);
        while (!self->stop.load()) {
            Sleep(100);
            EnumThreadWindows(self->thread, Close, reinterpret_cast<LPARAM>(self));
        }
        return 0;
    }
    // The thread starts in the constructor body, after closed and stop have their first values,
    // since it may read them at once.
    FrameCloser() : thread(GetCurrentThreadId()) { h = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    ~FrameCloser()
    {
        stop = true;
        // The thread works on this object, so it must have ended before the members go. It sees
        // stop after its current sleep, at most about a tenth of a second later.
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
};

} // namespace

// PROPERTIES, and PRIMARY in design mode, ask for the property frame: with no pages to show,
// no frame comes up (a host waiting on an empty modal sheet would gain nothing) and the verb
// succeeds. PRIMARY in run mode activates instead. A frame that did come up is closed, so
// that a fault fails the test rather than hanging it.
KAM_TEST(property_frame_verbs)
{
    struct Case {
        Ambient ambient;
        LONG verb;
        bool activates;
    } cases[] = {
        {Ambient::Design, OLEIVERB_PROPERTIES, false}, {Ambient::User, OLEIVERB_PROPERTIES, false},
        {Ambient::Design, OLEIVERB_PRIMARY, false},    {Ambient::Design, 2, false},
        {Ambient::User, OLEIVERB_PRIMARY, true},
    };
    for (const Case &k : cases) {
        Embedded e(CLSID_KamComm, SiteKind::Plain, k.ambient);
        KAM_REQUIRE(e.ole);
        // Declared after the control, so it is destroyed first and the watcher is gone before the
        // control closes.
        FrameCloser closer;
        HRESULT hr = e.Verb(k.verb);
        // Verb 2 is unknown and positive, so it acts like the primary verb, here the property
        // frame, and reports that it was not a valid verb.
        KAM_EXPECT_HR(hr, k.verb > 0 ? OLEOBJ_S_INVALIDVERB : S_OK);
        // The watcher looks about every 100 ms, so this leaves time for some three rounds.
        Sleep(300); // time for the closer to see a frame
        KAM_EXPECT_EQ(closer.closed.load(), 0);
        KAM_EXPECT_EQ(e.site->log.onInPlaceActivate.load(), k.activates ? 1 : 0);
    }
}

// A window that cannot be made leaves the control inactive, the site told so, and a later
// activation works; after Close a new windowed site is shown the window.
KAM_TEST(failed_window_and_renegotiation)
{
    Embedded e(CLSID_KamCamera, SiteKind::Plain, Ambient::User);
    KAM_REQUIRE(e.ole);
    // Makes the site report a parent window that the control can't create a child in.
    e.site->ReportWindow(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FF0)));
    KAM_EXPECT_HR(e.Verb(OLEIVERB_INPLACEACTIVATE), E_FAIL);
    KAM_EXPECT(e.ControlWindow() == nullptr);
    // The site was told of the activation before the window failed, so it must also be told of the
    // end: one call of each kind keeps its count balanced.
    KAM_EXPECT_EQ(e.site->log.onInPlaceActivate.load(), 1);
    KAM_EXPECT_EQ(e.site->log.onInPlaceDeactivate.load(), 1);
    e.site->ReportWindow(nullptr);
    KAM_EXPECT_HR(e.Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
    KAM_EXPECT(e.ControlWindow() != nullptr);

    Embedded f(CLSID_KamCamera, SiteKind::WindowlessAgrees, Ambient::User);
    KAM_REQUIRE_HR(f.Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
    KAM_EXPECT(f.ControlWindow() == nullptr);
    KAM_EXPECT_HR(f.ole->Close(OLECLOSE_NOSAVE), S_OK);
    TestSite *windowed = new TestSite(SiteKind::Plain, Ambient::User);
    KAM_REQUIRE_HR(f.ole->SetClientSite(windowed), S_OK);
    // Verb() would pass the old site, which is no longer the client site, and be refused with
    // E_UNEXPECTED.
    KAM_EXPECT_HR(f.ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, windowed, 0, windowed->Window(), &windowed->Pos()),
                  S_OK);
    HWND h = f.ControlWindow();
    KAM_EXPECT(h != nullptr);
    // Whether to use a window is settled anew at each activation: the earlier windowless one must
    // not carry over, and the parent must be the new site's window.
    KAM_EXPECT(h && GetParent(h) == windowed->Window());
    f.ole->Close(OLECLOSE_NOSAVE);
    // Puts the original site back, so the control drops its reference to the windowed one and the
    // destructor finds the pairing it expects.
    f.ole->SetClientSite(f.site);
    windowed->Release();
}
