// Load: many capture runs on one control, and many whole controls created, run and
// destroyed, with every thread, buffer and library handle accounted for afterwards.
//
// The as-fast clock keeps the runs short: 10,000 start/stop cycles and 1,000 control cycles
// take well under a minute on two processors under either sanitizer, so every build runs
// the full counts.
#include "reliability_fixture.h"

#include <memory>
#include <vector>

namespace {

const uint32_t kStartStopCycles = 10000;
const uint32_t kControlCycles = 1000;

class LoadTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // The journal would grow with every frame: these runs are about what remains.
        KAMSimJournalEnable(KAM_FALSE);
        KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
        WarmUp();
    }

    // The library starts its own threads on first use; they stay for the process. One run
    // here makes sure they exist before the threads are counted, and the count is taken
    // once the run's capture thread has gone.
    void WarmUp()
    {
        auto cam = std::make_unique<CNativeCamera>();
        ASSERT_EQ(0u, cam->OpenCamera());
        ASSERT_EQ(0u, cam->StartView());
        ASSERT_TRUE(EventuallyTrue([&] { return cam->Repaints() > 0; }));
        ASSERT_EQ(0u, cam->StopView());
        KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
        KAMSimWaitEvents();
        int withCapture = ProcessThreads();
        cam.reset();
        ASSERT_TRUE(EventuallyTrue([&] { return ProcessThreads() == withCapture - 1; }));
        m_baseThreads = withCapture - 1;
    }

public:
    // Capture threads end right after they signal; give the kernel a moment to reap them.
    bool ThreadsBackToBase() const
    {
        return EventuallyTrue([&] { return ProcessThreads() == m_baseThreads; });
    }
    int BaseThreads() const { return m_baseThreads; }

protected:
    int m_baseThreads = 0;
};

// One frame of the running capture, raw or as a bitmap; its frame number, or 0 on failure.
uint32_t FetchFrame(CNativeCamera &cam, bool bitmap, std::vector<uint8_t> &bits)
{
    if (!bitmap) {
        int32_t len = (int32_t)bits.size();
        if (cam.GetRawImage(5000, bits.data(), &len) != 0)
            return 0;
        return KAMSimFrameNumber(bits.data(), (uint32_t)bits.size());
    }
    uint8_t info[40];
    int32_t infoLen = sizeof info, bitsLen = (int32_t)bits.size();
    if (cam.GetBitMapImage(5000, info, &infoLen, bits.data(), &bitsLen) != 0 || infoLen != 40)
        return 0;
    return 1;
}

// The cycles of one control, on this library or on one that answers FALSE when an abort
// finds nothing queued (as many makers' libraries do): the heap stays flat either way.
void StartStopCycles(LoadTest &t, bool nothingToAbortIsFalse);

TEST_F(LoadTest, StartStopCyclesOnOneControl) { StartStopCycles(*this, false); }

TEST_F(LoadTest, StartStopCyclesWhenNothingToAbortIsFalse)
{
    ASSERT_TRUE(KAMSimSetBehaviour(KAMSIM_ALL_CAMERAS, KAMSIM_ALL_CAMERAS, KAMSIM_ABORT_FALSE_WHEN_EMPTY, KAM_TRUE));
    StartStopCycles(*this, true);
    KAMSimClearBehaviours();
}

void StartStopCycles(LoadTest &t, bool nothingToAbortIsFalse)
{
    auto cam = std::make_unique<CNativeCamera>();
    ASSERT_EQ(0u, cam->OpenCamera());
    std::vector<uint8_t> frame(4 << 20);
    uint32_t lastFrame = 0, fetched = 0;
    size_t heapBase = 0;
    for (uint32_t i = 0; i < kStartStopCycles; i++) {
        if (i == 100)
            heapBase = HeapInUse();
        ASSERT_EQ(0u, cam->StartView()) << "cycle " << i;
        ASSERT_TRUE(cam->m_bCapturing) << "cycle " << i;
        // Every so often prove that frames still flow, and in order across runs.
        if (i % 50 == 0) {
            uint32_t no = FetchFrame(*cam, false, frame);
            ASSERT_GT(no, lastFrame) << "cycle " << i;
            lastFrame = no;
            fetched++;
        }
        ASSERT_EQ(0u, cam->StopView()) << "cycle " << i;
        ASSERT_FALSE(cam->m_bCapturing) << "cycle " << i;
        ASSERT_EQ(nullptr, cam->m_pLastFrame) << "cycle " << i;
        // What a run holds in the library is given back by every stop.
        SimAccounts a = SimAccounts::Now();
        ASSERT_EQ(0u, a.requests) << "cycle " << i;
        ASSERT_EQ(0u, a.iso) << "cycle " << i;
        ASSERT_EQ(1u, a.cameras) << "cycle " << i;
        ASSERT_LE(a.convs, 1u) << "cycle " << i; // this run's display conversion, until the next start
    }
    // The frame buffers of every run came back: a control holding five of them a cycle
    // would have grown by some 3 MB each.
    const size_t heapNow = HeapInUse();
    const long long grown = (long long)heapNow - (long long)heapBase;
    EXPECT_LT(grown, 16ll << 20) << "heap grew by " << grown << " bytes";
    // One capture thread for the control's whole life, however many runs it made.
    EXPECT_EQ(t.BaseThreads() + 1, ProcessThreads());
    // Every frame fetched was also put up for the live view; more may have come between
    // fetches, or not, as the machine's load has it.
    EXPECT_GE(cam->Repaints(), fetched);
    ASSERT_EQ(0u, cam->CloseCamera());
    EXPECT_TRUE(SimAccounts::Now().Empty()) << SimAccounts::Now().Text();
    cam.reset();
    EXPECT_TRUE(t.ThreadsBackToBase()) << ProcessThreads() << " threads, " << t.BaseThreads() << " before";
    std::printf("start/stop cycles%s: %u, frames fetched: %u, heap %+lld bytes from cycle 100 to the end\n",
                nothingToAbortIsFalse ? " (nothing to abort answered FALSE)" : "", kStartStopCycles, fetched, grown);
}

// How a control's life ends in one cycle.
enum class Ending { DestroyWhileRunning, StopCloseDestroy, CloseWhileRunning };

// Opens its camera, captures, fetches a frame and a bitmap, converts a host image, and ends
// one of three ways. Returns an empty string or what went wrong.
std::string ControlCycle(uint32_t uidHigh, uint32_t uidLow, Ending ending, std::vector<uint8_t> &bits)
{
    auto cam = std::make_unique<CNativeCamera>();
    if (cam->OpenUIDCamera((int32_t)uidHigh, (int32_t)uidLow) != 0)
        return "open failed";
    if (cam->StartView() != 0)
        return "start failed";
    if (FetchFrame(*cam, false, bits) == 0)
        return "no raw frame";
    if (FetchFrame(*cam, true, bits) == 0)
        return "no bitmap";
    // A host-image conversion handle lives until teardown.
    if (cam->CreateTempColorTbl() != 0 || cam->m_hTempConv == 0)
        return "no conversion table";
    std::vector<uint8_t> src(8 * 4 * 2, 0x80), info(40), out(8 * 4 * 4);
    int32_t infoLen = 40, outLen = (int32_t)out.size();
    if (cam->ExecTempColorConv(KAMA_YUV422, 8, 4, src.data(), (int32_t)src.size(), info.data(), &infoLen, out.data(),
                               &outLen) != 0)
        return "host conversion failed";
    switch (ending) {
    case Ending::DestroyWhileRunning: break;
    case Ending::StopCloseDestroy:
        if (cam->StopView() != 0 || cam->CloseCamera() != 0)
            return "stop or close failed";
        break;
    case Ending::CloseWhileRunning:
        if (cam->CloseCamera() != 0 || cam->m_bCapturing)
            return "close during the run failed";
        break;
    }
    cam.reset();
    return "";
}

TEST_F(LoadTest, CreateCaptureDestroyCycles)
{
    // Two host threads, each with controls of its own on its own camera: the library is
    // shared, the controls are not.
    struct Host {
        uint32_t uidHigh, uidLow;
        std::string failure;
        uint32_t cycles = 0;
    };
    Host hosts[2] = {{KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW, "", 0},
                     {KAMSIM_MONO_UID_HIGH, KAMSIM_MONO_UID_LOW, "", 0}};
    std::vector<std::thread> threads;
    for (Host &h : hosts) {
        threads.emplace_back([&h] {
            std::vector<uint8_t> bits(4 << 20);
            for (uint32_t i = 0; i < kControlCycles / 2 && h.failure.empty(); i++) {
                std::string f = ControlCycle(h.uidHigh, h.uidLow, static_cast<Ending>(i % 3), bits);
                if (!f.empty())
                    h.failure = "cycle " + std::to_string(i) + ": " + f;
                h.cycles++;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    for (Host &h : hosts)
        EXPECT_EQ("", h.failure) << "camera " << std::hex << h.uidLow;
    EXPECT_EQ(kControlCycles, hosts[0].cycles + hosts[1].cycles);
    EXPECT_TRUE(SimAccounts::Now().Empty()) << SimAccounts::Now().Text();
    EXPECT_TRUE(ThreadsBackToBase()) << ProcessThreads() << " threads, " << m_baseThreads << " before";
    std::printf("control cycles: %u\n", hosts[0].cycles + hosts[1].cycles);
}

// Many controls alive at once, all capturing, destroyed in an order unlike their creation:
// teardown of one must not disturb the others.
TEST_F(LoadTest, ManyControlsAliveAtOnce)
{
    // Each simulated camera can be open once: put enough of them on the bus.
    const uint32_t kControls = 8;
    for (uint32_t i = 0; i < kControls; i++)
        ASSERT_TRUE(KAMSimAddCamera(0x00D00000u, 0x1000u + i, KAMSIM_KIND_COLOUR));
    KAMSimWaitEvents();
    std::vector<std::unique_ptr<CNativeCamera>> cams;
    for (uint32_t i = 0; i < kControls; i++) {
        cams.push_back(std::make_unique<CNativeCamera>());
        ASSERT_EQ(0u, cams.back()->OpenUIDCamera((int32_t)0x00D00000u, (int32_t)(0x1000u + i)));
        // A small, slow mode, so that eight runs fit the bus's bandwidth.
        ASSERT_EQ(0u, cams.back()->SetStdMode(KAMA_QQVGA, KAMA_Fps_75)) << i;
    }
    std::vector<uint8_t> bits(4 << 20);
    for (int round = 0; round < 3; round++) {
        for (auto &c : cams)
            ASSERT_EQ(0u, c->StartView()) << "round " << round;
        for (auto &c : cams)
            ASSERT_NE(0u, FetchFrame(*c, false, bits)) << "round " << round;
        // Stop every second one, destroy the rest while they run.
        for (size_t i = 0; i < cams.size(); i += 2)
            ASSERT_EQ(0u, cams[i]->StopView());
        if (round == 2) {
            for (size_t i = cams.size(); i-- > 0;)
                cams[i].reset();
        }
        for (auto &c : cams) {
            if (c && c->m_bCapturing) {
                ASSERT_EQ(0u, c->StopView());
            }
        }
    }
    EXPECT_TRUE(SimAccounts::Now().Empty()) << SimAccounts::Now().Text();
    EXPECT_TRUE(ThreadsBackToBase()) << ProcessThreads() << " threads, " << m_baseThreads << " before";
}

} // namespace
