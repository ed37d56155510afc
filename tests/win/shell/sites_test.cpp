// A container that changes the client site, clears it without closing, and refuses
// activation; and reference counts taken from several threads at once.
#include "container.h"

#include <vector>

namespace {

// A site that says when it is gone, and that may own the control it holds, as a container's
// site object does: the control goes when the site goes.
class WatchedSite final : public TestSite {
public:
    WatchedSite(SiteKind kind, bool *gone) : TestSite(kind, Ambient::User), m_gone(gone) {}
    ~WatchedSite() override
    {
        control.Reset();
        *m_gone = true;
    }
    KamComPtr<IOleObject> control;

private:
    bool *m_gone;
};

HRESULT Activate(IOleObject *ole, TestSite *site, LONG verb = OLEIVERB_INPLACEACTIVATE)
{
    return ole->DoVerb(verb, nullptr, site, 0, site->Window(), &site->Pos());
}

HWND ControlWindow(IOleObject *ole)
{
    KamComPtr<IOleInPlaceObject> ipo;
    HWND h = nullptr;
    if (SUCCEEDED(ipo.QueryFrom(ole)) && FAILED(ipo->GetWindow(&h)))
        h = nullptr;
    return h;
}

int Notices(const SiteLog &log) { return log.onInPlaceActivate.load() + log.onInPlaceActivateEx.load(); }

// What a site has been asked so far, so that one site (whose window is costly to make) serves
// many cases.
struct Asked {
    int canActivate, notices, deactivations, uiActivations, shown;
    explicit Asked(const SiteLog &log)
        : canActivate(log.canInPlaceActivate.load()),
          notices(Notices(log)),
          deactivations(log.onInPlaceDeactivate.load()),
          uiActivations(log.onUIActivate.load()),
          shown(log.showObject.load())
    {
    }
};

const char *KindName(SiteKind k)
{
    switch (k) {
    case SiteKind::Plain: return "plain";
    case SiteKind::WindowlessAgrees: return "windowless";
    default: return "windowless-refusing";
    }
}

const SiteKind kKinds[] = {SiteKind::Plain, SiteKind::WindowlessAgrees, SiteKind::WindowlessRefuses};

} // namespace

// Active in site A, then given site B: A hears the deactivation and is let go, the window
// in A's window is gone, and the next activation is negotiated with B and happens in B.
KAM_TEST(new_client_site_gets_a_new_in_place_site)
{
    // Two sites of each kind, made once.
    TestSite *sites[2][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++)
            sites[j][i] = new TestSite(kKinds[i], Ambient::User);
    struct Pair {
        const ControlClass *control;
        int a, b; // kinds
    };
    std::vector<Pair> pairs;
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
            pairs.push_back(Pair{&kControls[0], a, b});
    // The bus control shares the code: one pair each way.
    pairs.push_back(Pair{&kControls[1], 0, 1});
    pairs.push_back(Pair{&kControls[1], 1, 0});
    for (const Pair &p : pairs) {
        TestSite *a = sites[0][p.a], *b = sites[1][p.b];
        const SiteKind kindA = kKinds[p.a], kindB = kKinds[p.b];
        const std::string what = std::string(p.control->name) + " " + KindName(kindA) + " to " + KindName(kindB);
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(CreateControl(*p.control->clsid, IID_IOleObject, ole.PutVoid()), S_OK);
        const LONG refsA = a->Refs();
        const Asked a0(a->log), b0(b->log);
        KAM_REQUIRE_HR(ole->SetClientSite(a), S_OK);
        KAM_REQUIRE_HR(Activate(ole.Get(), a), S_OK);
        HWND inA = ControlWindow(ole.Get());
        KAM_EXPECT_EQ(bool(inA), kindA != SiteKind::WindowlessAgrees);

        KAM_EXPECT_HR(ole->SetClientSite(b), S_OK);
        if (a->log.onInPlaceDeactivate.load() != a0.deactivations + 1 || (inA && IsWindow(inA)))
            kamtest::Fail(__FILE__, __LINE__, what + ": A still has the control");
        // The control keeps nothing of A.
        if (a->Refs() != refsA)
            kamtest::Fail(__FILE__, __LINE__,
                          what + ": A is still held (" + std::to_string(a->Refs() - refsA) + " references)");
        KAM_EXPECT_HR(Activate(ole.Get(), b), S_OK);
        KAM_EXPECT_EQ(Notices(a->log), a0.notices + 1);
        if (Notices(b->log) != b0.notices + 1)
            kamtest::Fail(__FILE__, __LINE__, what + ": B was not asked to activate");
        HWND inB = ControlWindow(ole.Get());
        if (kindB == SiteKind::WindowlessAgrees) {
            KAM_EXPECT(inB == nullptr);
            KAM_EXPECT_EQ(b->log.activateExFlags, DWORD(ACTIVATE_WINDOWLESS));
        } else if (!inB || GetParent(inB) != b->Window()) {
            kamtest::Fail(__FILE__, __LINE__, what + ": the window is not in B's window");
        }
        KAM_EXPECT(GetWindow(a->Window(), GW_CHILD) == nullptr);

        // Given the same site again (through another of its interfaces): nothing changes.
        KamComPtr<IOleClientSite> sameB;
        KAM_REQUIRE_HR(sameB.QueryFrom(static_cast<IOleInPlaceSite *>(b)), S_OK);
        KAM_EXPECT_HR(ole->SetClientSite(sameB.Get()), S_OK);
        KAM_EXPECT_EQ(b->log.onInPlaceDeactivate.load(), b0.deactivations);
        KAM_EXPECT(ControlWindow(ole.Get()) == inB);

        ole->Close(OLECLOSE_NOSAVE);
        ole->SetClientSite(nullptr);
        ole.Reset();
        // Whatever went wrong, the next pair starts with both windows empty.
        for (TestSite *site : {a, b})
            while (HWND child = GetWindow(site->Window(), GW_CHILD))
                DestroyWindow(child);
    }
    for (auto &row : sites)
        for (TestSite *site : row)
            site->Release();
}

// A container whose site owns the control clears the site without Close and lets its site
// go: the site, then the control go, the camera is closed and the capture thread ends.
KAM_TEST(cleared_client_site_frees_the_control_and_closes_the_camera)
{
    for (SiteKind kind : kKinds) {
        const int cameras0 = OpenCameraHandles();
        const int threads0 = ThreadsOfProcess();
        KAM_REQUIRE(cameras0 >= 0 && threads0 > 0);
        bool gone = false;
        WatchedSite *site = new WatchedSite(kind, &gone);
        KAM_REQUIRE_HR(CreateControl(CLSID_KamCamera, IID_IOleObject, site->control.PutVoid()), S_OK);
        IOleObject *ole = site->control.Get();
        {
            KamComPtr<IKamCamera> cam;
            KAM_REQUIRE_HR(cam.QueryFrom(ole), S_OK);
            KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
        }
        KAM_EXPECT_EQ(OpenCameraHandles(), cameras0 + 1);
        KAM_REQUIRE_HR(ole->SetClientSite(site), S_OK);
        KAM_REQUIRE_HR(Activate(ole, site), S_OK);

        KAM_EXPECT_HR(ole->SetClientSite(nullptr), S_OK);
        KAM_EXPECT_EQ(site->log.onInPlaceDeactivate.load(), 1);
        site->Release();
        if (!gone) {
            // Held in a cycle: nothing more to see, and nothing to release safely.
            kamtest::Fail(__FILE__, __LINE__, std::string(KindName(kind)) + ": the site is still held");
            continue;
        }
        KAM_EXPECT_EQ(OpenCameraHandles(), cameras0);
        // Up to two seconds for the control's threads to end.
        if (!PumpUntil([&] { return ThreadsOfProcess() <= threads0; }, 2000))
            kamtest::Fail(__FILE__, __LINE__,
                          std::string(KindName(kind)) + ": threads " + std::to_string(ThreadsOfProcess()) + " vs " +
                              std::to_string(threads0));
    }
}

// CanInPlaceActivate answering S_FALSE or failing, or an activation notice failing: the
// control stays inactive, makes no window, takes no focus, and the verb fails. When the site
// agrees later, the control activates.
KAM_TEST(a_refusing_container_keeps_the_control_inactive)
{
    struct Refusal {
        const char *name;
        HRESULT canActivate, notice;
        HRESULT want;
    } refusals[] = {
        {"CanInPlaceActivate S_FALSE", S_FALSE, S_OK, E_FAIL},
        {"CanInPlaceActivate E_FAIL", E_FAIL, S_OK, E_FAIL},
        {"notice E_UNEXPECTED", S_OK, E_UNEXPECTED, E_UNEXPECTED},
    };
    const LONG verbs[] = {OLEIVERB_INPLACEACTIVATE, OLEIVERB_UIACTIVATE, OLEIVERB_SHOW, OLEIVERB_PRIMARY};
    for (SiteKind kind : kKinds) {
        TestSite *site = new TestSite(kind, Ambient::User);
        for (const ControlClass &c : kControls) {
            for (const Refusal &r : refusals) {
                for (LONG verb : verbs) {
                    const std::string what =
                        std::string(c.name) + " " + KindName(kind) + ", " + r.name + ", verb " + std::to_string(verb);
                    KamComPtr<IOleObject> ole;
                    KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IOleObject, ole.PutVoid()), S_OK);
                    site->AnswerCanInPlaceActivate(r.canActivate);
                    site->AnswerActivateNotice(r.notice);
                    const Asked before(site->log);
                    KAM_REQUIRE_HR(ole->SetClientSite(site), S_OK);
                    HRESULT hr = Activate(ole.Get(), site, verb);
                    const Asked after(site->log);
                    if (hr != r.want || ControlWindow(ole.Get()) || GetWindow(site->Window(), GW_CHILD) ||
                        after.uiActivations != before.uiActivations || after.shown != before.shown)
                        kamtest::Fail(__FILE__, __LINE__,
                                      what + ": " + kamtest::Hex((unsigned long)hr) + ", ui " +
                                          std::to_string(after.uiActivations - before.uiActivations) + ", shown " +
                                          std::to_string(after.shown - before.shown));
                    KAM_EXPECT(after.canActivate > before.canActivate);
                    // Refused before the notice, the site hears none.
                    if (r.canActivate != S_OK)
                        KAM_EXPECT_EQ(after.notices, before.notices);
                    // Never active: nothing to deactivate.
                    KamComPtr<IOleInPlaceObject> ipo;
                    KAM_REQUIRE_HR(ipo.QueryFrom(ole.Get()), S_OK);
                    KAM_EXPECT_HR(ipo->InPlaceDeactivate(), S_OK);
                    KAM_EXPECT_EQ(site->log.onInPlaceDeactivate.load(), before.deactivations);

                    // The site agrees now.
                    site->AnswerCanInPlaceActivate(S_OK);
                    site->AnswerActivateNotice(S_OK);
                    KAM_EXPECT_HR(Activate(ole.Get(), site), S_OK);
                    KAM_EXPECT_EQ(Notices(site->log), after.notices + 1);
                    KAM_EXPECT_EQ(bool(ControlWindow(ole.Get())), kind != SiteKind::WindowlessAgrees);

                    ole->Close(OLECLOSE_NOSAVE);
                    ole->SetClientSite(nullptr);
                    ole.Reset();
                    while (HWND child = GetWindow(site->Window(), GW_CHILD))
                        DestroyWindow(child);
                }
            }
        }
        site->Release();
    }
}

namespace {

struct Hammer {
    IUnknown *target;
    long pairs;
    HANDLE go;
    static DWORD WINAPI Run(void *p)
    {
        auto *h = static_cast<Hammer *>(p);
        WaitForSingleObject(h->go, INFINITE);
        for (long i = 0; i < h->pairs; i++) {
            h->target->AddRef();
            h->target->Release();
        }
        return 0;
    }
};

} // namespace

// AddRef and Release from several threads at once, through several of the control's
// interfaces: the count the control ends with is the count it was given.
KAM_TEST(reference_counts_hold_under_threads)
{
    enum { kThreads = 4 };
    const long kPairs = 1000000;
    for (const ControlClass &c : kControls) {
        const int cameras0 = OpenCameraHandles();
        KamComPtr<IUnknown> unk;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IUnknown, unk.PutVoid()), S_OK);
        KamComPtr<IOleObject> ole;
        KamComPtr<IViewObject> view;
        KamComPtr<IDispatch> disp;
        KAM_REQUIRE_HR(ole.QueryFrom(unk.Get()), S_OK);
        KAM_REQUIRE_HR(view.QueryFrom(unk.Get()), S_OK);
        KAM_REQUIRE_HR(disp.QueryFrom(unk.Get()), S_OK);
        if (c.clsid == &CLSID_KamCamera) {
            KamComPtr<IKamCamera> cam;
            KAM_REQUIRE_HR(cam.QueryFrom(unk.Get()), S_OK);
            KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
        }
        // References held here: unk, ole, view, disp. A margin above them larger than every
        // AddRef the threads make, so that a count that loses updates never reaches 0.
        const long margin = kThreads * kPairs + 16;
        for (long i = 0; i < margin; i++)
            unk->AddRef();
        IUnknown *targets[kThreads] = {unk.Get(), ole.Get(), view.Get(), disp.Get()};
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Hammer hammers[kThreads];
        HANDLE threads[kThreads];
        for (int i = 0; i < kThreads; i++) {
            hammers[i] = Hammer{targets[i], kPairs, go};
            threads[i] = CreateThread(nullptr, 0, Hammer::Run, &hammers[i], 0, nullptr);
        }
        SetEvent(go);
        WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
        for (HANDLE h : threads)
            CloseHandle(h);
        CloseHandle(go);

        const ULONG want = ULONG(4 + margin + 1);
        ULONG got = unk->AddRef();
        if (got != want) {
            // Lost updates: the count is wrong either way, and releasing it is not safe.
            kamtest::Fail(__FILE__, __LINE__,
                          std::string(c.name) + ": count " + std::to_string(got) + " vs " + std::to_string(want));
            unk.Detach();
            ole.Detach();
            view.Detach();
            disp.Detach();
            continue;
        }
        for (long i = 0; i < margin + 1; i++)
            unk->Release();
        disp.Reset();
        view.Reset();
        ole.Reset();
        KAM_EXPECT_EQ(unk->Release(), 0UL);
        unk.Detach();
        KAM_EXPECT_EQ(OpenCameraHandles(), cameras0);
    }
}
