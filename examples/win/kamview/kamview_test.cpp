// KamView driven as a user drives it, through its window messages: open the camera from the
// bus list, run the live view (it moves), move the brightness slider (the view's pixels get
// brighter, measured), save a snapshot (the file is the frame on view, with GetBitMapImage's
// header), reset the bus (the event shows in the log), and see every result code logged.
#define KAM_TEST_MAIN
#include <windows.h>
#include <ole2.h>
#include <commctrl.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "KamControl_h.h"
#include "kamview.h"
#include "shell/com.h"
#include "tests/win/common/program.h"
#include "tests/win/common/pump.h"
#include "tests/win/common/sim.h"
#include "tests/win/win_test.h"

namespace {

HMODULE g_module;

std::vector<std::string> LogLines(HWND app)
{
    HWND log = GetDlgItem(app, IDC_LOG);
    std::vector<std::string> lines;
    LRESULT n = SendMessageW(log, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        wchar_t buf[512] = {};
        if (SendMessageW(log, LB_GETTEXTLEN, i, 0) < 511)
            SendMessageW(log, LB_GETTEXT, i, (LPARAM)buf);
        lines.push_back(kamtest::Narrow(buf));
    }
    return lines;
}

// Lines logged from `from` on that contain `what`.
int Logged(HWND app, const std::string &what, size_t from = 0)
{
    std::vector<std::string> lines = LogLines(app);
    int n = 0;
    for (size_t i = from; i < lines.size(); i++)
        n += lines[i].find(what) != std::string::npos;
    return n;
}

std::string LogText(HWND app)
{
    std::string s;
    for (const std::string &l : LogLines(app))
        s += "    " + l + "\n";
    return s;
}

void Click(HWND app, int id) { SendMessageW(app, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(app, id)); }

// The slider to a position, as a user's drag ends.
void Slide(HWND app, int row, long pos)
{
    HWND slider = GetDlgItem(app, SliderId(row));
    SendMessageW(slider, TBM_SETPOS, TRUE, pos);
    SendMessageW(app, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, pos), (LPARAM)slider);
}

// The client area of a window as the screen shows it, 0x00RRGGBB, top row first.
bool Grab(HWND hwnd, int *w, int *h, std::vector<uint32_t> *px)
{
    RECT rc;
    if (!GetClientRect(hwnd, &rc))
        return false;
    *w = rc.right;
    *h = rc.bottom;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = *w;
    bmi.bmiHeader.biHeight = -*h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (mem && dib && bits) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, *w, *h, dc, 0, 0, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(mem, old);
        const uint32_t *p = static_cast<const uint32_t *>(bits);
        px->assign(p, p + (size_t)*w * *h);
        for (uint32_t &v : *px)
            v &= 0xFFFFFF;
    }
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
    return ok;
}

double MeanLevel(const std::vector<uint32_t> &px)
{
    double sum = 0;
    for (uint32_t v : px)
        sum += ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF);
    return px.empty() ? 0 : sum / (3.0 * px.size());
}

struct App {
    HWND hwnd = nullptr;
    explicit App(const KamViewOptions &o) { hwnd = KamViewCreate(GetModuleHandleW(nullptr), o); }
    ~App()
    {
        if (hwnd)
            DestroyWindow(hwnd);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) // the quit message KamView posts
            ;
    }
};

// Opens the selected (first) camera and starts the view; true when both logged success.
bool OpenAndStart(HWND app)
{
    Click(app, IDC_OPEN);
    Click(app, IDC_START);
    return Logged(app, "OpenUIDCamera -> 0x00000000 S_OK") == 1 && Logged(app, "StartView -> 0x00000000 S_OK") == 1;
}

// Delivers one frame, on a thread of its own while the window's thread waits in the snapshot:
// late enough for the snapshot to be waiting (it waits up to two seconds for a frame that
// comes after its call began), and only one, so that the view keeps showing it.
DWORD WINAPI FeedOneFrame(void *)
{
    Sleep(700);
    return sim::DeliverFrames(1, 5000);
}

} // namespace

KAM_TEST(KamViewListsTheBusAndLogsEveryResult)
{
    sim::ResetBus();
    KamViewOptions o;
    App app(o);
    KAM_REQUIRE(app.hwnd != nullptr);
    // The default bus: two cameras in the list, the colour camera first.
    KAM_EXPECT_EQ(SendMessageW(GetDlgItem(app.hwnd, IDC_CAMERAS), CB_GETCOUNT, 0, 0), (LRESULT)2);
    KAM_EXPECT_EQ(Logged(app.hwnd, "2 camera(s) on the bus"), 1);
    KAM_EXPECT_EQ(Logged(app.hwnd, "GetKAMRevision -> 0x00000000 S_OK"), 1);
    // A start before open: the control's result code, by name.
    Click(app.hwnd, IDC_START);
    KAM_EXPECT_EQ(Logged(app.hwnd, "StartView -> 0x80040006 STATUSKAMA_NO_OPEN"), 1);
    KAM_REQUIRE(OpenAndStart(app.hwnd));
    Click(app.hwnd, IDC_START);
    KAM_EXPECT_EQ(Logged(app.hwnd, "StartView -> 0x80040012 STATUSKAMA_STARTED_ERROR"), 1);
    // The modes the camera offers, the current one selected; the feature rows from the camera.
    HWND modes = GetDlgItem(app.hwnd, IDC_MODES);
    KAM_EXPECT(SendMessageW(modes, CB_GETCOUNT, 0, 0) > 1);
    KAM_EXPECT(SendMessageW(modes, CB_GETCURSEL, 0, 0) >= 0);
    // The probes' results, counted: 23 modes at 8 rates, the 8 extended modes.
    KAM_EXPECT_EQ(Logged(app.hwnd, "StdMode (184 calls) -> 0x00000000 S_OK"), 1);
    KAM_EXPECT_EQ(Logged(app.hwnd, "FeaturePresence Brightness -> 0x00000000 S_OK"), 1);
    HWND brightness = GetDlgItem(app.hwnd, SliderId(kRowBrightness));
    KAM_EXPECT(IsWindowEnabled(brightness));
    KAM_EXPECT_EQ(SendMessageW(brightness, TBM_GETRANGEMAX, 0, 0), (LRESULT)255);
    KAM_EXPECT(IsWindowEnabled(GetDlgItem(app.hwnd, AutoId(kRowShutter))));
    KAM_EXPECT(IsWindowEnabled(GetDlgItem(app.hwnd, OnePushId(kRowShutter))));
    KAM_EXPECT(!IsWindowEnabled(GetDlgItem(app.hwnd, AutoId(kRowBrightness)))); // brightness has no auto
    Click(app.hwnd, IDC_STOP);
    KAM_EXPECT_EQ(Logged(app.hwnd, "StopView -> 0x00000000 S_OK"), 1);
    Click(app.hwnd, IDC_CLOSE);
    KAM_EXPECT_EQ(Logged(app.hwnd, "CloseCamera -> 0x00000000 S_OK"), 1);
    if (kamtest::Failures())
        printf("%s", LogText(app.hwnd).c_str());
}

KAM_TEST(KamViewLiveViewMovesAndShowsTheBrightness)
{
    sim::ResetBus();
    App app(KamViewOptions{});
    KAM_REQUIRE(app.hwnd != nullptr);
    KAM_REQUIRE(OpenAndStart(app.hwnd));
    HWND view = GetDlgItem(app.hwnd, IDC_VIEW);
    KAM_REQUIRE(view != nullptr);
    Pump(600);
    int w = 0, h = 0;
    std::vector<uint32_t> a, b;
    KAM_REQUIRE(Grab(view, &w, &h, &a));
    Pump(400);
    KAM_REQUIRE(Grab(view, &w, &h, &b));
    KAM_EXPECT_EQ(w, 640);
    KAM_EXPECT_EQ(h, 480);
    KAM_EXPECT(a != b); // the scene moves from frame to frame

    double levels[2];
    const long positions[2] = {0, 255};
    for (int i = 0; i < 2; i++) {
        Slide(app.hwnd, kRowBrightness, positions[i]);
        Pump(600); // a few frames at the new setting
        KAM_REQUIRE(Grab(view, &w, &h, &a));
        levels[i] = MeanLevel(a);
        wchar_t text[16] = {};
        GetWindowTextW(GetDlgItem(app.hwnd, ValueId(kRowBrightness)), text, 16);
        KAM_EXPECT_EQ(std::wstring(text), std::to_wstring(positions[i]));
    }
    printf("  mean level: brightness 0 %.1f, brightness 255 %.1f\n", levels[0], levels[1]);
    KAM_EXPECT(levels[1] > levels[0] + 40);
    KAM_EXPECT_EQ(Logged(app.hwnd, "SetFeatureValue Brightness 0 -> 0x00000000 S_OK"), 1);
    KAM_EXPECT_EQ(Logged(app.hwnd, "SetFeatureValue Brightness 255 -> 0x00000000 S_OK"), 1);
    // The camera reads back what the slider set.
    KamComPtr<IKamCamera> cam(KamViewCamera(app.hwnd));
    KAM_REQUIRE(cam);
    long value = -1;
    KAM_EXPECT_HR(cam->GetFeatureValue(0, &value), S_OK);
    KAM_EXPECT_EQ(value, 255L);
    // Automatic shutter on and off again through the check box.
    SendMessageW(GetDlgItem(app.hwnd, AutoId(kRowShutter)), BM_SETCHECK, BST_CHECKED, 0);
    Click(app.hwnd, AutoId(kRowShutter));
    KAM_EXPECT_EQ(Logged(app.hwnd, "SetFeatureAuto -> 0x00000000 S_OK"), 1);
    VARIANT_BOOL isAuto = 0;
    KAM_EXPECT_HR(cam->GetFeatureAuto(7, &isAuto), S_OK);
    KAM_EXPECT(isAuto != 0);
}

// The mode list's entry whose text starts with `prefix` and holds `part`; -1 if none.
int FindMode(HWND app, const std::wstring &prefix, const std::wstring &part)
{
    HWND modes = GetDlgItem(app, IDC_MODES);
    LRESULT n = SendMessageW(modes, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        wchar_t text[128] = {};
        if (SendMessageW(modes, CB_GETLBTEXTLEN, i, 0) < 127)
            SendMessageW(modes, CB_GETLBTEXT, i, (LPARAM)text);
        std::wstring t = text;
        if (t.compare(0, prefix.size(), prefix) == 0 && t.find(part) != std::wstring::npos)
            return (int)i;
    }
    return -1;
}

KAM_TEST(KamViewSwitchesModesDuringTheView)
{
    sim::ResetBus();
    App app(KamViewOptions{});
    KAM_REQUIRE(app.hwnd != nullptr);
    KAM_REQUIRE(OpenAndStart(app.hwnd));
    KamComPtr<IKamCamera> cam(KamViewCamera(app.hwnd));
    KAM_REQUIRE(cam);
    HWND modes = GetDlgItem(app.hwnd, IDC_MODES);
    HWND view = GetDlgItem(app.hwnd, IDC_VIEW);
    struct Case {
        const wchar_t *prefix, *part;
        bool standard;
        const char *set; // the mode change as the log shows it
    };
    const Case cases[] = {
        {L"extended", L" RAW ", false, "SetExtMode -> 0x00000000 S_OK"},
        {L"QVGA at", L"Fps_30", true, "SetStdMode -> 0x00000000 S_OK"},
    };
    for (const Case &c : cases) {
        int index = FindMode(app.hwnd, c.prefix, c.part);
        KAM_REQUIRE(index >= 0);
        size_t before = LogLines(app.hwnd).size();
        SendMessageW(modes, CB_SETCURSEL, index, 0);
        Click(app.hwnd, IDC_SETMODE);
        // The view stops for the change and runs again in the new mode.
        KAM_EXPECT_EQ(Logged(app.hwnd, "StopView (for the mode change) -> 0x00000000 S_OK", before), 1);
        KAM_EXPECT_EQ(Logged(app.hwnd, c.set, before), 1);
        KAM_EXPECT_EQ(Logged(app.hwnd, "StartView -> 0x00000000 S_OK", before), 1);
        if (!c.standard) {
            KAM_EXPECT_EQ(Logged(app.hwnd, "SetRAWFilter -> 0x00000000 S_OK", before), 1);
            KAM_EXPECT_EQ(Logged(app.hwnd, "SetExtRawImageInfo -> 0x00000000 S_OK", before), 1);
        }
        VARIANT_BOOL std = -5;
        long sm = 0, sr = 0, em = 0, ec = 0, ef = 0;
        KAM_EXPECT_HR(cam->GetNowMode(&std, &sm, &sr, &em, &ec, &ef), S_OK);
        KAM_EXPECT_EQ(std != 0, c.standard);
        int w = 0, h = 0;
        std::vector<uint32_t> a, b;
        Pump(500);
        KAM_EXPECT(Grab(view, &w, &h, &a));
        Pump(400);
        KAM_EXPECT(Grab(view, &w, &h, &b));
        KAM_EXPECT(a != b); // frames of the new mode on view
    }
    if (kamtest::Failures())
        printf("%s", LogText(app.hwnd).c_str());
}

KAM_TEST(KamViewSnapshotIsTheFrameOnView)
{
    sim::ResetBus();
    std::wstring path = ProgramFolder() + L"kamview_test_snapshot.bmp";
    DeleteFileW(path.c_str());
    KamViewOptions o;
    o.snapshotPath = path;
    App app(o);
    KAM_REQUIRE(app.hwnd != nullptr);
    KAM_REQUIRE(OpenAndStart(app.hwnd));
    KamComPtr<IKamCamera> cam(KamViewCamera(app.hwnd));
    KAM_REQUIRE(cam);
    // The header a host gets from GetBitMapImage during this run.
    std::vector<char> info(40), bits;
    long infoLen = 0, bitsLen = 0;
    KAM_EXPECT_HR(cam->GetBitMapImage(2000, nullptr, &infoLen, nullptr, &bitsLen), 0x80040002);
    bits.resize(bitsLen);
    KAM_REQUIRE_HR(cam->GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen), S_OK);

    // Frames only when asked for from here: the snapshot takes one, and then the view holds it.
    sim::SetClock(sim::kClockOnRequest);
    HANDLE feeder = CreateThread(nullptr, 0, FeedOneFrame, nullptr, 0, nullptr);
    Click(app.hwnd, IDC_SNAPSHOT);
    WaitForSingleObject(feeder, 10000);
    DWORD delivered = 0;
    GetExitCodeThread(feeder, &delivered);
    CloseHandle(feeder);
    KAM_EXPECT_EQ(delivered, (DWORD)1);
    KAM_EXPECT_EQ(Logged(app.hwnd, "GetBitMapImage (sizes) -> 0x80040002 STATUSKAMA_BUFFER_SHORT"), 1);
    KAM_EXPECT_EQ(Logged(app.hwnd, "GetBitMapImage -> 0x00000000 S_OK"), 1);
    KAM_EXPECT_EQ(Logged(app.hwnd, "snapshot "), 1);
    Pump(300); // the repaint of that frame

    FILE *f = _wfopen(path.c_str(), L"rb");
    KAM_REQUIRE(f != nullptr);
    std::vector<unsigned char> file;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        file.insert(file.end(), buf, buf + n);
    fclose(f);
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    KAM_REQUIRE(file.size() > sizeof fh + sizeof ih);
    memcpy(&fh, file.data(), sizeof fh);
    memcpy(&ih, file.data() + sizeof fh, sizeof ih);
    KAM_EXPECT_EQ(fh.bfType, (WORD)0x4D42);
    KAM_EXPECT_EQ((size_t)fh.bfSize, file.size());
    KAM_EXPECT_EQ(file.size(), sizeof fh + 40 + (size_t)bitsLen);
    KAM_EXPECT(memcmp(file.data() + sizeof fh, info.data(), 40) == 0); // GetBitMapImage's header
    KAM_REQUIRE(ih.biBitCount == 24 || ih.biBitCount == 32);

    // The pixels are the frame the view shows (VGA into a 640 x 480 view: one to one).
    int w = 0, h = 0;
    std::vector<uint32_t> screen;
    KAM_REQUIRE(Grab(GetDlgItem(app.hwnd, IDC_VIEW), &w, &h, &screen));
    KAM_REQUIRE(w == ih.biWidth && h == ih.biHeight);
    const int bpp = ih.biBitCount / 8, stride = (ih.biWidth * bpp + 3) & ~3;
    const unsigned char *px = file.data() + fh.bfOffBits;
    int differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = px + (size_t)(h - 1 - y) * stride + x * bpp; // bottom row first
            uint32_t rgb = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
            differ += rgb != screen[(size_t)y * w + x];
        }
    KAM_EXPECT_EQ(differ, 0);
    // And not a frame of another moment: the frame before it differs.
    KAM_EXPECT(memcmp(bits.data(), px, bits.size()) != 0);
    sim::SetClock(sim::kClockRealTime);
    DeleteFileW(path.c_str());
}

KAM_TEST(KamViewLogsTheBusReset)
{
    sim::ResetBus();
    App app(KamViewOptions{});
    KAM_REQUIRE(app.hwnd != nullptr);
    size_t before = LogLines(app.hwnd).size();
    Click(app.hwnd, IDC_RESET);
    KAM_EXPECT_EQ(Logged(app.hwnd, "ExecReset -> 0 STATUSKAMA_NO_ERROR", before), 1);
    for (int i = 0; i < 100 && Logged(app.hwnd, "event OnBusReset", before) == 0; i++)
        Pump(50);
    KAM_EXPECT_EQ(Logged(app.hwnd, "event OnBusReset", before), 1);
    // The list is read again after the reset.
    KAM_EXPECT_EQ(Logged(app.hwnd, "2 camera(s) on the bus", before), 1);
    if (kamtest::Failures())
        printf("%s", LogText(app.hwnd).c_str());
}

int kam_test_setup()
{
    if (FAILED(OleInitialize(nullptr)) || !sim::Load())
        return 1;
    g_module = LoadControlModule();
    return g_module && RegisterControlModule(g_module) ? 0 : 1;
}

void kam_test_teardown()
{
    CallEntry(g_module, "DllUnregisterServer");
    OleUninitialize();
}
