// The camera control in Wine's control host: the colour bars before any capture, the
// simulated camera's moving scene during a run, the last frame after StopView and the bars
// again after CloseCamera, all read back from the window's pixels.
#include "ax.h"
#include "sim_fns.h"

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

} // namespace

KAM_TEST(ContainerShowsColourBarsBeforeCapture)
{
    simfn::ResetBus();
    // Sizes whose bar edges round differently, and one that is no multiple of 17.
    static const SIZE kSizes[] = {{340, 120}, {400, 300}, {101, 40}};
    for (const SIZE &s : kSizes) {
        AxWindow win;
        KAM_REQUIRE(win.Create(s.cx, s.cy));
        Ptr<IKamCamera> cam;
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
    simfn::ResetBus();
    simfn::SetClock(simfn::kClockOnRequest);
    // The colour camera's VGA mode fills the window pixel for pixel.
    AxWindow win;
    KAM_REQUIRE(win.Create(640, 480));
    Ptr<IKamCamera> cam;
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
        KAM_REQUIRE_EQ(simfn::DeliverFrames(1, 2000), 1u);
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
    simfn::SetClock(simfn::kClockRealTime);
}
