// A whole camera session through IKamCamera's vtable, as an early-bound C++ host runs it.
#include "host.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace {

// The constructor cannot return a result, so it keeps the HRESULT in hr, and each test requires
// S_OK from it before touching cam. The control lives exactly as long as this object, which
// DestroyingARunningCameraClosesIt relies on.
struct Camera {
    KamComPtr<IKamCamera> cam;
    HRESULT hr;
    Camera() { hr = CreateCamera(cam.Put()); }
};

// The fields have the layout of the Windows BITMAPINFOHEADER and need no padding: 4 + 8 + 4 + 8 +
// 8 + 8 = 40 bytes.
struct BitmapHeader { // the 40 bytes GetBitMapImage hands over
    DWORD biSize;
    LONG biWidth, biHeight;
    WORD biPlanes, biBitCount;
    DWORD biCompression, biSizeImage;
    LONG biXPelsPerMeter, biYPelsPerMeter;
    DWORD biClrUsed, biClrImportant;
};
// CameraCaptureAndImages copies 40 raw bytes over this struct, so a changed or padded member would
// misread the fields after it.
static_assert(sizeof(BitmapHeader) == 40, "bitmap header");

} // namespace

// One control is taken through closed, open, closed again, and open by unique ID. The same
// out-variables serve throughout, so the order of the steps matters: the refused calls come first,
// while the start values are still in place to be checked.
KAM_TEST(CameraIdentityAndQueriesNeedAnOpenCamera)
{
    Camera c;
    KAM_REQUIRE_HR(c.hr, S_OK);
    IKamCamera *cam = c.cam.Get();

    // The dual interface answers IDispatch with itself and IUnknown with one identity.
    KamComPtr<IDispatch> disp;
    KamComPtr<IUnknown> unk1, unk2;
    KAM_REQUIRE_HR(cam->QueryInterface(IID_IDispatch, disp.PutVoid()), S_OK);
    KAM_EXPECT_EQ((void *)disp.Get(), (void *)cam);
    KAM_REQUIRE_HR(cam->QueryInterface(IID_IUnknown, unk1.PutVoid()), S_OK);
    KAM_REQUIRE_HR(disp->QueryInterface(IID_IUnknown, unk2.PutVoid()), S_OK);
    // COM lets only the IUnknown pointer stand for an object's identity, and it must be the same
    // whichever interface was asked for it.
    KAM_EXPECT_EQ((void *)unk1.Get(), (void *)unk2.Get());

    // Before any open: 0x80040006 and out-values as they were.
    BSTR sentinel = (BSTR)(void *)0x1234;
    // This is a plain BSTR because the sentinel is no allocated string: it may be compared but
    // never read or freed.
    BSTR name = sentinel;
    // 7 is neither 0, 1 nor VARIANT_TRUE (-1), so a boolean written by a refused call would show.
    // The three longs differ from one another for the same reason.
    VARIANT_BOOL b = 7;
    LONG hi = 5, lo = 6, speed = 8;
    KAM_EXPECT_HR(cam->CloseCamera(), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT_HR(cam->InitCamera(), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT_HR(cam->Connect(&b), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT_HR(cam->VenderName(&name), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT_HR(cam->ModelName(&name), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT_HR(cam->GetUID(&hi, &lo), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT_HR(cam->Speed(&speed), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT_HR(cam->StartView(), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT(name == sentinel);
    KAM_EXPECT_EQ(b, (VARIANT_BOOL)7);
    KAM_EXPECT_EQ(hi, 5L);
    KAM_EXPECT_EQ(lo, 6L);
    KAM_EXPECT_EQ(speed, 8L);

    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    // The refusal must leave the first open intact; the calls after it work on that same camera
    // without opening it again.
    KAM_EXPECT_HR(cam->OpenCamera(), KamStatus(STATUSKAMA_OPENED));
    KAM_EXPECT_HR(cam->InitCamera(), S_OK);
    KAM_EXPECT_HR(cam->Connect(&b), S_OK);
    KAM_EXPECT_EQ(b, (VARIANT_BOOL)1); // true is 1, not VARIANT_TRUE

    // Text comes back as strings the caller owns and frees.
    Bstr vender, model;
    KAM_REQUIRE_HR(cam->VenderName(vender.Put()), S_OK);
    KAM_REQUIRE_HR(cam->ModelName(model.Put()), S_OK);
    KAM_EXPECT_EQ(vender.s, L"Kestrel Imaging Ltd.");
    KAM_EXPECT_EQ(model.s, L"KI-C1280 Colour");
    // SysStringLen reads the length stored in front of the text, so this fails for a string that
    // is merely NUL-terminated and was not allocated as a BSTR with its proper length.
    KAM_EXPECT_EQ(SysStringLen(vender.s), (UINT)wcslen(L"Kestrel Imaging Ltd."));
    KAM_EXPECT_HR(cam->GetUID(&hi, &lo), S_OK);
    // The ID halves are 32-bit patterns that travel in signed LONGs. Casting both sides to
    // unsigned compares the bits, whatever the top bit is.
    KAM_EXPECT_EQ((unsigned long)hi, (unsigned long)sim::kColourUidHigh);
    KAM_EXPECT_EQ((unsigned long)lo, (unsigned long)sim::kColourUidLow);
    KAM_EXPECT_HR(cam->Speed(&speed), S_OK);
    KAM_EXPECT_EQ(speed, 400L);

    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
    KAM_EXPECT_HR(cam->CloseCamera(), KamStatus(STATUSKAMA_NO_OPEN));
    // The status alone would only show that the control thinks it is closed; the simulator's count
    // shows that the library's handle went too.
    KAM_EXPECT_EQ(sim::OpenCameraHandles(), 0u);

    // By unique ID: the monochrome camera, and all ones for the first one found.
    KAM_REQUIRE_HR(cam->OpenUIDCamera((LONG)sim::kMonoUidHigh, (LONG)sim::kMonoUidLow), S_OK);
    KAM_REQUIRE_HR(cam->ModelName(model.Put()), S_OK);
    KAM_EXPECT_EQ(model.s, L"KI-M1280 Mono");
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
    // As a LONG, -1 is 0xFFFFFFFF, so both halves are all ones. The first camera found is the
    // colour one, the same that OpenCamera gave above.
    KAM_REQUIRE_HR(cam->OpenUIDCamera(-1, -1), S_OK);
    KAM_REQUIRE_HR(cam->ModelName(model.Put()), S_OK);
    KAM_EXPECT_EQ(model.s, L"KI-C1280 Colour");
    // No camera has the ID 1, 2, yet the answer is "opened": the control's own state decides
    // before any lookup. The same call after the close gets as far as the lookup and fails there.
    KAM_EXPECT_HR(cam->OpenUIDCamera(1, 2), KamStatus(STATUSKAMA_OPENED));
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
    KAM_EXPECT(FAILED(cam->OpenUIDCamera(1, 2))); // no such camera
    // A failed open leaves the control closed, not half open.
    KAM_EXPECT_HR(cam->Connect(&b), KamStatus(STATUSKAMA_NO_OPEN));
}

// Both names go through the library's fixed text fields into BSTRs, at the edges of the field: 255
// characters, 256 without a terminator, empty, and text with a NUL inside.
KAM_TEST(CameraNamesAreWholeStringsForTheCaller)
{
    Camera c;
    KAM_REQUIRE_HR(c.hr, S_OK);
    KAM_REQUIRE_HR(c.cam->OpenCamera(), S_OK);
    std::string longest(255, 'V'), full(256, 'M');
    // The names are std::string so that a case can hold a NUL. "A\0B" needs its explicit length 3,
    // since construction from the bare literal would stop after the A. The expected lengths are
    // given separately because they differ from the scripted sizes: 3 bytes go in and 1 character
    // comes out.
    const struct {
        std::string vender, model;
        UINT venderLen, modelLen;
    } cases[] = {
        {longest, "", 255, 0},               // the longest name, and an empty one
        {"", full, 0, 256},                  // a field without its NUL ends at the field
        {std::string("A\0B", 3), "m", 1, 1}, // text ends at the first NUL
    };
    for (const auto &k : cases) {
        Bstr vender, model;
        // Data and size are passed instead of a C string, so the unterminated 256 bytes and the
        // embedded NUL arrive whole. The names are scripted anew before each of the two queries,
        // so the second does not depend on a script outlasting the first.
        sim::ScriptCameraNames(k.vender.data(), k.vender.size(), k.model.data(), k.model.size());
        KAM_EXPECT_HR(c.cam->VenderName(vender.Put()), S_OK);
        sim::ScriptCameraNames(k.vender.data(), k.vender.size(), k.model.data(), k.model.size());
        KAM_EXPECT_HR(c.cam->ModelName(model.Put()), S_OK);
        // Empty text is an empty string, never a null one.
        KAM_REQUIRE(vender.s && model.s);
        KAM_EXPECT_EQ(SysStringLen(vender.s), k.venderLen);
        KAM_EXPECT_EQ(SysStringLen(model.s), k.modelLen);
        // The terminator must follow the counted text, even where the library's field had none.
        // For an empty string this reads index 0.
        KAM_EXPECT_EQ(vender.s[SysStringLen(vender.s)], L'\0');
        // The length is unsigned, so 0 - 1 would wrap to a huge index. For the longest name the
        // check reads character 254, the last V; for "A\0B" it reads character 0, the A.
        if (k.venderLen)
            KAM_EXPECT_EQ(vender.s[k.venderLen - 1], (wchar_t)k.vender[k.venderLen - 1]);
    }
    sim::ClearFaults();
}

// Each fault is set on the library function behind the control method called next: KAMCameraInfo
// for VenderName, KAMCamera for Connect, KAMGetFeatureValue for GetFeatureValue and KAMCameraInit
// for InitCamera.
KAM_TEST(LibraryFailuresBecomeResultCodes)
{
    Camera c;
    KAM_REQUIRE_HR(c.hr, S_OK);
    IKamCamera *cam = c.cam.Get();
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    BSTR sentinel = (BSTR)(void *)0x1234;
    // status 7 gives 0x80040007 with nothing written; a failure whose status reads 0 gives 0,
    // still with nothing written.
    for (unsigned status : {(unsigned)STATUSKAMA_COMMUNICATE_ERROR, 0u}) {
        BSTR name = sentinel;
        VARIANT_BOOL b = 9;
        LONG v = 9;
        KAM_REQUIRE(sim::FailOperation("KAMCameraInfo", status, 1));
        KAM_EXPECT_HR(cam->VenderName(&name), KamStatus(status));
        KAM_REQUIRE(sim::FailOperation("KAMCamera", status, 1));
        KAM_EXPECT_HR(cam->Connect(&b), KamStatus(status));
        KAM_REQUIRE(sim::FailOperation("KAMGetFeatureValue", status, 1));
        KAM_EXPECT_HR(cam->GetFeatureValue(KAMA_BRIGHTNESS, &v), KamStatus(status));
        KAM_REQUIRE(sim::FailOperation("KAMCameraInit", status, 1));
        KAM_EXPECT_HR(cam->InitCamera(), KamStatus(status));
        KAM_EXPECT(name == sentinel);
        KAM_EXPECT_EQ(b, (VARIANT_BOOL)9);
        KAM_EXPECT_EQ(v, 9L);
    }
    sim::ClearFaults();
    // The camera works on.
    VARIANT_BOOL b = 0;
    KAM_EXPECT_HR(cam->Connect(&b), S_OK);
    KAM_EXPECT_EQ(b, (VARIANT_BOOL)1);
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
}

KAM_TEST(CameraModes)
{
    Camera c;
    KAM_REQUIRE_HR(c.hr, S_OK);
    IKamCamera *cam = c.cam.Get();
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);

    // The start values are ones the first answers cannot be: std must become non-zero, and the
    // modes begin at -1.
    VARIANT_BOOL std = 0, val = 9;
    LONG mode = -1, rate = -1, ext = -1, color = -1, filter = -1, w = 0, h = 0;
    KAM_REQUIRE_HR(cam->GetNowMode(&std, &mode, &rate, &ext, &color, &filter), S_OK);
    KAM_EXPECT(std != 0);
    KAM_EXPECT_EQ(mode, (LONG)KAMA_VGA_YUV2);
    KAM_EXPECT_EQ(rate, (LONG)KAMA_Fps_30);
    KAM_REQUIRE_HR(cam->GetImageSize(&w, &h), S_OK);
    KAM_EXPECT_EQ(w, 640L);
    KAM_EXPECT_EQ(h, 480L);

    // Which standard modes the colour camera offers, as 0 or 1.
    const struct {
        LONG mode, rate;
        VARIANT_BOOL want;
    } queries[] = {
        {KAMA_QVGA, KAMA_Fps_30, 1},     {KAMA_VGA_RGB, KAMA_Fps_15, 1},  {KAMA_SXGA_RGB, KAMA_Fps_75, 1},
        {KAMA_SXGA_RGB, KAMA_Fps_15, 0}, // more than the bus carries
        {KAMA_SXGA_RGB, KAMA_Fps_60, 0}, {KAMA_UXGA_YUV, KAMA_Fps_15, 0}, {KAMA_VGA_MONO16, KAMA_Fps_30, 0},
    };
    for (const auto &q : queries) {
        // Without this reset, the answer of the previous query could pass for this one.
        val = 9;
        HRESULT hr = cam->StdMode(q.mode, q.rate, &val);
        // A mode the camera lacks is no error: the call still gives S_OK and the answer is 0. The
        // failure is reported by hand so that the message names the mode and rate of the row.
        if (hr != S_OK || val != q.want)
            kamtest::Fail(__FILE__, __LINE__,
                          "StdMode(" + kamtest::Show(q.mode) + ", " + kamtest::Show(q.rate) +
                              "): " + kamtest::Hex((unsigned long)hr) + ", " + kamtest::Show(val));
    }

    KAM_REQUIRE_HR(cam->SetStdMode(KAMA_QVGA, KAMA_Fps_15), S_OK);
    KAM_REQUIRE_HR(cam->GetNowMode(&std, &mode, &rate, &ext, &color, &filter), S_OK);
    KAM_EXPECT_EQ(mode, (LONG)KAMA_QVGA);
    KAM_EXPECT_EQ(rate, (LONG)KAMA_Fps_15);
    // The size follows the new mode at once, with no view started: 640 x 480 becomes 320 x 240.
    KAM_REQUIRE_HR(cam->GetImageSize(&w, &h), S_OK);
    KAM_EXPECT_EQ(w, 320L);
    KAM_EXPECT_EQ(h, 240L);

    LONG count = 0, mw = 0, mh = 0;
    KAM_REQUIRE_HR(cam->GetExtModeCount(&count), S_OK);
    KAM_EXPECT_EQ(count, 2L);
    KAM_REQUIRE_HR(cam->GetExtModeRect(0, &mw, &mh), S_OK);
    KAM_EXPECT_EQ(mw, 1280L);
    KAM_EXPECT_EQ(mh, 960L);
    // val is 0 from the last query above, so this call has to write the 1, and the next one has to
    // write the 0 over it.
    KAM_REQUIRE_HR(cam->ExtModeColorID(1, KAMA_RGB, &val), S_OK);
    KAM_EXPECT_EQ(val, (VARIANT_BOOL)1);
    KAM_REQUIRE_HR(cam->ExtModeColorID(1, KAMA_RAW16, &val), S_OK);
    KAM_EXPECT_EQ(val, (VARIANT_BOOL)0);

    KAM_REQUIRE_HR(cam->SetExtMode(KAMA_Mode_1, KAMA_MONO, 0), S_OK);
    // In an extended mode std turns 0, and ext and color describe the mode in place of the
    // standard mode and rate.
    KAM_REQUIRE_HR(cam->GetNowMode(&std, &mode, &rate, &ext, &color, &filter), S_OK);
    KAM_EXPECT_EQ(std, (VARIANT_BOOL)0);
    KAM_EXPECT_EQ(ext, (LONG)KAMA_Mode_1);
    KAM_EXPECT_EQ(color, (LONG)KAMA_MONO);
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
}

// Settings carry over from step to step on one open camera, so a value changed in the table can
// alter what a later check expects.
KAM_TEST(CameraFeaturesSetAndReadBack)
{
    Camera c;
    KAM_REQUIRE_HR(c.hr, S_OK);
    IKamCamera *cam = c.cam.Get();
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);

    const struct {
        LONG id;
        VARIANT_BOOL present;
        LONG min, max, value;
    } features[] = {
        {KAMA_BRIGHTNESS, 1, 0, 255, 100}, {KAMA_SHUTTER, 1, 1, 4095, 2000}, {KAMA_GAIN, 1, 0, 680, 300},
        {KAMA_SATURATION, 1, 0, 511, 400}, {KAMA_IRIS, 0, 0, 0, 0},
    };
    for (const auto &f : features) {
        VARIANT_BOOL present = 9;
        // Absence is an answer, not a failure: the iris gives S_OK and 0, and its row skips the
        // range and value calls.
        KAM_REQUIRE_HR(cam->FeaturePresence(f.id, &present), S_OK);
        KAM_EXPECT_EQ(present, f.present);
        if (!f.present)
            continue;
        LONG mn = -1, mx = -1, v = -1;
        KAM_EXPECT_HR(cam->FeatureValue(f.id, &mn, &mx), S_OK);
        KAM_EXPECT_EQ(mn, f.min);
        KAM_EXPECT_EQ(mx, f.max);
        KAM_EXPECT_HR(cam->SetFeatureValue(f.id, f.value), S_OK);
        KAM_EXPECT_HR(cam->GetFeatureValue(f.id, &v), S_OK);
        KAM_EXPECT_EQ(v, f.value);
        VARIANT_BOOL on = 9;
        KAM_EXPECT_HR(cam->GetFeatureOn(f.id, &on), S_OK);
        KAM_EXPECT_EQ(on, (VARIANT_BOOL)1);
    }
    // A value out of range: the camera's status, and the value stays.
    LONG v = 0;
    // 5000 lies above the shutter's maximum of 4095. The 2000 read back next is the value the
    // table loop set, so the two must change together.
    KAM_EXPECT_HR(cam->SetFeatureValue(KAMA_SHUTTER, 5000), KamStatus(STATUSKAMA_VALUE_ERROR));
    KAM_EXPECT_HR(cam->GetFeatureValue(KAMA_SHUTTER, &v), S_OK);
    KAM_EXPECT_EQ(v, 2000L);

    // Absolute values travel as float.
    float amin = 0, amax = 0, a = 0;
    VARIANT_BOOL abs = 9, autoMode = 9, b = 9;
    KAM_EXPECT_HR(cam->FeatureAbsValue(KAMA_GAIN, &amin, &amax), S_OK);
    // Exact comparison is fine here, because 24 and 12 have exact float representations and
    // widening to double changes nothing.
    KAM_EXPECT_EQ((double)amax, 24.0);
    KAM_EXPECT_HR(cam->SetFeatureAbsValue(KAMA_GAIN, 12.0f), S_OK);
    KAM_EXPECT_HR(cam->GetFeatureAbsValue(KAMA_GAIN, &a), S_OK);
    KAM_EXPECT_EQ((double)a, 12.0);
    // No call switched absolute control on; setting an absolute value did.
    KAM_EXPECT_HR(cam->GetFeatureAbsControl(KAMA_GAIN, &abs), S_OK);
    KAM_EXPECT_EQ(abs, (VARIANT_BOOL)1);

    KAM_EXPECT_HR(cam->SetFeatureAuto(KAMA_SHUTTER), S_OK);
    KAM_EXPECT_HR(cam->GetFeatureAuto(KAMA_SHUTTER, &autoMode), S_OK);
    KAM_EXPECT_EQ(autoMode, (VARIANT_BOOL)1);
    KAM_EXPECT_HR(cam->SetFeatureOff(KAMA_SHARPNESS), S_OK);
    KAM_EXPECT_HR(cam->GetFeatureOn(KAMA_SHARPNESS, &b), S_OK);
    KAM_EXPECT_EQ(b, (VARIANT_BOOL)0);

    LONG ub = 0, vr = 0;
    // Two different values, so that swapped halves would show.
    KAM_EXPECT_HR(cam->SetWhiteBalanceValue(600, 450), S_OK);
    KAM_EXPECT_HR(cam->GetWhiteBalanceValue(&ub, &vr), S_OK);
    KAM_EXPECT_EQ(ub, 600L);
    KAM_EXPECT_EQ(vr, 450L);

    // Trigger: the host's true (-1) arrives, true reads back as 1.
    VARIANT_BOOL pol = 9;
    LONG source = -1, mode = -1;
    KAM_EXPECT_HR(cam->SetTrigger(VARIANT_TRUE, KAMA_Trigger_Source1, KAMA_Trigger_Mode1, 0), S_OK);
    KAM_EXPECT_HR(cam->GetTriggerPolarity(&pol), S_OK);
    KAM_EXPECT_EQ(pol, (VARIANT_BOOL)1);
    KAM_EXPECT_HR(cam->GetTriggerSource(&source), S_OK);
    KAM_EXPECT_EQ(source, (LONG)KAMA_Trigger_Source1);
    KAM_EXPECT_HR(cam->GetTriggerMode(&mode), S_OK);
    KAM_EXPECT_EQ(mode, (LONG)KAMA_Trigger_Mode1);
    // The second setting shows that polarity can also be cleared, not just set.
    KAM_EXPECT_HR(cam->SetTrigger(VARIANT_FALSE, KAMA_Trigger_Source0, KAMA_Trigger_Mode0, 0), S_OK);
    KAM_EXPECT_HR(cam->GetTriggerPolarity(&pol), S_OK);
    KAM_EXPECT_EQ(pol, (VARIANT_BOOL)0);

    // SoftTrigger passes the host's boolean sign-extended.
    sim::JournalOn(true);
    uint32_t args[6] = {};
    // The result is left unchecked, since the point is the argument that reaches the library. A
    // 16-bit -1 must arrive as 0xFFFFFFFF; zero extension would give 0x0000FFFF and normalising
    // would give 1.
    cam->SoftTrigger(VARIANT_TRUE);
    KAM_EXPECT(sim::LastArgs("KAMSoftTrigger", args));
    KAM_EXPECT_EQ((unsigned long)args[1], 0xFFFFFFFFul);
    sim::JournalOn(false);

    // Registers and the configuration ROM, raw and as an array of longs.
    LONG reg = 0;
    KAM_EXPECT_HR(cam->GetRegisterValue(0x800, &reg), S_OK); // brightness register
    // The length counts longs, not bytes, and works both ways: capacity in, size out. With 255 the
    // call is refused but still writes 256, so a host can allocate that much and ask again.
    LONG rom[256] = {}, romLen = 256;
    KAM_EXPECT_HR(cam->GetConfigROM(rom, &romLen), S_OK);
    KAM_EXPECT_EQ(romLen, 256L);
    KAM_EXPECT(rom[0] != 0);
    romLen = 255;
    KAM_EXPECT_HR(cam->GetConfigROM(rom, &romLen), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_EQ(romLen, 256L);
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
}

KAM_TEST(CameraCaptureAndImages)
{
    Camera c;
    KAM_REQUIRE_HR(c.hr, S_OK);
    IKamCamera *cam = c.cam.Get();
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    KAM_REQUIRE_HR(cam->StartView(), S_OK);
    KAM_EXPECT_HR(cam->StartView(), KamStatus(STATUSKAMA_STARTED_ERROR));
    // A running view already holds the stream, so starting it by the other method is refused with
    // the same status.
    KAM_EXPECT_HR(cam->IsoStart(0), KamStatus(STATUSKAMA_STARTED_ERROR));

    // Sizes first (capacity 0), then frames.
    LONG infoLen = 0, bitsLen = 0, rawLen = 0;
    // "Buffer short" is the expected answer to a size query, and the lengths are written in spite
    // of the failure code. With no capacity, the null buffers are accepted.
    KAM_EXPECT_HR(cam->GetBitMapImage(0, nullptr, &infoLen, nullptr, &bitsLen), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_HR(cam->GetRawImage(0, nullptr, &rawLen), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_EQ(infoLen, 40L);
    KAM_EXPECT_EQ(rawLen, 640L * 480 * 2); // YUV 4:2:2
    // The bitmap's depth is left open: 16 bits give 614400 bytes, 24 bits 921600. The check on
    // biBitCount further down ties the size to the depth actually delivered.
    KAM_REQUIRE(bitsLen >= 640L * 480 * 2);

    std::vector<char> info(40), bits(bitsLen), raw(rawLen);
    KAM_REQUIRE_HR(cam->GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen), S_OK);
    BitmapHeader bh;
    memcpy(&bh, info.data(), 40);
    KAM_EXPECT_EQ(bh.biSize, 40ul);
    KAM_EXPECT_EQ(bh.biWidth, 640L);
    // A DIB with its top row first has a negative height, so either sign is accepted.
    KAM_EXPECT_EQ(labs(bh.biHeight), 480L);
    KAM_EXPECT_EQ((LONG)bh.biSizeImage, bitsLen);
    // DIB rows are padded to 4 bytes, but 640 pixels of 2, 3 or 4 bytes are already a multiple of
    // 4, so the plain product holds. A width such as 641 at 24 bits would need the padding added.
    KAM_EXPECT_EQ((LONG)bh.biSizeImage, 640L * 480 * (bh.biBitCount / 8));

    // Each call waits for a newer frame.
    KAM_REQUIRE_HR(cam->GetRawImage(2000, raw.data(), &rawLen), S_OK);
    uint32_t first = sim::FrameNumber(raw.data(), (uint32_t)raw.size());
    KAM_REQUIRE_HR(cam->GetRawImage(2000, raw.data(), &rawLen), S_OK);
    // Newer, not exactly one higher: frames may pass between two calls.
    KAM_EXPECT(sim::FrameNumber(raw.data(), (uint32_t)raw.size()) > first);

    // The array forms.
    SAFEARRAY *a = MakeArray(VT_UI1, rawLen);
    LONG len = rawLen;
    KAM_EXPECT_HR(cam->GetRawImageArray(2000, &a, &len), S_OK);
    KAM_EXPECT(!ArrayAll(a, 0xAB));
    KAM_EXPECT(sim::FrameNumber(a->pvData, (uint32_t)rawLen) > first);
    // Every lock taken on the array while filling it must be given back, since SafeArrayDestroy
    // refuses an array that is still locked.
    KAM_EXPECT_EQ(a->cLocks, 0ul);
    SafeArrayDestroy(a);
    SAFEARRAY *ai = MakeArray(VT_UI1, 40), *ab = MakeArray(VT_UI1, bitsLen);
    // The calls write their lengths back, so they get copies, and bitsLen stays the size the
    // vector was made with.
    LONG il = 40, bl = bitsLen;
    KAM_EXPECT_HR(cam->GetBitMapImageArray(2000, &ai, &il, &ab, &bl), S_OK);
    KAM_EXPECT_EQ(memcmp(ai->pvData, info.data(), 40), 0);
    KAM_EXPECT(!ArrayAll(ab, 0xAB));
    // The lock counts are unsigned, so the sum is 0 only if both are.
    KAM_EXPECT_EQ(ai->cLocks + ab->cLocks, 0ul);
    SafeArrayDestroy(ai);
    SafeArrayDestroy(ab);

    KAM_EXPECT_HR(cam->StopView(), S_OK);
    // After the stop the call fails at once with "not started" and hands out no old frame.
    KAM_EXPECT_HR(cam->GetBitMapImage(100, info.data(), &infoLen, bits.data(), &bitsLen),
                  KamStatus(STATUSKAMA_NOTSTART_ERROR));
    KAM_EXPECT_EQ(sim::IsoAllocated(), 0u);

    // Again after a mode change, then closing while the view runs.
    KAM_REQUIRE_HR(cam->SetStdMode(KAMA_QVGA, KAMA_Fps_60), S_OK);
    KAM_REQUIRE_HR(cam->StartView(), S_OK);
    // The buffer from the larger mode is reused: the capacity goes in as 614400, and the length
    // comes back as the frame's own 153600 bytes.
    LONG rl = rawLen;
    KAM_REQUIRE_HR(cam->GetRawImage(2000, raw.data(), &rl), S_OK);
    KAM_EXPECT_EQ(rl, 320L * 240 * 2);
    // There is no StopView before this: closing has to end the view and give back the bus
    // allocation itself, as the counts below confirm.
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
    KAM_EXPECT_HR(cam->StartView(), KamStatus(STATUSKAMA_NO_OPEN));
    KAM_EXPECT_EQ(sim::IsoAllocated(), 0u);
    KAM_EXPECT_EQ(sim::OpenCameraHandles(), 0u);
}

KAM_TEST(DestroyingARunningCameraClosesIt)
{
    {
        // Neither StopView nor CloseCamera is called. Leaving the inner block releases the
        // control, so the counts can only be checked after it.
        Camera c;
        KAM_REQUIRE_HR(c.hr, S_OK);
        KAM_REQUIRE_HR(c.cam->OpenCamera(), S_OK);
        KAM_REQUIRE_HR(c.cam->StartView(), S_OK);
    }
    KAM_EXPECT_EQ(sim::OpenCameraHandles(), 0u);
    KAM_EXPECT_EQ(sim::OpenConvHandles(), 0u);
    KAM_EXPECT_EQ(sim::IsoAllocated(), 0u);
}

// Absolute values pass bit for bit: a signalling NaN stays signalling (through an x87 register
// it would come back quiet), infinities and denormals stay what they are. The value to set
// goes into the vtable slot as its four bytes, as a host that holds it in memory pushes it
// (on win64 a float travels in an SSE register, which keeps every bit: the float is passed).
KAM_TEST(AbsoluteValuesTravelBitForBit)
{
    Camera c;
    KAM_REQUIRE_HR(c.hr, S_OK);
    IKamCamera *cam = c.cam.Get();
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    // In order: two signalling NaNs (the quiet bit 0x00400000 is clear), both infinities, the
    // smallest positive denormal, the largest negative one, a quiet NaN and 12.0. Quieting the
    // first would turn 0x7FA00001 into 0x7FE00001.
    const DWORD patterns[] = {0x7FA00001u, 0xFF800001u, 0x7F800000u, 0xFF800000u,
                              0x00000001u, 0x807FFFFFu, 0x7FC00000u, 0x41400000u};
    // IUnknown's three and IDispatch's four slots, then the interface's own in order:
    // SetFeatureAbsValue is its 62nd.
#ifdef _WIN64
    auto setAbs = [cam](LONG id, DWORD bits) {
        float f;
        memcpy(&f, &bits, 4);
        return cam->SetFeatureAbsValue(id, f);
    };
#else
    // The same call with a DWORD in place of the float. On 32-bit stdcall both take one 4-byte
    // stack slot, so the callee reads the same place and clears the same number of bytes.
    typedef HRESULT(STDMETHODCALLTYPE * SetAbsBits)(IKamCamera *, LONG, DWORD);
    // The index counts from zero: 7 inherited slots plus 61 gives slot 68. A method added or moved
    // ahead of SetFeatureAbsValue shifts it, and nothing in the compiler would notice.
    SetAbsBits slot = reinterpret_cast<SetAbsBits>((*reinterpret_cast<void ***>(cam))[7 + 61]);
    auto setAbs = [cam, slot](LONG id, DWORD bits) { return slot(cam, id, bits); };
#endif
    for (DWORD p : patterns) {
        // Read: the library's four bytes reach the host's float unchanged.
        uint8_t state[20] = {};
        // In this record the absolute value sits at offset 12. In the record sent when setting, it
        // sits at offset 16.
        memcpy(state + 12, &p, 4);
        KAM_REQUIRE(sim::ScriptRecord("KAMGetFeatureValue", state, sizeof state));
        float got = 0;
        KAM_EXPECT_HR(cam->GetFeatureAbsValue(KAMA_GAIN, &got), S_OK);
        DWORD gotBits = 0;
        memcpy(&gotBits, &got, 4);
        // The comparison is on the bits, since a NaN is not equal even to itself as a float.
        KAM_EXPECT_EQ((unsigned long)gotBits, (unsigned long)p);
        uint8_t check[28] = {};
        // The complement differs from p in every bit, so swapped limits cannot pass: 0x41400000 is
        // paired with 0xBEBFFFFF. The minimum goes at offset 20 and the maximum at 24.
        const DWORD present = 1, other = ~p;
        memcpy(check + 8, &present, 4); // Presence
        memcpy(check + 20, &p, 4);
        memcpy(check + 24, &other, 4);
        KAM_REQUIRE(sim::ScriptRecord("KAMCheckFeature", check, sizeof check));
        float lo = 0, hi = 0;
        KAM_EXPECT_HR(cam->FeatureAbsValue(KAMA_GAIN, &lo, &hi), S_OK);
        DWORD loBits = 0, hiBits = 0;
        memcpy(&loBits, &lo, 4);
        memcpy(&hiBits, &hi, 4);
        KAM_EXPECT_EQ((unsigned long)loBits, (unsigned long)p);
        KAM_EXPECT_EQ((unsigned long)hiBits, (unsigned long)other);
        // Write: the host's four bytes reach the library's record unchanged (the camera may
        // then refuse a value outside its range: that is its answer to give).
        sim::JournalOn(true);
        HRESULT hr = setAbs(KAMA_GAIN, p);
        // Either answer will do, because the record is checked for what was sent, not for whether
        // the camera took it.
        KAM_EXPECT(hr == S_OK || hr == KamStatus(STATUSKAMA_VALUE_ERROR));
        uint8_t sent[24] = {};
        KAM_REQUIRE(sim::LastRecord("KAMSetFeatureValue", sent, sizeof sent));
        sim::JournalOn(false);
        DWORD sentBits = 0;
        memcpy(&sentBits, sent + 16, 4);
        KAM_EXPECT_EQ((unsigned long)sentBits, (unsigned long)p);
    }
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
}
