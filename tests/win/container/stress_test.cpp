// Load on the camera control in Wine's control host while frames arrive as fast as the
// control takes them: the view started and stopped, the control deactivated and
// reactivated in place, UI-activated, and whole windows destroyed in the middle of a run.
// Nothing may hang, and the windows, GDI objects and threads of the process, and the
// library's handles, requests and isochronous resources, come back to where they were.
#include "ax.h"
#include "sim.h"

#include <algorithm>

namespace {

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

// What the library holds, for the end of a test.
struct LibraryHoldings {
    uint32_t cameras, conversions, requests, iso;
    bool operator==(const LibraryHoldings &o) const
    {
        return cameras == o.cameras && conversions == o.conversions && requests == o.requests && iso == o.iso;
    }
};

LibraryHoldings Library()
{
    return {sim::OpenCameraHandles(), sim::OpenConvHandles(), sim::QueuedRequests(), sim::IsoAllocated()};
}

// Windows and GDI objects go with the calls that free them; threads and the control's
// deferred work may take a moment: waits up to 5 s for the counts to come back.
bool BackTo(const Holdings &base, Holdings *now)
{
    for (int i = 0; i < 250; i++) {
        Pump(20);
        *now = Count();
        if (now->windows == base.windows && now->gdiObjects == base.gdiObjects && now->threads == base.threads &&
            now->userObjects == base.userObjects)
            return true;
    }
    return false;
}

// One window with its control, opened and running on the fast clock.
struct Running {
    AxWindow win;
    KamComPtr<IKamCamera> cam;
    bool Start(int w, int h)
    {
        if (!win.Create(w, h))
            return false;
        return Restart();
    }
    // A new host in the same frame.
    bool Restart()
    {
        if ((!win.host && !win.CreateHost()) || FAILED(win.Camera(cam.Put())))
            return false;
        return cam->OpenCamera() == S_OK && cam->StartView() == S_OK;
    }
};

} // namespace

KAM_TEST(ContainerStressHoldsNothingBack)
{
    sim::ResetBus();
    sim::SetClock(sim::kClockAsFast);
    // Warm-up: Wine, the ATL and the library make what they keep for the process's life.
    {
        Running r;
        KAM_REQUIRE(r.Start(320, 240));
        // Frames converted for the view and for a host, so that the library's conversion
        // workers have started.
        std::vector<char> info(64), bits(640 * 480 * 4);
        for (int i = 0; i < 3; i++) {
            LONG infoLen = (LONG)info.size(), bitsLen = (LONG)bits.size();
            KAM_EXPECT_HR(r.cam->GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen), S_OK);
            Pump(20);
        }
        KAM_REQUIRE_HR(r.cam->StopView(), S_OK);
    }
    Pump(200);
    const Holdings base = Count();
    const LibraryHoldings libBase = Library();
    printf("  baseline: %s\n", base.Show().c_str());
    {
        // The counts would see a leak of a few GDI objects.
        HBRUSH b[3];
        for (HBRUSH &x : b)
            x = CreateSolidBrush(RGB(1, 2, 3));
        KAM_EXPECT_EQ(Count().gdiObjects, base.gdiObjects + 3);
        for (HBRUSH x : b)
            DeleteObject(x);
    }

    const int kCycles = 1000, kDestroyEvery = 10;
    int destroyed = 0, activations = 0, views = 0;
    double worstStop = 0, worstDeactivate = 0, worstDestroy = 0;
    const uint32_t framesBefore = sim::FramesFilled();
    const double t0 = Now();

    Running r;
    KAM_REQUIRE(r.Start(320, 240));
    for (int cycle = 1; cycle <= kCycles; cycle++) {
        Stage("stress: cycle");
        KamComPtr<IOleObject> ole;
        KamComPtr<IOleInPlaceObject> inPlace;
        KamComPtr<IOleClientSite> site;
        KAM_REQUIRE_HR(ole.QueryFrom(r.cam.Get()), S_OK);
        KAM_REQUIRE_HR(inPlace.QueryFrom(r.cam.Get()), S_OK);
        KAM_REQUIRE_HR(ole->GetClientSite(site.Put()), S_OK);
        KAM_REQUIRE(site);
        Pump(2);

        // Out of place and back while frames arrive; every third time through UI activation.
        Stage("stress: in-place deactivate");
        double t = Now();
        KAM_EXPECT_HR(inPlace->InPlaceDeactivate(), S_OK);
        worstDeactivate = std::max(worstDeactivate, Now() - t);
        Pump(2);
        RECT rc;
        GetClientRect(r.win.host, &rc);
        Stage("stress: activate");
        LONG verb = cycle % 3 == 0 ? OLEIVERB_UIACTIVATE : OLEIVERB_INPLACEACTIVATE;
        KAM_EXPECT_HR(ole->DoVerb(verb, nullptr, site.Get(), 0, r.win.host, &rc), S_OK);
        activations++;
        Pump(2);

        // Stop and start the view.
        Stage("stress: stop view");
        t = Now();
        KAM_EXPECT_HR(r.cam->StopView(), S_OK);
        worstStop = std::max(worstStop, Now() - t);
        Pump(1);
        Stage("stress: start view");
        KAM_EXPECT_HR(r.cam->StartView(), S_OK);
        views++;

        if (cycle % kDestroyEvery == 0) {
            // The host goes in the middle of a run, with this test's reference gone first,
            // so that destroying the window destroys the control.
            Stage("stress: destroy during a run");
            site.Reset();
            inPlace.Reset();
            ole.Reset();
            r.cam.Reset();
            if (destroyed == 0) {
                // The counts see what a running control holds: its host window in the
                // frame, and its capture thread.
                Holdings during = Count();
                KAM_EXPECT(during.windows >= base.windows + 2);
                KAM_EXPECT(during.threads >= base.threads + 1);
            }
            t = Now();
            r.win.DestroyHost();
            worstDestroy = std::max(worstDestroy, Now() - t);
            destroyed++;
            Stage("stress: new window");
            KAM_REQUIRE(r.Restart());
        }
    }
    Stage("stress: end");
    r.cam.Reset();
    r.win.Destroy();
    const double seconds = Now() - t0;
    const uint32_t frames = sim::FramesFilled() - framesBefore;
    printf("  %d cycles in %.1f s: %d view starts, %d activations, %d controls destroyed during a run, %u frames\n",
           kCycles, seconds, views, activations, destroyed, frames);
    printf("  worst StopView %.1f ms, InPlaceDeactivate %.1f ms, host window destroyed during a run %.1f ms\n",
           worstStop * 1e3, worstDeactivate * 1e3, worstDestroy * 1e3);
    KAM_EXPECT(frames > (uint32_t)kCycles); // frames did arrive during the cycles

    Holdings now;
    bool back = BackTo(base, &now);
    printf("  after: %s\n", now.Show().c_str());
    if (!back)
        kamtest::Fail(__FILE__, __LINE__, "holdings " + now.Show() + " vs baseline " + base.Show());
    KAM_EXPECT(Library() == libBase);
    sim::SetClock(sim::kClockRealTime);
}
