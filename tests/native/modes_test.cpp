// Video modes: the mode records sent, the current mode read back, the cached extended-mode
// table, and mode changes as the simulated camera and the next capture run see them.
#include "camera_ops_fixture.h"

#include <functional>
#include <vector>

namespace {

// Checks the video mode methods of a camera control from two sides. ModesTest scripts the
// library's answers, then looks at the records sent, the values returned, and whether outputs stay
// untouched on failure. ModesCameraTest lets the simulated camera answer for itself and follows a
// mode change through to the frame size of the next run. Scripted answers have to be set before
// the call that uses them, and the extended-mode table is cached between calls, so the order of
// steps in a test decides how often the library is asked.
KAM_CAMERAMODE ModeRecord(uint32_t std, uint32_t mode, uint32_t rate, uint32_t cfilter)
{
    KAM_CAMERAMODE rec;
    // The tests compare whole records with memcmp, so bytes that are not set below must have a
    // known value too.
    memset(&rec, 0, sizeof(rec));
    rec.Std = std;
    rec.Mode = mode;
    rec.Rate = rate;
    rec.CFilterID = cfilter;
    return rec;
}

// A table with entries 0 and 2 (entry 1 unavailable), Count as given.
KAM_EXTMODEINFO ExtTable(uint32_t count)
{
    KAM_EXTMODEINFO t;
    memset(&t, 0, sizeof(t));
    t.Count = count;
    // Each entry is width, height and a mask with one bit for each colour format; 0x0204 has bits
    // 2 and 9 set.
    t.Mode[0] = {1280, 960, 0x0204};
    // Both sizes have the top bit of 16 set, so a sign-extending read would turn them negative.
    t.Mode[2] = {0xFFFF, 0x8000, 0x07FF};
    // Entry 7 is the last one in the table and lies beyond a Count of 3, which shows which methods
    // look at Count and which do not.
    t.Mode[7] = {64, 48, 0x0001};
    return t;
}

class ModesTest : public CameraOpsTest {};

TEST_F(ModesTest, WithoutCameraNothingIsCalledOrWritten)
{
    CNativeCamera closed;
    // 77 is a value that none of the calls should write; finding it at the end proves that the
    // outputs were left alone.
    KAMVBOOL b = 77;
    int32_t x[5] = {77, 77, 77, 77, 77};
    const std::pair<const char *, std::function<KAMRESULT()>> ops[] = {
        {"GetImageSize", [&] { return closed.GetImageSize(&x[0], &x[1]); }},
        {"StdMode", [&] { return closed.StdMode(KAMA_VGA_MONO, KAMA_Fps_30, &b); }},
        {"ExtMode", [&] { return closed.ExtMode(0, KAMA_MONO, &b); }},
        {"SetStdMode", [&] { return closed.SetStdMode(KAMA_VGA_MONO, KAMA_Fps_30); }},
        {"SetExtMode", [&] { return closed.SetExtMode(0, KAMA_MONO, 0); }},
        {"GetNowMode", [&] { return closed.GetNowMode(&b, &x[0], &x[1], &x[2], &x[3], &x[4]); }},
        {"GetExtModeCount", [&] { return closed.GetExtModeCount(&x[0]); }},
        {"GetExtModeRect", [&] { return closed.GetExtModeRect(7, &x[0], &x[1]); }},
        {"ExtModeColorID", [&] { return closed.ExtModeColorID(7, 0, &b); }},
    };
    for (auto &op : ops)
        EXPECT_EQ(0x80040006u, op.second()) << op.first;
    // The index is checked before the camera.
    EXPECT_EQ(0x80040001u, closed.GetExtModeRect(8, &x[0], &x[1]));
    // GetExtModeRect refuses a negative index up front, while ExtModeColorID below lets -1 through
    // to the camera check, so the same index gives two different errors on a closed control.
    EXPECT_EQ(0x80040001u, closed.GetExtModeRect(-1, &x[0], &x[1]));
    EXPECT_EQ(0x80040001u, closed.ExtModeColorID(8, 0, &b));
    EXPECT_EQ(0x80040006u, closed.ExtModeColorID(-1, 0, &b)); // negative: refused against Count
    EXPECT_EQ(77, b);
    for (int32_t v : x)
        EXPECT_EQ(77, v);
    // Refusals must come from the control itself, without a single library call.
    EXPECT_EQ(0u, KAMSimJournalCount());
}

TEST_F(ModesTest, ModeQueriesSendTheRecordAndAnswerInVal)
{
    struct Case {
        const char *name;
        std::function<KAMRESULT(KAMVBOOL *)> call;
        KAM_CAMERAMODE sent;
    };
    // Std is 1 for a standard mode and 0 for an extended one, and for an extended mode the Rate
    // field carries the colour format. The -1 and -2 case shows that values are passed on bit for
    // bit, without a range check in the control.
    const Case cases[] = {
        {"StdMode", [&](KAMVBOOL *v) { return cam.StdMode(KAMA_UXGA_MONO16, KAMA_Fps_240, v); },
         ModeRecord(1, KAMA_UXGA_MONO16, KAMA_Fps_240, 0)},
        {"StdMode -1", [&](KAMVBOOL *v) { return cam.StdMode(-1, -2, v); }, ModeRecord(1, 0xFFFFFFFF, 0xFFFFFFFE, 0)},
        {"ExtMode", [&](KAMVBOOL *v) { return cam.ExtMode(KAMA_Mode_3, KAMA_RAW16, v); },
         ModeRecord(0, KAMA_Mode_3, KAMA_RAW16, 0)},
    };
    for (const Case &c : cases) {
        for (KAMBOOL answer : {KAM_TRUE, KAM_FALSE}) {
            // Clearing the journal makes sure that the record read back below belongs to this
            // call.
            KAMSimJournalClear();
            KAMSimScriptAnswer(KAMOP_KAMCheckCameraMode, answer, STATUSKAMA_VMODE_ERROR, nullptr, 0, 1);
            KAMVBOOL v = 99;
            // A refused mode is an answer, not an error.
            EXPECT_EQ(0u, c.call(&v)) << c.name;
            EXPECT_EQ(answer ? 1 : 0, v) << c.name;
            KAM_CAMERAMODE rec = Sent<KAM_CAMERAMODE>(KAMOP_KAMCheckCameraMode);
            EXPECT_EQ(0, memcmp(&c.sent, &rec, sizeof(rec))) << c.name;
        }
    }
}

TEST_F(ModesTest, ModeChangesSendTheRecordAndInvalidateTheImage)
{
    // The flag is set by hand, since no frame has been captured here, so that clearing it can be
    // seen.
    cam.m_bImageValid = true;
    KAMSimScriptAnswer(KAMOP_KAMSetCameraMode, KAM_TRUE, 0, nullptr, 0, 1);
    ASSERT_EQ(0u, cam.SetExtMode(KAMA_Mode_1, KAMA_RAW, KAMA_FBGGR));
    KAM_CAMERAMODE want = ModeRecord(0, KAMA_Mode_1, KAMA_RAW, KAMA_FBGGR);
    KAM_CAMERAMODE rec = Sent<KAM_CAMERAMODE>(KAMOP_KAMSetCameraMode);
    EXPECT_EQ(0, memcmp(&want, &rec, sizeof(rec)));
    EXPECT_FALSE(cam.m_bImageValid);

    cam.m_bImageValid = true;
    // A refused change leaves the camera in its old mode, so the image it already has still counts
    // as valid.
    Fail(KAMOP_KAMSetCameraMode, STATUSKAMA_VMODE_ERROR);
    EXPECT_EQ(0x8004000Au, cam.SetExtMode(KAMA_Mode_1, KAMA_RAW, KAMA_FBGGR));
    EXPECT_TRUE(cam.m_bImageValid);
    // A failed call with status 0 makes the method return 0, yet the image stays valid: the flag
    // follows the library's answer, not the returned code.
    Fail(KAMOP_KAMSetCameraMode, 0);
    EXPECT_EQ(0u, cam.SetStdMode(KAMA_VGA_RGB, KAMA_Fps_15));
    EXPECT_TRUE(cam.m_bImageValid);

    KAMSimScriptAnswer(KAMOP_KAMSetCameraMode, KAM_TRUE, 0, nullptr, 0, 1);
    ASSERT_EQ(0u, cam.SetStdMode(KAMA_VGA_RGB, KAMA_Fps_15));
    want = ModeRecord(1, KAMA_VGA_RGB, KAMA_Fps_15, 0);
    rec = Sent<KAM_CAMERAMODE>(KAMOP_KAMSetCameraMode);
    EXPECT_EQ(0, memcmp(&want, &rec, sizeof(rec)));
    EXPECT_FALSE(cam.m_bImageValid);
}

TEST_F(ModesTest, NowModeSplitsStandardAndExtended)
{
    struct Case {
        KAM_CAMERAMODE answer;
        KAMVBOOL std;
        int32_t out[5]; // StdMode, StdRate, ExtMode, ExtColorID, ExtCFilterID
    };
    // The whole 32-bit Std decides which pair of outputs is filled, but only its low half is
    // handed out. So 0x00010002 gives 2, and 0x10000 gives 0 although mode and rate still land in
    // the standard outputs. The outputs of the other kind are set to 0, and the filter 3 in the
    // standard cases is dropped.
    const Case cases[] = {
        {ModeRecord(1, KAMA_SXGA_RGB, KAMA_Fps_75, 3), 1, {KAMA_SXGA_RGB, KAMA_Fps_75, 0, 0, 0}},
        {ModeRecord(0x00010002, 5, 4, 3), 2, {5, 4, 0, 0, 0}}, // any non-zero is standard
        {ModeRecord(0x10000, 5, 4, 3), 0, {5, 4, 0, 0, 0}},    // low 16 bits passed on as they are
        {ModeRecord(0, KAMA_Mode_7, KAMA_RAW16, KAMA_FGRBG), 0, {0, 0, KAMA_Mode_7, KAMA_RAW16, KAMA_FGRBG}},
    };
    for (const Case &c : cases) {
        Script(KAMOP_KAMNowCameraMode, c.answer);
        KAMVBOOL std = 99;
        int32_t out[5] = {99, 99, 99, 99, 99};
        ASSERT_EQ(0u, cam.GetNowMode(&std, &out[0], &out[1], &out[2], &out[3], &out[4]));
        EXPECT_EQ(c.std, std) << c.answer.Std;
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(c.out[i], out[i]) << c.answer.Std << " out " << i;
    }

    Fail(KAMOP_KAMNowCameraMode, STATUSKAMA_COMMUNICATE_ERROR);
    KAMVBOOL std = 99;
    int32_t out[5] = {99, 99, 99, 99, 99};
    // On failure no output is written, not even with the zeros that a successful call stores for
    // the unused kind.
    EXPECT_EQ(0x80040007u, cam.GetNowMode(&std, &out[0], &out[1], &out[2], &out[3], &out[4]));
    EXPECT_EQ(99, std);
    for (int32_t v : out)
        EXPECT_EQ(99, v);
}

TEST_F(ModesTest, ExtendedModeTableIsFetchedOnceAndEmptiedByCloseAndLoad)
{
    KAM_EXTMODEINFO table = ExtTable(3);
    Script(KAMOP_KAMGetExtModeInfo, table);
    int32_t count = 0, w = 0, h = 0;
    KAMVBOOL v = 0;
    ASSERT_EQ(0u, cam.GetExtModeCount(&count));
    EXPECT_EQ(3, count);
    // This call and the next two are answered from the table already held, so the library's count
    // stays at 1.
    ASSERT_EQ(0u, cam.GetExtModeCount(&count));
    ASSERT_EQ(0u, cam.GetExtModeRect(0, &w, &h));
    ASSERT_EQ(0u, cam.ExtModeColorID(0, KAMA_RAW, &v));
    EXPECT_EQ(1u, CountOf(KAMOP_KAMGetExtModeInfo));

    // A failed load keeps the table; a successful one empties it.
    Fail(KAMOP_KAMLoadMem, STATUSKAMA_VALUE_ERROR);
    EXPECT_EQ(0x8004000Cu, cam.LoadMem(1));
    ASSERT_EQ(0u, cam.GetExtModeCount(&count));
    EXPECT_EQ(1u, CountOf(KAMOP_KAMGetExtModeInfo));
    KAMSimScriptAnswer(KAMOP_KAMLoadMem, KAM_TRUE, 0, nullptr, 0, 1);
    ASSERT_EQ(0u, cam.LoadMem(1));
    // The table was emptied by the successful load, so the next query needs a fresh answer from
    // the library.
    Script(KAMOP_KAMGetExtModeInfo, table);
    ASSERT_EQ(0u, cam.GetExtModeCount(&count));
    EXPECT_EQ(2u, CountOf(KAMOP_KAMGetExtModeInfo));

    // Closing empties it; opening does not fetch it.
    ASSERT_EQ(0u, cam.CloseCamera());
    ASSERT_EQ(0u, cam.OpenCamera());
    EXPECT_EQ(2u, CountOf(KAMOP_KAMGetExtModeInfo));
    Script(KAMOP_KAMGetExtModeInfo, table);
    // The fetch is made by whichever query comes first after opening, here the rectangle and not
    // the count.
    ASSERT_EQ(0u, cam.GetExtModeRect(2, &w, &h));
    EXPECT_EQ(3u, CountOf(KAMOP_KAMGetExtModeInfo));

    // A camera without extended modes is asked every time.
    ASSERT_EQ(0u, cam.CloseCamera());
    ASSERT_EQ(0u, cam.OpenCamera());
    // Two answers are scripted because a table with Count 0 is not taken as cached; the two calls
    // raise the total from 3 to 5.
    Script(KAMOP_KAMGetExtModeInfo, ExtTable(0), 2);
    ASSERT_EQ(0u, cam.GetExtModeCount(&count));
    EXPECT_EQ(0, count);
    ASSERT_EQ(0u, cam.GetExtModeCount(&count));
    EXPECT_EQ(5u, CountOf(KAMOP_KAMGetExtModeInfo));

    // A failed fetch is the library's status, and the next call tries again.
    Fail(KAMOP_KAMGetExtModeInfo, STATUSKAMA_COMMUNICATE_ERROR);
    count = 99;
    EXPECT_EQ(0x80040007u, cam.GetExtModeCount(&count));
    EXPECT_EQ(99, count);
}

TEST_F(ModesTest, ExtendedModeRectangles)
{
    // With Count 1, entries 2 and 7 are still answered: only the fixed range 0 to 7 and a non-zero
    // width matter for a rectangle.
    Script(KAMOP_KAMGetExtModeInfo, ExtTable(1)); // Index is not compared with Count
    const struct {
        int32_t index;
        KAMRESULT result;
        int32_t w, h;
    } cases[] = {
        {0, 0, 1280, 960},        {2, 0, 65535, 32768},      {7, 0, 64, 48}, // zero-extended
        {1, 0x80040001u, 99, 99},                                            // MaxWidth 0: not available
        {8, 0x80040001u, 99, 99}, {-1, 0x80040001u, 99, 99}, {0x7FFFFFFF, 0x80040001u, 99, 99},
    };
    for (auto &c : cases) {
        int32_t w = 99, h = 99;
        EXPECT_EQ(c.result, cam.GetExtModeRect(c.index, &w, &h)) << c.index;
        EXPECT_EQ(c.w, w) << c.index;
        EXPECT_EQ(c.h, h) << c.index;
    }
    // Refused indexes cause no further fetch, as the table from the first call stays in use.
    EXPECT_EQ(1u, CountOf(KAMOP_KAMGetExtModeInfo));
}

TEST_F(ModesTest, ExtendedModeColourFormats)
{
    Script(KAMOP_KAMGetExtModeInfo, ExtTable(3)); // mask 0x0204 in entry 0
    for (int32_t colour = 0; colour < 11; colour++) {
        KAMVBOOL v = 99;
        ASSERT_EQ(0u, cam.ExtModeColorID(0, colour, &v)) << colour;
        // Format n is offered when bit n of the mask is set, so only 2 and 9 answer 1 for 0x0204.
        EXPECT_EQ(colour == KAMA_YUV422 || colour == KAMA_RAW ? 1 : 0, v) << colour;
    }
    // Formats beyond the enumeration are no question at all: Val is left alone.
    for (int32_t colour : {11, 15, 16, -1}) {
        KAMVBOOL v = 99;
        // Entry 2 has bits 0 to 10 all set, so a missing offer cannot be the reason that nothing
        // is written. The call still returns 0, and a caller must set Val beforehand to notice
        // this case.
        EXPECT_EQ(0u, cam.ExtModeColorID(2, colour, &v)) << colour;
        EXPECT_EQ(99, v) << colour;
    }
    // Index is compared with Count (unsigned, so negative values fail too).
    for (int32_t index : {3, 7, 8, -1, (int32_t)0x80000000}) {
        KAMVBOOL v = 99;
        EXPECT_EQ(0x80040001u, cam.ExtModeColorID(index, KAMA_MONO, &v)) << index;
        EXPECT_EQ(99, v) << index;
    }
    KAMVBOOL v = 99;
    ASSERT_EQ(0u, cam.ExtModeColorID(2, KAMA_RAW16, &v));
    EXPECT_EQ(1, v);
}

TEST_F(ModesTest, CountBeyondTheTableNeverReadsPastIt)
{
    // A library that reports more modes than the table holds: a negative Index passes the
    // unsigned test against such a Count, and must still be refused.
    Script(KAMOP_KAMGetExtModeInfo, ExtTable(0xFFFFFFFFu));
    // Taken as unsigned, -100000 is 0xFFFE7960 and 0x80000000 is itself, both below a Count of
    // 0xFFFFFFFF, so the Count test alone would let them index in front of the table. The value -1
    // equals that Count.
    for (int32_t index : {-1, -100000, (int32_t)0x80000000}) {
        KAMVBOOL v = 99;
        EXPECT_EQ(0x80040001u, cam.ExtModeColorID(index, KAMA_MONO, &v)) << index;
        EXPECT_EQ(99, v);
    }
    KAMVBOOL v = 99;
    // The last entry must stay usable under such a Count; its mask 0x0001 offers format 0.
    EXPECT_EQ(0u, cam.ExtModeColorID(7, KAMA_MONO, &v));
    EXPECT_EQ(1, v);
}

TEST_F(ModesTest, ImageSizeIsTheCurrentAreaNotTheMaximum)
{
    KAM_IMAGEINFO info;
    memset(&info, 0, sizeof(info));
    info.Width = 0xFFFF;
    info.Height = 0x8000;
    // The maximum differs from the current size, so reading the wrong pair of fields would give 1
    // and 2.
    info.MaxImageX = 1;
    info.MaxImageY = 2;
    // The size has to come from the same fields whether the mode is standard or extended.
    for (uint32_t std : {1u, 0u}) {
        info.StdMode = std;
        Script(KAMOP_KAMGetImageInfo, info);
        int32_t w = 0, h = 0;
        ASSERT_EQ(0u, cam.GetImageSize(&w, &h));
        EXPECT_EQ(65535, w);
        EXPECT_EQ(32768, h);
    }
    Fail(KAMOP_KAMGetImageInfo, STATUSKAMA_COMMUNICATE_ERROR);
    int32_t w = 5, h = 5;
    EXPECT_EQ(0x80040007u, cam.GetImageSize(&w, &h));
    EXPECT_EQ(5, w);
    EXPECT_EQ(5, h);
}

// ---- the simulated camera's own answers ----

struct NowMode {
    KAMVBOOL std;
    // Same order as the outputs of GetNowMode after the first: standard mode, rate, extended mode,
    // colour format, colour filter.
    int32_t v[5];
    bool operator==(const NowMode &o) const { return std == o.std && memcmp(v, o.v, sizeof(v)) == 0; }
};

class ModesCameraTest : public CameraOpsTest {
protected:
    NowMode Now()
    {
        NowMode m;
        // An output that GetNowMode failed to write would keep the 0x55 pattern and not match an
        // expected mode.
        memset(&m, 0x55, sizeof(m));
        // EXPECT is used here and in RunFrameBytes because a GoogleTest ASSERT can only stand in a
        // function that returns void.
        EXPECT_EQ(0u, cam.GetNowMode(&m.std, &m.v[0], &m.v[1], &m.v[2], &m.v[3], &m.v[4]));
        return m;
    }
    // Starts a run, takes one frame, stops: the frame's size as the host is told it.
    int32_t RunFrameBytes()
    {
        KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
        EXPECT_EQ(0u, cam.StartView());
        int32_t len = 0;
        // Asking with no buffer and length 0 is refused, but stores the size needed in len, which
        // the second call then uses for a buffer of the right size.
        EXPECT_EQ(0x80040002u, cam.GetRawImage(5000, nullptr, &len));
        std::vector<uint8_t> frame((size_t)len + 16, 0xCD);
        EXPECT_EQ(0u, cam.GetRawImage(5000, frame.data(), &len));
        // The buffer is 16 bytes longer than the length passed in; the first of them must keep its
        // fill, or the copy ran past the end.
        EXPECT_EQ(0xCD, frame[(size_t)len]);
        EXPECT_EQ(0u, cam.StopView());
        return len;
    }
};

TEST_F(ModesCameraTest, OffersOfTheColourCamera)
{
    const struct {
        bool std;
        int32_t mode, rateOrColour;
        KAMVBOOL offered;
    } cases[] = {
        {true, KAMA_VGA_YUV2, KAMA_Fps_30, 1},
        {true, KAMA_QVGA, KAMA_Fps_60, 1},
        {true, KAMA_UXGA_MONO16, KAMA_Fps_15, 0},
        {true, KAMA_SXGA_RGB, KAMA_Fps_60, 0},
        {true, 23, 0, 0},
        {false, 0, KAMA_RAW16, 1},
        {false, 1, KAMA_RGB, 1},
        {false, 1, KAMA_RAW, 0},
        {false, 2, KAMA_MONO, 0},
    };
    for (auto &c : cases) {
        KAMVBOOL v = 99;
        // The third column is a frame rate for a standard mode and a colour format for an extended
        // one. A mode that is not offered still returns 0, with the answer in v.
        EXPECT_EQ(0u, c.std ? cam.StdMode(c.mode, c.rateOrColour, &v) : cam.ExtMode(c.mode, c.rateOrColour, &v));
        EXPECT_EQ(c.offered, v) << c.std << " " << c.mode << " " << c.rateOrColour;
    }

    int32_t count = 0, w = 0, h = 0;
    ASSERT_EQ(0u, cam.GetExtModeCount(&count));
    EXPECT_EQ(2, count);
    ASSERT_EQ(0u, cam.GetExtModeRect(1, &w, &h));
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    // The camera has two extended modes, at indexes 0 and 1, so index 2 is refused as not
    // available.
    EXPECT_EQ(0x80040001u, cam.GetExtModeRect(2, &w, &h));
    KAMVBOOL v = 99;
    // The cached mask has to agree with the ExtMode answers above, where RAW is also missing from
    // mode 1.
    ASSERT_EQ(0u, cam.ExtModeColorID(1, KAMA_RAW, &v));
    EXPECT_EQ(0, v);
    ASSERT_EQ(0u, cam.ExtModeColorID(0, KAMA_RAW, &v));
    EXPECT_EQ(1, v);
}

TEST_F(ModesCameraTest, ModeChangeReachesTheCameraAndTheNextRun)
{
    NowMode factory = {1, {KAMA_VGA_YUV2, KAMA_Fps_30, 0, 0, 0}};
    EXPECT_EQ(factory, Now());
    // The YUV2 mode takes two bytes a pixel, 614400 in all. This run also leaves a valid image
    // behind, which the mode change below must invalidate.
    EXPECT_EQ(640 * 480 * 2, RunFrameBytes());

    ASSERT_EQ(0u, cam.SetStdMode(KAMA_QVGA, KAMA_Fps_15));
    EXPECT_FALSE(cam.m_bImageValid); // the last run's frame is of the old mode
    NowMode qvga = {1, {KAMA_QVGA, KAMA_Fps_15, 0, 0, 0}};
    EXPECT_EQ(qvga, Now());
    int32_t w = 0, h = 0;
    ASSERT_EQ(0u, cam.GetImageSize(&w, &h));
    EXPECT_EQ(320, w);
    EXPECT_EQ(240, h);
    EXPECT_EQ(320 * 240 * 2, RunFrameBytes());

    ASSERT_EQ(0u, cam.SetExtMode(KAMA_Mode_1, KAMA_RGB, KAMA_FBGGR));
    NowMode ext = {0, {0, 0, KAMA_Mode_1, KAMA_RGB, KAMA_FBGGR}};
    EXPECT_EQ(ext, Now());
    ASSERT_EQ(0u, cam.GetImageSize(&w, &h));
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    // RGB takes three bytes a pixel, so the run gives 921600 bytes; a size left over from the
    // earlier 320 x 240 run would be 153600.
    EXPECT_EQ(640 * 480 * 3, RunFrameBytes());
}

TEST_F(ModesCameraTest, RefusedModeLeavesTheCameraAsItWas)
{
    // Starting from a mode other than the factory one shows that a refusal keeps the current mode
    // and does not fall back to the default.
    ASSERT_EQ(0u, cam.SetStdMode(KAMA_QVGA, KAMA_Fps_15));
    NowMode before = Now();
    // No run has been made in this test, so the flag is set by hand to show that refusals do not
    // clear it.
    cam.m_bImageValid = true;
    const std::pair<const char *, std::function<KAMRESULT()>> refused[] = {
        {"std not offered", [&] { return cam.SetStdMode(KAMA_UXGA_MONO16, KAMA_Fps_15); }},
        {"rate too high", [&] { return cam.SetStdMode(KAMA_SXGA_RGB, KAMA_Fps_60); }},
        {"ext colour not offered", [&] { return cam.SetExtMode(KAMA_Mode_1, KAMA_RAW, 0); }},
        {"ext mode absent", [&] { return cam.SetExtMode(KAMA_Mode_5, KAMA_MONO, 0); }},
        {"colour beyond the list", [&] { return cam.SetExtMode(KAMA_Mode_0, 11, 0); }},
    };
    for (auto &r : refused) {
        // All five are refused with the same mode error, including colour 11, which ExtModeColorID
        // lets pass as a success without an answer.
        EXPECT_EQ(0x8004000Au, r.second()) << r.first;
        EXPECT_EQ(before, Now()) << r.first;
    }
    EXPECT_TRUE(cam.m_bImageValid);
    // A run after the refusals still gives 153600 bytes, so the old mode is in force for capturing
    // as well as in what GetNowMode reports.
    EXPECT_EQ(320 * 240 * 2, RunFrameBytes());
}

} // namespace
