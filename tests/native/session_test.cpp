// Opening, closing, identity and the result convention of the camera control.
#include "native_camera.h"
#include "sim_fixture.h"

#include <functional>
#include <string>

namespace {

std::u16string Take(PlatString s)
{
    std::u16string out(s, s + PlatStringLength(s));
    PlatStringFree(s);
    return out;
}

class SessionTest : public SimTest {};

TEST_F(SessionTest, OpenCloseAndIdentityOfTheFirstCamera)
{
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    EXPECT_NE(0u, cam.m_hCamera);
    auto opens = CallsOf(KAMOP_KAMOpen);
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(0xFFFFFFFFu, opens[0].Args[0]); // low half first, all ones: first camera
    EXPECT_EQ(0xFFFFFFFFu, opens[0].Args[1]);

    int32_t hi = 0, lo = 0, speed = -1;
    ASSERT_EQ(0u, cam.GetUID(&hi, &lo));
    EXPECT_EQ(KAMSIM_COLOUR_UID_HIGH, (uint32_t)hi);
    EXPECT_EQ(KAMSIM_COLOUR_UID_LOW, (uint32_t)lo);
    ASSERT_EQ(0u, cam.Speed(&speed));
    EXPECT_GT(speed, 0);

    PlatString vender = nullptr, model = nullptr;
    ASSERT_EQ(0u, cam.VenderName(&vender));
    ASSERT_EQ(0u, cam.ModelName(&model));
    EXPECT_FALSE(Take(vender).empty());
    EXPECT_FALSE(Take(model).empty());
    EXPECT_EQ(4u, CountOf(KAMOP_KAMCameraInfo)); // fetched afresh every time

    KAMVBOOL connected = 0;
    ASSERT_EQ(0u, cam.Connect(&connected));
    EXPECT_EQ(1, connected);
    EXPECT_EQ(0u, cam.InitCamera());

    EXPECT_EQ(0u, cam.CloseCamera());
    EXPECT_EQ(0u, cam.m_hCamera);
    EXPECT_EQ(0u, KAMSimOpenCameraHandles());
}

TEST_F(SessionTest, OpenByUniqueIdAndAllOnesAsFirst)
{
    CNativeCamera mono, first;
    ASSERT_EQ(0u, mono.OpenUIDCamera((int32_t)KAMSIM_MONO_UID_HIGH, (int32_t)KAMSIM_MONO_UID_LOW));
    int32_t hi = 0, lo = 0;
    ASSERT_EQ(0u, mono.GetUID(&hi, &lo));
    EXPECT_EQ(KAMSIM_MONO_UID_LOW, (uint32_t)lo);
    auto opens = CallsOf(KAMOP_KAMOpen);
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(KAMSIM_MONO_UID_LOW, opens[0].Args[0]);
    EXPECT_EQ(KAMSIM_MONO_UID_HIGH, opens[0].Args[1]);

    ASSERT_EQ(0u, first.OpenUIDCamera(-1, -1));
    ASSERT_EQ(0u, first.GetUID(&hi, &lo));
    EXPECT_EQ(KAMSIM_COLOUR_UID_LOW, (uint32_t)lo);
}

TEST_F(SessionTest, OpenWhileOpenKeepsTheFirstCamera)
{
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    KAMHANDLE h = cam.m_hCamera;
    EXPECT_EQ(0x80040004u, cam.OpenCamera());
    EXPECT_EQ(0x80040004u, cam.OpenUIDCamera((int32_t)KAMSIM_MONO_UID_HIGH, (int32_t)KAMSIM_MONO_UID_LOW));
    EXPECT_EQ(h, cam.m_hCamera);
    EXPECT_EQ(1u, CountOf(KAMOP_KAMOpen));
    EXPECT_EQ(0u, cam.InitCamera());
}

TEST_F(SessionTest, WithoutCameraNothingIsCalledOrWritten)
{
    CNativeCamera cam;
    KAMVBOOL b = 77;
    int32_t x = 77, y = 77;
    PlatString s = nullptr;
    const std::pair<const char *, std::function<KAMRESULT()>> ops[] = {
        {"CloseCamera", [&] { return cam.CloseCamera(); }}, {"InitCamera", [&] { return cam.InitCamera(); }},
        {"Connect", [&] { return cam.Connect(&b); }},       {"VenderName", [&] { return cam.VenderName(&s); }},
        {"ModelName", [&] { return cam.ModelName(&s); }},   {"GetUID", [&] { return cam.GetUID(&x, &y); }},
        {"Speed", [&] { return cam.Speed(&x); }},           {"StartView", [&] { return cam.StartView(); }},
        {"IsoStart", [&] { return cam.IsoStart(0); }},      {"IsoAlloc", [&] { return cam.IsoAlloc(); }},
        {"IsoRelease", [&] { return cam.IsoRelease(); }},   {"SoftTrigger", [&] { return cam.SoftTrigger(-1); }},
    };
    for (auto &op : ops)
        EXPECT_EQ(0x80040006u, op.second()) << op.first;
    EXPECT_EQ(77, b);
    EXPECT_EQ(77, x);
    EXPECT_EQ(77, y);
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(0u, KAMSimJournalCount());
}

TEST_F(SessionTest, LibraryFailuresMapToResultCodes)
{
    CNativeCamera cam;
    // Unknown camera: the library's status, the handle stays 0.
    KAMRESULT r = cam.OpenUIDCamera(0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(0x80040000u, r & 0xFFFF0000u);
    EXPECT_NE(0u, r & 0xFFFFu);
    EXPECT_EQ(0u, cam.m_hCamera);

    // A failure whose status reads 0 is reported as success, and nothing was opened.
    KAMSimFailOperation(KAMOP_KAMOpen, 0, 1, 0);
    EXPECT_EQ(0u, cam.OpenCamera());
    EXPECT_EQ(0u, cam.m_hCamera);
    EXPECT_EQ(0x80040006u, cam.InitCamera());

    ASSERT_EQ(0u, cam.OpenCamera());
    KAMVBOOL b = 5;
    int32_t x = 5, y = 5;
    KAMSimFailOperation(KAMOP_KAMCamera, STATUSKAMA_COMMUNICATE_ERROR, 1, 0);
    EXPECT_EQ(0x80040007u, cam.Connect(&b));
    EXPECT_EQ(5, b);
    KAMSimFailOperation(KAMOP_KAMCameraInfo, STATUSKAMA_COMMUNICATE_ERROR, 1, 0);
    EXPECT_EQ(0x80040007u, cam.GetUID(&x, &y));
    EXPECT_EQ(5, x);
    KAMSimFailOperation(KAMOP_KAMCameraInit, STATUSKAMA_FEATURE_ERROR, 1, 0);
    EXPECT_EQ(0x8004000Bu, cam.InitCamera());
    KAMSimFailOperation(KAMOP_KAMCameraInfo, 0, 1, 0);
    EXPECT_EQ(0u, cam.Speed(&x));
    EXPECT_EQ(5, x);
}

TEST_F(SessionTest, ConnectPassesTheLowSixteenBitsOfTheFlag)
{
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    const uint32_t flags[] = {0x00010002u, 0xFFFFu, 0x10000u};
    const KAMVBOOL expect[] = {2, -1, 0};
    for (int i = 0; i < 3; i++) {
        KAMSimScriptAnswer(KAMOP_KAMCamera, KAM_TRUE, 0, &flags[i], 4, 1);
        KAMVBOOL v = 9;
        EXPECT_EQ(0u, cam.Connect(&v));
        EXPECT_EQ(expect[i], v) << i;
    }
}

TEST_F(SessionTest, NamesComeBackWholeOrEmpty)
{
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    KAM_CAMERAINFO info = {};
    memset(info.Vender, 'V', 255);
    info.Vender[100] = (char)0xE9; // 8-bit text beyond ASCII
    KAMSimScriptAnswer(KAMOP_KAMCameraInfo, KAM_TRUE, 0, &info, sizeof(info), 2);
    PlatString v = nullptr, m = nullptr;
    ASSERT_EQ(0u, cam.VenderName(&v));
    std::u16string vender = Take(v);
    ASSERT_EQ(255u, vender.size());
    EXPECT_EQ(u'V', vender[0]);
    EXPECT_EQ(u'\u00E9', vender[100]);
    ASSERT_EQ(0u, cam.ModelName(&m));
    EXPECT_TRUE(Take(m).empty());
}

TEST_F(SessionTest, DisplayModeFollowsTheScreenDepth)
{
    // 16 bits: 5-5-5, whose BI_RGB header needs no masks beside it.
    const std::pair<int, int32_t> cases[] = {
        {32, KAMA_C32bit}, {24, KAMA_C24bit}, {16, KAMA_C15bit}, {15, KAMA_C15bit}, {8, KAMA_C24bit}};
    for (auto &c : cases) {
        PlatSetScreenBitsPerPixel(c.first);
        CNativeCamera cam;
        EXPECT_EQ(c.second, cam.m_nDisplayConvMode) << c.first;
        EXPECT_EQ(c.second, cam.m_nConvMode) << c.first;
    }
    PlatSetScreenBitsPerPixel(32);
}

TEST_F(SessionTest, ConversionSettingsOutliveTheCamera)
{
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    ASSERT_EQ(0u, cam.SetRAWFilter(KAMA_CFilter, KAMA_FBGGR));
    ASSERT_EQ(0u, cam.CloseCamera());
    ASSERT_EQ(0u, cam.OpenCamera());
    KAMSimJournalClear();
    ASSERT_EQ(0u, cam.StartView());
    ASSERT_EQ(0u, cam.StopView());
    auto creates = CallsOf(KAMOP_KAMCreateConvHandle);
    ASSERT_EQ(1u, creates.size());
    EXPECT_EQ((uint32_t)KAMA_CFilter, creates[0].Args[0]);
    auto execs = CallsOf(KAMOP_KAMColorConvExec);
    for (auto &e : execs) {
        KAM_CONVEXEC rec;
        memcpy(&rec, e.Record, sizeof(rec));
        EXPECT_EQ((uint32_t)KAMA_FBGGR, rec.CFilterID);
    }
}

} // namespace
