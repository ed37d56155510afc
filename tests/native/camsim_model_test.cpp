// The simulated IIDC camera: modes, extended modes with area and packet size, features,
// trigger, memory channels, registers that share the features' state, broadcast writes,
// the configuration ROM and data depth.
#include "camsim_fixture.h"

#include <string>
#include <thread>

namespace {

class ModelTest : public CamSimTest {
protected:
    static KAM_CHECKFEATURE Check(KAMHANDLE h, uint32_t id)
    {
        KAM_CHECKFEATURE c;
        memset(&c, 0, sizeof c);
        c.FeatureID = id;
        EXPECT_TRUE(KAMCheckFeature(h, &c)) << id;
        return c;
    }
    static KAM_GETFEATUREVALUE Get(KAMHANDLE h, uint32_t id)
    {
        KAM_GETFEATUREVALUE g;
        memset(&g, 0, sizeof g);
        g.FeatureID = id;
        EXPECT_TRUE(KAMGetFeatureValue(h, &g)) << id;
        return g;
    }
    static uint16_t Value(KAMHANDLE h, uint32_t id)
    {
        KAM_GETFEATUREVALUE g = Get(h, id);
        return KamRd16(&g, KAM_GF_VALUE);
    }
    static uint32_t Word(KAMHANDLE h, uint32_t id)
    {
        KAM_GETFEATUREVALUE g = Get(h, id);
        return KamRd32(&g, KAM_GF_FLAGS);
    }
    static uint8_t Byte(KAMHANDLE h, uint32_t id, size_t offset)
    {
        KAM_GETFEATUREVALUE g = Get(h, id);
        return KamRd8(&g, offset);
    }
    static uint8_t Flags(KAMHANDLE h, uint32_t id)
    {
        KAM_GETFEATUREVALUE g = Get(h, id);
        return KamRd8(&g, KAM_GF_FLAGS);
    }
    static bool SetValue(KAMHANDLE h, uint32_t id, uint32_t value)
    {
        KAM_SETFEATUREVALUE s;
        memset(&s, 0, sizeof s);
        s.Control = KAM_CTRL_VALUE;
        s.FeatureID = id;
        KamWr16(&s, KAM_SF_VALUE, value);
        return KAMSetFeatureValue(h, &s) != KAM_FALSE;
    }
    static bool Control(KAMHANDLE h, uint32_t id, uint32_t control)
    {
        KAM_SETFEATUREVALUE s;
        memset(&s, 0, sizeof s);
        s.Control = control;
        s.FeatureID = id;
        return KAMSetFeatureValue(h, &s) != KAM_FALSE;
    }
    static bool SetTrigger(KAMHANDLE h, uint32_t source, uint32_t mode, uint32_t parameter)
    {
        KAM_SETFEATUREVALUE s;
        memset(&s, 0, sizeof s);
        s.Control = KAM_CTRL_VALUE;
        s.FeatureID = KAMA_TRIGGER;
        KamWr8(&s, KAM_SF_TRIG_SOURCE, source);
        KamWr8(&s, KAM_SF_TRIG_MODE, mode);
        KamWr16(&s, KAM_SF_TRIG_PARAM, parameter);
        return KAMSetFeatureValue(h, &s) != KAM_FALSE;
    }
    static KAM_CAMERAMODE Now(KAMHANDLE h)
    {
        KAM_CAMERAMODE m;
        memset(&m, 0, sizeof m);
        EXPECT_TRUE(KAMNowCameraMode(h, &m));
        return m;
    }
    // Frames the camera sends into `tries` queued buffers on the on-request clock.
    static uint32_t FramesFor(KAMHANDLE h, uint32_t tries)
    {
        const uint32_t raw = Info(h).RAWLength;
        std::vector<std::vector<uint8_t>> bufs(tries, std::vector<uint8_t>(raw));
        for (auto &b : bufs)
            if (!KAMImageReq(h, b.data(), raw))
                return 0;
        uint32_t n = KAMSimDeliverFrames(tries, 10);
        KAMAbortImageReqAll(h);
        return n;
    }
};

// The UXGA sibling that a bench plugs in: UXGA modes and a sensor-sized extended mode,
// everything else as the colour camera.
TEST_F(ModelTest, UxgaColourCameraOffersUxga)
{
    ASSERT_TRUE(KAMSimAddCamera(KAMSIM_COLOUR_UID_HIGH, 0x303, KAMSIM_KIND_COLOUR_UXGA));
    KAMHANDLE h = Open((uint64_t)KAMSIM_COLOUR_UID_HIGH << 32 | 0x303);
    KAM_CAMERAMODE m = {};
    m.Std = 1;
    m.Mode = KAMA_UXGA_YUV;
    m.Rate = KAMA_Fps_75;
    ASSERT_TRUE(KAMSetCameraMode(h, &m));
    KAM_IMAGEINFO info = Info(h);
    EXPECT_EQ(1600u, info.Width);
    EXPECT_EQ(1200u, info.Height);
    EXPECT_EQ(1600u * 1200u * 2u, info.RAWLength);
    KAM_EXTMODEINFO ext = {};
    ASSERT_TRUE(KAMGetExtModeInfo(h, &ext));
    ASSERT_LT(0u, ext.Count);
    EXPECT_EQ(1600u, ext.Mode[0].MaxWidth);
    EXPECT_EQ(1200u, ext.Mode[0].MaxHeight);
}

TEST_F(ModelTest, StandardModesPerCamera)
{
    KAMHANDLE colour = OpenColour(), mono = OpenMono();
    struct Case {
        KAMHANDLE h;
        uint32_t mode, rate;
        bool offered;
    } cases[] = {
        {colour, KAMA_VGA_YUV2, KAMA_Fps_30, true},
        {colour, KAMA_VGA_RGB, KAMA_Fps_30, true},
        {colour, KAMA_VGA_RGB, KAMA_Fps_60, false}, // more than a packet can carry
        {colour, KAMA_SXGA_YUV, KAMA_Fps_75, true},
        {colour, KAMA_UXGA_YUV, KAMA_Fps_1875, false},
        {colour, KAMA_VGA_MONO16, KAMA_Fps_15, false},
        {mono, KAMA_VGA_MONO, KAMA_Fps_60, true},
        {mono, KAMA_VGA_YUV2, KAMA_Fps_15, false},
        {mono, KAMA_SXGA_MONO16, KAMA_Fps_75, true},
        {mono, 23, KAMA_Fps_15, false},
        {mono, KAMA_VGA_MONO, 8, false},
    };
    for (const Case &c : cases) {
        KAM_CAMERAMODE m = {};
        m.Std = 1;
        m.Mode = c.mode;
        m.Rate = c.rate;
        EXPECT_EQ(c.offered, KAMCheckCameraMode(c.h, &m) != KAM_FALSE) << c.mode << "@" << c.rate;
        if (!c.offered) {
            EXPECT_EQ((uint32_t)STATUSKAMA_VMODE_ERROR, Status());
        }
    }

    // A change shows in the mode, the image description and the next frames.
    struct Size {
        uint32_t mode, rate, w, h, colorId, raw;
    } sizes[] = {{KAMA_QQVGA, KAMA_Fps_30, 160, 120, KAMA_YUV444, 160 * 120 * 3},
                 {KAMA_QVGA, KAMA_Fps_30, 320, 240, KAMA_YUV422, 320 * 240 * 2},
                 {KAMA_VGA_YUV1, KAMA_Fps_30, 640, 480, KAMA_YUV411, 640 * 480 * 3 / 2},
                 {KAMA_XGA_RGB, KAMA_Fps_75, 1024, 768, KAMA_RGB, 1024 * 768 * 3},
                 {KAMA_SXGA_RGB, KAMA_Fps_375, 1280, 960, KAMA_RGB, 1280 * 960 * 3}};
    for (const Size &s : sizes) {
        ASSERT_TRUE(SetStd(colour, s.mode, s.rate)) << s.mode;
        KAM_CAMERAMODE now = Now(colour);
        EXPECT_NE(0u, now.Std);
        EXPECT_EQ(s.mode, now.Mode);
        EXPECT_EQ(s.rate, now.Rate);
        EXPECT_EQ(0u, now.CFilterID);
        KAM_IMAGEINFO ii = Info(colour);
        EXPECT_EQ(s.w, ii.Width);
        EXPECT_EQ(s.h, ii.Height);
        EXPECT_EQ(s.colorId, ii.ColorID);
        EXPECT_EQ(s.raw, ii.RAWLength);
        EXPECT_GE(ii.BufferLength, ii.RAWLength);
        EXPECT_LT(ii.BufferLength - ii.RAWLength, 4096u); // at most one packet of padding
        uint32_t depth = 0;
        ASSERT_TRUE(KAMGetDataDepth(colour, &depth));
        EXPECT_EQ(8u, depth);
    }
    ASSERT_TRUE(SetStd(mono, KAMA_XGA_MONO16, KAMA_Fps_15));
    uint32_t depth = 0;
    ASSERT_TRUE(KAMGetDataDepth(mono, &depth));
    EXPECT_EQ(12u, depth); // the sensor's bits in 16-bit words

    // A refused mode leaves the camera as it was; so does any change during transfer.
    EXPECT_FALSE(SetStd(colour, KAMA_UXGA_RGB, KAMA_Fps_15));
    EXPECT_EQ((uint32_t)KAMA_SXGA_RGB, Now(colour).Mode);
    ASSERT_TRUE(KAMIsoStart(colour, 0));
    EXPECT_FALSE(SetStd(colour, KAMA_VGA_YUV2, KAMA_Fps_30));
    EXPECT_EQ((uint32_t)STATUSKAMA_STARTED_ERROR, Status());
    EXPECT_EQ(1280, Info(colour).Width);
}

TEST_F(ModelTest, ExtendedModesWithAreaAndPacketSize)
{
    KAMHANDLE colour = OpenColour(), mono = OpenMono();
    KAM_EXTMODEINFO info;
    ASSERT_TRUE(KAMGetExtModeInfo(colour, &info));
    EXPECT_EQ(2u, info.Count);
    EXPECT_EQ(1280, info.Mode[0].MaxWidth);
    EXPECT_EQ(960, info.Mode[0].MaxHeight);
    EXPECT_EQ(0x7FF, info.Mode[0].ColorIDMask); // every format, for the conversions' sake
    EXPECT_EQ(0, info.Mode[2].MaxWidth);
    ASSERT_TRUE(KAMGetExtModeInfo(mono, &info));
    EXPECT_EQ(3u, info.Count);
    EXPECT_EQ(0u, info.Mode[0].ColorIDMask & ((1u << KAMA_YUV422) | (1u << KAMA_RAW)));

    // Check answers from the mask; the check sends no filter.
    KAM_CAMERAMODE m = {};
    m.Mode = 1;
    m.ColorID = KAMA_RAW;
    EXPECT_FALSE(KAMCheckCameraMode(colour, &m));
    m.ColorID = KAMA_YUV411;
    EXPECT_TRUE(KAMCheckCameraMode(colour, &m));
    m.Mode = 2;
    EXPECT_FALSE(KAMCheckCameraMode(colour, &m));

    ASSERT_TRUE(SetExt(colour, 0, KAMA_RAW16, KAMA_FBGGR));
    KAM_CAMERAMODE now = Now(colour);
    EXPECT_EQ(0u, now.Std);
    EXPECT_EQ(0u, now.Mode);
    EXPECT_EQ((uint32_t)KAMA_RAW16, now.ColorID);
    EXPECT_EQ((uint32_t)KAMA_FBGGR, now.CFilterID);
    KAM_IMAGEINFO ii = Info(colour);
    EXPECT_EQ(0u, ii.StdMode);
    EXPECT_EQ(1280, ii.MaxImageX);
    EXPECT_EQ(960, ii.MaxImageY);
    EXPECT_EQ(8, ii.UnitSizeX);
    EXPECT_EQ(2, ii.UnitSizeY);
    EXPECT_EQ(1280u * 960 * 2, ii.RAWLength);
    uint32_t depth;
    ASSERT_TRUE(KAMGetDataDepth(colour, &depth));
    EXPECT_EQ(12u, depth);

    // The area: on the unit steps and inside the sensor, or refused with nothing changed.
    uint32_t pkt = 0;
    KAM_IMAGEINFO2 a = {8, 4, 640, 480, 1};
    ASSERT_TRUE(KAMSetImageInfo2(colour, &a, &pkt, 0));
    EXPECT_GT(pkt, 0u);
    const KAM_IMAGEINFO2 bad[] = {{3, 4, 640, 480, 1},   {8, 3, 640, 480, 1}, {8, 4, 641, 480, 1},  {8, 4, 640, 481, 1},
                                  {648, 4, 640, 480, 1}, {8, 4, 0, 480, 1},   {8, 484, 640, 480, 1}};
    for (KAM_IMAGEINFO2 b : bad) {
        EXPECT_FALSE(KAMSetImageInfo2(colour, &b, &pkt, 0)) << b.PosX << "," << b.PosY << " " << b.Width;
        EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());
    }
    KAM_IMAGEINFO2 noOption = a;
    noOption.Option = 0;
    EXPECT_FALSE(KAMSetImageInfo2(colour, &noOption, &pkt, 0));
    ii = Info(colour);
    EXPECT_EQ(8, ii.PosX);
    EXPECT_EQ(4, ii.PosY);
    EXPECT_EQ(640, ii.Width);
    EXPECT_EQ(480, ii.Height);
    EXPECT_EQ(640u * 480 * 2, ii.RAWLength);

    // Packet sizes: counts of 8 bytes up to what one packet and the bus can carry.
    ASSERT_TRUE(KAMSetPktSize(colour, 100, &pkt));
    EXPECT_EQ(800u, pkt);
    ii = Info(colour);
    EXPECT_EQ((ii.RAWLength + 799) / 800 * 800, ii.BufferLength);
    pkt = 5;
    EXPECT_FALSE(KAMSetPktSize(colour, 513, &pkt)); // 4104 bytes: more than a packet holds
    EXPECT_FALSE(KAMSetPktSize(colour, 0, &pkt));
    EXPECT_EQ(5u, pkt);
    ASSERT_TRUE(KAMSetPktSize(colour, 512, &pkt));
    EXPECT_EQ(4096u, pkt);
    // With the other camera holding bandwidth the largest packet no longer fits.
    ASSERT_TRUE(SetStd(mono, KAMA_VGA_MONO16, KAMA_Fps_30));
    ASSERT_TRUE(KAMIsoAlloc(mono));
    EXPECT_FALSE(KAMIsoAlloc(colour));
    EXPECT_FALSE(KAMSetPktSize(colour, 512, &pkt));
    EXPECT_EQ((uint32_t)STATUSKAMA_RESOURCE_ERROR, Status());
    ASSERT_TRUE(KAMSetPktSize(colour, 256, &pkt));
    ASSERT_TRUE(KAMIsoAlloc(colour));

    // Standard modes take no area or packet size.
    EXPECT_FALSE(KAMSetImageInfo2(mono, &a, &pkt, 0));
    EXPECT_EQ((uint32_t)STATUSKAMA_VMODE_ERROR, Status());
    EXPECT_FALSE(KAMSetPktSize(mono, 10, &pkt));
    EXPECT_EQ((uint32_t)STATUSKAMA_VMODE_ERROR, Status());

    // The next frames have the new size.
    ASSERT_TRUE(KAMIsoStart(colour, 0));
    const uint32_t length = Info(colour).BufferLength;
    std::vector<uint8_t> f(length + 16, 0x3C);
    ASSERT_TRUE(KAMImageReq(colour, f.data(), length));
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    ASSERT_TRUE(KAMImageCompleteWait(colour, f.data(), 0, 0, 0));
    EXPECT_NE(0x3C, f[640 * 480 * 2 - 1]);
    for (size_t i = 640 * 480 * 2; i < f.size(); i++)
        ASSERT_EQ(0x3C, f[i]) << i; // beyond the image: untouched
}

TEST_F(ModelTest, FeaturesPerCamera)
{
    KAMHANDLE colour = OpenColour(), mono = OpenMono();
    KAM_CHECKFEATURE c = Check(mono, KAMA_WHITEBALANCE);
    EXPECT_EQ(0u, c.Presence); // a monochrome camera has no white balance
    KAM_GETFEATUREVALUE g = {};
    g.FeatureID = KAMA_WHITEBALANCE;
    EXPECT_FALSE(KAMGetFeatureValue(mono, &g));
    EXPECT_EQ((uint32_t)STATUSKAMA_FEATURE_ERROR, Status());

    c = Check(colour, KAMA_WHITEBALANCE);
    EXPECT_NE(0u, c.Presence);
    EXPECT_NE(0u, KamRd8(&c, KAM_CF_CAPS) & KAM_CAP_ONEPUSH);
    EXPECT_LT(KamRd16(&c, KAM_CF_MIN), KamRd16(&c, KAM_CF_MAX));
    EXPECT_LT(KamRdF32(&c, KAM_CF_ABSMIN), KamRdF32(&c, KAM_CF_ABSMAX));

    c = Check(colour, KAMA_SHUTTER);
    ASSERT_NE(0u, c.Presence);
    const uint8_t caps = KamRd8(&c, KAM_CF_CAPS);
    EXPECT_EQ(KAM_CAP_ABSCONTROL | KAM_CAP_ONEPUSH | KAM_CAP_READOUT | KAM_CAP_AUTO | KAM_CAP_MANUAL, caps);
    const uint16_t lo = KamRd16(&c, KAM_CF_MIN), hi = KamRd16(&c, KAM_CF_MAX);

    // Trigger layout: sources, software trigger and modes as capability bits.
    c = Check(colour, KAMA_TRIGGER);
    const uint32_t t = KamRd32(&c, KAM_CF_TRIG_BITS);
    EXPECT_TRUE(t & KAM_TCAP_POLARITY);
    EXPECT_TRUE(t & (1u << KAM_TCAP_SOFTWARE_BIT));
    for (uint32_t bit = KAM_TCAP_SOURCE0_BIT; bit <= KAM_TCAP_MODE15_BIT; bit++)
        EXPECT_TRUE(t & (1u << bit)) << bit;
    c = Check(mono, KAMA_TRIGGER);
    EXPECT_FALSE(KamRd32(&c, KAM_CF_TRIG_BITS) & (1u << (KAM_TCAP_MODE0_BIT + 2))); // no mode 2

    // Basic functions.
    EXPECT_NE(0u, Check(colour, KAM_FUNC_POWER).Presence);
    EXPECT_EQ(0u, Check(mono, KAM_FUNC_POWER).Presence);
    c = Check(colour, KAM_FUNC_MEMORY);
    EXPECT_EQ(4, KamRd8(&c, KAM_CF_CAPS));
    KAM_CHECKFEATURE unknown = {};
    unknown.FeatureID = 0xFFFFFFFF;
    EXPECT_FALSE(KAMCheckFeature(colour, &unknown));

    // Values persist, within the range; outside it they are refused.
    ASSERT_TRUE(SetValue(colour, KAMA_SHUTTER, 1234));
    g = Get(colour, KAMA_SHUTTER);
    EXPECT_EQ(1234, KamRd16(&g, KAM_GF_VALUE));
    EXPECT_EQ(KAM_FLAG_ON, KamRd8(&g, KAM_GF_FLAGS));
    EXPECT_FALSE(SetValue(colour, KAMA_SHUTTER, hi + 1u));
    EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());
    if (lo > 0) {
        EXPECT_FALSE(SetValue(colour, KAMA_SHUTTER, lo - 1u));
    }
    EXPECT_EQ(1234, Value(colour, KAMA_SHUTTER));
    EXPECT_FALSE(Control(colour, KAMA_SHUTTER, KAM_CTRL_OFF)); // it has no off switch
    EXPECT_EQ((uint32_t)STATUSKAMA_NO_SUPPORT, Status());
    EXPECT_FALSE(Control(colour, KAMA_SHUTTER, 9));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());

    // Absolute values: copied exactly, and the value follows.
    KAM_SETFEATUREVALUE s = {};
    s.Control = KAM_CTRL_ABS;
    s.FeatureID = KAMA_GAIN;
    KamWrF32(&s, KAM_SF_ABS, 12.0f);
    ASSERT_TRUE(KAMSetFeatureValue(colour, &s));
    g = Get(colour, KAMA_GAIN);
    EXPECT_EQ(12.0f, KamRdF32(&g, KAM_GF_ABS));
    EXPECT_EQ(KAM_FLAG_ON | KAM_FLAG_ABSCONTROL, KamRd8(&g, KAM_GF_FLAGS));
    EXPECT_EQ(340, KamRd16(&g, KAM_GF_VALUE)); // half the range for half the decibels
    KamWrF32(&s, KAM_SF_ABS, 25.0f);
    EXPECT_FALSE(KAMSetFeatureValue(colour, &s));
    EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());

    // Multi-value layouts.
    s = {};
    s.Control = KAM_CTRL_VALUE;
    s.FeatureID = KAMA_WHITEBALANCE;
    KamWr16(&s, KAM_SF_WB_UB, 600);
    KamWr16(&s, KAM_SF_WB_VR, 400);
    ASSERT_TRUE(KAMSetFeatureValue(colour, &s));
    g = Get(colour, KAMA_WHITEBALANCE);
    EXPECT_EQ(600, KamRd16(&g, KAM_GF_WB_UB));
    EXPECT_EQ(400, KamRd16(&g, KAM_GF_WB_VR));
    s.FeatureID = KAMA_WHITE_SHADING;
    KamWr8(&s, KAM_SF_WS_R, 10);
    KamWr8(&s, KAM_SF_WS_G, 20);
    KamWr8(&s, KAM_SF_WS_B, 30);
    ASSERT_TRUE(KAMSetFeatureValue(colour, &s));
    g = Get(colour, KAMA_WHITE_SHADING);
    EXPECT_EQ(10, KamRd8(&g, KAM_GF_WS_R));
    EXPECT_EQ(20, KamRd8(&g, KAM_GF_WS_G));
    EXPECT_EQ(30, KamRd8(&g, KAM_GF_WS_B));

    // The camera keeps its settings across close and open.
    KAMClose(colour);
    m_open.erase(m_open.begin());
    colour = OpenColour();
    EXPECT_EQ(1234, Value(colour, KAMA_SHUTTER));
    // Initialising brings the factory settings back.
    ASSERT_TRUE(KAMCameraInit(colour));
    EXPECT_NE(1234, Value(colour, KAMA_SHUTTER));
}

TEST_F(ModelTest, OnePushCompletesAndAutomaticControlMoves)
{
    KAMHANDLE colour = OpenColour();
    const uint16_t before = Value(colour, KAMA_WHITEBALANCE);
    ASSERT_TRUE(Control(colour, KAMA_WHITEBALANCE, KAM_CTRL_ONEPUSH));
    // While it runs, the feature's register shows the self-clearing bit; it clears once the
    // adjustment is done.
    EXPECT_NE(0u, Reg(colour, 0x80C) & (1u << 26));
    ASSERT_TRUE(EventuallyTrue([&] { return (Reg(colour, 0x80C) & (1u << 26)) == 0; }));
    const uint16_t after = Value(colour, KAMA_WHITEBALANCE);
    EXPECT_NE(before, after);
    // A write during the adjustment is taken and ends it.
    ASSERT_TRUE(Control(colour, KAMA_WHITEBALANCE, KAM_CTRL_ONEPUSH));
    ASSERT_TRUE(SetValue(colour, KAMA_WHITEBALANCE, 500));
    EXPECT_EQ(0u, Reg(colour, 0x80C) & (1u << 26));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(500, Value(colour, KAMA_WHITEBALANCE));

    // Automatic shutter walks towards its target and stays there.
    ASSERT_TRUE(SetValue(colour, KAMA_SHUTTER, 1));
    ASSERT_TRUE(Control(colour, KAMA_SHUTTER, KAM_CTRL_AUTO));
    EXPECT_EQ(KAM_FLAG_ON | KAM_FLAG_AUTO, Flags(colour, KAMA_SHUTTER));
    ASSERT_TRUE(EventuallyTrue([&] { return Value(colour, KAMA_SHUTTER) > 100; }));
    uint16_t v1 = Value(colour, KAMA_SHUTTER);
    ASSERT_TRUE(EventuallyTrue([&] { return Value(colour, KAMA_SHUTTER) > v1; }));
    // A value of the host's ends automatic control.
    ASSERT_TRUE(SetValue(colour, KAMA_SHUTTER, 50));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(50, Value(colour, KAMA_SHUTTER));
    EXPECT_EQ(KAM_FLAG_ON, Flags(colour, KAMA_SHUTTER));
}

TEST_F(ModelTest, InTriggerModeFramesComeOnlyOnATrigger)
{
    KAMHANDLE h = OpenColour();
    ASSERT_TRUE(KAMIsoStart(h, 0));
    EXPECT_EQ(3u, FramesFor(h, 3)); // free-running

    ASSERT_TRUE(SetTrigger(h, KAMA_Software_Trigger, KAMA_Trigger_Mode0, 0));
    KAM_GETFEATUREVALUE g = Get(h, KAMA_TRIGGER);
    EXPECT_EQ(KAM_FLAG_ON, KamRd8(&g, KAM_GF_FLAGS));
    EXPECT_EQ(KAMA_Software_Trigger, KamRd8(&g, KAM_GF_TRIG_SOURCE));
    EXPECT_EQ(0u, FramesFor(h, 3));
    // Mode 0: one frame per trigger; a second trigger before that frame is out is busy.
    ASSERT_TRUE(KAMSoftTrigger(h, 0xFFFFFFFF));
    g = Get(h, KAMA_TRIGGER);
    EXPECT_EQ(KAM_FLAG_ON | KAM_FLAG_VALUEREAD, KamRd8(&g, KAM_GF_FLAGS)); // the input is high
    EXPECT_FALSE(KAMSoftTrigger(h, 0xFFFFFFFF));
    EXPECT_EQ((uint32_t)STATUSKAMA_SOFTTRIGGER_BUSY, Status());
    EXPECT_EQ(1u, FramesFor(h, 3));
    EXPECT_EQ(0u, Byte(h, KAMA_TRIGGER, KAM_GF_FLAGS) & KAM_FLAG_VALUEREAD); // cleared itself

    // Mode 15: a burst of `parameter` frames per trigger.
    ASSERT_TRUE(SetTrigger(h, KAMA_Software_Trigger, KAMA_Trigger_Mode15, 3));
    ASSERT_TRUE(KAMSoftTrigger(h, 1));
    EXPECT_EQ(3u, FramesFor(h, 5));
    // Mode 1: the frame follows the end of the exposure.
    ASSERT_TRUE(SetTrigger(h, KAMA_Software_Trigger, KAMA_Trigger_Mode1, 0));
    ASSERT_TRUE(KAMSoftTrigger(h, 1));
    EXPECT_EQ(0u, FramesFor(h, 2));
    ASSERT_TRUE(KAMSoftTrigger(h, 0));
    EXPECT_EQ(1u, FramesFor(h, 2));
    // A hardware source: software triggers are not heard.
    ASSERT_TRUE(SetTrigger(h, KAMA_Trigger_Source1, KAMA_Trigger_Mode0, 0));
    EXPECT_TRUE(KAMSoftTrigger(h, 1));
    EXPECT_EQ(0u, FramesFor(h, 2));
    // What the camera does not offer is refused and changes nothing.
    EXPECT_FALSE(SetTrigger(h, 4, KAMA_Trigger_Mode0, 0));
    EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());
    EXPECT_FALSE(SetTrigger(h, KAMA_Trigger_Source0, 6, 0));
    EXPECT_FALSE(SetTrigger(h, KAMA_Trigger_Source0, KAMA_Trigger_Mode0, 4096));
    EXPECT_EQ(KAMA_Trigger_Source1, Byte(h, KAMA_TRIGGER, KAM_GF_TRIG_SOURCE));
    // Off again: free-running.
    ASSERT_TRUE(Control(h, KAMA_TRIGGER, KAM_CTRL_OFF));
    EXPECT_EQ(2u, FramesFor(h, 2));
}

TEST_F(ModelTest, ShotsAndPower)
{
    KAMHANDLE h = OpenColour();
    ASSERT_TRUE(KAMIsoStart(h, 1)); // one-shot
    EXPECT_NE(0u, Word(h, KAM_FUNC_ONESHOT));
    EXPECT_EQ(1u, FramesFor(h, 3));
    EXPECT_EQ(0u, Word(h, KAM_FUNC_ONESHOT));
    ASSERT_TRUE(KAMIsoStop(h));
    ASSERT_TRUE(SetReg(h, 0x61C, 4)); // multi-shot count
    ASSERT_TRUE(KAMIsoStart(h, 2));
    EXPECT_NE(0u, Word(h, KAM_FUNC_MULTISHOT));
    EXPECT_EQ(4u, FramesFor(h, 6));
    EXPECT_EQ(0u, Word(h, KAM_FUNC_MULTISHOT));
    ASSERT_TRUE(SetReg(h, 0x61C, 1u << 31)); // one more shot through the register
    EXPECT_EQ(1u, FramesFor(h, 3));
    ASSERT_TRUE(KAMIsoStop(h));

    // Power off: the camera sends nothing.
    ASSERT_TRUE(KAMIsoStart(h, 0));
    ASSERT_TRUE(Control(h, KAM_FUNC_POWER, KAM_CTRL_OFF));
    EXPECT_EQ(0u, Word(h, KAM_FUNC_POWER));
    EXPECT_EQ(0u, Reg(h, 0x610));
    EXPECT_EQ(0u, FramesFor(h, 2));
    ASSERT_TRUE(Control(h, KAM_FUNC_POWER, KAM_CTRL_VALUE));
    EXPECT_EQ(1u, Word(h, KAM_FUNC_POWER));
    EXPECT_EQ(1u, FramesFor(h, 1));
    KAMHANDLE mono = OpenMono();
    EXPECT_FALSE(Control(mono, KAM_FUNC_POWER, KAM_CTRL_OFF));
    EXPECT_EQ((uint32_t)STATUSKAMA_FEATURE_ERROR, Status());
}

TEST_F(ModelTest, MemoryChannelsSaveAndLoadEverything)
{
    KAMHANDLE h = OpenColour();
    ASSERT_TRUE(SetExt(h, 1, KAMA_YUV411, KAMA_FRGGB));
    KAM_IMAGEINFO2 a = {64, 32, 320, 240, 1};
    uint32_t pkt;
    ASSERT_TRUE(KAMSetImageInfo2(h, &a, &pkt, 0));
    ASSERT_TRUE(SetValue(h, KAMA_GAIN, 200));
    ASSERT_TRUE(SetTrigger(h, KAMA_Software_Trigger, KAMA_Trigger_Mode14, 7));
    ASSERT_TRUE(KAMSaveMem(h, 2));

    ASSERT_TRUE(KAMLoadMem(h, 0)); // factory settings
    EXPECT_NE(0u, Now(h).Std);
    EXPECT_EQ(0, Value(h, KAMA_GAIN));
    EXPECT_EQ(0, Byte(h, KAMA_TRIGGER, KAM_GF_FLAGS) & KAM_FLAG_ON);

    ASSERT_TRUE(KAMLoadMem(h, 2));
    KAM_CAMERAMODE now = Now(h);
    EXPECT_EQ(0u, now.Std);
    EXPECT_EQ(1u, now.Mode);
    EXPECT_EQ((uint32_t)KAMA_YUV411, now.ColorID);
    KAM_IMAGEINFO ii = Info(h);
    EXPECT_EQ(64, ii.PosX);
    EXPECT_EQ(320, ii.Width);
    EXPECT_EQ(200, Value(h, KAMA_GAIN));
    KAM_GETFEATUREVALUE g = Get(h, KAMA_TRIGGER);
    EXPECT_EQ(KAMA_Trigger_Mode14, KamRd8(&g, KAM_GF_TRIG_MODE));
    EXPECT_EQ(7, KamRd16(&g, KAM_GF_TRIG_PARAM));

    EXPECT_FALSE(KAMSaveMem(h, 0)); // the factory channel is read-only
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());
    EXPECT_FALSE(KAMSaveMem(h, 5));
    EXPECT_FALSE(KAMLoadMem(h, 5));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());
    ASSERT_TRUE(KAMIsoStart(h, 0));
    EXPECT_FALSE(KAMLoadMem(h, 0));
    EXPECT_EQ((uint32_t)STATUSKAMA_STARTED_ERROR, Status());
    EXPECT_EQ(0u, Now(h).Std);
}

TEST_F(ModelTest, RegistersAndFeatureCallsAreOneState)
{
    KAMHANDLE h = OpenColour();
    // Inquiry: presence, capability bits and range of the shutter (slot 7).
    const uint32_t inq = Reg(h, 0x51C);
    EXPECT_NE(0u, inq & (1u << 31));
    KAM_CHECKFEATURE c = Check(h, KAMA_SHUTTER);
    EXPECT_EQ(KamRd16(&c, KAM_CF_MIN), (inq >> 12) & 0xFFF);
    EXPECT_EQ(KamRd16(&c, KAM_CF_MAX), inq & 0xFFF);
    EXPECT_NE(0u, Reg(h, 0x404) & (1u << (31 - KAMA_WHITEBALANCE)));
    KAMHANDLE mono = OpenMono();
    EXPECT_EQ(0u, Reg(mono, 0x404) & (1u << (31 - KAMA_WHITEBALANCE)));
    EXPECT_EQ(0u, Reg(mono, 0x50C));

    // A value set by call reads back in the register, and the other way round.
    ASSERT_TRUE(SetValue(h, KAMA_SHUTTER, 777));
    EXPECT_EQ(777u, Reg(h, 0x81C) & 0xFFF);
    ASSERT_TRUE(SetReg(h, 0x81C, (1u << 25) | 2222));
    EXPECT_EQ(2222, Value(h, KAMA_SHUTTER));
    // White balance: U/B in bits 23..12, V/R in 11..0.
    ASSERT_TRUE(SetReg(h, 0x80C, (1u << 25) | (300u << 12) | 700u));
    KAM_GETFEATUREVALUE g = Get(h, KAMA_WHITEBALANCE);
    EXPECT_EQ(300, KamRd16(&g, KAM_GF_WB_UB));
    EXPECT_EQ(700, KamRd16(&g, KAM_GF_WB_VR));
    // Automatic through the register, off through the call.
    ASSERT_TRUE(SetReg(h, 0x820, (1u << 25) | (1u << 24)));
    EXPECT_NE(0, Flags(h, KAMA_GAIN) & KAM_FLAG_AUTO);
    ASSERT_TRUE(Control(h, KAMA_SHARPNESS, KAM_CTRL_OFF));
    EXPECT_EQ(0u, Reg(h, 0x808) & (1u << 25));
    // The absolute value register of the gain.
    const uint32_t absAt = Reg(h, 0x720) * 4 - 0xF00000;
    float twelve = 12.0f;
    uint32_t bits;
    memcpy(&bits, &twelve, 4);
    ASSERT_TRUE(SetReg(h, absAt + 8, bits));
    g = Get(h, KAMA_GAIN);
    EXPECT_EQ(12.0f, KamRdF32(&g, KAM_GF_ABS));
    EXPECT_EQ(bits, Reg(h, absAt + 8));
    // The trigger.
    ASSERT_TRUE(SetTrigger(h, KAMA_Software_Trigger, KAMA_Trigger_Mode15, 9));
    const uint32_t trig = Reg(h, 0x830);
    EXPECT_NE(0u, trig & (1u << 25));
    EXPECT_EQ(7u, (trig >> 21) & 7);
    EXPECT_EQ(15u, (trig >> 16) & 0xF);
    EXPECT_EQ(9u, trig & 0xFFF);
    // Out-of-range values are refused here too.
    EXPECT_FALSE(SetReg(h, 0x820, (1u << 25) | 4000));
    EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());

    // Modes: format, mode and rate registers.
    ASSERT_TRUE(SetStd(h, KAMA_XGA_YUV, KAMA_Fps_75));
    EXPECT_EQ(1u, Reg(h, 0x608) >> 29);
    EXPECT_EQ(3u, Reg(h, 0x604) >> 29);
    EXPECT_EQ((uint32_t)KAMA_Fps_75, Reg(h, 0x600) >> 29);
    ASSERT_TRUE(SetReg(h, 0x604, 4u << 29)); // format 1 mode 4: XGA RGB
    EXPECT_EQ((uint32_t)KAMA_XGA_RGB, Now(h).Mode);
    EXPECT_FALSE(SetReg(h, 0x600, (uint32_t)KAMA_Fps_30 << 29)); // too much for one packet
    EXPECT_EQ((uint32_t)STATUSKAMA_VMODE_ERROR, Status());
    EXPECT_NE(0u, Reg(h, 0x200 + 0x20 * 1 + 4 * 4) & (1u << (31 - KAMA_Fps_75)));
    EXPECT_EQ(0u, Reg(h, 0x200 + 0x20 * 1 + 4 * 4) & (1u << (31 - KAMA_Fps_30)));
    // Format 7 registers of extended mode 0.
    const uint32_t f7 = Reg(h, 0x2E0) * 4 - 0xF00000;
    EXPECT_EQ(1280u << 16 | 960u, Reg(h, f7));
    ASSERT_TRUE(SetReg(h, f7 + 0x0C, 320u << 16 | 200u));
    ASSERT_TRUE(SetReg(h, 0x608, 7u << 29));
    ASSERT_TRUE(SetReg(h, 0x604, 0));
    KAM_IMAGEINFO ii = Info(h);
    EXPECT_EQ(0u, ii.StdMode);
    EXPECT_EQ(320, ii.Width);
    EXPECT_EQ(200, ii.Height);
    EXPECT_EQ(ii.BufferLength, Reg(h, f7 + 0x3C));

    // Where nothing answers, and reads the library refuses.
    uint32_t v;
    KAM_REGISTER r = {0x2002, 4, &v};
    EXPECT_FALSE(KAMGetRegister(h, &r));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());
    r.OffSet = 0x80000000;
    EXPECT_FALSE(KAMGetRegister(h, &r));
    EXPECT_EQ((uint32_t)STATUSKAMA_COMMUNICATE_ERROR, Status());
    r = {0x600, 8, &v};
    EXPECT_FALSE(KAMGetRegister(h, &r));
    r = {0x600, 4, nullptr};
    EXPECT_FALSE(KAMSetRegister(h, &r));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());
}

TEST_F(ModelTest, BroadcastReachesEveryCamera)
{
    ASSERT_TRUE(KAMSimAddCamera(0x00ABCDEF, 0x1, KAMSIM_KIND_MONO));
    KAMHANDLE colour = OpenColour();
    // Brightness 100 on every camera, including those nobody has open.
    uint32_t value = (1u << 25) | 100;
    KAM_REGISTER r = {0x800, 4, &value};
    ASSERT_TRUE(KAMBroadcastPkt(colour, &r));
    KAMHANDLE mono = OpenMono(), third = Open(0x00ABCDEF00000001ull);
    for (KAMHANDLE h : {colour, mono, third})
        EXPECT_EQ(100, Value(h, KAMA_BRIGHTNESS));
    KAMHANDLE none = 0;
    EXPECT_FALSE(KAMBroadcastPkt(none, &r));
    EXPECT_EQ((uint32_t)STATUSKAMA_NO_OPEN, Status());
}

// CRC-16 of IEEE 1212 computed bit by bit over the quadlets' bytes, most significant first.
uint16_t BitwiseCrc(const uint32_t *q, uint32_t n)
{
    uint16_t crc = 0;
    for (uint32_t i = 0; i < n; i++)
        for (int byte = 3; byte >= 0; byte--) {
            crc ^= (uint16_t)(((q[i] >> (8 * byte)) & 0xFF) << 8);
            for (int bit = 0; bit < 8; bit++)
                crc = (uint16_t)(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    return crc;
}

// The quadlet a directory entry with key points to, or 0.
uint32_t Follow(const uint32_t *rom, uint32_t dir, uint8_t key)
{
    uint32_t len = rom[dir] >> 16;
    for (uint32_t i = dir + 1; i <= dir + len; i++)
        if (rom[i] >> 24 == key)
            return i + (rom[i] & 0xFFFFFF);
    return 0;
}

std::string LeafText(const uint32_t *rom, uint32_t leaf)
{
    std::string s;
    uint32_t len = rom[leaf] >> 16;
    for (uint32_t i = leaf + 3; i <= leaf + len; i++)
        for (int b = 3; b >= 0; b--)
            if (char ch = (char)((rom[i] >> (8 * b)) & 0xFF))
                s += ch;
    return s;
}

TEST_F(ModelTest, ConfigurationRomIsValidAndPerCamera)
{
    uint32_t roms[2][KAM_CONFIGROM_QUADLETS];
    KAMHANDLE hs[2] = {OpenColour(), OpenMono()};
    for (int c = 0; c < 2; c++) {
        uint32_t *rom = roms[c];
        std::vector<uint32_t> buf(KAM_CONFIGROM_QUADLETS + 8, 0xA5A5A5A5);
        ASSERT_TRUE(KAMGetConfigROM(hs[c], buf.data()));
        for (size_t i = KAM_CONFIGROM_QUADLETS; i < buf.size(); i++)
            EXPECT_EQ(0xA5A5A5A5u, buf[i]); // 256 quadlets exactly
        memcpy(rom, buf.data(), sizeof roms[c]);

        // Bus-information block.
        EXPECT_EQ(4u, rom[0] >> 24);
        EXPECT_EQ(0x31333934u, rom[1]); // "1394"
        EXPECT_EQ(BitwiseCrc(rom + 1, (rom[0] >> 16) & 0xFF), rom[0] & 0xFFFF);
        KAM_CAMERAINFO info;
        uint32_t speed;
        ASSERT_TRUE(KAMCameraInfo(hs[c], &info, &speed));
        EXPECT_EQ(info.UIDHigh, rom[3]);
        EXPECT_EQ(info.UIDLow, rom[4]);

        // Every directory and leaf reached from the root has a correct CRC.
        const uint32_t root = 5;
        EXPECT_EQ(BitwiseCrc(rom + root + 1, rom[root] >> 16), rom[root] & 0xFFFF);
        uint32_t uid = Follow(rom, root, 0x8D), unit = Follow(rom, root, 0xD1);
        ASSERT_TRUE(uid && unit);
        EXPECT_EQ(info.UIDHigh, rom[uid + 1]);
        EXPECT_EQ(info.UIDLow, rom[uid + 2]);
        uint32_t dep = Follow(rom, unit, 0xD4);
        ASSERT_NE(0u, dep);
        uint32_t vendor = Follow(rom, dep, 0x81), model = Follow(rom, dep, 0x82);
        ASSERT_TRUE(vendor && model);
        for (uint32_t block : {uid, unit, dep, vendor, model})
            EXPECT_EQ(BitwiseCrc(rom + block + 1, rom[block] >> 16), rom[block] & 0xFFFF) << block;
        // The IIDC unit: specifier and the command registers' place.
        EXPECT_EQ(0x1200A02Du, rom[unit + 1]);
        EXPECT_EQ(0x403C0000u, rom[dep + 1]);
        EXPECT_EQ(std::string(info.Vender), LeafText(rom, vendor));
        EXPECT_EQ(std::string(info.Model), LeafText(rom, model));
    }
    EXPECT_NE(0, memcmp(roms[0], roms[1], sizeof roms[0]));
}

TEST_F(ModelTest, ExtendedRegisterSpace)
{
    KAMHANDLE h = OpenColour(), m = OpenMono();
    uint32_t v = 0;
    KAM_REGISTER r = {0x100, 4, &v};
    v = 0x12345678;
    ASSERT_TRUE(KAMSetExtRegister(h, &r));
    v = 0;
    ASSERT_TRUE(KAMGetExtRegister(h, &r));
    EXPECT_EQ(0x12345678u, v);
    ASSERT_TRUE(KAMGetExtRegister(m, &r));
    EXPECT_EQ(0u, v); // each camera its own
    // The identity quadlets are read-only; the space ends at 4 KB.
    r.OffSet = 0;
    ASSERT_TRUE(KAMGetExtRegister(h, &r));
    const uint32_t sig = v;
    v = 1;
    ASSERT_TRUE(KAMSetExtRegister(h, &r));
    ASSERT_TRUE(KAMGetExtRegister(h, &r));
    EXPECT_EQ(sig, v);
    r.OffSet = 0x1000;
    EXPECT_FALSE(KAMGetExtRegister(h, &r));
    EXPECT_EQ((uint32_t)STATUSKAMA_COMMUNICATE_ERROR, Status());
}

} // namespace
