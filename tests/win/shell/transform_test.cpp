// Drawing under the context's own mapping: world transforms, mapping modes, mirroring and
// metafiles. The picture must cover exactly the pixels that the platform's own filling of
// the same bounds covers in the same context, no more and no fewer.
#include "container.h"

namespace {

const int kW = 200, kH = 160;

struct Setup {
    const char *name;
    void (*apply)(HDC);
    RECTL bounds;
    // The bounds land on whole device pixels.
    bool whole = true;
};

void World(HDC dc, float m11, float m12, float m21, float m22, float dx, float dy)
{
    SetGraphicsMode(dc, GM_ADVANCED);
    XFORM xf = {m11, m12, m21, m22, dx, dy};
    SetWorldTransform(dc, &xf);
}

const Setup kSetups[] = {
    {"plain", [](HDC) {}, {10, 5, 150, 45}},
    {"viewport origin", [](HDC dc) { SetViewportOrgEx(dc, 20, 5, nullptr); }, {0, 0, 170, 40}},
    {"anisotropic, half",
     [](HDC dc) {
         SetMapMode(dc, MM_ANISOTROPIC);
         SetWindowExtEx(dc, 2, 2, nullptr);
         SetViewportExtEx(dc, 1, 1, nullptr);
     },
     {0, 0, 340, 80}},
    {"y up, bounds given bottom first",
     [](HDC dc) {
         SetMapMode(dc, MM_ANISOTROPIC);
         SetWindowExtEx(dc, 1, 1, nullptr);
         SetViewportExtEx(dc, 1, -1, nullptr);
         SetViewportOrgEx(dc, 0, 100, nullptr);
     },
     {10, 90, 150, 20}},
    {"y up, bounds given top first",
     [](HDC dc) {
         SetMapMode(dc, MM_ANISOTROPIC);
         SetWindowExtEx(dc, 1, 1, nullptr);
         SetViewportExtEx(dc, 1, -1, nullptr);
         SetViewportOrgEx(dc, 0, 100, nullptr);
     },
     {10, 20, 150, 90}},
    {"bounds right to left", [](HDC) {}, {150, 5, 10, 45}},
    {"world x2", [](HDC dc) { World(dc, 2, 0, 0, 2, 0, 0); }, {5, 5, 80, 45}},
    {"world x2, moved", [](HDC dc) { World(dc, 2, 0, 0, 2, 11, 7); }, {5, 5, 80, 45}},
    {"world x2 and viewport origin",
     [](HDC dc) {
         World(dc, 2, 0, 0, 2, 0, 0);
         SetViewportOrgEx(dc, 3, 9, nullptr);
     },
     {5, 5, 80, 45}},
    {"world x1.5 by x0.75", [](HDC dc) { World(dc, 1.5f, 0, 0, 0.75f, 0, 0); }, {7, 3, 101, 133}, false},
    {"world mirrored", [](HDC dc) { World(dc, -1, 0, 0, 1, 190, 0); }, {10, 5, 150, 45}},
    {"world turned a quarter", [](HDC dc) { World(dc, 0, 1, -1, 0, 60, 0); }, {10, 5, 150, 45}},
    {"world x2 with metric mapping",
     [](HDC dc) {
         World(dc, 2, 0, 0, 2, 0, 0);
         SetMapMode(dc, MM_LOMETRIC);
         SetViewportOrgEx(dc, 0, 150, nullptr);
     },
     {20, 50, 200, 150}},
};

struct Mask {
    int covered = 0;
    std::vector<bool> bits;
};

Mask Covered(const Canvas &c)
{
    Mask m;
    m.bits.resize(size_t(c.width) * c.height);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++)
            if (c.At(x, y) != 0xFFFFFF) {
                m.bits[size_t(y) * c.width + x] = true;
                m.covered++;
            }
    return m;
}

// "" when the two cover the same pixels, else where they first differ.
std::string Compare(const Mask &want, const Mask &got, int width)
{
    if (want.covered == 0)
        return "the filling covers nothing";
    for (size_t i = 0; i < want.bits.size(); i++)
        if (want.bits[i] != got.bits[i])
            return "covers " + std::to_string(got.covered) + " pixels vs " + std::to_string(want.covered) +
                   ", first difference at (" + std::to_string(int(i) % width) + "," + std::to_string(int(i) / width) +
                   ")";
    return "";
}

void FillBlack(HDC dc, const RECTL &b)
{
    RECT rc = {b.left, b.top, b.right, b.bottom};
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

HRESULT DrawControl(IViewObject *view, HDC dc, const RECTL &b)
{
    return view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &b, nullptr, nullptr, 0);
}

bool SameXform(const XFORM &a, const XFORM &b)
{
    return a.eM11 == b.eM11 && a.eM12 == b.eM12 && a.eM21 == b.eM21 && a.eM22 == b.eM22 && a.eDx == b.eDx &&
           a.eDy == b.eDy;
}

} // namespace

// Into a context of the screen's kind (a memory context over a DIB), the camera's colour
// bars: none of them is white, so the pixels that are not white are what the picture covers.
KAM_TEST(draw_covers_what_the_platform_fills)
{
    KamComPtr<IViewObject> view;
    KAM_REQUIRE_HR(CreateControl(CLSID_KamCamera, IID_IViewObject, view.PutVoid()), S_OK);
    for (const Setup &s : kSetups) {
        Canvas fill(kW, kH), drawn(kW, kH);
        s.apply(fill.dc);
        FillBlack(fill.dc, s.bounds);
        s.apply(drawn.dc);
        XFORM before = {}, after = {};
        GetWorldTransform(drawn.dc, &before);
        const int mapMode = GetMapMode(drawn.dc);
        KAM_EXPECT_HR(DrawControl(view.Get(), drawn.dc, s.bounds), S_OK);
        std::string diff = Compare(Covered(fill), Covered(drawn), kW);
        if (!diff.empty())
            kamtest::Fail(__FILE__, __LINE__, std::string(s.name) + ": " + diff);
        // The context is given back as it came.
        GetWorldTransform(drawn.dc, &after);
        KAM_EXPECT(SameXform(before, after));
        KAM_EXPECT_EQ(GetMapMode(drawn.dc), mapMode);
    }
}

// The same through a mirrored context (right-to-left layout).
KAM_TEST(draw_covers_what_the_platform_fills_mirrored)
{
    KamComPtr<IViewObject> view;
    KAM_REQUIRE_HR(CreateControl(CLSID_KamCamera, IID_IViewObject, view.PutVoid()), S_OK);
    Canvas fill(kW, kH), drawn(kW, kH);
    RECTL b = {10, 5, 150, 45};
    SetLayout(fill.dc, LAYOUT_RTL);
    FillBlack(fill.dc, b);
    SetLayout(drawn.dc, LAYOUT_RTL);
    KAM_EXPECT_HR(DrawControl(view.Get(), drawn.dc, b), S_OK);
    std::string diff = Compare(Covered(fill), Covered(drawn), kW);
    if (!diff.empty())
        kamtest::Fail(__FILE__, __LINE__, "mirrored: " + diff);
    KAM_EXPECT_EQ(GetLayout(drawn.dc), DWORD(LAYOUT_RTL));
}

// Recorded into an enhanced metafile under the same set-up as the filling, and both played
// back into the same rectangle. The picture is composed in the pixels of the metafile's
// reference device, as on a screen (so a live frame stays upright whatever the mapping);
// bounds that fall between those pixels are snapped to them, while the filling keeps its
// fractions until playback: those set-ups are left out here.
KAM_TEST(draw_into_enhanced_metafile_covers_what_the_platform_fills)
{
    KamComPtr<IViewObject> view;
    KAM_REQUIRE_HR(CreateControl(CLSID_KamCamera, IID_IViewObject, view.PutVoid()), S_OK);
    HDC screen = GetDC(nullptr);
    // The frame of both records: the canvas at the screen's resolution, in 0.01 mm.
    RECT frame = {0, 0, MulDiv(kW, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, HORZRES)),
                  MulDiv(kH, GetDeviceCaps(screen, VERTSIZE) * 100, GetDeviceCaps(screen, VERTRES))};
    for (const Setup &s : kSetups) {
        if (!s.whole)
            continue;
        HDC rec[2] = {CreateEnhMetaFileW(screen, nullptr, &frame, nullptr),
                      CreateEnhMetaFileW(screen, nullptr, &frame, nullptr)};
        KAM_REQUIRE(rec[0] && rec[1]);
        s.apply(rec[0]);
        FillBlack(rec[0], s.bounds);
        s.apply(rec[1]);
        KAM_EXPECT_HR(DrawControl(view.Get(), rec[1], s.bounds), S_OK);
        HENHMETAFILE emf[2] = {CloseEnhMetaFile(rec[0]), CloseEnhMetaFile(rec[1])};
        KAM_REQUIRE(emf[0] && emf[1]);
        Canvas fill(kW, kH), drawn(kW, kH);
        RECT all = {0, 0, kW, kH};
        KAM_EXPECT(PlayEnhMetaFile(fill.dc, emf[0], &all));
        KAM_EXPECT(PlayEnhMetaFile(drawn.dc, emf[1], &all));
        std::string diff = Compare(Covered(fill), Covered(drawn), kW);
        if (!diff.empty())
            kamtest::Fail(__FILE__, __LINE__, std::string("enhanced metafile, ") + s.name + ": " + diff);
        DeleteEnhMetaFile(emf[0]);
        DeleteEnhMetaFile(emf[1]);
    }
    ReleaseDC(nullptr, screen);
}

// A Windows metafile records logical units and has no world transform: its own window
// mapping, with bounds either way round, played into a context that maps its window onto
// the canvas. The device it will be played on is unknown when it is recorded, so bounds
// given right to left cover what the same bounds given left to right cover (the platform's
// filling of them would be one device pixel over, by its rule for such rectangles).
KAM_TEST(draw_into_metafile_covers_what_the_platform_fills)
{
    KamComPtr<IViewObject> view;
    KAM_REQUIRE_HR(CreateControl(CLSID_KamCamera, IID_IViewObject, view.PutVoid()), S_OK);
    const RECTL cases[] = {{20, 10, 300, 90}, {300, 10, 20, 90}, {20, 90, 300, 10}};
    for (const RECTL &b : cases) {
        HMETAFILE wmf[2];
        for (int i = 0; i < 2; i++) {
            HDC rec = CreateMetaFileW(nullptr);
            KAM_REQUIRE(rec);
            SetWindowOrgEx(rec, 0, 0, nullptr);
            SetWindowExtEx(rec, 2 * kW, 2 * kH, nullptr);
            RECTL ordered = {b.left < b.right ? b.left : b.right, b.top < b.bottom ? b.top : b.bottom,
                             b.left < b.right ? b.right : b.left, b.top < b.bottom ? b.bottom : b.top};
            if (i == 0)
                FillBlack(rec, ordered);
            else
                KAM_EXPECT_HR(DrawControl(view.Get(), rec, b), S_OK);
            wmf[i] = CloseMetaFile(rec);
            KAM_REQUIRE(wmf[i]);
        }
        Canvas fill(kW, kH), drawn(kW, kH);
        for (Canvas *c : {&fill, &drawn}) {
            SetMapMode(c->dc, MM_ANISOTROPIC);
            SetViewportExtEx(c->dc, kW, kH, nullptr);
        }
        KAM_EXPECT(PlayMetaFile(fill.dc, wmf[0]));
        KAM_EXPECT(PlayMetaFile(drawn.dc, wmf[1]));
        std::string diff = Compare(Covered(fill), Covered(drawn), kW);
        if (!diff.empty())
            kamtest::Fail(__FILE__, __LINE__,
                          "metafile (" + std::to_string(b.left) + "," + std::to_string(b.top) + ")-(" +
                              std::to_string(b.right) + "," + std::to_string(b.bottom) + "): " + diff);
        DeleteMetaFile(wmf[0]);
        DeleteMetaFile(wmf[1]);
    }
}
