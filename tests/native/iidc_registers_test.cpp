// The simulated cameras seen as a host tool sees an IIDC 1.31 camera: registers read and
// written through the library's register operations, checked against the standard's
// numbers (offsets, MSB-first bits, packet sizes, bandwidth units). The library's other
// operations only set up transfer and fetch frames.
#include "camsim_fixture.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// IIDC numbers bits from the most significant one.
constexpr uint32_t Bit(unsigned n) { return 0x80000000u >> n; }

constexpr uint32_t kCommandBase = 0xF00000;
// Standard register offsets (IIDC 1.31).
enum : uint32_t {
    kRateInq = 0x200,
    kFormat7CsrInq = 0x2E0,
    kTriggerInq = 0x530,
    kCurRate = 0x600,
    kCurMode = 0x604,
    kCurFormat = 0x608,
    kIsoChannel = 0x60C,
    kIsoEn = 0x614,
    kOneShot = 0x61C,
    kDataDepth = 0x630,
    kWhiteBalance = 0x80C,
    kTriggerMode = 0x830,
};
// Format_7 registers from the start of a mode's block.
enum : uint32_t {
    kMaxImageSize = 0x000,
    kUnitSize = 0x004,
    kImagePosition = 0x008,
    kImageSize = 0x00C,
    kColorCodingId = 0x010,
    kColorCodingInq = 0x014,
    kPixelNumber = 0x034,
    kTotalBytesHi = 0x038,
    kTotalBytesLo = 0x03C,
    kPacketPara = 0x040,
    kBytePerPacket = 0x044,
    kPacketPerFrame = 0x048,
    kUnitPosition = 0x04C,
    kFrameInterval = 0x050,
    kDataDepthInq = 0x054,
    kColorFilterId = 0x058,
    kValueSetting = 0x07C,
};
constexpr uint32_t kCycleUnits = 4915; // bandwidth of one cycle, in quadlet times at S1600
// Units one packet of q quadlets takes per cycle at S400: header and two CRCs besides.
constexpr uint32_t UnitsAtS400(uint32_t q) { return (q + 3) * 4; }

class IidcTest : public CamSimTest {
protected:
    static bool Broadcast(KAMHANDLE h, uint32_t offset, uint32_t value)
    {
        KAM_REGISTER r = {offset, 4, &value};
        return KAMBroadcastPkt(h, &r) != KAM_FALSE;
    }
    // Where extended mode m's Format_7 block starts, as an offset from the command base.
    static uint32_t Format7(KAMHANDLE h, uint32_t m) { return Reg(h, kFormat7CsrInq + 4 * m) * 4 - kCommandBase; }
    // Selects a standard mode the way a host tool does: format, mode, rate registers.
    static bool SelectStd(KAMHANDLE h, uint32_t format, uint32_t mode, uint32_t rate)
    {
        return SetReg(h, kCurFormat, format << 29) && SetReg(h, kCurMode, mode << 29) &&
               SetReg(h, kCurRate, rate << 29);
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
    static std::vector<uint8_t> OneFrame(KAMHANDLE h)
    {
        const uint32_t raw = Info(h).RAWLength;
        std::vector<uint8_t> f(raw);
        EXPECT_TRUE(KAMImageReq(h, f.data(), raw));
        EXPECT_EQ(1u, KAMSimDeliverFrames(1, 5000));
        EXPECT_TRUE(KAMImageCompleteWait(h, f.data(), 0, 0, 0));
        return f;
    }
    static float AsFloat(uint32_t bits)
    {
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
};

TEST_F(IidcTest, Format7BlockLayout)
{
    KAMHANDLE h = OpenColour();
    const uint32_t f7 = Format7(h, 0);
    ASSERT_TRUE(SetReg(h, f7 + kImageSize, 640u << 16 | 480u));
    ASSERT_TRUE(SetReg(h, f7 + kImagePosition, 16u << 16 | 8u));
    ASSERT_TRUE(SetReg(h, f7 + kColorCodingId, 2u << 24)); // YUV 4:2:2
    ASSERT_TRUE(SetReg(h, f7 + kBytePerPacket, 3072u << 16));
    const uint32_t total = 640 * 480 * 2, packets = (total + 3071) / 3072;
    const struct {
        uint32_t offset, value;
    } cases[] = {
        {kMaxImageSize, 1280u << 16 | 960u},
        {kUnitSize, 8u << 16 | 2u},
        {kImagePosition, 16u << 16 | 8u},
        {kImageSize, 640u << 16 | 480u},
        {kColorCodingId, 2u << 24},
        {kColorCodingInq, 0xFFE00000u}, // Mono8 (bit 0) to Raw16 (bit 10)
        {kPixelNumber, 640u * 480},
        {kTotalBytesHi, 0},
        {kTotalBytesLo, packets * 3072},
        {kPacketPara, 8u << 16 | 4096u},       // unit, maximum at S400
        {kBytePerPacket, 3072u << 16 | 2048u}, // set, recommended
        {kPacketPerFrame, packets},
        {kUnitPosition, 8u << 16 | 2u},
        {kDataDepthInq, 8u << 24},
        {kColorFilterId, 0}, // RGGB
        {kValueSetting, Bit(0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value, Reg(h, f7 + c.offset)) << std::hex << c.offset;
    // FRAME_INTERVAL_INQ: seconds per frame at one packet a cycle.
    EXPECT_FLOAT_EQ(packets / 8000.0f, AsFloat(Reg(h, f7 + kFrameInterval)));

    // VALUE_SETTING: a refused area sets ErrorFlag_1, a refused packet size ErrorFlag_2;
    // Setting_1 takes the settings as they stand and clears both.
    EXPECT_FALSE(SetReg(h, f7 + kImageSize, 641u << 16 | 480u));
    EXPECT_EQ(Bit(0) | Bit(8), Reg(h, f7 + kValueSetting));
    EXPECT_EQ(640u << 16 | 480u, Reg(h, f7 + kImageSize)); // unchanged
    EXPECT_FALSE(SetReg(h, f7 + kBytePerPacket, 3u << 16));
    EXPECT_EQ(Bit(0) | Bit(8) | Bit(9), Reg(h, f7 + kValueSetting));
    ASSERT_TRUE(SetReg(h, f7 + kValueSetting, Bit(1)));
    EXPECT_EQ(Bit(0), Reg(h, f7 + kValueSetting));
    // A good write clears its own group's flag.
    EXPECT_FALSE(SetReg(h, f7 + kImagePosition, 3u << 16));
    EXPECT_EQ(Bit(0) | Bit(8), Reg(h, f7 + kValueSetting));
    ASSERT_TRUE(SetReg(h, f7 + kImagePosition, 0));
    EXPECT_EQ(Bit(0), Reg(h, f7 + kValueSetting));

    // The monochrome camera's blocks: 16-bit codings report the sensor's 12 bits.
    KAMHANDLE mono = OpenMono();
    const uint32_t m7 = Format7(mono, 0);
    EXPECT_EQ(Bit(0) | Bit(5) | Bit(7), Reg(mono, m7 + kColorCodingInq)); // Mono8, Mono16, signed Mono16
    ASSERT_TRUE(SetReg(mono, m7 + kColorCodingId, 5u << 24));
    EXPECT_EQ(12u << 24, Reg(mono, m7 + kDataDepthInq));
    EXPECT_EQ(0u, Reg(mono, kFormat7CsrInq + 4 * 3)); // no mode 3
}

TEST_F(IidcTest, StandardModePacketsFromTheTables)
{
    // VGA YUV 4:2:2 at 30 frames/s: 640 quadlets, two lines a packet, 240 packets a frame,
    // nothing padded.
    KAMHANDLE colour = OpenColour(), mono = OpenMono();
    ASSERT_TRUE(SelectStd(colour, 0, 3, KAMA_Fps_30));
    EXPECT_EQ(614400u, Info(colour).BufferLength);
    // Rates whose packet exceeds what S400 carries (4096 bytes) are not offered: VGA RGB
    // has 960 quadlets at 30, 1920 at 60.
    const uint32_t vgaRgb = Reg(colour, kRateInq + 4 * 4);
    EXPECT_NE(0u, vgaRgb & Bit(KAMA_Fps_30));
    EXPECT_EQ(0u, vgaRgb & Bit(KAMA_Fps_60));
    // SVGA YUV 4:2:2 has no 1.875 frames/s in the table.
    EXPECT_EQ(0u, Reg(colour, kRateInq + 0x20 + 4 * 0) & Bit(KAMA_Fps_1875));

    // Bandwidth: the mono camera holds (q + 3) x 4 units of a standard mode; the colour
    // camera's extended mode then gets the largest packet the rest of the cycle carries.
    ASSERT_TRUE(SelectStd(colour, 7, 0, 0));
    const struct {
        uint32_t format, mode, rate, quadlets;
    } modes[] = {
        {0, 5, KAMA_Fps_30, 320}, {0, 5, KAMA_Fps_60, 640},  {0, 6, KAMA_Fps_30, 640}, {1, 2, KAMA_Fps_30, 500},
        {1, 5, KAMA_Fps_15, 384}, {1, 6, KAMA_Fps_15, 500},  {1, 7, KAMA_Fps_75, 384}, {2, 2, KAMA_Fps_75, 320},
        {2, 6, KAMA_Fps_75, 640}, {0, 5, KAMA_Fps_1875, 20},
    };
    for (const auto &m : modes) {
        ASSERT_TRUE(SelectStd(mono, m.format, m.mode, m.rate)) << m.format << "/" << m.mode;
        ASSERT_TRUE(KAMIsoAlloc(mono));
        const uint32_t freeQuadlets = (kCycleUnits - UnitsAtS400(m.quadlets)) / 4;
        const uint32_t best = std::min<uint32_t>((freeQuadlets - 3) * 4 / 8, 512); // counts of 8 bytes
        uint32_t pkt = 0;
        EXPECT_TRUE(KAMSetPktSize(colour, best, &pkt)) << m.format << "/" << m.mode << "@" << m.rate;
        EXPECT_EQ(best * 8, pkt);
        if (best < 512) {
            EXPECT_FALSE(KAMSetPktSize(colour, best + 1, &pkt)) << m.format << "/" << m.mode << "@" << m.rate;
            EXPECT_EQ((uint32_t)STATUSKAMA_RESOURCE_ERROR, Status());
        }
        ASSERT_TRUE(KAMIsoRelease(mono));
    }

    // Two VGA YUV 4:2:2 cameras at 30 frames/s need 2 x 2572 units: more than one S400 cycle.
    ASSERT_TRUE(KAMSimAddCamera(0x00112233, 0x44556677, KAMSIM_KIND_COLOUR));
    KAMHANDLE second = Open(0x0011223344556677ull);
    ASSERT_NE(0u, second);
    ASSERT_TRUE(SelectStd(colour, 0, 3, KAMA_Fps_30));
    ASSERT_TRUE(SelectStd(second, 0, 3, KAMA_Fps_30));
    ASSERT_TRUE(KAMIsoStart(colour, 0));
    EXPECT_FALSE(KAMIsoStart(second, 0));
    EXPECT_EQ((uint32_t)STATUSKAMA_RESOURCE_ERROR, Status());
    ASSERT_TRUE(SelectStd(second, 0, 3, KAMA_Fps_15)); // 1292 units
    EXPECT_TRUE(KAMIsoStart(second, 0));
}

TEST_F(IidcTest, BusSpeedLimitsPacketsAndBandwidth)
{
    KAMHANDLE h = OpenColour();
    // ISO_CHANNEL: channel in bits 0-3, speed in bits 6-7 (0 S100, 1 S200, 2 S400).
    EXPECT_EQ(2u, (Reg(h, kIsoChannel) >> 24) & 3);
    ASSERT_TRUE(SelectStd(h, 0, 3, KAMA_Fps_30)); // 2560-byte packets
    const struct {
        uint32_t speed, rate;
        bool fits;
    } cases[] = {
        {0, KAMA_Fps_30, false}, {1, KAMA_Fps_30, false}, {2, KAMA_Fps_30, true},
        {0, KAMA_Fps_15, false}, {1, KAMA_Fps_15, true},  {0, KAMA_Fps_75, true},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(SetReg(h, kCurRate, c.rate << 29));
        ASSERT_TRUE(SetReg(h, kIsoChannel, c.speed << 24));
        EXPECT_EQ(c.speed, (Reg(h, kIsoChannel) >> 24) & 3);
        EXPECT_EQ(c.fits, KAMIsoAlloc(h) != KAM_FALSE) << "speed " << c.speed << " rate " << c.rate;
        if (c.fits)
            ASSERT_TRUE(KAMIsoRelease(h));
        else
            EXPECT_EQ((uint32_t)STATUSKAMA_RESOURCE_ERROR, Status());
    }
    // MaxBytePerPacket follows the speed (and the mode), not which mode is current.
    const uint32_t f7 = Format7(h, 1);
    for (uint32_t speed : {0u, 1u, 2u}) {
        ASSERT_TRUE(SetReg(h, kIsoChannel, speed << 24));
        EXPECT_EQ(1024u << speed, Reg(h, f7 + kPacketPara) & 0xFFFF) << speed;
    }
    ASSERT_TRUE(SelectStd(h, 7, 1, 0));
    EXPECT_EQ(4096u, Reg(h, f7 + kPacketPara) & 0xFFFF);
    // A speed above the camera's own is not taken.
    ASSERT_TRUE(SetReg(h, kIsoChannel, 3u << 24));
    EXPECT_EQ(2u, (Reg(h, kIsoChannel) >> 24) & 3);
}

TEST_F(IidcTest, Format7MaximumPacketDoesNotDependOnTheCurrentMode)
{
    KAMHANDLE colour = OpenColour(), mono = OpenMono();
    const uint32_t f0 = Format7(colour, 0), f1 = Format7(colour, 1);
    const uint32_t asStd[2] = {Reg(colour, f0 + kPacketPara), Reg(colour, f1 + kPacketPara)};
    EXPECT_EQ(8u << 16 | 4096u, asStd[0]);
    EXPECT_EQ(8u << 16 | 4096u, asStd[1]);
    for (uint32_t m : {0u, 1u}) {
        ASSERT_TRUE(SelectStd(colour, 7, m, 0));
        EXPECT_EQ(asStd[0], Reg(colour, f0 + kPacketPara)) << m;
        EXPECT_EQ(asStd[1], Reg(colour, f1 + kPacketPara)) << m;
    }
    // Nor on what other cameras hold: that is the allocation's answer.
    ASSERT_TRUE(SelectStd(mono, 0, 6, KAMA_Fps_30));
    ASSERT_TRUE(KAMIsoAlloc(mono));
    EXPECT_EQ(asStd[1], Reg(colour, f1 + kPacketPara));
    // A frame shorter than one S400 packet: the maximum is the frame, on the unit.
    const uint32_t m2 = Format7(mono, 2);
    ASSERT_TRUE(SetReg(mono, m2 + kImageSize, 16u << 16 | 8u));
    EXPECT_EQ(4u << 16 | 128u, Reg(mono, m2 + kPacketPara));
}

TEST_F(IidcTest, IsoEnableAndChannelAct)
{
    KAMHANDLE colour = OpenColour(), mono = OpenMono();
    ASSERT_TRUE(SelectStd(colour, 0, 5, KAMA_Fps_30));
    ASSERT_TRUE(KAMIsoStart(colour, 0));
    ASSERT_TRUE(KAMIsoStart(mono, 0));
    EXPECT_EQ(Bit(0), Reg(colour, kIsoEn));
    EXPECT_EQ(2u, FramesFor(colour, 2));

    // Broadcast ISO_EN 0 stops every camera, 1 starts them together.
    ASSERT_TRUE(Broadcast(colour, kIsoEn, 0));
    for (KAMHANDLE h : {colour, mono}) {
        EXPECT_EQ(0u, Reg(h, kIsoEn));
        EXPECT_EQ(0u, FramesFor(h, 2));
    }
    ASSERT_TRUE(Broadcast(mono, kIsoEn, Bit(0)));
    for (KAMHANDLE h : {colour, mono}) {
        EXPECT_EQ(Bit(0), Reg(h, kIsoEn));
        EXPECT_EQ(2u, FramesFor(h, 2));
    }

    // The camera sends on the channel ISO_CHANNEL names; the library listens on the one it
    // allocated. The channel changes only while ISO_EN is 0.
    const uint32_t channel = Reg(colour, kIsoChannel) >> 28, other = (channel + 5) & 15;
    ASSERT_TRUE(SetReg(colour, kIsoChannel, other << 28 | 2u << 24));
    EXPECT_EQ(channel, Reg(colour, kIsoChannel) >> 28);
    ASSERT_TRUE(SetReg(colour, kIsoEn, 0));
    ASSERT_TRUE(SetReg(colour, kIsoChannel, other << 28 | 2u << 24));
    ASSERT_TRUE(SetReg(colour, kIsoEn, Bit(0)));
    EXPECT_EQ(other, Reg(colour, kIsoChannel) >> 28);
    EXPECT_EQ(0u, FramesFor(colour, 2));
    ASSERT_TRUE(SetReg(colour, kIsoEn, 0));
    ASSERT_TRUE(SetReg(colour, kIsoChannel, channel << 28 | 2u << 24));
    ASSERT_TRUE(SetReg(colour, kIsoEn, Bit(0)));
    EXPECT_EQ(2u, FramesFor(colour, 2));

    // The library's stop clears ISO_EN; its start programs its own channel again.
    ASSERT_TRUE(KAMIsoStop(colour));
    EXPECT_EQ(0u, Reg(colour, kIsoEn));
    ASSERT_TRUE(SetReg(colour, kIsoChannel, other << 28 | 2u << 24));
    ASSERT_TRUE(KAMIsoStart(colour, 0));
    EXPECT_EQ(channel, Reg(colour, kIsoChannel) >> 28);
    EXPECT_EQ(2u, FramesFor(colour, 2));
}

TEST_F(IidcTest, ShotsActOnlyWhileIsoEnIsZero)
{
    KAMHANDLE h = OpenColour();
    ASSERT_TRUE(SelectStd(h, 0, 5, KAMA_Fps_30));
    // Without a listener a one-shot goes out to nobody; it is not refused.
    EXPECT_TRUE(SetReg(h, kOneShot, Bit(0)));
    EXPECT_EQ(0u, Reg(h, kOneShot) & (Bit(0) | Bit(1)));

    // Streaming: ONE_SHOT and MULTI_SHOT are ignored, the stream goes on.
    ASSERT_TRUE(KAMIsoStart(h, 0));
    ASSERT_TRUE(SetReg(h, kOneShot, Bit(0)));
    EXPECT_EQ(0u, Reg(h, kOneShot) & Bit(0));
    EXPECT_EQ(Bit(0), Reg(h, kIsoEn));
    EXPECT_EQ(3u, FramesFor(h, 3));
    ASSERT_TRUE(SetReg(h, kOneShot, Bit(1) | 2u));
    EXPECT_EQ(3u, FramesFor(h, 3));

    // ISO_EN 0: one frame, or the count (bits 16-31).
    ASSERT_TRUE(SetReg(h, kIsoEn, 0));
    EXPECT_EQ(0u, FramesFor(h, 2));
    ASSERT_TRUE(SetReg(h, kOneShot, Bit(0)));
    EXPECT_EQ(Bit(0), Reg(h, kOneShot) & Bit(0)); // until the frame is out
    EXPECT_EQ(1u, FramesFor(h, 3));
    EXPECT_EQ(0u, Reg(h, kOneShot) & Bit(0));
    ASSERT_TRUE(SetReg(h, kOneShot, Bit(1) | 4u));
    EXPECT_EQ(Bit(1) | 4u, Reg(h, kOneShot));
    EXPECT_EQ(4u, FramesFor(h, 6));
    EXPECT_EQ(4u, Reg(h, kOneShot));
    // ISO_EN 1 ends a multi-shot under way.
    ASSERT_TRUE(SetReg(h, kOneShot, Bit(1) | 50u));
    ASSERT_TRUE(SetReg(h, kIsoEn, Bit(0)));
    EXPECT_EQ(0u, Reg(h, kOneShot) & Bit(1));
}

TEST_F(IidcTest, SensorPatternIsFixed)
{
    // The colour sensor is RGGB; the host's pattern says how it decodes, nothing more.
    KAMHANDLE h = OpenColour();
    const uint32_t f7 = Format7(h, 0);
    ASSERT_TRUE(SetExt(h, 0, KAMA_RAW, KAMA_FBGGR));
    EXPECT_EQ(0u, Reg(h, f7 + kColorFilterId));
    ASSERT_TRUE(SetReg(h, f7 + kColorFilterId, 3u << 24)); // read-only: ignored
    EXPECT_EQ(0u, Reg(h, f7 + kColorFilterId));
    ASSERT_TRUE(KAMIsoStart(h, 0));
    const std::vector<uint8_t> raw = OneFrame(h);

    // Decoded with the sensor's pattern the red bar is red; with another it is not.
    auto redAndBlue = [&](uint32_t filter, int *red, int *blue) {
        KAMHANDLE conv = 0;
        ASSERT_TRUE(KAMCreateConvHandle(&conv, KAMA_CFilter, 0, nullptr));
        std::vector<uint8_t> out(1280 * 960 * 3);
        KAM_CONVEXEC exec = {KAMA_RAW, filter, 0};
        ASSERT_TRUE(KAMColorConvExec(conv, 1280, 960, &exec, raw.data(), out.data()));
        ASSERT_TRUE(KAMCloseConvHandle(conv));
        // Row 400 lies in the bars whichever way up the bitmap is; bar 5 of 8 is red.
        const uint8_t *p = &out[((size_t)400 * 1280 + 880) * 3];
        *blue = p[0];
        *red = p[2];
    };
    int red = 0, blue = 0;
    redAndBlue(KAMA_FRGGB, &red, &blue);
    EXPECT_GT(red, 150);
    EXPECT_LT(blue, 60);
    redAndBlue(KAMA_FBGGR, &red, &blue);
    EXPECT_LT(red, 60);
    EXPECT_GT(blue, 150);
}

TEST_F(IidcTest, DataDepthIsTheSensorsTwelveBits)
{
    KAMHANDLE mono = OpenMono();
    EXPECT_EQ(8u << 24, Reg(mono, kDataDepth));
    ASSERT_TRUE(SelectStd(mono, 0, 6, KAMA_Fps_30)); // VGA Mono16
    EXPECT_EQ(12u << 24, Reg(mono, kDataDepth));
    uint32_t depth = 0;
    ASSERT_TRUE(KAMGetDataDepth(mono, &depth));
    EXPECT_EQ(12u, depth);
    ASSERT_TRUE(KAMIsoStart(mono, 0));
    const std::vector<uint8_t> f = OneFrame(mono);
    // Big-endian words: 12 significant bits on top, the low 4 always 0.
    uint32_t lowBits = 0, seen = 0;
    for (size_t i = 0; i + 1 < f.size(); i += 2) {
        lowBits |= f[i + 1] & 0x0F;
        seen |= (uint32_t)f[i] << 8 | f[i + 1];
    }
    EXPECT_EQ(0u, lowBits);
    EXPECT_EQ(0xFFF0u, seen & 0xFFF0u) << "every significant bit is used somewhere";
}

TEST_F(IidcTest, TriggerModes)
{
    KAMHANDLE h = OpenColour();
    // TRIGGER_INQ: modes 0-5 in bits 16-21, the vendor modes 14 and 15 in bits 30, 31.
    const uint32_t inq = Reg(h, kTriggerInq);
    for (unsigned m = 0; m < 6; m++)
        EXPECT_NE(0u, inq & Bit(16 + m)) << m;
    EXPECT_NE(0u, inq & Bit(30));
    EXPECT_NE(0u, inq & Bit(31));
    // TRIGGER_MODE: ON_OFF bit 6, source bits 8-10, mode bits 12-15, parameter bits 20-31.
    auto trigger = [](uint32_t source, uint32_t mode, uint32_t parameter) {
        return Bit(0) | Bit(6) | source << 21 | mode << 16 | parameter;
    };
    for (uint32_t mode : {14u, 15u}) {
        ASSERT_TRUE(SetReg(h, kTriggerMode, trigger(7, mode, 2))) << mode;
        EXPECT_EQ(trigger(7, mode, 2), Reg(h, kTriggerMode));
    }
    EXPECT_FALSE(SetReg(h, kTriggerMode, trigger(7, 6, 0))); // not offered
    EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());
    KAMHANDLE mono = OpenMono();
    EXPECT_EQ(0u, Reg(mono, kTriggerInq) & Bit(16 + 2)); // the mono camera has no mode 2
    EXPECT_FALSE(SetReg(mono, kTriggerMode, trigger(0, 2, 0)));

    // Mode 3: a frame every N periods of the mode's fastest rate, whatever rate is set.
    // QVGA at 1.875 frames/s, fastest 120 at S400; N = 2: 60 frames/s, not 0.94.
    ASSERT_TRUE(SelectStd(h, 0, 1, KAMA_Fps_1875));
    ASSERT_TRUE(SetReg(h, kTriggerMode, trigger(0, 3, 2)));
    KAMSimSetClock(KAMSIM_CLOCK_REALTIME);
    ASSERT_TRUE(KAMIsoStart(h, 0));
    const uint32_t raw = Info(h).RAWLength;
    std::vector<std::vector<uint8_t>> bufs(8, std::vector<uint8_t>(raw));
    const auto start = std::chrono::steady_clock::now();
    for (auto &b : bufs)
        ASSERT_TRUE(KAMImageReq(h, b.data(), raw));
    for (auto &b : bufs)
        ASSERT_TRUE(KAMImageCompleteWait(h, b.data(), 0, 0, 0));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 7 / 60.0 * 0.9); // never faster than every second fastest period
    EXPECT_LT(seconds, 8 / 1.875 / 2);  // far sooner than the set rate would give them
    ASSERT_TRUE(KAMIsoStop(h));
}

// camlib's feature table against the standard's register map, and each feature's registers
// against what the feature records say of it.
TEST_F(IidcTest, FeatureTableFollowsTheRegisterMap)
{
    struct Row {
        uint32_t id, inq, absInq, csr;
    };
    const Row rows[] = {
        {KAMA_BRIGHTNESS, 0x500, 0x700, 0x800},    {KAMA_WHITEBALANCE, 0x50C, 0x70C, 0x80C},
        {KAMA_TEMPERATURE, 0x52C, 0x72C, 0x82C},   {KAMA_TRIGGER, 0x530, 0x730, 0x830},
        {KAMA_TRIGGER_DELAY, 0x534, 0x734, 0x834}, {KAMA_FRAMERATE, 0x53C, 0x73C, 0x83C},
        {KAMA_ZOOM, 0x580, 0x780, 0x880},          {KAMA_OPTICAL_FILTER, 0x58C, 0x78C, 0x88C},
    };
    for (const Row &r : rows) {
        const KAM_FEATUREINFO *info = KamFeatureInfo(r.id);
        ASSERT_NE(nullptr, info) << r.id;
        EXPECT_EQ(r.inq, info->InqRegister) << r.id;
        EXPECT_EQ(r.absInq, info->AbsInqRegister) << r.id;
        EXPECT_EQ(r.csr, info->CsrRegister) << r.id;
    }
    EXPECT_EQ(nullptr, KamFeatureInfo(KAM_FUNC_ONESHOT));

    for (KAMHANDLE h : {OpenColour(), OpenMono()}) {
        const uint32_t hi = Reg(h, 0x404), lo = Reg(h, 0x408); // FEATURE_HI_INQ, FEATURE_LO_INQ
        for (uint32_t id = 0; id < KAM_FEATURE_COUNT; id++) {
            const KAM_FEATUREINFO *info = KamFeatureInfo(id);
            KAM_CHECKFEATURE check;
            memset(&check, 0, sizeof check);
            check.FeatureID = id;
            ASSERT_TRUE(KAMCheckFeature(h, &check)) << id;
            const bool present = check.Presence != 0;
            EXPECT_EQ(present, ((id < 16 ? hi : lo) & Bit(id % 16)) != 0) << id;
            EXPECT_EQ(present, (Reg(h, info->InqRegister) & Bit(0)) != 0) << id;
            EXPECT_EQ(present, (Reg(h, info->CsrRegister) & Bit(0)) != 0) << id;
            if (!present)
                continue;
            // Capabilities the feature cannot have are never offered, in the record or (but
            // for the trigger, whose bits 6 and 7 are its own) in the inquiry register:
            // one-push bit 3, automatic bit 6.
            const uint32_t caps = KamRdField(&check, KamLayoutInfo(info->Layout)->Caps);
            for (uint32_t cap = KAM_CAP_ABSCONTROL; cap <= KAM_CAP_MANUAL; cap <<= 1) {
                if (!(info->Modes & cap)) {
                    EXPECT_EQ(0u, caps & KamLayoutCapability(info->Layout, cap)) << id << " " << cap;
                }
            }
            if (info->Layout != KAM_LAYOUT_TRIGGER && !(info->Modes & KAM_CAP_ONEPUSH)) {
                EXPECT_EQ(0u, Reg(h, info->InqRegister) & Bit(3)) << id;
            }
            if (info->Layout != KAM_LAYOUT_TRIGGER && !(info->Modes & KAM_CAP_AUTO)) {
                EXPECT_EQ(0u, Reg(h, info->InqRegister) & Bit(6)) << id;
            }
            // The absolute-value block is there exactly when the record offers absolute control.
            const bool abs = (caps & KamLayoutCapability(info->Layout, KAM_CAP_ABSCONTROL)) != 0;
            EXPECT_EQ(abs, Reg(h, info->AbsInqRegister) != 0) << id;
        }
    }
}

// Follows a directory entry of key from dir to where it points.
uint32_t Follow(const uint32_t *rom, uint32_t dir, uint8_t key)
{
    for (uint32_t i = dir + 1; i <= dir + (rom[dir] >> 16); i++)
        if (rom[i] >> 24 == key)
            return i + (rom[i] & 0xFFFFFF);
    return 0;
}
uint32_t Entry(const uint32_t *rom, uint32_t dir, uint8_t key)
{
    for (uint32_t i = dir + 1; i <= dir + (rom[dir] >> 16); i++)
        if (rom[i] >> 24 == key)
            return rom[i] & 0xFFFFFF;
    return 0xFFFFFFFF;
}

TEST_F(IidcTest, SmallerPoints)
{
    KAMHANDLE h = OpenMono();
    // The unit directory: specifier 0x00A02D, version 0x000102, and in the unit-dependent
    // directory the sub-version 0x10 that makes it 1.31.
    uint32_t rom[KAM_CONFIGROM_QUADLETS];
    ASSERT_TRUE(KAMGetConfigROM(h, rom));
    const uint32_t unit = Follow(rom, 5, 0xD1);
    ASSERT_NE(0u, unit);
    EXPECT_EQ(0x00A02Du, Entry(rom, unit, 0x12));
    EXPECT_EQ(0x000102u, Entry(rom, unit, 0x13));
    const uint32_t dep = Follow(rom, unit, 0xD4);
    ASSERT_NE(0u, dep);
    EXPECT_EQ(0x10u, Entry(rom, dep, 0x38));

    // The frame number is kept beside the frame: the first pixels are the scene's, and the
    // number is found from the buffer or a copy of it.
    ASSERT_TRUE(KAMIsoStart(h, 0));
    std::vector<uint8_t> f = OneFrame(h), g = OneFrame(h);
    EXPECT_TRUE(std::equal(f.begin(), f.begin() + 4, f.begin() + 4)) << "pixels 0-3 like 4-7: one bar";
    EXPECT_EQ(1u, KAMSimFrameNumber(f.data(), (uint32_t)f.size()));
    const std::vector<uint8_t> copy = g;
    EXPECT_EQ(2u, KAMSimFrameNumber(copy.data(), (uint32_t)copy.size()));
    EXPECT_EQ(0u, KAMSimFrameNumber(copy.data(), 100)); // too short to hold the frame
    ASSERT_TRUE(KAMIsoStop(h));

    // One-push: the bit (5) shows while the adjustment runs and clears by itself; a write
    // meanwhile is accepted and takes over.
    KAMHANDLE colour = OpenColour();
    ASSERT_TRUE(SetReg(colour, kWhiteBalance, Bit(5)));
    EXPECT_NE(0u, Reg(colour, kWhiteBalance) & Bit(5));
    ASSERT_TRUE(EventuallyTrue([&] { return (Reg(colour, kWhiteBalance) & Bit(5)) == 0; }));
    ASSERT_TRUE(SetReg(colour, kWhiteBalance, Bit(5)));
    const uint32_t manual = Bit(6) | 300u << 12 | 700u; // on, U/B 300, V/R 700
    EXPECT_TRUE(SetReg(colour, kWhiteBalance, manual));
    const uint32_t now = Reg(colour, kWhiteBalance);
    EXPECT_EQ(0u, now & Bit(5));
    EXPECT_EQ(300u, (now >> 12) & 0xFFF);
    EXPECT_EQ(700u, now & 0xFFF);
}

} // namespace
