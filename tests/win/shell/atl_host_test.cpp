// A container the project did not write: the control host window class of Wine's ATL
// ("AtlAxWin", loaded at run time from atl.dll) hosting KamControl.KamCamera by ProgID. The
// window's pixels show the colour bars before capture and the camera's scene during it, and
// after the stop the same picture the control draws through IViewObject.
#include "container.h"

#include "camera/camera.h"

namespace {

typedef BOOL(WINAPI *AtlAxWinInitFn)();
typedef HRESULT(WINAPI *AtlAxGetControlFn)(HWND, IUnknown **);

// The window's client area as the screen shows it.
struct Grab {
    explicit Grab(HWND h)
    {
        RECT rc;
        GetClientRect(h, &rc);
        canvas = new Canvas(rc.right, rc.bottom);
        HDC dc = GetDC(h);
        BitBlt(canvas->dc, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
        ReleaseDC(h, dc);
    }
    ~Grab() { delete canvas; }
    Canvas *canvas;
};

int BarsFound(const Canvas &c)
{
    int32_t edges[KAM_COLOUR_BARS];
    KamColourBarEdges(0, c.width, edges);
    int found = 0, x = 0;
    for (int i = 0; i < KAM_COLOUR_BARS; i++) {
        int mid = (x + edges[i]) / 2;
        if (edges[i] > x && c.At(mid, c.height / 2) == kKamColourBars[i] && c.At(mid, 1) == kKamColourBars[i])
            found++;
        x = edges[i];
    }
    return found;
}

int DistinctColours(const Canvas &c)
{
    std::vector<COLORREF> seen;
    for (int y = 0; y < c.height; y += 7)
        for (int x = 0; x < c.width; x += 7) {
            COLORREF v = c.At(x, y);
            bool known = false;
            for (COLORREF s : seen)
                known = known || s == v;
            if (!known && seen.size() < 1000)
                seen.push_back(v);
        }
    return int(seen.size());
}

} // namespace

KAM_TEST(atl_host_window_shows_bars_then_the_scene)
{
    HMODULE atl = LoadLibraryW(L"atl.dll");
    KAM_REQUIRE(atl);
    auto init = (AtlAxWinInitFn)(void *)GetProcAddress(atl, "AtlAxWinInit");
    auto getControl = (AtlAxGetControlFn)(void *)GetProcAddress(atl, "AtlAxGetControl");
    KAM_REQUIRE(init && getControl);
    KAM_REQUIRE(init());

    TestSite *frame = new TestSite(SiteKind::Plain, Ambient::None); // only for its window
    HWND ax = CreateWindowExW(0, L"AtlAxWin", L"KamControl.KamCamera", WS_CHILD | WS_VISIBLE, 10, 10, 340, 240,
                              frame->Window(), nullptr, GetModuleHandleW(nullptr), nullptr);
    KAM_REQUIRE(ax);
    Pump(300);
    {
        KamComPtr<IUnknown> unk;
        KAM_REQUIRE_HR(getControl(ax, unk.Put()), S_OK);
        KamComPtr<IKamCamera> cam;
        KAM_REQUIRE_HR(cam.QueryFrom(unk.Get()), S_OK);
        // Where the control draws: its own window inside the host's, or the host's window.
        KamComPtr<IOleInPlaceObject> ipo;
        HWND own = nullptr;
        if (SUCCEEDED(ipo.QueryFrom(unk.Get())) && FAILED(ipo->GetWindow(&own)))
            own = nullptr;
        HWND shown = own ? own : ax;
        printf("  hosted %s\n", own ? "with a window of its own" : "windowless");

        InvalidateRect(shown, nullptr, FALSE);
        Pump(200);
        {
            Grab before(shown);
            int bars = BarsFound(*before.canvas);
            printf("  before capture: %d of 17 bars in %dx%d\n", bars, before.canvas->width, before.canvas->height);
            KAM_EXPECT_EQ(bars, 17);
        }

        KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
        KAM_REQUIRE_HR(cam->StartView(), S_OK);
        Pump(1500);
        {
            Grab during(shown);
            int bars = BarsFound(*during.canvas);
            int colours = DistinctColours(*during.canvas);
            printf("  during capture: %d bars, %d colours\n", bars, colours);
            KAM_EXPECT(bars < 5);
            KAM_EXPECT(colours > 20);
        }
        KAM_EXPECT_HR(cam->StopView(), S_OK);
        InvalidateRect(shown, nullptr, FALSE);
        Pump(300);
        // After the stop the window keeps the last frame, the same picture the control draws.
        Grab after(shown);
        Canvas drawn(after.canvas->width, after.canvas->height);
        KamComPtr<IViewObject> view;
        KAM_REQUIRE_HR(view.QueryFrom(unk.Get()), S_OK);
        RECTL b = {0, 0, drawn.width, drawn.height};
        KAM_EXPECT_HR(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, drawn.dc, &b, nullptr, nullptr, 0),
                      S_OK);
        int same = 0, total = 0;
        for (int y = 2; y < drawn.height; y += 11)
            for (int x = 2; x < drawn.width; x += 11, total++)
                same += after.canvas->At(x, y) == drawn.At(x, y);
        printf("  after the stop: %d of %d samples as drawn\n", same, total);
        KAM_EXPECT(same * 10 >= total * 9);
        KAM_EXPECT(BarsFound(*after.canvas) < 5);
        cam->CloseCamera();
    }
    DestroyWindow(ax);
    Pump(100);
    frame->Release();
}
