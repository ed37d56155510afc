// The control against the answers of makers' libraries where the interface leaves them to the
// library (kamsim_behaviour.h): aborts answered FALSE, closes that fail, starts refused while
// started, frame waits that hold on, headers that do not fit the conversion. Each behaviour
// is switched on for the camera in use or for the whole library, and what a host sees is
// checked: memory, result codes, a camera left streaming, a hang, an overflow (the last two
// as the watchdog's report and AddressSanitizer's).
#include "platform/native_array.h"
#include "paced_feeder.h"
#include "reliability_fixture.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const int kBoundSeconds = 60; // a hang, not a speed

class BehaviourTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        KAMSimJournalEnable(KAM_FALSE);
        m_convBase = KAMSimOpenConvHandles(); // what earlier refused closes left
    }
    void TearDown() override
    {
        KAMSimClearBehaviours();
        SimTest::TearDown();
    }
    // For the colour camera only, or for the whole library.
    static void On(uint32_t behaviour, bool library = false, bool on = true)
    {
        ASSERT_TRUE(library ? KAMSimSetBehaviour(KAMSIM_ALL_CAMERAS, KAMSIM_ALL_CAMERAS, behaviour, on)
                            : KAMSimSetBehaviour(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW, behaviour, on));
    }
    ::testing::AssertionResult LibraryEmpty() const
    {
        SimAccounts a = SimAccounts::Now();
        a.convs -= m_convBase;
        if (a.Empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << a.Text();
    }
    // One raw frame of the running capture within five seconds.
    static KAMRESULT Frame(CNativeCamera &cam, std::vector<uint8_t> &bits)
    {
        int32_t len = (int32_t)bits.size();
        return cam.GetRawImage(5000, bits.data(), &len);
    }
    // Ends a run by itself: the library fails the capture thread's wait after `frames` frames.
    static void EndRunByItself(CNativeCamera &cam, uint32_t frames)
    {
        KAMSimFailOperation(KAMOP_KAMImageCompleteWait, STATUSKAMA_REQUEST_ERROR, 1, frames);
        for (uint32_t i = 0; i <= frames; i++)
            KAMSimDeliverFrames(1, 200);
        ASSERT_TRUE(EventuallyTrue([&] { return !cam.m_bCapturing; }));
        KAMSimClearFaults();
    }
    uint32_t m_convBase = 0;
};

// ---- "nothing to abort" answered FALSE ----

// Every stop's abort meets queued requests and is accepted; the capture thread's abort at the
// end of the run then finds nothing and is answered FALSE. The buffers must come back all
// the same: a control holding them on the bare FALSE grew by five frame buffers a cycle
// (about 3 MB at VGA) until StartView answered 0x80040011.
TEST_F(BehaviourTest, AbortFalseWithNothingQueuedKeepsMemoryFlat)
{
    const uint32_t kCycles = LoadCount(400, 150);
    for (bool library : {false, true}) {
        SCOPED_TRACE(library ? "whole library" : "this camera");
        Watchdog dog(kBoundSeconds * 2, [] { return std::string("abort FALSE with nothing queued"); });
        KAMSimClearBehaviours();
        On(KAMSIM_ABORT_FALSE_WHEN_EMPTY, library);
        KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
        CNativeCamera cam;
        ASSERT_EQ(0u, cam.OpenCamera());
        std::vector<uint8_t> bits(1 << 20);
        // The behaviour really answers: one journalled cycle shows the refused abort.
        KAMSimJournalEnable(KAM_TRUE);
        KAMSimJournalClear();
        ASSERT_EQ(0u, cam.StartView());
        ASSERT_EQ(0u, Frame(cam, bits));
        ASSERT_EQ(0u, cam.StopView());
        KAMSimJournalEnable(KAM_FALSE);
        uint32_t refused = 0;
        for (const KAMSIM_JOURNAL_ENTRY &e : CallsOf(KAMOP_KAMAbortImageReqAll))
            refused += e.Result == 0;
        EXPECT_LT(0u, refused);
        KAMSimJournalClear();

        size_t base = 0;
        uint32_t last = 0;
        for (uint32_t i = 0; i < kCycles; i++) {
            ASSERT_EQ(0u, cam.StartView()) << "cycle " << i;
            if (i % 10 == 0) {
                ASSERT_EQ(0u, Frame(cam, bits)) << "cycle " << i;
                uint32_t no = KAMSimFrameNumber(bits.data(), (uint32_t)bits.size());
                ASSERT_GT(no, last) << "cycle " << i;
                last = no;
            }
            ASSERT_EQ(0u, cam.StopView()) << "cycle " << i;
            if (i == 10)
                base = HeapInUse();
        }
        const size_t grown = HeapInUse() > base ? HeapInUse() - base : 0;
        EXPECT_LT(grown, (size_t)8 << 20) << "heap grew by " << grown << " bytes over " << kCycles - 10 << " cycles";
        ASSERT_EQ(0u, cam.CloseCamera());
        EXPECT_TRUE(LibraryEmpty());
        std::printf("abort FALSE with nothing queued (%s): %u cycles, heap %+lld bytes\n",
                    library ? "library" : "camera", kCycles, (long long)grown);
    }
}

// ---- the abort refused, the requests really kept ----

// The run ends by itself (a frame wait fails) and the library refuses the abort with the
// transfer still on: it goes on filling the queued requests. No buffer may be freed under
// it (AddressSanitizer sees the fills), and the host goes on: a new start works.
TEST_F(BehaviourTest, AbortRefusedAfterTheRunEndedKeepsTheBuffersLent)
{
    Watchdog dog(kBoundSeconds, [] { return std::string("abort refused after the run ended"); });
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    On(KAMSIM_ABORT_REFUSED);
    ASSERT_EQ(0u, cam.StartView());
    EndRunByItself(cam, 2);
    EXPECT_LT(0u, KAMSimQueuedRequests());
    // The library fills what it still holds, into the buffers of the ended run.
    EXPECT_LT(0u, KAMSimDeliverFrames(4, 100));
    On(KAMSIM_ABORT_REFUSED, false, false);
    ASSERT_EQ(0u, cam.StartView());
    std::vector<uint8_t> bits(1 << 20);
    {
        PacedFeeder feeder;
        EXPECT_EQ(0u, Frame(cam, bits));
    }
    ASSERT_EQ(0u, cam.StopView());
    ASSERT_EQ(0u, cam.CloseCamera());
    EXPECT_TRUE(LibraryEmpty());
}

// StopView against a library that refuses every abort: the transfer is stopped, the refused
// abort leaves the capture thread in a frame wait that no frame will end. The stop must
// return (after its bound), the thread is given up on, and the control goes on with another.
// Before, StopView aborted again and again for ever.
TEST_F(BehaviourTest, AbortRefusedAtTheStopDoesNotHang)
{
    Watchdog dog(kBoundSeconds, [] { return std::string("StopView against a refused abort"); });
    auto cam = std::make_unique<CNativeCamera>();
    ASSERT_EQ(0u, cam->OpenCamera());
    On(KAMSIM_ABORT_REFUSED);
    ASSERT_EQ(0u, cam->StartView());
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000));
    // The thread has converted the frame and waits for the next one.
    ASSERT_TRUE(EventuallyTrue([&] { return cam->Repaints() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, cam->StopView());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(cam->m_bCapturing);
    EXPECT_EQ(0u, KAMSimIsoAllocated());
    // The control captures again on the same handle, the library now accepting aborts.
    On(KAMSIM_ABORT_REFUSED, false, false);
    ASSERT_EQ(0u, cam->StartView());
    std::vector<uint8_t> bits(1 << 20);
    {
        PacedFeeder feeder;
        EXPECT_EQ(0u, Frame(*cam, bits));
    }
    ASSERT_EQ(0u, cam->StopView());
    // The close gives up the old requests: the old thread leaves its wait and ends without
    // touching the control, destroyed right after.
    ASSERT_EQ(0u, cam->CloseCamera());
    cam.reset();
    EXPECT_TRUE(LibraryEmpty());
    std::printf("StopView against a refused abort returned after %.1f s\n", took);
}

// ---- the close refused ----

// KAMClose answers FALSE and keeps the handle (and whatever it holds). The control gives the
// handle up all the same; over many cycles its heap stays flat when nothing is outstanding
// (each stop's abort accepted, the end of the run's "nothing to abort" answered FALSE).
// Before, the buffers held on that FALSE were lent for good to every refused handle. The
// test closes each refused handle itself, so that the library's own camera state does not
// count.
TEST_F(BehaviourTest, CloseRefusedKeepsMemoryFlatWhenNothingIsOutstanding)
{
    const uint32_t kCycles = LoadCount(60, 30);
    On(KAMSIM_CLOSE_FALSE);
    On(KAMSIM_ABORT_FALSE_WHEN_EMPTY);
    Watchdog dog(kBoundSeconds, [] { return std::string("close refused"); });
    CNativeCamera cam;
    std::vector<uint8_t> bits(1 << 20);
    size_t base = 0;
    PacedFeeder feeder(1);
    for (uint32_t i = 0; i < kCycles; i++) {
        ASSERT_EQ(0u, cam.OpenCamera()) << i;
        ASSERT_EQ(0u, cam.StartView()) << i;
        ASSERT_EQ(0u, Frame(cam, bits)) << i;
        ASSERT_EQ(0u, cam.StopView()) << i;
        const KAMHANDLE refused = cam.m_hCamera;
        ASSERT_EQ(0u, cam.CloseCamera()) << i; // the library's FALSE is not the host's
        EXPECT_TRUE(ControlConsistent(cam));
        // Still open in the library, with nothing queued or streaming.
        SimAccounts a = SimAccounts::Now();
        EXPECT_EQ(1u, a.cameras) << i;
        EXPECT_EQ(0u, a.requests) << i;
        EXPECT_EQ(0u, a.iso) << i;
        On(KAMSIM_CLOSE_FALSE, false, false);
        ASSERT_TRUE(KAMClose(refused));
        On(KAMSIM_CLOSE_FALSE);
        if (i == 3)
            base = HeapInUse();
    }
    const size_t grown = HeapInUse() > base ? HeapInUse() - base : 0;
    EXPECT_LT(grown, (size_t)8 << 20) << "heap grew by " << grown << " bytes";
    std::printf("close refused, nothing outstanding: %u cycles, heap %+lld bytes\n", kCycles, (long long)grown);
}

// The abort and the close both refused after a run that ended by itself: the old handle
// keeps its requests for good. Its buffers stay lent to it (they are never freed while the
// library may fill them), and the control goes on with the other camera.
TEST_F(BehaviourTest, CloseAndAbortRefusedLeaveTheBuffersLent)
{
    Watchdog dog(kBoundSeconds, [] { return std::string("close and abort refused"); });
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    On(KAMSIM_ABORT_REFUSED);
    On(KAMSIM_CLOSE_FALSE);
    ASSERT_EQ(0u, cam.StartView());
    EndRunByItself(cam, 1);
    const KAMHANDLE old = cam.m_hCamera;
    EXPECT_EQ(0u, cam.CloseCamera());
    ASSERT_EQ(0u, cam.OpenCamera()); // the mono camera: the colour one is still held
    ASSERT_NE(old, cam.m_hCamera);
    std::vector<uint8_t> bits(1 << 20);
    ASSERT_EQ(0u, cam.StartView());
    {
        PacedFeeder feeder;
        EXPECT_EQ(0u, Frame(cam, bits));
    }
    ASSERT_EQ(0u, cam.StopView());
    // A library that goes on sending on the old handle fills the lent buffers.
    ASSERT_TRUE(KAMIsoStart(old, 0));
    EXPECT_LT(0u, KAMSimDeliverFrames(8, 50));
    KAMSimClearBehaviours();
    EXPECT_TRUE(KAMClose(old));
    ASSERT_EQ(0u, cam.CloseCamera());
    EXPECT_TRUE(LibraryEmpty());
}

// ---- a start refused while started ----

// The run ends by itself; the library's transfer is still on and it refuses a second start.
// Before, StopView and IsoStop answered 0x80040012 without stopping it (the camera streamed
// on with its bandwidth until CloseCamera) and every new start got the library's refusal.
TEST_F(BehaviourTest, StartRefusedWhileStartedAfterARunEndedByItself)
{
    enum Next { StartAgain, IsoStartAgain, StopThenStart, IsoStopThenStart };
    const Next cases[] = {StartAgain, IsoStartAgain, StopThenStart, IsoStopThenStart};
    Watchdog dog(kBoundSeconds, [] { return std::string("start refused while started"); });
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    On(KAMSIM_START_REFUSED_WHILE_STARTED);
    std::vector<uint8_t> bits(1 << 20);
    for (Next next : cases) {
        SCOPED_TRACE(next);
        ASSERT_EQ(0u, cam.StartView());
        EndRunByItself(cam, 1);
        EXPECT_EQ(1u, KAMSimIsoAllocated()); // streaming still, as far as the library knows
        switch (next) {
        case StartAgain: break;
        case IsoStartAgain:
            ASSERT_EQ(0u, cam.IsoStart(0));
            ASSERT_EQ(0u, cam.IsoStop());
            break;
        case StopThenStart:
            ASSERT_EQ(0u, cam.StopView());
            EXPECT_EQ(0u, KAMSimIsoAllocated());
            EXPECT_FALSE(cam.m_bIsoAllocated);
            EXPECT_EQ(0x80040012u, cam.StopView()); // nothing left to stop
            break;
        case IsoStopThenStart:
            ASSERT_EQ(0u, cam.IsoStop());
            EXPECT_EQ(0x80040012u, cam.IsoStop());
            break;
        }
        ASSERT_EQ(0u, cam.StartView());
        {
            PacedFeeder feeder;
            EXPECT_EQ(0u, Frame(cam, bits));
        }
        ASSERT_EQ(0u, cam.StopView());
        EXPECT_EQ(0u, KAMSimIsoAllocated());
        EXPECT_EQ(0u, KAMSimQueuedRequests());
    }
    ASSERT_EQ(0u, cam.CloseCamera());
    EXPECT_TRUE(LibraryEmpty());
}

// ---- frame waits that hold on ----

// A frame wait that returns only at an abort (frames are filled, never handed over), and one
// that never returns. Stop, close and destruction all come back: the first at once, the
// second after the stop's bound, giving the thread up. A given-up thread that the library
// lets go later ends without touching the control, which may be gone (AddressSanitizer).
TEST_F(BehaviourTest, FrameWaitsThatHoldOn)
{
    enum Ending { Stop, Close, Destroy };
    struct Case {
        uint32_t behaviour;
        Ending ending;
    };
    const Case cases[] = {{KAMSIM_WAIT_UNTIL_ABORT, Stop},    {KAMSIM_WAIT_UNTIL_ABORT, Close},
                          {KAMSIM_WAIT_UNTIL_ABORT, Destroy}, {KAMSIM_WAIT_FOREVER, Stop},
                          {KAMSIM_WAIT_FOREVER, Close},       {KAMSIM_WAIT_FOREVER, Destroy}};
    std::vector<uint8_t> bits(1 << 20);
    Watchdog dog(kBoundSeconds * 3, [] { return std::string("a frame wait that holds on"); });
    // The library's and the conversions' own threads exist from a first run on; the
    // watchdog's is there from here on.
    {
        CNativeCamera warm;
        PacedFeeder feeder;
        ASSERT_EQ(0u, warm.OpenCamera());
        ASSERT_EQ(0u, warm.StartView());
        ASSERT_EQ(0u, Frame(warm, bits));
        ASSERT_EQ(0u, warm.StopView());
    }
    int baseThreads = 0;
    ASSERT_TRUE(EventuallyTrue([&] {
        baseThreads = ProcessThreads();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ProcessThreads() == baseThreads;
    }));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.behaviour) + " ending " + std::to_string(c.ending));
        auto cam = std::make_unique<CNativeCamera>();
        ASSERT_EQ(0u, cam->OpenCamera());
        On(c.behaviour);
        ASSERT_EQ(0u, cam->StartView());
        {
            PacedFeeder feeder;
            int32_t len = (int32_t)bits.size();
            EXPECT_EQ(0x80040013u, cam->GetRawImage(100, bits.data(), &len)); // filled, never handed over
        }
        ASSERT_TRUE(EventuallyTrue([] { return KAMSimHeldWaits() > 0; }));
        auto t0 = std::chrono::steady_clock::now();
        switch (c.ending) {
        case Stop:
            EXPECT_EQ(0u, cam->StopView());
            EXPECT_FALSE(cam->m_bCapturing);
            EXPECT_EQ(0u, KAMSimIsoAllocated());
            break;
        case Close: EXPECT_EQ(0u, cam->CloseCamera()); break;
        case Destroy: cam.reset(); break;
        }
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("wait behaviour %u, ending %d: returned after %.2f s\n", c.behaviour, (int)c.ending, took);
        // The library lets its waits go; a given-up thread ends by itself.
        On(c.behaviour, false, false);
        EXPECT_TRUE(EventuallyTrue([] { return KAMSimHeldWaits() == 0; }));
        if (cam) {
            if (!cam->m_hCamera) {
                ASSERT_EQ(0u, cam->OpenCamera());
            }
            ASSERT_EQ(0u, cam->StartView());
            {
                PacedFeeder feeder;
                EXPECT_EQ(0u, Frame(*cam, bits));
            }
            ASSERT_EQ(0u, cam->StopView());
            ASSERT_EQ(0u, cam->CloseCamera());
            cam.reset();
        }
        EXPECT_TRUE(EventuallyTrue([&] { return ProcessThreads() <= baseThreads; }))
            << ProcessThreads() << " threads, " << baseThreads << " before";
        EXPECT_TRUE(LibraryEmpty());
    }
}

// ---- headers and descriptions that do not fit ----

// A header that cannot hold what the conversion mode writes (bit depth too low, biSizeImage
// short, width negative, height zero) or a description without a size: the run is refused at
// setup with 0x80040011 and the host-image conversion with 0x80040001, never an overflow.
// Before, an 8-bit header had a 24- or 32-bit conversion write past the display image and
// past the host's bitmap, and a header with a negative width or no height went to the host.
TEST_F(BehaviourTest, HeadersThatDoNotFitTheConversion)
{
    const uint32_t behaviours[] = {KAMSIM_HEADER_LOW_DEPTH, KAMSIM_HEADER_SHORT_IMAGE, KAMSIM_HEADER_NEGATIVE_WIDTH,
                                   KAMSIM_HEADER_ZERO_HEIGHT, KAMSIM_IMAGEINFO_ZERO_SIZE};
    const int32_t modes[] = {KAMA_C24bit, KAMA_C32bit, KAMA_C16bit, KAMA_C15bit};
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    PacedFeeder feeder;
    std::vector<uint8_t> bits(1 << 22);
    for (uint32_t b : behaviours) {
        for (int32_t mode : modes) {
            SCOPED_TRACE(std::to_string(b) + " mode " + std::to_string(mode));
            ASSERT_EQ(0u, cam.SetRAWFilter(mode, 0));
            On(b, true);
            EXPECT_EQ(0x80040011u, cam.StartView());
            EXPECT_FALSE(cam.m_bCapturing);
            EXPECT_EQ(nullptr, cam.m_pDisplayImage);
            EXPECT_EQ(0u, KAMSimQueuedRequests());
            EXPECT_EQ(0u, KAMSimIsoAllocated());
            if (b != KAMSIM_IMAGEINFO_ZERO_SIZE) {
                // The host asks for the sizes first, then converts into exactly that much.
                ASSERT_EQ(0u, cam.CreateTempColorTbl());
                const int32_t w = 64, h = 48;
                std::vector<uint8_t> src(w * h * 2, 0x80);
                uint8_t info[40];
                memset(info, 0xA5, sizeof info);
                int32_t infoLen = 0, outLen = 0;
                EXPECT_EQ(0x80040001u, cam.ExecTempColorConv(KAMA_YUV422, w, h, src.data(), (int32_t)src.size(), info,
                                                             &infoLen, nullptr, &outLen));
                EXPECT_EQ(0, infoLen);
                EXPECT_EQ(0, outLen);
                NativeByteArray as(src.size(), 0x80), ai(40, 0xA5), ao(w * h * 4, 0xA5);
                PlatArray ps = as.Get(), pi = ai.Get(), po = ao.Get();
                infoLen = 40;
                outLen = w * h * 4;
                EXPECT_EQ(0x80040001u, cam.ExecTempColorConvArray(KAMA_YUV422, w, h, &ps, (int32_t)src.size(), &pi,
                                                                  &infoLen, &po, &outLen));
                EXPECT_EQ(std::vector<uint8_t>(w * h * 4, 0xA5), ao.Bytes());
            }
            On(b, true, false);
            // The library's own header: both work again.
            ASSERT_EQ(0u, cam.StartView());
            EXPECT_EQ(0u, Frame(cam, bits));
            ASSERT_EQ(0u, cam.StopView());
        }
    }
    ASSERT_EQ(0u, cam.ResetRAWFilter());
}

// ---- retrievals and the end of a run ----

// A second host thread retrieves, raw and as a bitmap, while the first stops the run, changes
// the frame size and starts again. Every answer is a whole frame of one run with its own
// length (the header of a bitmap says the length given), or 0x80040013. Before, a retrieval
// that woke after the switch copied the old size out of the new, smaller image and buffers
// (AddressSanitizer), and a raw waiter left from the old run got the old length.
TEST_F(BehaviourTest, RetrievalsAcrossRunsOfOtherSizes)
{
    const uint32_t kSwitches = LoadCount(300, 100);
    Watchdog dog(kBoundSeconds * 2, [] { return std::string("retrievals across runs"); });
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> taken{0}, cut{0};
    std::string failure;
    std::thread host2([&] {
        std::vector<uint8_t> bits(1 << 21), info(40);
        for (uint32_t i = 0; !stop.load() && failure.empty(); i++) {
            int32_t len = (int32_t)bits.size(), infoLen = 40;
            KAMRESULT r;
            if (i % 2) {
                r = cam.GetRawImage(20, bits.data(), &len);
            } else {
                r = cam.GetBitMapImage(20, info.data(), &infoLen, bits.data(), &len);
                KAM_BITMAPINFOHEADER h;
                memcpy(&h, info.data(), sizeof h);
                if (r == 0 && h.biSizeImage != (uint32_t)len)
                    failure =
                        "bitmap of " + std::to_string(h.biSizeImage) + " bytes handed over as " + std::to_string(len);
            }
            if (r == 0)
                taken++;
            else if (r == 0x80040013u && ++cut)
                std::this_thread::yield();
            else
                failure = "retrieval answered " + std::to_string(r);
        }
    });
    for (uint32_t i = 0; i < kSwitches && failure.empty(); i++) {
        ASSERT_EQ(0u, i % 2 ? cam.SetStdMode(KAMA_QQVGA, KAMA_Fps_30) : cam.SetStdMode(KAMA_VGA_YUV2, KAMA_Fps_30));
        ASSERT_EQ(0u, cam.StartView());
        if (i % 10 == 9) {
            // Now and then a run that lasts until it has served a retrieval: under a sanitizer
            // on a busy machine the short runs alone may end before any frame is done.
            const uint32_t before = taken.load();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (taken.load() == before && failure.empty() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 7)));
        }
        ASSERT_EQ(0u, cam.StopView());
    }
    stop = true;
    host2.join();
    EXPECT_EQ("", failure);
    EXPECT_LT(0u, taken.load());
    ASSERT_EQ(0u, cam.CloseCamera());
    std::printf("retrievals across %u runs: %u frames taken, %u cut short\n", kSwitches, taken.load(), cut.load());
}

// ---- display bitmaps on a 16-bit screen ----

// The header GetBitMapImage hands out is 40 bytes: a 5-6-5 bitmap is BI_BITFIELDS, whose masks
// are not among them. On a 16-bit screen the control asks for 5-5-5, BI_RGB, which the header
// describes whole; 24- and 32-bit screens get what they always got.
TEST_F(BehaviourTest, DisplayBitmapHeadersDescribeTheirBitmapWhole)
{
    struct Case {
        int screen;
        uint16_t bits;
    };
    const Case cases[] = {{32, 32}, {24, 24}, {16, 16}, {15, 16}};
    PacedFeeder feeder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        PlatSetScreenBitsPerPixel(c.screen);
        CNativeCamera cam;
        ASSERT_EQ(0u, cam.OpenCamera());
        ASSERT_EQ(0u, cam.StartView());
        std::vector<uint8_t> bits(1 << 22);
        uint8_t info[40];
        int32_t infoLen = 40, len = (int32_t)bits.size();
        ASSERT_EQ(0u, cam.GetBitMapImage(5000, info, &infoLen, bits.data(), &len));
        KAM_BITMAPINFOHEADER h;
        memcpy(&h, info, sizeof h);
        EXPECT_EQ(40, infoLen);
        EXPECT_EQ(c.bits, h.biBitCount);
        EXPECT_EQ(KAM_BI_RGB, h.biCompression);
        EXPECT_EQ((uint32_t)len, h.biSizeImage);
        ASSERT_EQ(0u, cam.StopView());
    }
    PlatSetScreenBitsPerPixel(32);
}

// ---- absolute values ----

// Absolute values pass as their four bytes, a signalling NaN too (win32 runs the same checks
// through the component under Wine, where a float register would make it quiet).
TEST_F(BehaviourTest, AbsoluteValuesBitForBit)
{
    const uint32_t patterns[] = {0x7FA00001u, 0xFF800001u, 0x7FC00000u, 0x7F800000u,
                                 0xFF800000u, 0x00000001u, 0x807FFFFFu, 0x3F800000u};
    CNativeCamera cam;
    ASSERT_EQ(0u, cam.OpenCamera());
    KAMSimJournalEnable(KAM_TRUE);
    for (uint32_t p : patterns) {
        SCOPED_TRACE(p);
        KAM_GETFEATUREVALUE g;
        memset(&g, 0, sizeof g);
        KamWr32(&g, KAM_GF_ABS, p);
        KAMSimScriptAnswer(KAMOP_KAMGetFeatureValue, KAM_TRUE, 0, &g, sizeof g, 1);
        float got = 0;
        ASSERT_EQ(0u, cam.GetFeatureAbsValue(KAMA_GAIN, &got));
        uint32_t gotBits;
        memcpy(&gotBits, &got, 4);
        EXPECT_EQ(p, gotBits);
        KAM_CHECKFEATURE cf;
        memset(&cf, 0, sizeof cf);
        KamWr32(&cf, KAM_CF_ABSMIN, p);
        KamWr32(&cf, KAM_CF_ABSMAX, ~p);
        cf.Presence = 1;
        KAMSimScriptAnswer(KAMOP_KAMCheckFeature, KAM_TRUE, 0, &cf, sizeof cf, 1);
        float lo = 0, hi = 0;
        ASSERT_EQ(0u, cam.FeatureAbsValue(KAMA_GAIN, &lo, &hi));
        uint32_t loBits, hiBits;
        memcpy(&loBits, &lo, 4);
        memcpy(&hiBits, &hi, 4);
        EXPECT_EQ(p, loBits);
        EXPECT_EQ(~p, hiBits);
        KAMSimJournalClear();
        float set;
        memcpy(&set, &p, 4);
        cam.SetFeatureAbsValue(KAMA_GAIN, set);
        std::vector<KAMSIM_JOURNAL_ENTRY> calls = CallsOf(KAMOP_KAMSetFeatureValue);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(p, KamRd32(calls[0].Record, KAM_SF_ABS));
    }
}

} // namespace
