// The simulated library's sessions and image transfer, as the controls rely on them: open
// rules, image description, bandwidth, the request queue, the clocks, abort and close.
#include "camsim_fixture.h"

#include <atomic>
#include <thread>

namespace {

constexpr uint64_t kColour = (uint64_t)KAMSIM_COLOUR_UID_HIGH << 32 | KAMSIM_COLOUR_UID_LOW;
constexpr uint64_t kMono = (uint64_t)KAMSIM_MONO_UID_HIGH << 32 | KAMSIM_MONO_UID_LOW;

class CaptureLibTest : public CamSimTest {
protected:
    // Starts transfer on h and returns its frame size.
    uint32_t Start(KAMHANDLE h)
    {
        EXPECT_TRUE(KAMIsoAlloc(h));
        EXPECT_TRUE(KAMIsoStart(h, 0));
        return Info(h).RAWLength;
    }
};

TEST_F(CaptureLibTest, OpenRules)
{
    KAMHANDLE first = Open();
    ASSERT_NE(0u, first);
    KAM_CAMERAINFO info;
    uint32_t speed = 0;
    ASSERT_TRUE(KAMCameraInfo(first, &info, &speed));
    EXPECT_EQ(KAMSIM_COLOUR_UID_LOW, info.UIDLow); // the first camera on the bus
    KAMHANDLE second = Open();
    ASSERT_NE(0u, second);
    EXPECT_NE(first, second);
    ASSERT_TRUE(KAMCameraInfo(second, &info, &speed));
    EXPECT_EQ(KAMSIM_MONO_UID_LOW, info.UIDLow);

    KAMHANDLE h = 77;
    EXPECT_FALSE(KAMOpen(~0ull, &h)); // every camera is taken
    EXPECT_EQ((uint32_t)STATUSKAMA_OPEN_ERROR, Status());
    EXPECT_FALSE(KAMOpen(kColour, &h));
    EXPECT_EQ((uint32_t)STATUSKAMA_OPEN_ERROR, Status());
    EXPECT_FALSE(KAMOpen(0x1234567800000001ull, &h));
    EXPECT_EQ((uint32_t)STATUSKAMA_CANNOT_FOUND, Status());
    EXPECT_EQ(77u, h); // a failed open writes no handle
    EXPECT_FALSE(KAMOpen(kMono, nullptr));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());

    // A closed handle is dead; its camera can be opened again.
    ASSERT_TRUE(KAMClose(first));
    EXPECT_FALSE(KAMClose(first));
    EXPECT_EQ((uint32_t)STATUSKAMA_NO_OPEN, Status());
    EXPECT_FALSE(KAMIsoAlloc(first));
    EXPECT_EQ((uint32_t)STATUSKAMA_NO_OPEN, Status());
    m_open.erase(m_open.begin());
    KAMHANDLE again = Open(kColour);
    ASSERT_NE(0u, again);
    EXPECT_NE(first, again); // handles are not reused at once
    EXPECT_EQ(2u, KAMSimOpenCameraHandles());

    KAMSimClearBus();
    EXPECT_EQ(0u, KAMSimOpenCameraHandles()); // the bus went, and every handle with it
    m_open.clear();
    EXPECT_FALSE(KAMOpen(~0ull, &h));
    EXPECT_EQ((uint32_t)STATUSKAMA_CANNOT_FOUND, Status());
}

TEST_F(CaptureLibTest, IdentityAndImageDescription)
{
    struct Case {
        uint64_t uid;
        uint32_t colorId, raw;
    } cases[] = {{kColour, KAMA_YUV422, 640 * 480 * 2}, {kMono, KAMA_MONO, 640 * 480}};
    for (const Case &c : cases) {
        KAMHANDLE h = Open(c.uid);
        ASSERT_NE(0u, h);
        KAM_CAMERAINFO info;
        memset(&info, 0xCC, sizeof info);
        uint32_t speed = 0, connected = 0;
        ASSERT_TRUE(KAMCameraInfo(h, &info, &speed));
        EXPECT_EQ((uint32_t)(c.uid >> 32), info.UIDHigh);
        EXPECT_EQ((uint32_t)c.uid, info.UIDLow);
        EXPECT_GT(strnlen(info.Vender, sizeof info.Vender), 0u);
        EXPECT_LT(strnlen(info.Vender, sizeof info.Vender), sizeof info.Vender);
        EXPECT_GT(strnlen(info.Model, sizeof info.Model), 0u);
        EXPECT_LT(strnlen(info.Model, sizeof info.Model), sizeof info.Model);
        EXPECT_EQ(400u, speed);
        ASSERT_TRUE(KAMCamera(h, &connected));
        EXPECT_EQ(1u, connected);

        KAM_IMAGEINFO ii = Info(h);
        EXPECT_NE(0u, ii.StdMode);
        EXPECT_EQ(640, ii.Width);
        EXPECT_EQ(480, ii.Height);
        EXPECT_EQ(c.colorId, ii.ColorID);
        EXPECT_EQ(c.raw, ii.RAWLength);
        EXPECT_GE(ii.BufferLength, ii.RAWLength);
    }
    KAM_CAMERAINFO a, b;
    uint32_t s;
    ASSERT_TRUE(KAMCameraInfo(m_open[0], &a, &s));
    ASSERT_TRUE(KAMCameraInfo(m_open[1], &b, &s));
    EXPECT_STRNE(a.Model, b.Model);
}

TEST_F(CaptureLibTest, BandwidthIsAccounted)
{
    KAMHANDLE colour = OpenColour(), mono = OpenMono();
    ASSERT_TRUE(colour && mono);
    // VGA RGB and VGA MONO16 at 30 frames/s do not fit on the bus together.
    ASSERT_TRUE(SetStd(colour, KAMA_VGA_RGB, KAMA_Fps_30));
    ASSERT_TRUE(SetStd(mono, KAMA_VGA_MONO16, KAMA_Fps_30));
    ASSERT_TRUE(KAMIsoAlloc(colour));
    EXPECT_FALSE(KAMIsoAlloc(mono));
    EXPECT_EQ((uint32_t)STATUSKAMA_RESOURCE_ERROR, Status());
    EXPECT_EQ(1u, KAMSimIsoAllocated());
    // A smaller mode fits (VGA RGB at 30 takes 3852 of the cycle's 4915 units at S400, VGA
    // MONO at 15 652); growing it again while allocated does not, and changes nothing.
    ASSERT_TRUE(SetStd(mono, KAMA_VGA_MONO, KAMA_Fps_15));
    ASSERT_TRUE(KAMIsoAlloc(mono));
    EXPECT_FALSE(SetStd(mono, KAMA_VGA_MONO16, KAMA_Fps_30));
    EXPECT_EQ((uint32_t)STATUSKAMA_RESOURCE_ERROR, Status());
    EXPECT_EQ((uint32_t)KAMA_MONO, Info(mono).ColorID);
    EXPECT_EQ(2u, KAMSimIsoAllocated());

    // Release, start and stop in the wrong order.
    EXPECT_FALSE(KAMIsoStop(colour));
    EXPECT_EQ((uint32_t)STATUSKAMA_NOTSTART_ERROR, Status());
    ASSERT_TRUE(KAMIsoStart(colour, 0));
    EXPECT_FALSE(KAMIsoRelease(colour));
    EXPECT_EQ((uint32_t)STATUSKAMA_STARTED_ERROR, Status());
    EXPECT_FALSE(KAMIsoStart(colour, 3));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());
    ASSERT_TRUE(KAMIsoStop(colour));
    ASSERT_TRUE(KAMIsoRelease(colour));
    EXPECT_FALSE(KAMIsoRelease(colour));
    EXPECT_EQ((uint32_t)STATUSKAMA_NOTRESOURCE_ERROR, Status());
    EXPECT_EQ(1u, KAMSimIsoAllocated());
    // A start without resources takes them.
    ASSERT_TRUE(KAMIsoStart(colour, 0));
    EXPECT_EQ(2u, KAMSimIsoAllocated());
    // Closing gives everything back.
    KAMClose(colour);
    KAMClose(mono);
    m_open.clear();
    EXPECT_EQ(0u, KAMSimIsoAllocated());
}

TEST_F(CaptureLibTest, RequestsAreChecked)
{
    KAMHANDLE h = OpenMono();
    const uint32_t raw = Info(h).RAWLength;
    std::vector<uint8_t> a(raw), b(raw);
    EXPECT_FALSE(KAMImageReq(h, a.data(), raw - 1));
    EXPECT_EQ((uint32_t)STATUSKAMA_BUFFER_SHORT, Status());
    EXPECT_FALSE(KAMImageReq(h, nullptr, raw));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());
    ASSERT_TRUE(KAMImageReq(h, a.data(), raw));
    EXPECT_FALSE(KAMImageReq(h, a.data(), raw)); // already queued
    EXPECT_EQ((uint32_t)STATUSKAMA_REQUEST_ERROR, Status());
    EXPECT_FALSE(KAMImageCompleteWait(h, b.data(), 0, 0, 0)); // never queued
    EXPECT_EQ((uint32_t)STATUSKAMA_REQUEST_ERROR, Status());
    EXPECT_EQ(1u, KAMSimQueuedRequests());
}

TEST_F(CaptureLibTest, RequestsFillInQueueOrder)
{
    KAMHANDLE h = OpenMono();
    const uint32_t raw = Start(h);
    std::vector<std::vector<uint8_t>> bufs(4, std::vector<uint8_t>(raw, 0xEE));
    for (auto &b : bufs)
        ASSERT_TRUE(KAMImageReq(h, b.data(), raw));
    // One frame goes to the oldest request only.
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    EXPECT_NE(0u, KAMSimFrameNumber(bufs[0].data(), (uint32_t)bufs[0].size()));
    EXPECT_EQ(0u, KAMSimFrameNumber(bufs[1].data(), (uint32_t)bufs[1].size())); // holds no frame
    EXPECT_EQ(std::vector<uint8_t>(raw, 0xEE), bufs[1]);
    ASSERT_EQ(3u, KAMSimDeliverFrames(3, 5000));
    // Waited for out of order, they still hold consecutive frames in queue order.
    for (int i : {3, 1, 0, 2})
        ASSERT_TRUE(KAMImageCompleteWait(h, bufs[i].data(), 0, 0, 0)) << i;
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(KAMSimFrameNumber(bufs[i - 1].data(), raw) + 1, KAMSimFrameNumber(bufs[i].data(), raw));
    EXPECT_EQ(0u, KAMSimQueuedRequests());
    EXPECT_EQ(4u, KAMSimFramesFilled());
    // Nothing queued: the on-request clock gives up after its time-out.
    EXPECT_EQ(0u, KAMSimDeliverFrames(1, 20));
}

TEST_F(CaptureLibTest, NeverWritesPastTheGivenLength)
{
    KAMHANDLE h = OpenMono();
    const uint32_t small = Info(h).RAWLength;
    std::vector<uint8_t> buf(small + 4096, 0xAB);
    ASSERT_TRUE(KAMImageReq(h, buf.data(), small));
    // The mode grows while the request waits: the frame is cut at the request's length.
    ASSERT_TRUE(SetStd(h, KAMA_SVGA_MONO, KAMA_Fps_15));
    ASSERT_GT(Info(h).RAWLength, small);
    Start(h);
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    ASSERT_TRUE(KAMImageCompleteWait(h, buf.data(), 0, 0, 0));
    for (size_t i = small; i < buf.size(); i++)
        ASSERT_EQ(0xAB, buf[i]) << i;
}

TEST_F(CaptureLibTest, AbortAndCloseReleaseBlockedWaits)
{
    for (bool close : {false, true}) {
        KAMHANDLE h = OpenColour();
        ASSERT_NE(0u, h);
        const uint32_t raw = Start(h);
        std::vector<uint8_t> a(raw), b(raw);
        ASSERT_TRUE(KAMImageReq(h, a.data(), raw));
        ASSERT_TRUE(KAMImageReq(h, b.data(), raw));
        std::atomic<int> result{-1};
        std::atomic<uint32_t> status{0};
        std::thread waiter([&] {
            KAMBOOL r = KAMImageCompleteWait(h, a.data(), 0, 0, 0);
            status = KAMGetLastError();
            result = r;
        });
        // The library takes other calls on the handle while the wait blocks.
        for (int i = 0; i < 20; i++) {
            KAM_CHECKFEATURE cf = {};
            cf.FeatureID = KAMA_GAIN;
            EXPECT_TRUE(KAMCheckFeature(h, &cf));
            Info(h);
        }
        EXPECT_EQ(-1, result.load());
        // Give up the requests once the wait has surely begun.
        ASSERT_TRUE(EventuallyTrue([] { return KAMSimJournalCountOf(KAMOP_KAMImageCompleteWait) == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (close) {
            ASSERT_TRUE(KAMClose(h));
            m_open.clear();
        } else {
            ASSERT_TRUE(KAMAbortImageReqAll(h));
        }
        waiter.join();
        EXPECT_EQ(KAM_FALSE, result.load());
        EXPECT_EQ((uint32_t)STATUSKAMA_ABORTEXEC_ERROR, status.load());
        EXPECT_EQ(0u, KAMSimQueuedRequests());
        if (!close) {
            EXPECT_FALSE(KAMImageCompleteWait(h, b.data(), 0, 0, 0)); // given up too
            ASSERT_TRUE(KAMClose(h));
            m_open.clear();
        }
        EXPECT_EQ(0u, KAMSimOpenCameraHandles());
        EXPECT_EQ(0u, KAMSimIsoAllocated());
        KAMSimJournalClear();
    }
}

TEST_F(CaptureLibTest, AbortWhileFramesPourInLeavesNoWriter)
{
    // As-fast frames while the buffers are given up and freed again and again: a write after
    // the abort returned would land in freed memory (AddressSanitizer) or race (ThreadSanitizer).
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    KAMHANDLE h = OpenColour();
    const uint32_t raw = Start(h);
    for (int round = 0; round < 50; round++) {
        std::vector<std::vector<uint8_t>> bufs(3, std::vector<uint8_t>(raw));
        for (auto &b : bufs)
            ASSERT_TRUE(KAMImageReq(h, b.data(), raw));
        std::thread waiter([&] {
            for (auto &b : bufs)
                if (!KAMImageCompleteWait(h, b.data(), 0, 0, 0))
                    break;
        });
        if (round % 2)
            std::this_thread::yield();
        KAMAbortImageReqAll(h);
        waiter.join();
    }
    EXPECT_EQ(0u, KAMSimQueuedRequests());
}

TEST_F(CaptureLibTest, ClocksDeliverFrames)
{
    KAMHANDLE h = OpenMono();
    const uint32_t raw = Start(h);
    std::vector<uint8_t> a(raw), b(raw);

    // As fast as taken: a wait for the second request fills both, in order.
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    ASSERT_TRUE(KAMImageReq(h, a.data(), raw));
    ASSERT_TRUE(KAMImageReq(h, b.data(), raw));
    ASSERT_TRUE(KAMImageCompleteWait(h, b.data(), 0, 0, 0));
    ASSERT_TRUE(KAMImageCompleteWait(h, a.data(), 0, 0, 0));
    EXPECT_EQ(KAMSimFrameNumber(a.data(), raw) + 1, KAMSimFrameNumber(b.data(), raw));

    // The camera's own frame rate.
    KAMSimSetClock(KAMSIM_CLOCK_REALTIME);
    uint32_t last = KAMSimFrameNumber(b.data(), (uint32_t)b.size());
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(KAMImageReq(h, a.data(), raw));
        ASSERT_TRUE(KAMImageCompleteWait(h, a.data(), 0, 0, 0));
        EXPECT_GT(KAMSimFrameNumber(a.data(), (uint32_t)a.size()), last);
        last = KAMSimFrameNumber(a.data(), (uint32_t)a.size());
    }

    // On request: nothing comes by itself.
    KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
    uint32_t filled = KAMSimFramesFilled();
    ASSERT_TRUE(KAMImageReq(h, a.data(), raw));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(filled, KAMSimFramesFilled());
    EXPECT_EQ(1u, KAMSimDeliverFrames(5, 20)); // one request, one frame
    EXPECT_EQ(filled + 1, KAMSimFramesFilled());
    ASSERT_TRUE(KAMImageCompleteWait(h, a.data(), 0, 0, 0));
}

// First frame of the current mode of h on the on-request clock.
std::vector<uint8_t> OneFrame(KAMHANDLE h)
{
    const uint32_t raw = [&] {
        KAM_IMAGEINFO ii = {};
        KAMGetImageInfo(h, &ii);
        return ii.RAWLength;
    }();
    std::vector<uint8_t> f(raw);
    EXPECT_TRUE(KAMIsoStart(h, 0));
    EXPECT_TRUE(KAMImageReq(h, f.data(), raw));
    EXPECT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    EXPECT_TRUE(KAMImageCompleteWait(h, f.data(), 0, 0, 0));
    EXPECT_TRUE(KAMIsoStop(h));
    return f;
}

TEST_F(CaptureLibTest, FramesAreDeterministicAndMove)
{
    KAMHANDLE h = OpenColour();
    std::vector<uint8_t> f1 = OneFrame(h), f2 = OneFrame(h);
    EXPECT_EQ(1u, KAMSimFrameNumber(f1.data(), (uint32_t)f1.size()));
    EXPECT_EQ(2u, KAMSimFrameNumber(f2.data(), (uint32_t)f2.size()));
    EXPECT_NE(f1, f2); // the scene moves
    // A fresh bus shows the same frames again.
    KAMClose(h);
    m_open.clear();
    KAMSimResetBus();
    KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
    h = OpenColour();
    EXPECT_EQ(f1, OneFrame(h));
}

TEST_F(CaptureLibTest, FramesAreInTheModesPixelFormat)
{
    // Colour bars fill the top two thirds; bar 6 of 8 is blue, bar 5 red. Frame 1 shows
    // the scene moved 4 pixels left, which keeps these columns inside their bars.
    KAMHANDLE h = OpenColour();
    const uint32_t row = 100, blueX = 6 * 640 / 8 + 20, redX = 5 * 640 / 8 + 20;

    std::vector<uint8_t> yuv = OneFrame(h); // YUV 4:2:2, U Y0 V Y1
    const uint8_t *blue = &yuv[(row * 640 + blueX) * 2];
    EXPECT_GT(blue[0], 180) << "U of blue";
    EXPECT_LT(blue[2], 128) << "V of blue";
    EXPECT_LT(blue[1], 60) << "Y of blue";
    const uint8_t *red = &yuv[(row * 640 + redX) * 2];
    EXPECT_LT(red[0], 128) << "U of red";
    EXPECT_GT(red[2], 180) << "V of red";

    ASSERT_TRUE(SetStd(h, KAMA_VGA_RGB, KAMA_Fps_15));
    std::vector<uint8_t> rgb = OneFrame(h); // R G B
    const uint8_t *b = &rgb[(row * 640 + blueX) * 3], *r = &rgb[(row * 640 + redX) * 3];
    EXPECT_GT(b[2], 100);
    EXPECT_LT(b[0], 40);
    EXPECT_LT(b[1], 40);
    EXPECT_GT(r[0], 100);
    EXPECT_LT(r[2], 40);

    ASSERT_TRUE(SetStd(h, KAMA_QQVGA, KAMA_Fps_15));
    std::vector<uint8_t> y444 = OneFrame(h); // U Y V
    const uint8_t *bq = &y444[(20 * 160 + 6 * 160 / 8 + 1) * 3];
    EXPECT_GT(bq[0], 180);
    EXPECT_LT(bq[1], 60);
    EXPECT_LT(bq[2], 128);

    ASSERT_TRUE(SetStd(h, KAMA_VGA_YUV1, KAMA_Fps_15));
    std::vector<uint8_t> y411 = OneFrame(h); // U Y0 Y1 V Y2 Y3
    EXPECT_EQ(640u * 480 * 3 / 2, y411.size());
    const uint8_t *r4 = &y411[(row * 640 + redX) / 4 * 6];
    EXPECT_LT(r4[0], 128);
    EXPECT_GT(r4[3], 180);

    // 16-bit monochrome is big-endian and agrees with the 8-bit frame.
    KAMHANDLE m = OpenMono();
    std::vector<uint8_t> mono = OneFrame(m);
    KAMSimResetBus(); // frame 1 again
    KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
    m_open.clear();
    m = OpenMono();
    ASSERT_TRUE(SetStd(m, KAMA_VGA_MONO16, KAMA_Fps_15));
    std::vector<uint8_t> mono16 = OneFrame(m);
    ASSERT_EQ(mono.size() * 2, mono16.size());
    for (size_t i = 8; i < mono.size(); i += 997)
        EXPECT_LE(abs((int)mono16[2 * i] - (int)mono[i]), 1) << i;
}

TEST_F(CaptureLibTest, RawFramesHoldTheSensorsOwnFilter)
{
    // Extended mode 0 of the colour camera, 1280 wide: the red bar holds columns 800..959.
    // The sensor's filter is RGGB whatever pattern the host names: red sits at (x, y).
    KAMHANDLE h = OpenColour();
    const uint32_t x = 880, y = 100;
    for (uint32_t filter : {KAMA_FGBRG, KAMA_FRGGB, KAMA_FBGGR, KAMA_FGRBG}) {
        for (uint32_t colorId : {(uint32_t)KAMA_RAW, (uint32_t)KAMA_RAW16}) {
            ASSERT_TRUE(SetExt(h, 0, colorId, filter));
            std::vector<uint8_t> f = OneFrame(h);
            const uint32_t bpp = colorId == KAMA_RAW ? 1 : 2;
            ASSERT_EQ(1280u * 960 * bpp, f.size());
            const uint32_t at[4] = {y * 1280 + x, y * 1280 + x + 1, (y + 1) * 1280 + x, (y + 1) * 1280 + x + 1};
            for (uint32_t k = 0; k < 4; k++) {
                uint8_t v = f[at[k] * bpp]; // the high byte of RAW16
                if (k == 0)
                    EXPECT_GT(v, 150) << "filter " << filter << " site " << k;
                else
                    EXPECT_LT(v, 40) << "filter " << filter << " site " << k;
            }
        }
    }
}

TEST_F(CaptureLibTest, RemovedCameraFailsButClosesCleanly)
{
    KAMHANDLE h = OpenColour();
    const uint32_t raw = Start(h);
    std::vector<uint8_t> a(raw);
    ASSERT_TRUE(KAMImageReq(h, a.data(), raw));
    std::atomic<int> result{-1};
    std::atomic<uint32_t> status{0};
    std::thread waiter([&] {
        KAMBOOL r = KAMImageCompleteWait(h, a.data(), 0, 0, 0);
        status = KAMGetLastError();
        result = r;
    });
    ASSERT_TRUE(KAMSimRemoveCamera(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW));
    waiter.join();
    EXPECT_EQ(KAM_FALSE, result.load());
    EXPECT_EQ((uint32_t)STATUSKAMA_COMMUNICATE_ERROR, status.load());

    KAM_IMAGEINFO ii;
    EXPECT_FALSE(KAMGetImageInfo(h, &ii));
    EXPECT_EQ((uint32_t)STATUSKAMA_COMMUNICATE_ERROR, Status());
    EXPECT_FALSE(KAMImageReq(h, a.data(), raw));
    EXPECT_EQ((uint32_t)STATUSKAMA_COMMUNICATE_ERROR, Status());
    uint32_t connected = 5;
    ASSERT_TRUE(KAMCamera(h, &connected));
    EXPECT_EQ(0u, connected);
    EXPECT_EQ(0u, KAMSimIsoAllocated());
    EXPECT_EQ(1u, KAMSimOpenCameraHandles()); // until the holder closes it
    EXPECT_TRUE(KAMClose(h));
    m_open.clear();
    EXPECT_EQ(0u, KAMSimOpenCameraHandles());
    // Plugged in again, it is a fresh camera.
    ASSERT_TRUE(KAMSimAddCamera(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW, KAMSIM_KIND_COLOUR));
    EXPECT_NE(0u, OpenColour());
}

} // namespace
