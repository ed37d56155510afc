// Drawing through IViewObject and IDataObject: aspects, view status, extents, the draw
// preparation, the bus control's picture and the camera's colour bars.
#include "container.h"

#include "camera/camera.h"

namespace {

// Takes any interface of the control and finds IViewObject itself, passing on the failure if there
// is none. The bounds go through untouched, null included, because the tests use null both to
// provoke a refusal and to draw a windowless control at its own position.
HRESULT DrawInto(IUnknown *control, DWORD aspect, HDC dc, const RECTL *bounds)
{
    KamComPtr<IViewObject> view;
    HRESULT hr = view.QueryFrom(control);
    if (FAILED(hr))
        return hr;
    return view->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, bounds, nullptr, nullptr, 0);
}

// The bars' right edges for a width, as the live view paints them (10 units a bar at 170).
void ExpectBars(const Canvas &c, int left, int top, int bottom)
{
    // There are 17 bars of 10 units, so the picture is 170 wide and callers must draw it at
    // exactly that pixel width.
    for (int i = 0; i < 17; i++) {
        // The middle of each bar, away from its edges: with left = 20 the first sample is at x =
        // 25 and the last at 185.
        int x = left + i * 10 + 5;
        // First row, middle row and last row; bottom is exclusive, so 5 and 45 give y = 5, 25 and
        // 44.
        for (int y : {top, (top + bottom) / 2, bottom - 1}) {
            COLORREF got = c.At(x, y);
            if (got != kKamColourBars[i]) {
                kamtest::Fail(__FILE__, __LINE__,
                              "bar " + std::to_string(i) + " at (" + std::to_string(x) + "," + std::to_string(y) +
                                  "): " + kamtest::Hex(got) + " vs " + kamtest::Hex(kKamColourBars[i]));
                // One report is enough: a picture shifted by a bar would otherwise fail at up to
                // 51 points.
                return;
            }
        }
    }
}

} // namespace

KAM_TEST(draw_aspects_and_view_status)
{
    for (const ControlClass &c : kControls) {
        KamComPtr<IViewObjectEx> view;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IViewObjectEx, view.PutVoid()), S_OK);
        Canvas canvas(64, 32);
        RECTL bounds = {0, 0, 64, 32};
        // The aspects are bit values, yet each call must name exactly one. The last row, 3, is
        // DVASPECT_CONTENT | DVASPECT_THUMBNAIL and is refused although it contains a drawable
        // aspect.
        struct {
            DWORD aspect;
            HRESULT want;
        } cases[] = {{DVASPECT_CONTENT, S_OK},
                     {DVASPECT_OPAQUE, S_OK},
                     {DVASPECT_TRANSPARENT, S_OK},
                     {DVASPECT_ICON, DV_E_DVASPECT},
                     {DVASPECT_THUMBNAIL, DV_E_DVASPECT},
                     {DVASPECT_DOCPRINT, DV_E_DVASPECT},
                     {0, DV_E_DVASPECT},
                     {3, DV_E_DVASPECT}};
        for (auto &k : cases)
            KAM_EXPECT_HR(DrawInto(view.Get(), k.aspect, canvas.dc, &bounds), k.want);
        // Without bounds only a windowless control knows where to draw.
        KAM_EXPECT_HR(DrawInto(view.Get(), DVASPECT_CONTENT, canvas.dc, nullptr), E_INVALIDARG);

        DWORD status = 0;
        KAM_EXPECT_HR(view->GetViewStatus(&status), S_OK);
        // 3 is VIEWSTATUS_OPAQUE (1) plus VIEWSTATUS_SOLIDBKGND (2), the value quick activation
        // reports as well.
        KAM_EXPECT_EQ(status, DWORD(3));

        DVEXTENTINFO info = {sizeof info, DVEXTENT_CONTENT, {0, 0}};
        SIZEL natural = {};
        KAM_EXPECT_HR(view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural), S_OK);
        // 5080 HIMETRIC is two inches, at 2540 to the inch.
        KAM_EXPECT_EQ(natural.cx, 5080L);
        KAM_EXPECT_EQ(natural.cy, 5080L);
        info.dwExtentMode = DVEXTENT_INTEGRAL;
        KAM_EXPECT_HR(view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural), E_FAIL);
        // Put back to the accepted mode, so that the next E_FAIL can only come from the icon
        // aspect.
        info.dwExtentMode = DVEXTENT_CONTENT;
        KAM_EXPECT_HR(view->GetNaturalExtent(DVASPECT_ICON, -1, nullptr, nullptr, &info, &natural), E_FAIL);
        // The natural extent stays when the extent changes.
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(ole.QueryFrom(view.Get()), S_OK);
        SIZEL ext = {3000, 2000};
        ole->SetExtent(DVASPECT_CONTENT, &ext);
        KAM_EXPECT_HR(view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural), S_OK);
        KAM_EXPECT_EQ(natural.cx, 5080L);
        // Shows that SetExtent did take effect; without this, an unchanged natural extent could
        // just mean the call had been ignored.
        SIZEL viewExt = {};
        KAM_EXPECT_HR(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &viewExt), S_OK);
        KAM_EXPECT_EQ(viewExt.cx, 3000L);
        KAM_EXPECT_EQ(viewExt.cy, 2000L);

        DWORD hit = 0;
        RECT r = {0, 0, 10, 10};
        // The call succeeds for a hit and for a miss alike, and the answer is in the out value.
        // The second point, (15, 5), leaves the rectangle in x only.
        KAM_EXPECT_HR(view->QueryHitPoint(DVASPECT_CONTENT, &r, POINT{5, 5}, 0, &hit), S_OK);
        KAM_EXPECT_EQ(hit, DWORD(HITRESULT_HIT));
        KAM_EXPECT_HR(view->QueryHitPoint(DVASPECT_CONTENT, &r, POINT{15, 5}, 0, &hit), S_OK);
        KAM_EXPECT_EQ(hit, DWORD(HITRESULT_OUTSIDE));
    }
}

// Frame over the whole bounds with the context's pen, "KamControl 1.00" centred on (50, 25).
KAM_TEST(bus_control_picture)
{
    KamComPtr<IUnknown> comm;
    KAM_REQUIRE_HR(CreateControl(CLSID_KamComm, IID_IUnknown, comm.PutVoid()), S_OK);
    // Larger than the bounds, which leaves a margin where stray drawing would show.
    Canvas canvas(120, 70);
    // The control draws with whatever the context holds, so the pen and brush are fixed here:
    // black makes the frame testable, and white keeps the inside from counting as text in the scan
    // below.
    HGDIOBJ oldPen = SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
    // GDI leaves out the right and bottom edges, so 101 by 51 puts the last column at 100 and the
    // last row at 50, with (50, 25) as the exact middle.
    RECTL bounds = {0, 0, 101, 51};
    KAM_REQUIRE_HR(DrawInto(comm.Get(), DVASPECT_CONTENT, canvas.dc, &bounds), S_OK);
    // The frame: Rectangle's outline runs from (0,0) to (100,50).
    for (int x : {0, 50, 100})
        KAM_EXPECT_EQ(canvas.At(x, 0), COLORREF(0));
    for (int y : {0, 25, 50})
        KAM_EXPECT_EQ(canvas.At(0, y), COLORREF(0));
    KAM_EXPECT_EQ(canvas.At(100, 50), COLORREF(0));
    KAM_EXPECT_EQ(canvas.At(110, 45), COLORREF(0xFFFFFF)); // nothing outside
    // The text: dark pixels inside the frame, centred on x = 50 and sitting on y = 25.
    int minX = 1000, maxX = -1, maxY = -1, minY = 1000;
    // The loops stay one pixel inside the frame, or its black outline would be taken for text. The
    // limits start reversed, at 1000 and -1, so a picture without any text leaves maxX below minX
    // and fails the REQUIRE after the scan.
    for (int y = 1; y < 50; y++)
        for (int x = 1; x < 100; x++)
            if (canvas.At(x, y) != 0xFFFFFF) {
                minX = x < minX ? x : minX;
                maxX = x > maxX ? x : maxX;
                minY = y < minY ? y : minY;
                maxY = y > maxY ? y : maxY;
            }
    KAM_REQUIRE(maxX > minX);
    int mid = (minX + maxX) / 2;
    // Two pixels either way allow for glyph widths and side bearings, which depend on the font.
    KAM_EXPECT(mid >= 48 && mid <= 52);
    KAM_EXPECT(minY < 25 && maxY <= 28); // above the baseline, descenders at most just below
    // The routine leaves its alignment set; the preparation's restore takes it back.
    KAM_EXPECT_EQ(GetTextAlign(canvas.dc), UINT(TA_LEFT | TA_TOP));
    // The old objects go back before the canvas gives up its context. The selected ones are stock
    // objects and need no deleting.
    SelectObject(canvas.dc, oldPen);
    SelectObject(canvas.dc, oldBrush);
}

// Bounds in logical units of a context with its own mapping: drawn at the device position,
// and the context restored afterwards.
KAM_TEST(draw_preparation_device_units_and_restore)
{
    KamComPtr<IUnknown> cam;
    KAM_REQUIRE_HR(CreateControl(CLSID_KamCamera, IID_IUnknown, cam.PutVoid()), S_OK);
    Canvas canvas(200, 60);
    SetMapMode(canvas.dc, MM_TEXT);
    // Logical (0, 0) now falls on device (20, 5), so bounds of 170 by 40 cover device x 20 to 189
    // and y 5 to 44.
    SetViewportOrgEx(canvas.dc, 20, 5, nullptr);
    SetWindowOrgEx(canvas.dc, 0, 0, nullptr);
    RECTL bounds = {0, 0, 170, 40};
    KAM_REQUIRE_HR(DrawInto(cam.Get(), DVASPECT_CONTENT, canvas.dc, &bounds), S_OK);
    ExpectBars(canvas, 20, 5, 45);
    // One pixel left of the first bar, then a row just below the picture: both must still be the
    // white of the canvas.
    KAM_EXPECT_EQ(canvas.At(19, 20), COLORREF(0xFFFFFF));
    KAM_EXPECT_EQ(canvas.At(100, 46), COLORREF(0xFFFFFF));
    // The origin and mapping mode set above must survive the draw, since the host goes on using
    // the same context.
    POINT org;
    GetViewportOrgEx(canvas.dc, &org);
    KAM_EXPECT_EQ(org.x, 20L);
    KAM_EXPECT_EQ(org.y, 5L);
    KAM_EXPECT_EQ(GetMapMode(canvas.dc), MM_TEXT);

    // An anisotropic mapping that halves: the bounds are converted to device pixels.
    Canvas half(200, 60);
    // The mode has to be set before the extents, because GDI ignores extent calls under MM_TEXT.
    SetMapMode(half.dc, MM_ANISOTROPIC);
    SetWindowExtEx(half.dc, 2, 2, nullptr);
    SetViewportExtEx(half.dc, 1, 1, nullptr);
    // Two logical units make one pixel, so 340 by 80 comes out as 170 by 40 and the same bar
    // positions apply.
    RECTL twice = {0, 0, 340, 80};
    KAM_REQUIRE_HR(DrawInto(cam.Get(), DVASPECT_CONTENT, half.dc, &twice), S_OK);
    ExpectBars(half, 0, 0, 40);
    KAM_EXPECT_EQ(GetMapMode(half.dc), MM_ANISOTROPIC);
}

KAM_TEST(windowless_draw_without_bounds_uses_position)
{
    KamComPtr<IOleObject> ole;
    KAM_REQUIRE_HR(CreateControl(CLSID_KamCamera, IID_IOleObject, ole.PutVoid()), S_OK);
    // The position is 170 by 40, from (15, 10) to (185, 50), so the bars keep their width of 10
    // pixels.
    TestSite *site = new TestSite(SiteKind::WindowlessAgrees, Ambient::User, RECT{15, 10, 185, 50});
    ole->SetClientSite(site);
    // Activation is what gives the control a position. The same Draw with null bounds is refused
    // with E_INVALIDARG when the control is not active.
    KAM_REQUIRE_HR(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, site->Window(), &site->Pos()), S_OK);
    Canvas canvas(200, 60);
    KAM_EXPECT_HR(DrawInto(ole.Get(), DVASPECT_CONTENT, canvas.dc, nullptr), S_OK);
    ExpectBars(canvas, 15, 10, 50);
    KAM_EXPECT_EQ(canvas.At(10, 30), COLORREF(0xFFFFFF));
    // The control is closed, lets go of the site and is released before the test drops its own
    // reference, so the site outlives every call the control may make to it.
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
    ole.Reset();
    site->Release();
}

KAM_TEST(data_object_metafile_picture)
{
    for (const ControlClass &c : kControls) {
        KamComPtr<IDataObject> data;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IDataObject, data.PutVoid()), S_OK);
        // Format and aspect are right in both refused requests, so only the medium can be the
        // reason, and each refusal must leave the medium marked empty.
        FORMATETC fe = {CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM med;
        KAM_EXPECT_HR(data->GetData(&fe, &med), DATA_E_FORMATETC);
        KAM_EXPECT_EQ(med.tymed, DWORD(TYMED_NULL));
        fe.tymed = TYMED_ENHMF;
        KAM_EXPECT_HR(data->GetData(&fe, &med), DATA_E_FORMATETC);

        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(ole.QueryFrom(data.Get()), S_OK);
        SIZEL ext = {4318, 1016}; // 170 x 40 pixels at 96 per inch
        ole->SetExtent(DVASPECT_CONTENT, &ext);
        fe.tymed = TYMED_MFPICT;
        KAM_REQUIRE_HR(data->GetData(&fe, &med), S_OK);
        KAM_EXPECT_EQ(med.tymed, DWORD(TYMED_MFPICT));
        // With no release object, ReleaseStgMedium frees the metafile and its global block itself,
        // so both must belong to the caller.
        KAM_EXPECT(med.pUnkForRelease == nullptr);
        METAFILEPICT *pict = static_cast<METAFILEPICT *>(GlobalLock(med.hMetaFilePict));
        KAM_REQUIRE(pict);
        KAM_EXPECT_EQ(pict->mm, LONG(MM_ANISOTROPIC));
        // Under MM_ANISOTROPIC these fields are HIMETRIC sizes and must repeat the extent just
        // set, not a pixel size.
        KAM_EXPECT_EQ(pict->xExt, 4318L);
        KAM_EXPECT_EQ(pict->yExt, 1016L);
        // With a null buffer the call returns the size in bytes. The metafile header takes 18, so
        // anything more means there are records in it.
        KAM_EXPECT(GetMetaFileBitsEx(pict->hMF, 0, nullptr) > 18);
        // Played back at its pixel size, it shows the control's picture.
        HDC screen = GetDC(nullptr);
        int dpiX = GetDeviceCaps(screen, LOGPIXELSX), dpiY = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        // HIMETRIC to screen pixels, 2540 to the inch: at 96 dpi this gives 163 by 38, at 100 dpi
        // 170 by 40. The checks below are therefore written in terms of w and h.
        int w = MulDiv(4318, dpiX, 2540), h = MulDiv(1016, dpiY, 2540);
        Canvas canvas(w + 10, h + 10);
        // Equal window and viewport extents map one to one. A metafile that sets its own window
        // extent is scaled into the w by h viewport, as in a container that plays it.
        SetMapMode(canvas.dc, MM_ANISOTROPIC);
        SetWindowExtEx(canvas.dc, w, h, nullptr);
        SetViewportExtEx(canvas.dc, w, h, nullptr);
        KAM_EXPECT(PlayMetaFile(canvas.dc, pict->hMF));
        SetMapMode(canvas.dc, MM_TEXT);
        // Bar 8 is the middle one of the 17, so it covers w / 2 at whatever resolution the screen
        // has; w + 5 lies in the 10 pixel margin. For the other control the top edge of its frame
        // is sampled.
        if (c.clsid == &CLSID_KamCamera) {
            KAM_EXPECT_EQ(canvas.At(1, h / 2), kKamColourBars[0]);
            KAM_EXPECT_EQ(canvas.At(w / 2, h / 2), kKamColourBars[8]);
            KAM_EXPECT_EQ(canvas.At(w + 5, h / 2), COLORREF(0xFFFFFF));
        } else {
            KAM_EXPECT_EQ(canvas.At(w / 2, 0), COLORREF(0));
        }
        // Unlocked first, because the next call frees the block.
        GlobalUnlock(med.hMetaFilePict);
        ReleaseStgMedium(&med);

        KAM_EXPECT_HR(data->QueryGetData(&fe), S_OK);
        DWORD conn = 5;
        TestSite *sink = new TestSite(SiteKind::Plain, Ambient::None);
        // The site object serves purely as an advise sink here and is not set as client site. The
        // cookie has to be one that DUnadvise accepts, and the connection is ended before the test
        // drops its reference.
        KAM_EXPECT_HR(data->DAdvise(&fe, 0, sink, &conn), S_OK);
        KAM_EXPECT(conn != 0);
        KAM_EXPECT_HR(data->DUnadvise(conn), S_OK);
        sink->Release();
    }
}
