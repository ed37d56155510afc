// The live view: colour bars while there is no frame, the latest frame stretched otherwise.
#include "native_camera.h"
#include "platform/soft_surface.h"
#include "sim_fixture.h"

#include <vector>

namespace {

// Checks how a camera control draws into a memory surface, pixel by pixel. The first two tests pin
// down the edge arithmetic and the colour table, and ExpectBars then builds its expected picture
// from those two. The fixture's tests open a camera, deliver simulated frames, wait until Repaints
// shows that they arrived, and only then call OnDraw. Surfaces start out filled with kMarker, so a
// pixel that was not painted can be told from one that was.
TEST(ColourBars, EdgesRoundTenthsHalfUp)
{
    struct Case {
        int32_t left, right;
        // Each entry is the exclusive right edge of a bar. The step is the width in whole tenths
        // of a pixel: for 0..100 it is 1000 / 17 = 58, so the third edge is 17.4, rounded to 17,
        // where exact division would give 18. The last edge is the right bound itself, which takes
        // up what the truncation lost: for 0..10 the step is 5 tenths, the sixteenth edge is 8 and
        // the last bar runs from 8 to 10.
        std::vector<int32_t> edges;
    } cases[] = {
        {0, 100, {6, 12, 17, 23, 29, 35, 41, 46, 52, 58, 64, 70, 75, 81, 87, 93, 100}},
        {50, 150, {56, 62, 67, 73, 79, 85, 91, 96, 102, 108, 114, 120, 125, 131, 137, 143, 150}},
        {0, 170, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170}},
        {0, 17, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {0, 10, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 10}},
        {-20, -20, std::vector<int32_t>(17, -20)},
    };
    for (auto &c : cases) {
        int32_t edges[KAM_COLOUR_BARS];
        KamColourBarEdges(c.left, c.right, edges);
        EXPECT_EQ(c.edges, std::vector<int32_t>(edges, edges + KAM_COLOUR_BARS)) << c.left << ".." << c.right;
    }
}

TEST(ColourBars, TableIsSymmetricAboutTheMiddleBar)
{
    // Bar i must match bar 16 - i, so the three colours checked below also fix bars 14 and 11; bar
    // 8 is its own mirror.
    for (int i = 0; i < KAM_COLOUR_BARS; i++)
        EXPECT_EQ(kKamColourBars[i], kKamColourBars[KAM_COLOUR_BARS - 1 - i]) << i;
    EXPECT_EQ(PlatRGB(255, 0, 0), kKamColourBars[2]);
    EXPECT_EQ(PlatRGB(0, 255, 255), kKamColourBars[5]);
    EXPECT_EQ(PlatRGB(200, 200, 200), kKamColourBars[8]);
}

const uint32_t kMarker = 0x123456;

// Checks that the bars for [left, right) x [top, bottom) are painted and nothing else is.
void ExpectBars(const SoftSurface &s, const PlatRect &r)
{
    int32_t edges[KAM_COLOUR_BARS];
    KamColourBarEdges(r.left, r.right, edges);
    for (int32_t y = 0; y < s.Height(); y++) {
        for (int32_t x = 0; x < s.Width(); x++) {
            bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            uint32_t want = kMarker;
            if (inside) {
                // The search needs no bound on bar, because the last edge equals r.right and x is
                // below it. With left 7 and right 107 the first edge is 13, so x = 12 is in bar 0
                // and x = 13 in bar 1.
                int bar = 0;
                while (x >= edges[bar])
                    bar++;
                want = kKamColourBars[bar];
            }
            ASSERT_EQ(want, s.Pixel(x, y)) << "at " << x << "," << y;
        }
    }
}

class LiveViewTest : public SimTest {
protected:
    // The display image's pixel at (x, y) from the top, as 0x00BBGGRR.
    uint32_t DisplayPixel(int32_t x, int32_t y)
    {
        const KAM_BITMAPINFOHEADER &h = cam.m_bmi.bmiHeader;
        int32_t bpp = h.biBitCount / 8;
        uint64_t stride = KamDibStride(h.biWidth, h.biBitCount);
        // A positive biHeight means a bottom-up bitmap, whose first row in memory is the lowest
        // one: at height 480, y = 0 is row 479. A negative height is stored top-down and needs no
        // flip.
        int32_t row = h.biHeight > 0 ? h.biHeight - 1 - y : y;
        const uint8_t *p = cam.m_pDisplayImage + row * stride + x * bpp;
        // The bytes lie in memory as blue, green, red, hence the reversed order of the arguments.
        return PlatRGB(p[2], p[1], p[0]);
    }
    CNativeCamera cam;
};

TEST_F(LiveViewTest, BarsBeforeAnyFrameAndAfterClose)
{
    SoftSurface s(120, 40, kMarker);
    PlatRect r = {7, 5, 107, 30};
    ASSERT_EQ(0u, cam.OnDraw(s.AsSurface(), r));
    ExpectBars(s, r);

    ASSERT_EQ(0u, cam.OpenCamera());
    ASSERT_EQ(0u, cam.StartView());
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    // OnDraw must not come before the frame has been put up, otherwise the bars after CloseCamera
    // would prove nothing about the image being dropped.
    ASSERT_TRUE(EventuallyTrue([&] { return cam.Repaints() == 1; }));
    ASSERT_EQ(0u, cam.CloseCamera());
    SoftSurface t(120, 40, kMarker);
    ASSERT_EQ(0u, cam.OnDraw(t.AsSurface(), r));
    ExpectBars(t, r);
}

TEST_F(LiveViewTest, EmptyAndInvertedBoundsPaintNothing)
{
    SoftSurface s(50, 20, kMarker);
    // No width, right before left, and no height. OnDraw reports success for all three and leaves
    // the surface alone.
    const PlatRect rects[] = {{10, 0, 10, 20}, {30, 0, 10, 20}, {0, 10, 50, 10}};
    for (auto &r : rects)
        EXPECT_EQ(0u, cam.OnDraw(s.AsSurface(), r));
    for (uint32_t p : s.Pixels())
        ASSERT_EQ(kMarker, p);
}

TEST_F(LiveViewTest, FrameIsStretchedToTheBoundsAndKeptAfterStop)
{
    ASSERT_EQ(0u, cam.OpenCamera());
    ASSERT_EQ(0u, cam.StartView());
    ASSERT_EQ(2u, KAMSimDeliverFrames(2, 5000));
    ASSERT_TRUE(EventuallyTrue([&] { return cam.Repaints() == 2; }));
    ASSERT_EQ(0u, cam.StopView());
    ASSERT_TRUE(cam.m_bImageValid);

    // Twice the frame's size: every source pixel becomes a 2 x 2 block.
    const int32_t w = cam.m_ImageInfo.Width, h = cam.m_ImageInfo.Height;
    SoftSurface big(2 * w + 6, 2 * h + 6, kMarker);
    PlatRect r = {3, 3, 3 + 2 * w, 3 + 2 * h};
    ASSERT_EQ(0u, cam.OnDraw(big.AsSurface(), r));
    for (int32_t y = 0; y < h; y += 7)
        for (int32_t x = 0; x < w; x += 5) {
            uint32_t want = DisplayPixel(x, y);
            // This and the next check take opposite corners of the 2 x 2 block, so a stretch
            // shifted by one pixel shows up wherever neighbouring source pixels differ.
            ASSERT_EQ(want, big.Pixel(3 + 2 * x, 3 + 2 * y)) << x << "," << y;
            ASSERT_EQ(want, big.Pixel(4 + 2 * x, 4 + 2 * y)) << x << "," << y;
        }
    // These two pixels touch the top left and bottom right corners of the bounds from outside.
    EXPECT_EQ(kMarker, big.Pixel(2, 2));
    EXPECT_EQ(kMarker, big.Pixel(3 + 2 * w, 3 + 2 * h));

    // A different aspect ratio fills the bounds exactly, nothing outside them.
    SoftSurface odd(120, 90, kMarker);
    PlatRect q = {10, 20, 110, 70};
    ASSERT_EQ(0u, cam.OnDraw(odd.AsSurface(), q));
    for (int32_t y = 0; y < odd.Height(); y++)
        for (int32_t x = 0; x < odd.Width(); x++) {
            bool inside = x >= q.left && x < q.right && y >= q.top && y < q.bottom;
            if (!inside) {
                ASSERT_EQ(kMarker, odd.Pixel(x, y)) << x << "," << y;
            }
        }
    // Inside, each pixel comes from the source pixels it covers (which one of them a
    // nearest-neighbour stretch takes is its own rule).
    auto fromGroup = [&](int32_t x, int32_t y) {
        // The bounds are 100 x 50, so with w = 640 the fourth column covers source columns 3 * 640
        // / 100 = 19 to 4 * 640 / 100 = 25, both included. In the last column x1 equals w, which
        // is why the loops also stop at w and h.
        int32_t x0 = (x - q.left) * w / 100, x1 = (x - q.left + 1) * w / 100;
        int32_t y0 = (y - q.top) * h / 50, y1 = (y - q.top + 1) * h / 50;
        for (int32_t sy = y0; sy <= y1 && sy < h; sy++)
            for (int32_t sx = x0; sx <= x1 && sx < w; sx++)
                if (odd.Pixel(x, y) == DisplayPixel(sx, sy))
                    return true;
        return false;
    };
    for (int32_t y = q.top; y < q.bottom; y += 3)
        for (int32_t x = q.left; x < q.right; x += 3)
            ASSERT_TRUE(fromGroup(x, y)) << x << "," << y;
}

TEST_F(LiveViewTest, RestartShowsTheClearedImageUntilItsFirstFrame)
{
    ASSERT_EQ(0u, cam.OpenCamera());
    ASSERT_EQ(0u, cam.StartView());
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    ASSERT_TRUE(EventuallyTrue([&] { return cam.Repaints() == 1; }));
    ASSERT_EQ(0u, cam.StopView());
    ASSERT_EQ(0u, cam.StartView());
    SoftSurface s(64, 48, kMarker);
    // No frame is delivered after the second StartView, so what is drawn is the image as the
    // restart left it, not the frame of the first run.
    ASSERT_EQ(0u, cam.OnDraw(s.AsSurface(), PlatRect{0, 0, 64, 48}));
    for (uint32_t p : s.Pixels())
        ASSERT_EQ(0u, p); // black, not bars
    ASSERT_EQ(0u, cam.StopView());
}

} // namespace
