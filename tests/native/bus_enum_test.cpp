// The bus control's list, cursor, reset and revision, as a host sees them.
#include "bus_native.h"
#include "native_camera.h"
#include "sim_fixture.h"

#include <utility>

namespace {

typedef std::pair<uint32_t, uint32_t> Uid; // (high, low)

// Distinct IDs whose halves have the top bit set, so that they read negative as int32.
Uid TestUid(uint32_t i) { return {0x80000000u | (i << 8) | 0x5Au, 0xF0000000u + i * 0x00010001u + 1}; }

class BusEnumTest : public SimTest {
protected:
    // Replaces the bus with n cameras of TestUid(0..n-1).
    static std::vector<Uid> MakeBus(uint32_t n)
    {
        KAMSimClearBus();
        std::vector<Uid> uids;
        for (uint32_t i = 0; i < n; i++) {
            Uid u = TestUid(i);
            EXPECT_TRUE(KAMSimAddCamera(u.first, u.second, i % 2 ? KAMSIM_KIND_MONO : KAMSIM_KIND_COLOUR));
            uids.push_back(u);
        }
        KAMSimWaitEvents();
        return uids;
    }

    // What a host gets from GetFirstCameraUID, then GetNextCameraUID until (0, 0), plus
    // `extra` further calls after the end, each of which must give (0, 0) and 0.
    static std::vector<Uid> Enumerate(CNativeComm &comm, int extra = 3)
    {
        std::vector<Uid> out;
        int32_t hi = -1, lo = -1;
        EXPECT_EQ(0u, comm.GetFirstCameraUID(&hi, &lo));
        while (hi != 0 || lo != 0) {
            out.push_back({(uint32_t)hi, (uint32_t)lo});
            if (out.size() > KAM_CAMERALIST_CAPACITY + 1)
                break;
            EXPECT_EQ(0u, comm.GetNextCameraUID(&hi, &lo));
        }
        for (int i = 0; i < extra; i++) {
            hi = lo = -1;
            EXPECT_EQ(0u, comm.GetNextCameraUID(&hi, &lo));
            EXPECT_EQ(0, hi);
            EXPECT_EQ(0, lo);
        }
        return out;
    }
};

TEST_F(BusEnumTest, ListsEveryCameraInBusOrderThenZeroPairs)
{
    for (uint32_t n : {0u, 1u, 3u, 64u}) {
        SCOPED_TRACE("cameras on the bus: " + std::to_string(n));
        std::vector<Uid> uids = MakeBus(n);
        CNativeComm comm;
        EXPECT_EQ(uids, Enumerate(comm, 5));
    }
}

TEST_F(BusEnumTest, GivesTheLibraryTheFullCapacity)
{
    CNativeComm comm;
    int32_t hi, lo;
    ASSERT_EQ(0u, comm.GetFirstCameraUID(&hi, &lo));
    auto calls = CallsOf(KAMOP_KAMGetList);
    ASSERT_EQ(1u, calls.size());
    ASSERT_GE(calls[0].RecordLength, 4u);
    EXPECT_EQ(64u, KamRd32(calls[0].Record, 0)); // Count in: the capacity
}

TEST_F(BusEnumTest, NextBeforeAnyFirstGivesZeroPair)
{
    CNativeComm comm;
    int32_t hi = -1, lo = -1;
    EXPECT_EQ(0u, comm.GetNextCameraUID(&hi, &lo));
    EXPECT_EQ(0, hi);
    EXPECT_EQ(0, lo);
    EXPECT_EQ(0u, CountOf(KAMOP_KAMGetList));
}

TEST_F(BusEnumTest, ListIsASnapshotUntilTheNextFirst)
{
    std::vector<Uid> uids = MakeBus(3);
    CNativeComm comm;
    int32_t hi, lo;
    ASSERT_EQ(0u, comm.GetFirstCameraUID(&hi, &lo));
    ASSERT_EQ(0u, comm.GetNextCameraUID(&hi, &lo));

    // The bus changes under the cursor: the old list stays until it is read again.
    ASSERT_TRUE(KAMSimRemoveCamera(uids[2].first, uids[2].second));
    ASSERT_TRUE(KAMSimAddCamera(0x00001111u, 0x00002222u, KAMSIM_KIND_MONO));
    KAMSimWaitEvents();
    ASSERT_EQ(0u, comm.GetNextCameraUID(&hi, &lo));
    EXPECT_EQ(uids[2], Uid((uint32_t)hi, (uint32_t)lo));

    std::vector<Uid> now = Enumerate(comm);
    std::vector<Uid> expected = {uids[0], uids[1], {0x00001111u, 0x00002222u}};
    EXPECT_EQ(expected, now);
    EXPECT_EQ(2u, CountOf(KAMOP_KAMGetList));
}

TEST_F(BusEnumTest, TwoControlsKeepTheirOwnCursor)
{
    std::vector<Uid> uids = MakeBus(3);
    CNativeComm a, b;
    int32_t hi, lo;
    ASSERT_EQ(0u, a.GetFirstCameraUID(&hi, &lo));
    ASSERT_EQ(0u, a.GetNextCameraUID(&hi, &lo));
    EXPECT_EQ(uids, Enumerate(b));
    ASSERT_EQ(0u, a.GetNextCameraUID(&hi, &lo));
    EXPECT_EQ(uids[2], Uid((uint32_t)hi, (uint32_t)lo));
}

// Answers a real bus would not give: the control must stay inside its 64 entries and must
// not serve a stale list.
TEST_F(BusEnumTest, CountAboveCapacityIsHeldToSixtyFourEntries)
{
    KAM_CAMERALIST *claimed = (KAM_CAMERALIST *)calloc(1, sizeof(KAM_CAMERALIST));
    ASSERT_NE(nullptr, claimed);
    std::vector<Uid> uids;
    for (uint32_t i = 0; i < KAM_CAMERALIST_CAPACITY; i++) {
        uids.push_back(TestUid(i));
        claimed->Entry[i].UIDHigh = uids.back().first;
        claimed->Entry[i].UIDLow = uids.back().second;
    }
    for (uint32_t count : {65u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("Count answered: " + std::to_string(count));
        claimed->Count = count;
        KAMSimScriptAnswer(KAMOP_KAMGetList, KAM_TRUE, 0, claimed, sizeof(KAM_CAMERALIST), 1);
        CNativeComm comm;
        EXPECT_EQ(uids, Enumerate(comm, 2));
        EXPECT_EQ(64u, comm.m_pList->Count);
    }
    free(claimed);
}

TEST_F(BusEnumTest, FailedReadIsAnEmptyBus)
{
    KAM_CAMERALIST garbage;
    memset(&garbage, 0, sizeof garbage);
    garbage.Count = 5;
    garbage.Entry[0].UIDHigh = 0xDEADu;
    garbage.Entry[0].UIDLow = 0xBEEFu;

    // Failure that leaves the record as given (Count 64, the previous entries behind it),
    // and failure that leaves garbage in it.
    std::vector<std::pair<const char *, std::function<void()>>> failures = {
        {"fault", [] { KAMSimFailOperation(KAMOP_KAMGetList, STATUSKAMA_COMMUNICATE_ERROR, 1, 0); }},
        {"garbage",
         [&] {
             KAMSimScriptAnswer(KAMOP_KAMGetList, KAM_FALSE, STATUSKAMA_COMMUNICATE_ERROR, &garbage, sizeof garbage, 1);
         }},
    };
    for (auto &f : failures) {
        SCOPED_TRACE(f.first);
        CNativeComm comm;
        ASSERT_EQ(2u, Enumerate(comm).size()); // the default bus, read once successfully
        f.second();
        EXPECT_TRUE(Enumerate(comm).empty());
        EXPECT_EQ(2u, Enumerate(comm).size()); // and the next read works again
    }
}

TEST_F(BusEnumTest, EveryListedIdOpensItsCamera)
{
    ASSERT_TRUE(KAMSimAddCamera(0x80000001u, 0xFFFFFFFEu, KAMSIM_KIND_MONO));
    KAMSimWaitEvents();
    CNativeComm comm;
    std::vector<Uid> listed = Enumerate(comm);
    ASSERT_EQ(3u, listed.size());
    std::vector<Uid> expected = {{KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW},
                                 {KAMSIM_MONO_UID_HIGH, KAMSIM_MONO_UID_LOW},
                                 {0x80000001u, 0xFFFFFFFEu}};
    EXPECT_EQ(expected, listed);
    for (const Uid &u : listed) {
        CNativeCamera cam;
        ASSERT_EQ(0u, cam.OpenUIDCamera((int32_t)u.first, (int32_t)u.second));
        int32_t hi = 0, lo = 0;
        ASSERT_EQ(0u, cam.GetUID(&hi, &lo));
        EXPECT_EQ(u, Uid((uint32_t)hi, (uint32_t)lo));
    }
    EXPECT_EQ(0u, KAMSimOpenCameraHandles());
}

TEST_F(BusEnumTest, ExecResetGivesTheBareStatus)
{
    struct Case {
        bool fails;
        uint32_t status;
        uint32_t expected;
    } cases[] = {
        {false, 0, 0},
        {true, STATUSKAMA_COMMUNICATE_ERROR, 7}, // not 0x80040007
        {true, STATUSKAMA_UNDEF_ERROR, 99},
        {true, 0, 0},
    };
    CNativeComm comm;
    for (const Case &c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        if (c.fails)
            KAMSimFailOperation(KAMOP_KAMReset, c.status, 1, 0);
        EXPECT_EQ(c.expected, comm.ExecReset());
    }
    EXPECT_EQ(4u, CountOf(KAMOP_KAMReset));
}

TEST_F(BusEnumTest, RevisionIsTheLibrarysNumberUnchanged)
{
    CNativeComm comm;
    int32_t ver = 0;
    EXPECT_EQ(0u, comm.GetKAMRevision(&ver));
    EXPECT_EQ(KAMGetLibraryRevision(), (uint32_t)ver);
    EXPECT_EQ(0u, KAMSimOpenCameraHandles());
}

TEST_F(BusEnumTest, MissingOutPointersAreRefusedBeforeAnyLibraryCall)
{
    CNativeComm comm;
    int32_t v = 0;
    const uint32_t refused = 0x80040001u;
    EXPECT_EQ(refused, comm.GetKAMRevision(nullptr));
    EXPECT_EQ(refused, comm.GetFirstCameraUID(nullptr, &v));
    EXPECT_EQ(refused, comm.GetFirstCameraUID(&v, nullptr));
    EXPECT_EQ(refused, comm.GetNextCameraUID(nullptr, &v));
    EXPECT_EQ(refused, comm.GetNextCameraUID(&v, nullptr));
    EXPECT_EQ(0u, CountOf(KAMOP_KAMGetList));
}

TEST_F(BusEnumTest, CursorDoesNotWrapBackToTheStart)
{
    CNativeComm comm;
    int32_t hi, lo;
    ASSERT_EQ(0u, comm.GetFirstCameraUID(&hi, &lo));
    comm.m_nIndex = 0xFFFFFFFEu; // as after four billion calls
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(0u, comm.GetNextCameraUID(&hi, &lo));
        EXPECT_EQ(0, hi);
        EXPECT_EQ(0, lo);
    }
}

} // namespace
