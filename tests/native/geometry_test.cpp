// Image geometry: which query answers in which kind of mode, the image-area record, and the
// descending packet-size search.
#include "camera_ops_fixture.h"

#include <functional>
#include <vector>

namespace {

// Each 16-bit field gets a value that shows how it is widened: 0x8000 must come back as 32768, not
// -32768. The caller picks the kind of mode through StdMode, where 0 means extended and the tests
// take 1 and 0x100 as standard.
KAM_IMAGEINFO Info(uint32_t std)
{
    KAM_IMAGEINFO info;
    memset(&info, 0, sizeof(info));
    info.StdMode = std;
    info.PosX = 0xFFFF;
    info.PosY = 2;
    info.Width = 0xFFFF;
    info.Height = 0x8000;
    info.ColorID = KAMA_RAW16;
    info.RAWLength = 0x80000001u;
    info.BufferLength = 0xFFFFFFFFu;
    info.MaxImageX = 0xFFFE;
    info.MaxImageY = 7;
    info.UnitSizeX = 8;
    info.UnitSizeY = 9;
    info.UnitPosX = 10;
    info.UnitPosY = 0xFFFD;
    return info;
}

// Gathers the queries' separate output pointers into one array, so a test can prefill and compare
// them in a loop. Raw needs room for 5 values, Ext for 13.
class GeometryTest : public CameraOpsTest {
protected:
    KAMRESULT Raw(int32_t *o) { return cam.GetRawImageInfo(&o[0], &o[1], &o[2], &o[3], &o[4]); }
    KAMRESULT Ext(int32_t *o)
    {
        return cam.GetExtRawImageInfo(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9], &o[10],
                                      &o[11], &o[12]);
    }
    // Area with a packet-size count; the packet-size calls made are returned in counts.
    KAMRESULT Area(int32_t pktSizeCount, int32_t *pktLength, std::vector<uint32_t> *counts)
    {
        // Clearing first limits the journal to this one call, so a CountOf made after Area returns
        // also covers nothing earlier.
        KAMSimJournalClear();
        KAMRESULT r = cam.SetExtRawImageInfo(16, 8, 320, 240, pktSizeCount, pktLength);
        counts->clear();
        // Args[1] is the packet-size count that was asked for. Journal order is kept, so the
        // vector also shows the direction of the search.
        for (auto &e : CallsOf(KAMOP_KAMSetPktSize))
            counts->push_back(e.Args[1]);
        return r;
    }
};

TEST_F(GeometryTest, WithoutCameraNothingIsCalledOrWritten)
{
    CNativeCamera closed;
    int32_t o[13];
    // 77 is a marker: a value that is still 77 afterwards was not written.
    for (int32_t &v : o)
        v = 77;
    int32_t pkt = 77;
    EXPECT_EQ(0x80040006u, closed.GetRawImageInfo(&o[0], &o[1], &o[2], &o[3], &o[4]));
    EXPECT_EQ(0x80040006u, closed.GetExtRawImageInfo(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8],
                                                     &o[9], &o[10], &o[11], &o[12]));
    EXPECT_EQ(0x80040006u, closed.SetExtRawImageInfo(0, 0, 64, 48, 4, &pkt));
    for (int32_t v : o)
        EXPECT_EQ(77, v);
    EXPECT_EQ(77, pkt);
    EXPECT_EQ(0u, KAMSimJournalCount());
}

TEST_F(GeometryTest, EachQueryAnswersInItsKindOfMode)
{
    int32_t o[13];
    // Standard mode: five values; the extended query refuses and writes nothing.
    for (uint32_t std : {1u, 0x100u}) {
        // 0x100 has a zero low byte, so a mode check that looked at one byte, or compared with 1,
        // would fail here.
        Script(KAMOP_KAMGetImageInfo, Info(std), 2);
        for (int32_t &v : o)
            v = 77;
        ASSERT_EQ(0u, Raw(o));
        // The 32-bit lengths keep their bits and only change sign: 0xFFFFFFFF reads as -1.
        const int32_t raw[5] = {65535, 32768, KAMA_RAW16, (int32_t)0x80000001u, -1};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(raw[i], o[i]) << i;
        for (int32_t &v : o)
            v = 77;
        EXPECT_EQ(0x80040008u, Ext(o));
        for (int32_t v : o)
            EXPECT_EQ(77, v);
    }

    // Extended mode: all thirteen, 16-bit fields zero-extended; the standard query refuses.
    KAMSimJournalClear();
    Script(KAMOP_KAMGetImageInfo, Info(0), 2);
    for (int32_t &v : o)
        v = 77;
    EXPECT_EQ(0x80040008u, Raw(o));
    for (int32_t v : o)
        EXPECT_EQ(77, v);
    ASSERT_EQ(0u, Ext(o));
    // Position comes first here, so the five values of the standard query sit at indexes 2 to 6.
    const int32_t ext[13] = {65535, 2, 65535, 32768, KAMA_RAW16, (int32_t)0x80000001u, -1, 65534, 7, 8, 9, 10, 65533};
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(ext[i], o[i]) << i;
    EXPECT_EQ(2u, CountOf(KAMOP_KAMGetImageInfo)); // nothing cached

    // A failed library call has its own result, distinct from the 0x80040008 of a query made in
    // the wrong kind of mode.
    Fail(KAMOP_KAMGetImageInfo, STATUSKAMA_COMMUNICATE_ERROR);
    EXPECT_EQ(0x80040007u, Ext(o));
}

TEST_F(GeometryTest, AreaRecordIsTruncatedAndCarriesOptionOne)
{
    // The scripted acceptance lets out-of-range values through, so the record can be inspected as
    // it was sent.
    KAMSimScriptAnswer(KAMOP_KAMSetImageInfo2, KAM_TRUE, 0, nullptr, 0, 1);
    int32_t pkt = 0;
    // Only the low 16 bits survive: 65537 is 0x10001 and becomes 1, and 0x7FFF8000 becomes 0x8000.
    // The count of -1 leaves the packet size alone.
    ASSERT_EQ(0u, cam.SetExtRawImageInfo(65537, -1, 0x12345, 0x7FFF8000, -1, &pkt));
    auto calls = CallsOf(KAMOP_KAMSetImageInfo2);
    ASSERT_EQ(1u, calls.size());
    KAM_IMAGEINFO2 rec;
    memcpy(&rec, calls[0].Record, sizeof(rec));
    EXPECT_EQ(1, rec.PosX);
    EXPECT_EQ(0xFFFF, rec.PosY);
    EXPECT_EQ(0x2345, rec.Width);
    EXPECT_EQ(0x8000, rec.Height);
    EXPECT_EQ(1u, rec.Option);
}

TEST_F(GeometryTest, PacketSizeSearchGoesDownByOne)
{
    // The area is always accepted here; the packet-size answers vary.
    const uint32_t goodLength = 0x1234;
    struct Case {
        const char *name;
        int32_t count;
        uint32_t refused; // calls refused before one is accepted (0xFFFFFFFF: all)
        KAMRESULT result;
        std::vector<uint32_t> counts;
    };
    // A negative count succeeds without a packet-size call, while 0 fails without one. In "4, up
    // to 2" the counts 4 and 3 are refused and 2 is accepted; when all are refused the search ends
    // after 1.
    const Case cases[] = {
        {"-1", -1, 0, 0, {}},
        {"-5", -5, 0, 0, {}},
        {"0", 0, 0, 0x80040063u, {}},
        {"4, up to 2", 4, 2, 0, {4, 3, 2}},
        {"3, first", 3, 0, 0, {3}},
        {"3, none", 3, 0xFFFFFFFFu, 0x80040063u, {3, 2, 1}},
        {"1, none", 1, 0xFFFFFFFFu, 0x80040063u, {1}},
    };
    for (const Case &c : cases) {
        uint32_t areaLength = 0x777;
        KAMSimScriptAnswer(KAMOP_KAMSetImageInfo2, KAM_TRUE, 0, nullptr, 0, 1);
        // The gate's pointer argument is the packet length; a script writes it.
        KAMSimScriptAnswer(KAMOP_KAMSetPktSize, KAM_TRUE, 0, &goodLength, 4, 1);
        // The refusals come before the scripted success: with refused at 2, the third call is the
        // one that gets goodLength.
        if (c.refused)
            KAMSimFailOperation(KAMOP_KAMSetPktSize, STATUSKAMA_VALUE_ERROR, c.refused, 0);
        int32_t pkt = (int32_t)areaLength;
        std::vector<uint32_t> counts;
        EXPECT_EQ(c.result, Area(c.count, &pkt, &counts)) << c.name;
        EXPECT_EQ(c.counts, counts) << c.name;
        // The area is sent once per search, not again for each count.
        EXPECT_EQ(1u, CountOf(KAMOP_KAMSetImageInfo2)) << c.name;
        if (c.result == 0 && !c.counts.empty()) {
            EXPECT_EQ(goodLength, (uint32_t)pkt) << c.name;
        }
        // Without this, the unlimited refusals of one case would carry over into the next.
        KAMSimClearFaults();
    }
}

TEST_F(GeometryTest, RefusedAreaTriesNoPacketSize)
{
    Fail(KAMOP_KAMSetImageInfo2, STATUSKAMA_VALUE_ERROR);
    int32_t pkt = 55;
    std::vector<uint32_t> counts;
    EXPECT_EQ(0x8004000Cu, Area(4, &pkt, &counts));
    EXPECT_TRUE(counts.empty());
    // A refusal with library status 0 makes the result 0 as well, so here only the empty counts
    // show that no search began.
    Fail(KAMOP_KAMSetImageInfo2, 0);
    EXPECT_EQ(0u, Area(4, &pkt, &counts));
    EXPECT_TRUE(counts.empty());
    EXPECT_EQ(0x80040001u, cam.SetExtRawImageInfo(0, 0, 64, 48, 1, nullptr));
}

// ---- the simulated camera's own answers ----

TEST_F(GeometryTest, AreaRoundTripsAndReachesTheNextRun)
{
    int32_t o[13];
    ASSERT_EQ(0x80040008u, Ext(o)); // a standard mode at first
    ASSERT_EQ(0u, Raw(o));
    EXPECT_EQ(640, o[0]);
    EXPECT_EQ(480, o[1]);
    EXPECT_EQ(KAMA_YUV422, o[2]);
    EXPECT_EQ(640 * 480 * 2, o[3]);
    EXPECT_GE(o[4], o[3]);

    // The area query answers only in an extended mode, so the switch must come before the area is
    // set and read back.
    ASSERT_EQ(0u, cam.SetExtMode(KAMA_Mode_0, KAMA_MONO, KAMA_FRGGB));
    // Counts above what one packet can carry (4096 bytes, 8 per count) are refused one by one.
    int32_t pkt = 0;
    KAMSimJournalClear();
    ASSERT_EQ(0u, cam.SetExtRawImageInfo(8, 2, 640, 480, 600, &pkt));
    EXPECT_EQ(4096, pkt);
    auto calls = CallsOf(KAMOP_KAMSetPktSize);
    // From 600 down to 512 inclusive is 89 calls, and 512 * 8 gives the 4096 bytes reported.
    ASSERT_EQ(89u, calls.size());
    EXPECT_EQ(600u, calls.front().Args[1]);
    EXPECT_EQ(512u, calls.back().Args[1]);

    ASSERT_EQ(0u, Ext(o));
    // Index 6, the buffer length, is copied from the answer itself, so the loop proves nothing
    // about it; the lower bound below does. The array is also the reference for the refused areas.
    const int32_t area[13] = {8, 2, 640, 480, KAMA_MONO, 640 * 480, o[6], 1280, 960, 8, 2, 8, 2};
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(area[i], o[i]) << i;
    EXPECT_GE(o[6], 640 * 480);
    EXPECT_EQ(0x80040008u, Raw(o));

    // Areas off the unit steps or beyond the maximum: the library's status, nothing changes.
    const struct {
        // In order: x off the step of 8, width above 1280, right edge at 8 + 1280 = 1288, zero
        // width, and width off the step of 8.
        int32_t x, y, w, h;
    } refused[] = {{3, 2, 640, 480}, {0, 0, 1288, 960}, {8, 2, 1280, 480}, {0, 0, 0, 480}, {0, 0, 644, 480}};
    for (auto &r : refused) {
        pkt = 0x777;
        // A count of 512 was accepted above, so the refusal comes from the area and not from the
        // packet size.
        EXPECT_EQ(0x8004000Cu, cam.SetExtRawImageInfo(r.x, r.y, r.w, r.h, 512, &pkt)) << r.x << "," << r.w;
        int32_t now[13];
        ASSERT_EQ(0u, Ext(now));
        EXPECT_EQ(0, memcmp(area, now, sizeof(now))) << r.x << "," << r.w;
    }

    // The next capture run delivers frames of the new area.
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    ASSERT_EQ(0u, cam.StartView());
    int32_t len = 0;
    // A null buffer asks for the size: the call returns an error code but still sets len, here one
    // byte per pixel for the mono mode.
    EXPECT_EQ(0x80040002u, cam.GetRawImage(5000, nullptr, &len));
    EXPECT_EQ(640 * 480, len);
    std::vector<uint8_t> frame((size_t)len);
    EXPECT_EQ(0u, cam.GetRawImage(5000, frame.data(), &len));
    ASSERT_EQ(0u, cam.StopView());
}

} // namespace
