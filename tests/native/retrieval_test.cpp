// Conversion settings, frame and bitmap retrieval, and the conversion of host images.
#include "native_camera.h"
#include "platform/native_array.h"
#include "sim_fixture.h"

#include <functional>
#include <thread>
#include <vector>

namespace {

class RetrievalTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
        ASSERT_EQ(0u, cam.OpenCamera());
    }
    CNativeCamera cam;
};

TEST_F(RetrievalTest, SettersOnlyBetweenRuns)
{
    ASSERT_EQ(0u, cam.StartView());
    int32_t mode = cam.m_nConvMode, shift = cam.m_nShiftID, filter = cam.m_nCFilterID;
    const std::pair<const char *, std::function<KAMRESULT()>> setters[] = {
        {"SetConvParam", [&] { return cam.SetConvParam(1, 2, 3, 4); }},
        {"ResetConvParam", [&] { return cam.ResetConvParam(); }},
        {"SetShiftParam", [&] { return cam.SetShiftParam(3); }},
        {"SetRAWFilter", [&] { return cam.SetRAWFilter(KAMA_CFilter, KAMA_FBGGR); }},
        {"ResetRAWFilter", [&] { return cam.ResetRAWFilter(); }},
    };
    for (auto &s : setters)
        EXPECT_EQ(0x80040012u, s.second()) << s.first;
    EXPECT_EQ(mode, cam.m_nConvMode);
    EXPECT_EQ(shift, cam.m_nShiftID);
    EXPECT_EQ(filter, cam.m_nCFilterID);
    EXPECT_EQ(nullptr, cam.m_pConvParam);
    ASSERT_EQ(0u, cam.StopView());
    for (auto &s : setters)
        EXPECT_EQ(0u, s.second()) << s.first;
}

TEST_F(RetrievalTest, SettingsReachTheNextRunsHandle)
{
    ASSERT_EQ(0u, cam.SetConvParam(1.5, 0.5, 0.25, 2.0));
    ASSERT_EQ(0u, cam.SetShiftParam(KAMA_SFT4));
    ASSERT_EQ(0u, cam.SetRAWFilter(KAMA_CFilterRAW8G, KAMA_FGRBG));
    ASSERT_EQ(0u, cam.ResetRAWFilter()); // mode back to the screen's, pattern stays
    KAMSimJournalClear();
    ASSERT_EQ(0u, cam.StartView());
    ASSERT_TRUE(EventuallyTrue([&] { return cam.Repaints() > 0; }));
    ASSERT_EQ(0u, cam.StopView());
    auto creates = CallsOf(KAMOP_KAMCreateConvHandle);
    ASSERT_EQ(1u, creates.size());
    EXPECT_EQ((uint32_t)cam.m_nDisplayConvMode, creates[0].Args[0]);
    EXPECT_EQ((uint32_t)KAMA_SFT4, creates[0].Args[1]);
    ASSERT_EQ(sizeof(KAM_CONVPARAM), creates[0].RecordLength);
    KAM_CONVPARAM p;
    memcpy(&p, creates[0].Record, sizeof(p));
    EXPECT_EQ(1.5, p.RV);
    EXPECT_EQ(0.5, p.GV);
    EXPECT_EQ(0.25, p.GU);
    EXPECT_EQ(2.0, p.BU);
    auto execs = CallsOf(KAMOP_KAMColorConvExec);
    ASSERT_FALSE(execs.empty());
    KAM_CONVEXEC e;
    memcpy(&e, execs[0].Record, sizeof(e));
    EXPECT_EQ((uint32_t)KAMA_YUV422, e.ColorID);
    EXPECT_EQ((uint32_t)KAMA_FGRBG, e.CFilterID);
    EXPECT_EQ(0u, e.Reserved);

    ASSERT_EQ(0u, cam.ResetConvParam());
    KAMSimJournalClear();
    ASSERT_EQ(0u, cam.StartView());
    ASSERT_EQ(0u, cam.StopView());
    creates = CallsOf(KAMOP_KAMCreateConvHandle);
    ASSERT_EQ(1u, creates.size());
    EXPECT_EQ(0u, creates[0].RecordLength); // null coefficients: the library chooses
}

TEST_F(RetrievalTest, RawImageLengthsAndCopies)
{
    std::vector<uint8_t> buf(1 << 20, 0xAB);
    int32_t len = 123;
    EXPECT_EQ(0x80040013u, cam.GetRawImage(100, buf.data(), &len)); // no run
    EXPECT_EQ(123, len);

    ASSERT_EQ(0u, cam.StartView());
    const int32_t raw = (int32_t)cam.m_ImageInfo.RAWLength;
    ASSERT_EQ(640 * 480 * 2, raw);
    len = 0;
    EXPECT_EQ(0x80040002u, cam.GetRawImage(100, nullptr, &len)); // learning the size
    EXPECT_EQ(raw, len);
    len = raw - 1;
    EXPECT_EQ(0x80040002u, cam.GetRawImage(100, buf.data(), &len));
    EXPECT_EQ(0xAB, buf[0]);
    len = -1; // a capacity is unsigned: huge
    ASSERT_EQ(0u, cam.GetRawImage(5000, buf.data(), &len));
    EXPECT_EQ(raw, len);
    EXPECT_EQ(0xAB, buf[raw]); // nothing past the frame
    ASSERT_EQ(0u, cam.StopView());
}

TEST_F(RetrievalTest, BitmapLengthsHeaderAndPixels)
{
    ASSERT_EQ(0u, cam.StartView());
    const uint32_t size = cam.m_bmi.bmiHeader.biSizeImage;
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> info(64, 0xCD), bits(size + 16, 0xCD);
    int32_t infoLen = 0, bitsLen = 0;
    EXPECT_EQ(0x80040002u, cam.GetBitMapImage(100, info.data(), &infoLen, bits.data(), &bitsLen));
    EXPECT_EQ(40, infoLen);
    EXPECT_EQ((int32_t)size, bitsLen);
    infoLen = 39;
    bitsLen = (int32_t)bits.size();
    EXPECT_EQ(0x80040002u, cam.GetBitMapImage(100, info.data(), &infoLen, bits.data(), &bitsLen));
    infoLen = (int32_t)info.size();
    ASSERT_EQ(0u, cam.GetBitMapImage(5000, info.data(), &infoLen, bits.data(), &bitsLen));
    EXPECT_EQ(40, infoLen);
    EXPECT_EQ((int32_t)size, bitsLen);
    KAM_BITMAPINFOHEADER h;
    memcpy(&h, info.data(), 40);
    EXPECT_EQ(640, h.biWidth);
    EXPECT_EQ(480, std::abs(h.biHeight));
    EXPECT_EQ(size, h.biSizeImage);
    EXPECT_EQ(0xCD, info[40]);
    EXPECT_EQ(0xCD, bits[size]);
    ASSERT_EQ(0u, cam.StopView());
}

TEST_F(RetrievalTest, NoFrameInTimeIsNotStarted)
{
    KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
    ASSERT_EQ(0u, cam.StartView());
    std::vector<uint8_t> buf(cam.m_ImageInfo.RAWLength, 0x11);
    int32_t len = (int32_t)buf.size();
    EXPECT_EQ(0x80040013u, cam.GetRawImage(0, buf.data(), &len));
    EXPECT_EQ(0x80040013u, cam.GetRawImage(30, buf.data(), &len));
    EXPECT_EQ((int32_t)cam.m_ImageInfo.RAWLength, len);
    EXPECT_EQ(0x11, buf[0]);

    // A frame converted before the call does not satisfy it; one after it does.
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    ASSERT_TRUE(EventuallyTrue([&] { return cam.Repaints() == 1; }));
    EXPECT_EQ(0x80040013u, cam.GetRawImage(20, buf.data(), &len));
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        KAMSimDeliverFrames(1, 5000);
    });
    EXPECT_EQ(0u, cam.GetRawImage(-1, buf.data(), &len));
    later.join();
    ASSERT_EQ(0u, cam.StopView());
}

// One frame serves every retrieval waiting for it: the bitmaps (one of which the conversion
// may be made into directly) are alike, are the library's conversion of the raw image the
// same frame gave, and the display image shows that frame too.
TEST_F(RetrievalTest, OneFrameServesEveryWaiterAlike)
{
    KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
    ASSERT_EQ(0u, cam.StartView());
    const uint32_t raw = cam.m_ImageInfo.RAWLength, size = cam.m_bmi.bmiHeader.biSizeImage;
    std::vector<uint8_t> frame(raw + 1, 0xAB);
    std::vector<std::vector<uint8_t>> bits(2, std::vector<uint8_t>(size + 1, 0xCD));
    std::vector<std::vector<uint8_t>> infos(2, std::vector<uint8_t>(40, 0));
    KAMRESULT results[3] = {1, 1, 1};
    std::vector<std::thread> hosts;
    for (int k = 0; k < 2; k++)
        hosts.emplace_back([&, k] {
            int32_t infoLen = 40, bitsLen = (int32_t)size;
            results[k] = cam.GetBitMapImage(10000, infos[k].data(), &infoLen, bits[k].data(), &bitsLen);
        });
    hosts.emplace_back([&] {
        int32_t len = (int32_t)raw;
        results[2] = cam.GetRawImage(10000, frame.data(), &len);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // all three in their wait
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    for (auto &t : hosts)
        t.join();
    ASSERT_TRUE(EventuallyTrue([&] { return cam.Repaints() == 1; }));
    for (KAMRESULT r : results)
        ASSERT_EQ(0u, r);

    KAMHANDLE conv = 0;
    ASSERT_TRUE(KAMCreateConvHandle(&conv, (uint32_t)cam.m_nConvMode, (uint32_t)cam.m_nShiftID, cam.m_pConvParam));
    std::vector<uint8_t> expect(size);
    const KAM_CONVEXEC exec = {cam.m_ImageInfo.ColorID, (uint32_t)cam.m_nCFilterID, 0};
    ASSERT_TRUE(KAMColorConvExec(conv, cam.m_ImageInfo.Width, cam.m_ImageInfo.Height, &exec, frame.data(),
                                 expect.data()));
    KAMCloseConvHandle(conv);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(0, memcmp(infos[k].data(), &cam.m_bmi.bmiHeader, 40)) << "host " << k;
        EXPECT_EQ(0, memcmp(bits[k].data(), expect.data(), size)) << "host " << k;
        EXPECT_EQ(0xCD, bits[k][size]) << "host " << k;
    }
    EXPECT_EQ(0xAB, frame[raw]);
    EXPECT_EQ(0, memcmp(cam.m_pDisplayImage, expect.data(), size));
    ASSERT_EQ(0u, cam.StopView());
}

TEST_F(RetrievalTest, ArrayFormsRespectTheArraysRealSize)
{
    ASSERT_EQ(0u, cam.StartView());
    const uint32_t raw = cam.m_ImageInfo.RAWLength, size = cam.m_bmi.bmiHeader.biSizeImage;

    NativeByteArray small(raw / 2, 0x5A), whole(raw, 0);
    PlatArray a = small.Get();
    int32_t len = (int32_t)raw; // the length claims more than the array holds
    EXPECT_EQ(0x80040002u, cam.GetRawImageArray(5000, &a, &len));
    EXPECT_EQ((int32_t)raw, len);
    EXPECT_EQ(0x5A, small.Bytes()[0]);

    small.Object().failLock = true;
    EXPECT_EQ(0x80040001u, cam.GetRawImageArray(5000, &a, &len));
    EXPECT_EQ(0x80040001u, cam.GetRawImageArray(5000, nullptr, &len));

    PlatArray w = whole.Get();
    ASSERT_EQ(0u, cam.GetRawImageArray(5000, &w, &len));
    EXPECT_EQ(0, whole.Object().lockCount);

    NativeByteArray info(40), bits(size), shortBits(size - 1);
    PlatArray i = info.Get(), b = bits.Get(), sb = shortBits.Get();
    int32_t infoLen = 40, bitsLen = (int32_t)size;
    EXPECT_EQ(0x80040002u, cam.GetBitMapImageArray(5000, &i, &infoLen, &sb, &bitsLen));
    ASSERT_EQ(0u, cam.GetBitMapImageArray(5000, &i, &infoLen, &b, &bitsLen));
    EXPECT_EQ(40u, KamRd32(info.Bytes().data(), 0)); // biSize
    EXPECT_EQ(0, info.Object().lockCount);
    EXPECT_EQ(0, bits.Object().lockCount);
    ASSERT_EQ(0u, cam.StopView());
}

class HostImageTest : public RetrievalTest {
protected:
    KAMRESULT Convert(int32_t colorId, int32_t w, int32_t h, int32_t imageLength, int32_t *infoLen, int32_t *bitsLen)
    {
        image.assign(std::max<int64_t>(0, std::min<int64_t>(imageLength, 1 << 24)), 0x80);
        info.assign(std::max(*infoLen, 0), 0xEE);
        bits.assign(std::max(0, std::min(*bitsLen, 1 << 24)), 0xEE);
        return cam.ExecTempColorConv(colorId, w, h, image.data(), imageLength, info.data(), infoLen, bits.data(),
                                     bitsLen);
    }
    std::vector<uint8_t> image, info, bits;
};

TEST_F(HostImageTest, NeedsAConversionTable)
{
    int32_t infoLen = 40, bitsLen = 1 << 20;
    EXPECT_EQ(0x80040063u, Convert(KAMA_MONO, 16, 16, 256, &infoLen, &bitsLen));
    EXPECT_EQ(40, infoLen);
    EXPECT_EQ(1 << 20, bitsLen); // lengths untouched
    EXPECT_EQ(0u, CountOf(KAMOP_KAMColorConvSetBMPINFO));

    EXPECT_EQ(0u, cam.CreateTempColorTbl());
    EXPECT_EQ(0u, cam.CreateTempColorTbl());
    EXPECT_EQ(1u, CountOf(KAMOP_KAMCloseConvHandle)); // the first table was given back
    EXPECT_EQ(1u, KAMSimOpenConvHandles());

    // A table the library could not make: the next conversion says so.
    KAMSimFailOperation(KAMOP_KAMCreateConvHandle, STATUSKAMA_ALLOCATE_ERROR, 1, 0);
    EXPECT_EQ(0u, cam.CreateTempColorTbl());
    EXPECT_EQ(0x80040063u, Convert(KAMA_MONO, 16, 16, 256, &infoLen, &bitsLen));
}

TEST_F(HostImageTest, InputSizeByColourFormat)
{
    ASSERT_EQ(0u, cam.CreateTempColorTbl());
    struct Case {
        int32_t colorId;
        int32_t need; // at 640 x 480
    } cases[] = {
        {KAMA_MONO, 307200},    {KAMA_YUV411, 460800}, {KAMA_YUV422, 614400}, {KAMA_YUV444, 921600},
        {KAMA_RGB, 921600},     {KAMA_MONO16, 614400}, {KAMA_RGB16, 1843200}, {KAMA_SMONO16, 614400},
        {KAMA_SRGB16, 1843200}, {KAMA_RAW, 307200},    {KAMA_RAW16, 614400},
    };
    for (auto &c : cases) {
        int32_t infoLen = 40, bitsLen = 640 * 480 * 4;
        EXPECT_EQ(0x80040002u, Convert(c.colorId, 640, 480, c.need - 1, &infoLen, &bitsLen)) << c.colorId;
        EXPECT_EQ(0xEE, bits[0]) << "converted although the input was short";
        EXPECT_EQ(0xEE, info[0]);
        infoLen = 40;
        bitsLen = 640 * 480 * 4;
        EXPECT_EQ(0u, Convert(c.colorId, 640, 480, c.need, &infoLen, &bitsLen)) << c.colorId;
        EXPECT_EQ(40u, KamRd32(info.data(), 0));
    }
}

TEST_F(HostImageTest, LengthsAlwaysReportTheSizesNeeded)
{
    ASSERT_EQ(0u, cam.CreateTempColorTbl());
    int32_t infoLen = 0, bitsLen = 0;
    EXPECT_EQ(0x80040002u, Convert(KAMA_RGB, 33, 7, 33 * 7 * 3, &infoLen, &bitsLen));
    EXPECT_EQ(40, infoLen);
    EXPECT_GE(bitsLen, 33 * 7 * 3);
    int32_t need = bitsLen;
    bitsLen = need - 1;
    infoLen = 40;
    EXPECT_EQ(0x80040002u, Convert(KAMA_RGB, 33, 7, 33 * 7 * 3, &infoLen, &bitsLen));
    bitsLen = need;
    ASSERT_EQ(0u, Convert(KAMA_RGB, 33, 7, 33 * 7 * 3, &infoLen, &bitsLen));
    EXPECT_EQ(need, bitsLen);
    EXPECT_NE(0xEE, bits[0]);
}

TEST_F(HostImageTest, SizesThatWrapThirtyTwoBitsAreRefused)
{
    ASSERT_EQ(0u, cam.CreateTempColorTbl());
    // 65536 x 65536 x 6 wraps to 0 in 32 bits; 0x10001 x 0x10000 to 0x10000.
    const std::pair<int32_t, int32_t> sizes[] = {{65536, 65536}, {0x10001, 0x10000}, {-1, 2}};
    for (auto &sz : sizes) {
        int32_t infoLen = 40, bitsLen = 1 << 16;
        KAMRESULT r = Convert(KAMA_RGB16, sz.first, sz.second, 1 << 16, &infoLen, &bitsLen);
        // The bitmap's own size wraps first: the header cannot describe it.
        EXPECT_EQ(0x80040001u, r) << sz.first << "x" << sz.second;
        EXPECT_EQ(0xEE, bits[0]);
    }
    // A 16-bit bitmap that fits, from an input whose size wraps: 27386 x 27386 RGB16 is
    // 4.5e9 bytes, 0.2e9 in 32 bits, which the stated length would pass.
    ASSERT_EQ(0u, cam.SetRAWFilter(KAMA_C16bit, KAMA_FRGGB));
    ASSERT_EQ(0u, cam.CreateTempColorTbl());
    int32_t infoLen = 40, bitsLen = 0x7FFFFFFF;
    EXPECT_EQ(0x80040002u, Convert(KAMA_RGB16, 27386, 27386, 0x7FFFFFFF, &infoLen, &bitsLen));
    EXPECT_EQ(27386 * 27386 * 2, bitsLen); // the lengths it needs, reported as ever
    EXPECT_EQ(0xEE, bits[0]);
}

TEST_F(HostImageTest, ArrayFormLocksAndBoundsEachArray)
{
    ASSERT_EQ(0u, cam.CreateTempColorTbl());
    NativeByteArray img(640 * 480 * 3 / 2, 0x80), info(40), bits(640 * 480 * 4);
    PlatArray pi = img.Get(), pn = info.Get(), pb = bits.Get();
    int32_t infoLen = 40, bitsLen = 640 * 480 * 4;
    ASSERT_EQ(0u, cam.ExecTempColorConvArray(KAMA_YUV411, 640, 480, &pi, 460800, &pn, &infoLen, &pb, &bitsLen));
    EXPECT_EQ(0, img.Object().lockCount);
    EXPECT_EQ(0, bits.Object().lockCount);
    EXPECT_EQ(40u, KamRd32(info.Bytes().data(), 0));

    NativeByteArray shortImg(1000);
    PlatArray ps = shortImg.Get();
    EXPECT_EQ(0x80040002u,
              cam.ExecTempColorConvArray(KAMA_YUV411, 640, 480, &ps, 460800, &pn, &infoLen, &pb, &bitsLen));
    bits.Object().failLock = true;
    EXPECT_EQ(0x80040001u,
              cam.ExecTempColorConvArray(KAMA_YUV411, 640, 480, &pi, 460800, &pn, &infoLen, &pb, &bitsLen));
}

TEST_F(HostImageTest, WorksWithoutCameraAndDuringARun)
{
    ASSERT_EQ(0u, cam.CreateTempColorTbl());
    ASSERT_EQ(0u, cam.StartView());
    int32_t infoLen = 40, bitsLen = 64 * 64 * 4;
    EXPECT_EQ(0u, Convert(KAMA_MONO, 64, 64, 64 * 64, &infoLen, &bitsLen));
    ASSERT_EQ(0u, cam.CloseCamera());
    EXPECT_EQ(0u, Convert(KAMA_MONO, 64, 64, 64 * 64, &infoLen, &bitsLen));
}

} // namespace
