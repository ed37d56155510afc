// The capture thread and its handshake: start, stop, isochronous resources, frames.
#include "native_camera.h"
#include "sim_fixture.h"

#include <memory>
#include <vector>

namespace {

// Opens the simulated camera before each test body, so a body can call StartView or IsoAlloc at
// once. There is no TearDown here: a run that a test leaves going ends when cam is destroyed with
// the fixture object, which GoogleTest does after TearDown.
class CaptureTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // camera that did not open.
        ASSERT_EQ(0u, cam->OpenCamera());
    }
    // Held by pointer so that a test can destroy the control in its own body with cam.reset() and
    // then still ask the simulator what was left open.
    std::unique_ptr<CNativeCamera> cam = std::make_unique<CNativeCamera>();
};

TEST_F(CaptureTest, StartQueuesFiveRequestsAndStopReleasesEverything)
{
    ASSERT_EQ(0u, cam->StartView());
    EXPECT_TRUE(cam->m_bCapturing);
    EXPECT_TRUE(cam->m_bIsoAllocated); // allocated on the way
    // No frame has been delivered yet, so the five requests made by the start are all still
    // queued. The queue length and the journal count below must agree.
    EXPECT_EQ(5u, KAMSimQueuedRequests());
    EXPECT_EQ(5u, CountOf(KAMOP_KAMImageReq));
    EXPECT_EQ(1u, CountOf(KAMOP_KAMIsoAlloc));
    auto starts = CallsOf(KAMOP_KAMIsoStart);
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(0u, starts[0].Args[1]);

    // The thread waits for a frame that never comes: the stop must still return.
    ASSERT_EQ(0u, cam->StopView());
    EXPECT_FALSE(cam->m_bCapturing);
    EXPECT_FALSE(cam->m_bIsoAllocated);
    EXPECT_EQ(0u, KAMSimQueuedRequests());
    EXPECT_EQ(0u, KAMSimIsoAllocated());
    EXPECT_EQ(nullptr, cam->m_pLastFrame);
    EXPECT_NE(nullptr, cam->m_pDisplayImage); // kept for the live view
}

TEST_F(CaptureTest, CaptureStateIsTestedBeforeTheCamera)
{
    // The camera is open but nothing runs. The same code comes back below for a second start, so
    // it stands for a wrong run state in both directions.
    EXPECT_EQ(0x80040012u, cam->StopView());
    EXPECT_EQ(0x80040012u, cam->IsoStop());
    ASSERT_EQ(0u, cam->StartView());
    EXPECT_EQ(0x80040012u, cam->StartView());
    EXPECT_EQ(0x80040012u, cam->IsoStart(0));
    EXPECT_TRUE(cam->m_bCapturing);
    ASSERT_EQ(0u, cam->StopView());
    // One stop and one start in the journal prove that the refused calls above were turned away
    // before they reached the library.
    EXPECT_EQ(1u, CountOf(KAMOP_KAMIsoStop));
    EXPECT_EQ(1u, CountOf(KAMOP_KAMIsoStart));

    CNativeCamera closed;
    // Drops the stop recorded above, so the zero expected below speaks for the closed control
    // alone.
    KAMSimJournalClear();
    EXPECT_EQ(0x80040012u, closed.StopView()); // no run and no camera: the run test comes first
    EXPECT_EQ(0u, CountOf(KAMOP_KAMIsoStop));
}

TEST_F(CaptureTest, IsoStartAndStopLeaveTheResourcesToTheHost)
{
    ASSERT_EQ(0u, cam->IsoAlloc());
    EXPECT_TRUE(cam->m_bIsoAllocated);
    ASSERT_EQ(0u, cam->IsoStart(0));
    ASSERT_EQ(0u, cam->IsoStop());
    // The pair IsoStart/IsoStop must not touch what IsoAlloc obtained. Only the explicit
    // IsoRelease clears the flag here, unlike StopView, which releases as well.
    EXPECT_TRUE(cam->m_bIsoAllocated);
    EXPECT_EQ(0u, CountOf(KAMOP_KAMIsoRelease));
    ASSERT_EQ(0u, cam->IsoRelease());
    EXPECT_FALSE(cam->m_bIsoAllocated);
}

TEST_F(CaptureTest, RefusedStartWakesNoThread)
{
    // Armed for two calls: the first is used up by IsoStart(7), the second by the StartView
    // further down.
    KAMSimFailOperation(KAMOP_KAMIsoStart, STATUSKAMA_VMODE_ERROR, 2, 0);
    EXPECT_EQ(0x8004000Au, cam->IsoStart(7));
    // The start event is what would wake the capture thread, so it must stay unset when the
    // library refuses. The absence of image requests confirms that no run was set up.
    EXPECT_FALSE(PlatEventIsSet(cam->m_hStartEvent));
    EXPECT_EQ(0u, CountOf(KAMOP_KAMImageReq));
    EXPECT_EQ(0u, CountOf(KAMOP_KAMIsoRelease)); // IsoStart releases nothing

    EXPECT_EQ(0x8004000Au, cam->StartView());
    EXPECT_FALSE(cam->m_bCapturing);
    EXPECT_FALSE(cam->m_bIsoAllocated); // StartView gives back what it allocated
    EXPECT_EQ(0u, KAMSimIsoAllocated());
}

TEST_F(CaptureTest, RefusedStopKeepsTheRunGoing)
{
    ASSERT_EQ(0u, cam->StartView());
    // Armed for one call, so the first StopView is refused and the one at the end of the test goes
    // through.
    KAMSimFailOperation(KAMOP_KAMIsoStop, STATUSKAMA_COMMUNICATE_ERROR, 1, 0);
    EXPECT_EQ(0x80040007u, cam->StopView());
    EXPECT_TRUE(cam->m_bCapturing);
    // A frame delivered after the refused stop must still be processed, which shows that the
    // thread is alive and not just that the flag is still set.
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    EXPECT_TRUE(EventuallyTrue([&] { return cam->Repaints() == 1; }));
    EXPECT_EQ(0u, cam->StopView());
}

TEST_F(CaptureTest, EveryFrameIsConvertedSignalledAndRequeued)
{
    ASSERT_EQ(0u, cam->StartView());
    ASSERT_EQ(3u, KAMSimDeliverFrames(3, 5000));
    ASSERT_TRUE(EventuallyTrue([&] { return cam->Repaints() == 3; }));
    EXPECT_TRUE(cam->m_bImageValid);
    EXPECT_TRUE(PlatEventIsSet(cam->m_hFrameEvent));
    // Polled, because the request may go back to the queue a moment after the repaint has been
    // counted.
    EXPECT_TRUE(EventuallyTrue([&] { return KAMSimQueuedRequests() == 5; })); // requeued
    ASSERT_EQ(0u, cam->StopView());
    // Counted after StopView, when the run is over and the numbers can no longer move. The
    // requests add up to 5 from the start plus one for each of the 3 frames, which is 8.
    EXPECT_EQ(3u, CountOf(KAMOP_KAMColorConvExec));
    EXPECT_EQ(8u, CountOf(KAMOP_KAMImageReq));
}

TEST_F(CaptureTest, FramesArriveInQueueOrder)
{
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    ASSERT_EQ(0u, cam->StartView());
    std::vector<uint8_t> buf(cam->m_ImageInfo.RAWLength);
    uint32_t last = 0;
    for (int i = 0; i < 20; i++) {
        // The length is passed by pointer, so it is set again to the full buffer size for each
        // retrieval.
        int32_t len = (int32_t)buf.size();
        ASSERT_EQ(0u, cam->GetRawImage(5000, buf.data(), &len));
        uint32_t n = KAMSimFrameNumber(buf.data(), (uint32_t)buf.size());
        // The first frame has nothing to be compared with. After that the numbers must rise
        // strictly, but gaps are allowed: a reader slower than the simulator may miss frames.
        if (i) {
            EXPECT_GT(n, last) << "two retrievals gave the same or an older frame";
        }
        last = n;
    }
    ASSERT_EQ(0u, cam->StopView());
}

TEST_F(CaptureTest, RunEndedByTheLibrary)
{
    // Armed before the start, so the thread's first wait for a frame fails and the run ends
    // without a call from the host.
    KAMSimFailOperation(KAMOP_KAMImageCompleteWait, STATUSKAMA_REQUEST_ERROR, 1, 0);
    ASSERT_EQ(0u, cam->StartView());
    ASSERT_TRUE(EventuallyTrue([&] { return !cam->m_bCapturing; }));
    KAMSimJournalClear();
    // The library's transfer is still on: the stop stops it and gives the bandwidth back.
    EXPECT_EQ(1u, KAMSimIsoAllocated());
    // The stop succeeds although m_bCapturing is already false: a run that ended by itself still
    // has its transfer to stop, and is not treated like no run at all.
    EXPECT_EQ(0u, cam->StopView());
    EXPECT_EQ(1u, CountOf(KAMOP_KAMIsoStop));
    EXPECT_EQ(0u, KAMSimQueuedRequests());
    EXPECT_EQ(0u, KAMSimIsoAllocated());
    EXPECT_FALSE(cam->m_bIsoAllocated);
    EXPECT_EQ(0x80040012u, cam->IsoStop());
    // Still one: the refused IsoStop above did not reach the library.
    EXPECT_EQ(1u, CountOf(KAMOP_KAMIsoStop));
    // The host may start again.
    ASSERT_EQ(0u, cam->StartView());
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    EXPECT_TRUE(EventuallyTrue([&] { return cam->Repaints() == 1; }));
    EXPECT_EQ(0u, cam->StopView());
}

TEST_F(CaptureTest, RetrievalWakesWhenTheRunEndsByItself)
{
    ASSERT_EQ(0u, cam->StartView());
    std::vector<uint8_t> buf(cam->m_ImageInfo.RAWLength);
    int32_t len = (int32_t)buf.size();
    // Removes the camera after 50 ms, to give the retrieval below time to be waiting. Without the
    // wake-up on the end of the run, the call with no time limit would block the test for good.
    std::thread ender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        KAMSimRemoveCamera(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW);
    });
    EXPECT_EQ(0x80040013u, cam->GetRawImage(-1, buf.data(), &len)); // no limit, yet no hang
    // A std::thread that is destroyed while joinable terminates the process, so it is joined
    // before the test can end.
    ender.join();
    EXPECT_TRUE(EventuallyTrue([&] { return !cam->m_bCapturing; }));
}

TEST_F(CaptureTest, SetupThatCannotHoldTheFramesFailsTheStartCleanly)
{
    // A header too small for the image: converting into it would overrun the display image.
    KAM_BITMAPINFO bad = {};
    bad.bmiHeader.biSize = 40;
    bad.bmiHeader.biWidth = 640;
    bad.bmiHeader.biHeight = 480;
    bad.bmiHeader.biPlanes = 1;
    bad.bmiHeader.biBitCount = 32;
    bad.bmiHeader.biSizeImage = 16;
    // The call itself reports success once and hands out this header. 640 x 480 at 32 bits needs
    // 1,228,800 bytes, but biSizeImage says 16, so the control has to check the contents and not
    // just the result.
    KAMSimScriptAnswer(KAMOP_KAMColorConvSetBMPINFO, KAM_TRUE, 0, &bad, sizeof(bad), 1);
    EXPECT_EQ(0x80040011u, cam->StartView());
    EXPECT_FALSE(cam->m_bCapturing);
    EXPECT_FALSE(cam->m_bIsoAllocated);
    EXPECT_EQ(0u, KAMSimQueuedRequests());
    EXPECT_EQ(0u, KAMSimIsoAllocated());
    EXPECT_EQ(1u, CountOf(KAMOP_KAMIsoStop)); // the started transfer was stopped again

    // No conversion handle at all.
    ASSERT_EQ(0u, cam->IsoAlloc());
    KAMSimFailOperation(KAMOP_KAMCreateConvHandle, STATUSKAMA_ALLOCATE_ERROR, 1, 0);
    EXPECT_EQ(0x80040011u, cam->IsoStart(0));
    EXPECT_FALSE(cam->m_bCapturing);
    EXPECT_TRUE(cam->m_bIsoAllocated); // IsoStart leaves the host's resources alone

    // A description whose frames could not be held (over 2 GiB each): refused before any
    // buffer is made or request queued.
    KAM_IMAGEINFO huge = {};
    // Starts from the real description, so that RAWLength is the one field that is wrong.
    ASSERT_TRUE(KAMGetImageInfo(cam->m_hCamera, &huge));
    huge.RAWLength = 0xF0000000u;
    KAMSimScriptAnswer(KAMOP_KAMGetImageInfo, KAM_TRUE, 0, &huge, sizeof(huge), 1);
    EXPECT_EQ(0x80040011u, cam->IsoStart(0));
    EXPECT_FALSE(cam->m_bCapturing);
    EXPECT_EQ(0u, KAMSimQueuedRequests());

    // The next start works.
    ASSERT_EQ(0u, cam->StartView());
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    EXPECT_TRUE(EventuallyTrue([&] { return cam->Repaints() == 1; }));
    EXPECT_EQ(0u, cam->StopView());
}

TEST_F(CaptureTest, SoftTriggerSignExtendsTheBoolean)
{
    KAMSimScriptAnswer(KAMOP_KAMSoftTrigger, KAM_TRUE, 0, nullptr, 0, 2);
    EXPECT_EQ(0u, cam->SoftTrigger(-1));
    EXPECT_EQ(0u, cam->SoftTrigger(0));
    auto calls = CallsOf(KAMOP_KAMSoftTrigger);
    ASSERT_EQ(2u, calls.size());
    // -1 must arrive as 0xFFFFFFFF, with all 32 bits set, and not as 1 or 0xFF.
    EXPECT_EQ(0xFFFFFFFFu, calls[0].Args[1]);
    EXPECT_EQ(0u, calls[1].Args[1]);
    KAMSimFailOperation(KAMOP_KAMSoftTrigger, STATUSKAMA_SOFTTRIGGER_BUSY, 1, 0);
    EXPECT_EQ(0x80040016u, cam->SoftTrigger(-1));
}

TEST_F(CaptureTest, CloseDuringARunStopsAndReleases)
{
    ASSERT_EQ(0u, cam->StartView());
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    ASSERT_TRUE(EventuallyTrue([&] { return cam->Repaints() == 1; }));
    EXPECT_EQ(0u, cam->CloseCamera());
    EXPECT_FALSE(cam->m_bCapturing);
    EXPECT_FALSE(cam->m_bIsoAllocated);
    EXPECT_FALSE(cam->m_bImageValid);
    EXPECT_EQ(nullptr, cam->m_pDisplayImage);
    EXPECT_EQ(0u, cam->m_hConv);
    EXPECT_EQ(0u, KAMSimOpenCameraHandles());
    EXPECT_EQ(0u, KAMSimQueuedRequests());
    EXPECT_EQ(0u, KAMSimOpenConvHandles());
    // With no run and no camera the start reports the missing camera, a different code from the
    // run-state one.
    EXPECT_EQ(0x80040006u, cam->StartView());
}

TEST_F(CaptureTest, CloseAndTeardownWhenTheLibraryRefusesToStop)
{
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST); // frames keep coming while we close
    ASSERT_EQ(0u, cam->StartView());
    // The count 0xFFFFFFFF keeps the stop failing however often it is tried. Closing must still
    // succeed and end the run.
    KAMSimFailOperation(KAMOP_KAMIsoStop, STATUSKAMA_COMMUNICATE_ERROR, 0xFFFFFFFFu, 0);
    EXPECT_EQ(0u, cam->CloseCamera());
    EXPECT_FALSE(cam->m_bCapturing);
    EXPECT_EQ(nullptr, cam->m_pDisplayImage);
    EXPECT_EQ(0u, KAMSimOpenCameraHandles());

    ASSERT_EQ(0u, cam->OpenCamera());
    // The stop failure is still armed from the first half. It is cleared so that the second run
    // starts from a clean simulator, and is then armed again together with three failing aborts.
    KAMSimClearFaults();
    ASSERT_EQ(0u, cam->StartView());
    KAMSimFailOperation(KAMOP_KAMIsoStop, STATUSKAMA_COMMUNICATE_ERROR, 0xFFFFFFFFu, 0);
    KAMSimFailOperation(KAMOP_KAMAbortImageReqAll, STATUSKAMA_COMMUNICATE_ERROR, 3, 0);
    cam.reset(); // teardown must not hang, nor free what the thread still uses
    EXPECT_EQ(0u, KAMSimOpenCameraHandles());
    EXPECT_EQ(0u, KAMSimOpenConvHandles());
}

TEST_F(CaptureTest, TeardownDuringARunEndsTheThreadFirst)
{
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    ASSERT_EQ(0u, cam->StartView());
    // Waits until the thread is well inside its loop, with at least four frames done, so that the
    // destructor meets a thread at work.
    ASSERT_TRUE(EventuallyTrue([&] { return cam->Repaints() > 3; }));
    cam.reset();
    EXPECT_EQ(0u, KAMSimOpenCameraHandles());
    EXPECT_EQ(0u, KAMSimQueuedRequests());
    EXPECT_EQ(0u, KAMSimOpenConvHandles());
    EXPECT_EQ(0u, KAMSimIsoAllocated());
}

TEST_F(CaptureTest, ManyRunsOnOneControl)
{
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    // Starts and stops with no wait in between, so a stop can arrive before the thread has handled
    // its first frame. A lost wake-up in the handshake would show as a hang or a refused call
    // within the 200 rounds.
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(0u, cam->StartView()) << i;
        ASSERT_EQ(0u, cam->StopView()) << i;
    }
    EXPECT_EQ(0u, KAMSimQueuedRequests());
    EXPECT_EQ(1u, KAMSimOpenConvHandles()); // the display handle lives until the next start
}

} // namespace
