// The camera control in Wine's control host: the colour bars before any capture, the
// simulated camera's moving scene during a run, the last frame after StopView and the bars
// again after CloseCamera, all read back from the window's pixels.
#include "ax.h"
#include "sim.h"

#include <algorithm>

namespace {

// Share of pixels of `b` that equal `a` moved by (dx, dy), wrapping at the edges.
double ShiftMatch(const Pixels &a, const Pixels &b, int dx, int dy)
{
    long same = 0;
    for (int y = 0; y < b.height; y++)
        for (int x = 0; x < b.width; x++)
            if (b.At(x, y) == a.At((x + dx + a.width) % a.width, (y + dy + a.height) % a.height))
                same++;
    return (double)same / ((double)b.width * b.height);
}

double Differing(const Pixels &a, const Pixels &b)
{
    long n = 0;
    for (size_t i = 0; i < a.rgb.size(); i++)
        n += a.rgb[i] != b.rgb[i];
    return (double)n / (double)a.rgb.size();
}

// The scene: saturated bars over the upper two thirds, a ramp of warm grey below (the
// colour camera's light tints it), both scrolled with the frame. Counts the pixels of low
// saturation (the ramp and the white bar) and the distinct colours, which tell it from the
// control's own bars and from a black display image.
struct SceneLook {
    double grey = 0;
    int colours = 0;
};

SceneLook Look(const Pixels &px)
{
    SceneLook s;
    long grey = 0;
    std::vector<uint32_t> seen;
    for (uint32_t v : px.rgb) {
        int r = v >> 16, g = (v >> 8) & 0xFF, b = v & 0xFF;
        int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
        if (hi > 8 && hi - lo <= hi / 4 + 8)
            grey++;
        if (seen.size() < 4096 && std::find(seen.begin(), seen.end(), v) == seen.end())
            seen.push_back(v);
    }
    s.grey = (double)grey / (double)px.rgb.size();
    s.colours = (int)seen.size();
    return s;
}

// The control's picture as IViewObject::Draw gives it into a bitmap of the given size.
bool DrawnByControl(IUnknown *control, int w, int h, Pixels *out)
{
    KamComPtr<IViewObject> view;
    if (FAILED(view.QueryFrom(control)))
        return false;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (dc && dib) {
        HGDIOBJ old = SelectObject(dc, dib);
        RECTL b = {0, 0, w, h};
        ok = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &b, nullptr, nullptr, 0) == S_OK;
        GdiFlush();
        SelectObject(dc, old);
        out->width = w;
        out->height = h;
        const uint32_t *p = static_cast<const uint32_t *>(bits);
        out->rgb.assign(p, p + (size_t)w * h);
        for (auto &v : out->rgb)
            v &= 0xFFFFFF;
    }
    if (dib)
        DeleteObject(dib);
    if (dc)
        DeleteDC(dc);
    return ok;
}

} // namespace

KAM_TEST(ContainerShowsColourBarsBeforeCapture)
{
    sim::ResetBus();
    // Sizes whose bar edges round differently, and one that is no multiple of 17.
    static const SIZE kSizes[] = {{340, 120}, {400, 300}, {101, 40}};
    for (const SIZE &s : kSizes) {
        AxWindow win;
        KAM_REQUIRE(win.Create(s.cx, s.cy));
        KamComPtr<IKamCamera> cam;
        KAM_REQUIRE_HR(win.Camera(cam.Put()), S_OK);
        Pixels px;
        WaitForChange(win.host, Pixels(), 3000, &px);
        KAM_REQUIRE_EQ(px.width, (int)s.cx);
        std::string why;
        int bad = FindBarMismatch(px, &why);
        if (bad >= 0)
            kamtest::Fail(__FILE__, __LINE__, "width " + std::to_string(s.cx) + ": " + why);
    }
}

KAM_TEST(ContainerShowsTheMovingSceneDuringCapture)
{
    sim::ResetBus();
    sim::SetClock(sim::kClockOnRequest);
    // The colour camera's VGA mode fills the window pixel for pixel.
    AxWindow win;
    KAM_REQUIRE(win.Create(640, 480));
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(win.Camera(cam.Put()), S_OK);
    Pixels barsShown;
    WaitForChange(win.host, Pixels(), 3000, &barsShown);
    std::string why;
    KAM_EXPECT(FindBarMismatch(barsShown, &why) < 0);

    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    KAM_REQUIRE_HR(cam->StartView(), S_OK);
    // Each frame is painted by the control's own repaint request: the test never
    // invalidates the window itself.
    Pixels frames[3];
    Pixels before = barsShown;
    for (Pixels &f : frames) {
        KAM_REQUIRE_EQ(sim::DeliverFrames(1, 2000), 1u);
        bool painted = WaitForChange(win.host, before, 3000, &f);
        KAM_REQUIRE(painted);
        before = f;
    }
    for (const Pixels &f : frames) {
        KAM_EXPECT(FindBarMismatch(f, &why) >= 0);
        SceneLook look = Look(f);
        // A third of the picture is the ramp, a twelfth the white bar; the rest is colour.
        if (!(look.grey > 0.3 && look.grey < 0.55))
            kamtest::Fail(__FILE__, __LINE__, "share of grey pixels " + std::to_string(look.grey));
        KAM_EXPECT(look.colours > 16);
    }
    // The scene moves 4 pixels left and 2 up per frame (upright, not mirrored): each frame
    // is the one before shifted, everywhere but the frame number stamped into its corner.
    for (int i = 1; i < 3; i++) {
        KAM_EXPECT(Differing(frames[i - 1], frames[i]) > 0.05);
        double upright = ShiftMatch(frames[i - 1], frames[i], 4, 2);
        double flipped = ShiftMatch(frames[i - 1], frames[i], 4, -2);
        if (upright < 0.99)
            kamtest::Fail(__FILE__, __LINE__,
                          "frame " + std::to_string(i) + " matches the one before shifted upright at " +
                              std::to_string(upright) + ", flipped at " + std::to_string(flipped));
    }
    if (!ScreenshotPath().empty()) {
        std::wstring png = ScreenshotPath();
        size_t dot = png.find_last_of(L'.');
        png = (dot == std::wstring::npos ? png : png.substr(0, dot)) + L".png";
        KAM_EXPECT(SaveBmp(frames[2], ScreenshotPath().c_str()));
        KAM_EXPECT(SavePng(frames[2], png.c_str()));
    }

    // The last frame stays on view after StopView, through a repaint the host asks for.
    KAM_REQUIRE_HR(cam->StopView(), S_OK);
    InvalidateRect(win.host, nullptr, FALSE);
    Pixels afterStop;
    Pump(200);
    KAM_REQUIRE(Grab(win.host, &afterStop));
    KAM_EXPECT(afterStop == frames[2]);
    // CloseCamera turns the view back to the bars at the next paint.
    KAM_REQUIRE_HR(cam->CloseCamera(), S_OK);
    InvalidateRect(win.host, nullptr, FALSE);
    Pixels afterClose;
    WaitForChange(win.host, afterStop, 3000, &afterClose);
    KAM_EXPECT(FindBarMismatch(afterClose, &why) < 0);
    sim::SetClock(sim::kClockRealTime);
}

// The host resizes its window during a run: the frames fill the new size, the part that the
// growth uncovered too.
KAM_TEST(ContainerResizedDuringCaptureFillsTheNewSize)
{
    sim::ResetBus();
    sim::SetClock(sim::kClockOnRequest);
    AxWindow win;
    KAM_REQUIRE(win.Create(640, 480));
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(win.Camera(cam.Put()), S_OK);
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    KAM_REQUIRE_HR(cam->StartView(), S_OK);
    static const SIZE kSizes[] = {{320, 240}, {640, 480}, {500, 200}};
    Pixels last;
    Grab(win.host, &last);
    std::string why;
    for (const SIZE &s : kSizes) {
        SetWindowPos(win.host, nullptr, 0, 0, s.cx, s.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
        Pump(50);
        KAM_REQUIRE_EQ(sim::DeliverFrames(1, 2000), 1u);
        Pixels px;
        WaitForChange(win.host, last, 3000, &px);
        KAM_REQUIRE_EQ(px.width, (int)s.cx);
        // The whole window, the part the growth uncovered too, is what the control draws of
        // its last frame at that size.
        Pixels drawn;
        KAM_REQUIRE(DrawnByControl(cam.Get(), s.cx, s.cy, &drawn));
        long same = 0;
        for (size_t i = 0; i < px.rgb.size(); i++)
            same += px.rgb[i] == drawn.rgb[i];
        if (same != (long)px.rgb.size())
            kamtest::Fail(__FILE__, __LINE__,
                          "size " + std::to_string(s.cx) + " x " + std::to_string(s.cy) + ": " +
                              std::to_string((long)px.rgb.size() - same) + " pixels differ from the control's drawing");
        KAM_EXPECT(FindBarMismatch(px, &why) >= 0);
        last = px;
    }
    KAM_EXPECT_HR(cam->StopView(), S_OK);
    sim::SetClock(sim::kClockRealTime);
}

// Two controls in one frame, the colour camera and the monochrome one, each painting its
// own host window only.
KAM_TEST(ContainerTwoControlsPaintTheirOwnWindows)
{
    sim::ResetBus();
    sim::SetClock(sim::kClockOnRequest);
    AxWindow win;
    KAM_REQUIRE(win.Create(640, 240, nullptr));
    HWND hosts[2];
    KamComPtr<IKamCamera> cams[2];
    for (int i = 0; i < 2; i++) {
        hosts[i] = CreateWindowExW(0, AxClass(), L"KamControl.KamCamera", WS_CHILD | WS_VISIBLE, 320 * i, 0, 320, 240,
                                   win.frame, nullptr, GetModuleHandleW(nullptr), nullptr);
        KAM_REQUIRE(hosts[i]);
        KamComPtr<IUnknown> unk;
        KAM_REQUIRE_HR(AxGetControl(hosts[i], unk.Put()), S_OK);
        KAM_REQUIRE_HR(unk->QueryInterface(IID_IKamCamera, cams[i].PutVoid()), S_OK);
    }
    // The bus lists the colour camera first: the first control opens it, the second the
    // monochrome one by its ID.
    KAM_REQUIRE_HR(cams[0]->OpenCamera(), S_OK);
    LONG high = 0, low = 0;
    {
        KamComPtr<IKamComm> comm;
        KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, comm.PutVoid()),
                       S_OK);
        KAM_REQUIRE_HR(comm->GetFirstCameraUID(&high, &low), S_OK);
        KAM_REQUIRE_HR(comm->GetNextCameraUID(&high, &low), S_OK);
    }
    KAM_REQUIRE_HR(cams[1]->OpenUIDCamera(high, low), S_OK);
    Pixels before[2];
    for (int i = 0; i < 2; i++) {
        // The bars, once painted: a window grabbed before its first paint would take the
        // bars for the frame.
        WaitForChange(hosts[i], Pixels(), 3000, &before[i]);
        KAM_REQUIRE_HR(cams[i]->StartView(), S_OK);
    }
    // Frames until each control has painted one: which camera the library serves first
    // (the same one twice, when its frame thread takes a turn in between) is its own affair.
    Pixels px[2];
    bool painted[2] = {false, false};
    for (int n = 0; n < 10 && !(painted[0] && painted[1]); n++) {
        KAM_REQUIRE(sim::DeliverFrames(n == 0 ? 2 : 1, 2000) >= (n == 0 ? 2u : 1u));
        for (int i = 0; i < 2; i++)
            painted[i] = painted[i] || WaitForChange(hosts[i], before[i], n == 0 ? 3000 : 1000, &px[i]);
    }
    for (int i = 0; i < 2; i++)
        KAM_EXPECT(painted[i]);
    // Colour on the left, grey only on the right.
    long colourLeft = 0, colourRight = 0;
    for (int i = 0; i < 2; i++)
        for (uint32_t v : px[i].rgb) {
            int r = v >> 16, g = (v >> 8) & 0xFF, b = v & 0xFF;
            bool colour = std::max(abs(r - g), abs(g - b)) > 40;
            (i == 0 ? colourLeft : colourRight) += colour;
        }
    KAM_EXPECT(colourLeft > (long)px[0].rgb.size() / 4);
    KAM_EXPECT_EQ(colourRight, 0L);
    std::string why;
    KAM_EXPECT(FindBarMismatch(px[1], &why) >= 0); // the monochrome scene, not the bars
    if (!ScreenshotPath().empty()) {
        Pixels both;
        if (Grab(win.frame, &both)) {
            std::wstring base = ScreenshotPath();
            size_t dot = base.find_last_of(L'.');
            base = (dot == std::wstring::npos ? base : base.substr(0, dot)) + L"_two";
            KAM_EXPECT(SaveBmp(both, (base + L".bmp").c_str()));
            KAM_EXPECT(SavePng(both, (base + L".png").c_str()));
        }
    }
    for (auto &c : cams)
        KAM_EXPECT_HR(c->StopView(), S_OK);
    sim::SetClock(sim::kClockRealTime);
}
