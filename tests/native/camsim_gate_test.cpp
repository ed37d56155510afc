// The simulated library's gate: injected faults, scripted answers, the call journal and
// the last error, as the control tests drive them.
#include "camsim_fixture.h"

#include <thread>

namespace {

class GateTest : public CamSimTest {};

TEST_F(GateTest, OperationFaultsSkipThenFailThenStop)
{
    KAMHANDLE h = OpenColour();
    KAM_IMAGEINFO ii;
    KAMSimFailOperation(KAMOP_KAMGetImageInfo, STATUSKAMA_VALUE_ERROR, 2, 1);
    const bool expect[] = {true, false, false, true, true};
    for (bool ok : expect) {
        memset(&ii, 0x5A, sizeof ii);
        EXPECT_EQ(ok, KAMGetImageInfo(h, &ii) != KAM_FALSE);
        if (!ok) {
            EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());
            EXPECT_EQ(0x5A5A5A5Au, ii.StdMode); // a failing call does nothing else
        }
    }

    // For good, until cleared; the failing call has no effect.
    KAMSimFailOperation(KAMOP_KAMIsoAlloc, STATUSKAMA_RESOURCE_ERROR, 0xFFFFFFFFu, 0);
    for (int i = 0; i < 10; i++)
        EXPECT_FALSE(KAMIsoAlloc(h));
    EXPECT_EQ(0u, KAMSimIsoAllocated());
    KAMSimClearFaults();
    EXPECT_TRUE(KAMIsoAlloc(h));

    // A status of 0 is a failure that reads as no error.
    KAMSimFailOperation(KAMOP_KAMIsoStart, 0, 1, 0);
    EXPECT_FALSE(KAMIsoStart(h, 0));
    EXPECT_EQ(0u, Status());
}

TEST_F(GateTest, FaultAtTheKthCall)
{
    KAMHANDLE h = OpenColour();
    KAM_IMAGEINFO ii;
    KAMSimFailAtCall(3, STATUSKAMA_COMMUNICATE_ERROR);
    EXPECT_TRUE(KAMGetImageInfo(h, &ii));
    KAMGetLibraryRevision(); // not counted
    KAMGetLastError();       // not counted
    EXPECT_TRUE(KAMIsoAlloc(h));
    EXPECT_FALSE(KAMIsoStart(h, 0)); // the third, whatever it is
    EXPECT_EQ((uint32_t)STATUSKAMA_COMMUNICATE_ERROR, Status());
    EXPECT_TRUE(KAMIsoStart(h, 0)); // once only
}

TEST_F(GateTest, ScriptedAnswersReplaceTheCall)
{
    KAMHANDLE h = OpenColour();
    // The record is copied over the caller's, never beyond it, and the call does nothing.
    struct {
        KAM_CAMERAMODE mode;
        uint8_t guard[16];
    } out;
    memset(&out, 0x11, sizeof out);
    uint8_t answer[64];
    memset(answer, 0x77, sizeof answer);
    KAMSimScriptAnswer(KAMOP_KAMNowCameraMode, KAM_TRUE, 0, answer, sizeof answer, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(KAMNowCameraMode(h, &out.mode));
        EXPECT_EQ(0x77777777u, out.mode.Mode);
        for (uint8_t g : out.guard)
            ASSERT_EQ(0x11, g);
    }
    EXPECT_TRUE(KAMNowCameraMode(h, &out.mode));
    EXPECT_EQ((uint32_t)KAMA_VGA_YUV2, out.mode.Mode); // the camera's own answer again

    // A scripted failure sets its status; a scripted success of a change changes nothing.
    KAMSimScriptAnswer(KAMOP_KAMSetCameraMode, KAM_FALSE, STATUSKAMA_VMODE_ERROR, nullptr, 0, 1);
    EXPECT_FALSE(SetStd(h, KAMA_QVGA, KAMA_Fps_15));
    EXPECT_EQ((uint32_t)STATUSKAMA_VMODE_ERROR, Status());
    KAMSimScriptAnswer(KAMOP_KAMSetCameraMode, KAM_TRUE, 0, nullptr, 0, 1);
    EXPECT_TRUE(SetStd(h, KAMA_QVGA, KAMA_Fps_15));
    EXPECT_EQ(640, Info(h).Width);

    // A register read answers through the record's data address.
    uint32_t value = 0, scripted = 0xCAFEF00D;
    KAM_REGISTER reg = {0x604, 4, &value};
    KAMSimScriptAnswer(KAMOP_KAMGetRegister, KAM_TRUE, 0, &scripted, 4, 1);
    ASSERT_TRUE(KAMGetRegister(h, &reg));
    EXPECT_EQ(0xCAFEF00Du, value);
    EXPECT_EQ(&value, reg.Value);
    EXPECT_EQ(0x604u, reg.OffSet);

    // The revision can be scripted too: its result is the number.
    EXPECT_NE(0u, KAMGetLibraryRevision());
    KAMSimScriptAnswer(KAMOP_KAMGetLibraryRevision, (KAMBOOL)0x80000001, 0, nullptr, 0, 1);
    EXPECT_EQ(0x80000001u, KAMGetLibraryRevision());
}

TEST_F(GateTest, LastErrorIsPerThread)
{
    KAMHANDLE h = OpenColour();
    KAMSimFailOperation(KAMOP_KAMGetDataDepth, STATUSKAMA_VALUE_ERROR, 1, 0);
    uint32_t d;
    EXPECT_FALSE(KAMGetDataDepth(h, &d));
    uint32_t other = 0;
    std::thread t([&] {
        KAMSimFailOperation(KAMOP_KAMCameraInit, STATUSKAMA_FEATURE_ERROR, 1, 0);
        KAMCameraInit(h);
        other = KAMGetLastError();
    });
    t.join();
    EXPECT_EQ((uint32_t)STATUSKAMA_FEATURE_ERROR, other);
    EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());
    EXPECT_TRUE(KAMGetDataDepth(h, &d)); // success leaves the last failure as it was
    EXPECT_EQ((uint32_t)STATUSKAMA_VALUE_ERROR, Status());
}

TEST_F(GateTest, JournalRecordsCallsAsGiven)
{
    KAMHANDLE h = OpenColour();
    KAMSimJournalClear();
    KAM_CAMERAMODE m = {};
    m.Std = 1;
    m.Mode = KAMA_SVGA_YUV;
    m.Rate = 99; // refused
    EXPECT_FALSE(KAMSetCameraMode(h, &m));
    EXPECT_TRUE(KAMIsoStart(h, 0));
    uint32_t value = 0x820001F4; // shutter 500, manual
    KAM_REGISTER reg = {0x81C, 4, &value};
    EXPECT_TRUE(KAMSetRegister(h, &reg));
    KAMSimFailOperation(KAMOP_KAMIsoStop, STATUSKAMA_COMMUNICATE_ERROR, 1, 0);
    EXPECT_FALSE(KAMIsoStop(h));

    ASSERT_EQ(4u, KAMSimJournalCount());
    KAMSIM_JOURNAL_ENTRY e;
    ASSERT_TRUE(KAMSimJournalGet(0, &e));
    EXPECT_EQ((uint32_t)KAMOP_KAMSetCameraMode, e.Op);
    EXPECT_EQ(h, e.Args[0]);
    EXPECT_EQ(0u, e.Result);
    ASSERT_EQ(sizeof m, e.RecordLength);
    EXPECT_EQ(0, memcmp(&m, e.Record, sizeof m));
    ASSERT_TRUE(KAMSimJournalGet(1, &e));
    EXPECT_EQ((uint32_t)KAMOP_KAMIsoStart, e.Op);
    EXPECT_EQ(h, e.Args[0]);
    EXPECT_EQ(0u, e.Args[1]);
    EXPECT_EQ(1u, e.Result);
    ASSERT_TRUE(KAMSimJournalGet(2, &e));
    EXPECT_EQ((uint32_t)KAMOP_KAMSetRegister, e.Op);
    EXPECT_EQ(0x820001F4u, e.Value);
    EXPECT_EQ(0x81Cu, KamRd32(e.Record, 0));
    ASSERT_TRUE(KAMSimJournalGet(3, &e));
    EXPECT_EQ((uint32_t)KAMOP_KAMIsoStop, e.Op); // faults are journalled too
    EXPECT_EQ(0u, e.Result);
    EXPECT_FALSE(KAMSimJournalGet(4, &e));
    EXPECT_EQ(1u, KAMSimJournalCountOf(KAMOP_KAMIsoStart));

    KAMSimJournalEnable(KAM_FALSE);
    KAMIsoStop(h);
    EXPECT_EQ(4u, KAMSimJournalCount());

    // A fresh bus: journal empty and off, faults gone.
    KAMSimJournalEnable(KAM_TRUE);
    KAMSimFailOperation(KAMOP_KAMOpen, STATUSKAMA_OPEN_ERROR, 0xFFFFFFFFu, 0);
    KAMSimResetBus();
    m_open.clear();
    EXPECT_EQ(0u, KAMSimJournalCount());
    EXPECT_NE(0u, OpenColour());
    EXPECT_EQ(0u, KAMSimJournalCount());
}

TEST_F(GateTest, JournalKeepsTheResultOfABlockingCall)
{
    KAMHANDLE h = OpenMono();
    ASSERT_TRUE(KAMIsoStart(h, 0));
    const uint32_t raw = Info(h).RAWLength;
    std::vector<uint8_t> buf(raw);
    ASSERT_TRUE(KAMImageReq(h, buf.data(), raw));
    KAMSimJournalClear();
    std::thread waiter([&] { KAMImageCompleteWait(h, buf.data(), 0, 0, 0); });
    ASSERT_TRUE(EventuallyTrue([] { return KAMSimJournalCountOf(KAMOP_KAMImageCompleteWait) == 1; }));
    Info(h); // journalled while the wait blocks
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    waiter.join();
    KAMSIM_JOURNAL_ENTRY e;
    ASSERT_TRUE(KAMSimJournalGet(0, &e));
    EXPECT_EQ((uint32_t)KAMOP_KAMImageCompleteWait, e.Op);
    EXPECT_EQ(1u, e.Result);
    ASSERT_TRUE(KAMSimJournalGet(1, &e));
    EXPECT_EQ((uint32_t)KAMOP_KAMGetImageInfo, e.Op);
    EXPECT_EQ(1u, e.Result);
}

} // namespace
