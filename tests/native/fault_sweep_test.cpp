// Faults: a scripted host session that touches every family of operations (bus, open,
// identity, modes, features, trigger, geometry, registers, host-image conversion, capture
// and retrieval, memory channels, close) is run once cleanly to count its library calls,
// then once for every k with the k-th library call failing, with a non-zero status and
// again with status 0. Every run must end with result codes the operations can give, with
// out-values written only on success, the control consistent after every step, nothing
// left in the library once the control is closed, no hang, and a control that still
// captures afterwards.
//
// Then the library ends runs by itself (a frame wait or a re-queue fails) while the host
// waits for frames without a time limit and paints.
#include "bus_native.h"
#include "platform/native_array.h"
#include "platform/soft_surface.h"
#include "paced_feeder.h"
#include "reliability_fixture.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const int32_t kSentinel = 0x5A5A5A5A;
const KAMVBOOL kBoolSentinel = 0x5A5A;
const uint32_t kStatusFailed = STATUSKAMA_COMMUNICATE_ERROR; // the non-zero status injected
const int kRunBoundSeconds = 60;
const int32_t kWaitMs = 2000; // frames come every millisecond: a generous bound

// What one step wrote: up to 13 values, each kSentinel until written.
struct Out {
    std::array<int32_t, 13> v;
    Out() { v.fill(kSentinel); }
    bool Untouched() const
    {
        for (int32_t x : v)
            if (x != kSentinel)
                return false;
        return true;
    }
    bool operator==(const Out &o) const { return v == o.v; }
};

// A string result as two values (length, first character); the string is freed.
void TakeString(PlatString s, Out &o)
{
    if (!s)
        return;
    o.v[0] = (int32_t)PlatStringLength(s);
    o.v[1] = (int32_t)s[0];
    PlatStringFree(s);
}

// Booleans start as their own sentinel and are widened into the step's values.
struct Bools {
    KAMVBOOL b[2] = {kBoolSentinel, kBoolSentinel};
    void Into(Out &o) const
    {
        o.v[11] = b[0] == kBoolSentinel ? kSentinel : b[0];
        o.v[12] = b[1] == kBoolSentinel ? kSentinel : b[1];
    }
};

struct Host {
    CNativeCamera cam;
    CNativeComm comm;
    std::vector<uint8_t> frame = std::vector<uint8_t>(4 << 20);
    uint8_t info[40];
};

// Result codes that follow from an earlier step's failure, not from this step's own calls.
enum Consequence : uint32_t {
    kNoOpen = 0x80040006u,     // the open failed
    kStarted = 0x80040012u,    // stop without a run (its start failed, or it ended by itself)
    kNotStarted = 0x80040013u, // retrieval without a run, or the run ended while waiting
    kNoTable = 0x80040063u,    // host conversion without a conversion table
    kNoSetup = 0x80040011u,    // a start whose run could not be set up (no header, no handle)
    kParam = 0x80040001u,      // a conversion whose header the library did not fill
    kWrongMode = 0x80040008u,  // geometry query in the other kind of mode (the mode change failed)
    kShort = 0x80040002u,      // a length stated from the clean run's size, run not as expected
};

struct Step {
    const char *name;
    std::function<KAMRESULT(Host &, Out &)> run;
    std::vector<uint32_t> consequences;
    bool deterministicOut = true; // out-values equal the clean run's whenever written
};

std::vector<Step> SessionSteps()
{
    using V = std::vector<uint32_t>;
    const V none, cam = {kNoOpen};
    std::vector<Step> s = {
        // The bus control: no camera needed; ExecReset gives bare statuses.
        {"GetKAMRevision", [](Host &h, Out &o) { return h.comm.GetKAMRevision(&o.v[0]); }, none},
        {"GetFirstCameraUID", [](Host &h, Out &o) { return h.comm.GetFirstCameraUID(&o.v[0], &o.v[1]); }, none, false}, // a failed list read: (0, 0)
        {"GetNextCameraUID", [](Host &h, Out &o) { return h.comm.GetNextCameraUID(&o.v[0], &o.v[1]); }, none, false},
        {"OpenCamera", [](Host &h, Out &) { return h.cam.OpenCamera(); }, none},
        {"InitCamera", [](Host &h, Out &) { return h.cam.InitCamera(); }, cam},
        {"Connect", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.Connect(&b.b[0]); b.Into(o); return r; }, cam},
        {"VenderName", [](Host &h, Out &o) { PlatString p = nullptr; KAMRESULT r = h.cam.VenderName(&p); TakeString(p, o); return r; }, cam},
        {"ModelName", [](Host &h, Out &o) { PlatString p = nullptr; KAMRESULT r = h.cam.ModelName(&p); TakeString(p, o); return r; }, cam},
        {"GetUID", [](Host &h, Out &o) { return h.cam.GetUID(&o.v[0], &o.v[1]); }, cam},
        {"Speed", [](Host &h, Out &o) { return h.cam.Speed(&o.v[0]); }, cam},
        // Video modes.
        {"StdMode", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.StdMode(KAMA_QVGA, KAMA_Fps_30, &b.b[0]); b.Into(o); return r; }, cam, false},
        {"SetStdMode", [](Host &h, Out &) { return h.cam.SetStdMode(KAMA_QVGA, KAMA_Fps_30); }, cam},
        {"GetNowMode", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.GetNowMode(&b.b[0], &o.v[0], &o.v[1], &o.v[2], &o.v[3], &o.v[4]); b.Into(o); return r; }, cam, false},
        {"GetImageSize", [](Host &h, Out &o) { return h.cam.GetImageSize(&o.v[0], &o.v[1]); }, cam, false},
        {"GetExtModeCount", [](Host &h, Out &o) { return h.cam.GetExtModeCount(&o.v[0]); }, cam},
        {"GetExtModeRect", [](Host &h, Out &o) { return h.cam.GetExtModeRect(0, &o.v[0], &o.v[1]); }, cam},
        {"ExtModeColorID", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.ExtModeColorID(0, KAMA_MONO, &b.b[0]); b.Into(o); return r; }, cam},
        {"ExtMode", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.ExtMode(0, KAMA_MONO, &b.b[0]); b.Into(o); return r; }, cam, false},
        // Features.
        {"FeaturePresence", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.FeaturePresence(KAMA_BRIGHTNESS, &b.b[0]); b.Into(o); return r; }, cam},
        {"FeatureValue", [](Host &h, Out &o) { return h.cam.FeatureValue(KAMA_BRIGHTNESS, &o.v[0], &o.v[1]); }, cam},
        {"FeatureAbsValue", [](Host &h, Out &o) { float a = 0, b = 0; KAMRESULT r = h.cam.FeatureAbsValue(KAMA_SHUTTER, &a, &b); if (r == 0) { memcpy(&o.v[0], &a, 4); memcpy(&o.v[1], &b, 4); } return r; }, cam, false},
        {"FeatureAuto", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.FeatureAuto(KAMA_GAIN, &b.b[0]); b.Into(o); return r; }, cam},
        {"GetFeatureValue", [](Host &h, Out &o) { return h.cam.GetFeatureValue(KAMA_BRIGHTNESS, &o.v[0]); }, cam, false},
        {"GetFeatureOn", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.GetFeatureOn(KAMA_GAIN, &b.b[0]); b.Into(o); return r; }, cam, false},
        {"SetFeatureValue", [](Host &h, Out &) { return h.cam.SetFeatureValue(KAMA_BRIGHTNESS, 100); }, cam},
        {"SetFeatureAuto", [](Host &h, Out &) { return h.cam.SetFeatureAuto(KAMA_GAIN); }, cam},
        {"SetFeatureAbsValue", [](Host &h, Out &) { return h.cam.SetFeatureAbsValue(KAMA_SHUTTER, 0.01f); }, cam},
        {"GetFeatureAbsValue", [](Host &h, Out &o) { float a = 0; KAMRESULT r = h.cam.GetFeatureAbsValue(KAMA_SHUTTER, &a); if (r == 0) memcpy(&o.v[0], &a, 4); return r; }, cam, false},
        // Trigger and special features.
        {"TriggerMode", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.TriggerMode(0, &b.b[0]); b.Into(o); return r; }, cam},
        {"GetTriggerMode", [](Host &h, Out &o) { return h.cam.GetTriggerMode(&o.v[0]); }, cam},
        {"GetWhiteBalanceValue", [](Host &h, Out &o) { return h.cam.GetWhiteBalanceValue(&o.v[0], &o.v[1]); }, cam, false},
        {"SetWhiteBalanceValue", [](Host &h, Out &) { return h.cam.SetWhiteBalanceValue(300, 400); }, cam},
        {"GetExecShot", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.GetExecShot(&b.b[0]); b.Into(o); return r; }, cam},
        {"GetPowerOnOff", [](Host &h, Out &o) { Bools b; KAMRESULT r = h.cam.GetPowerOnOff(&b.b[0]); b.Into(o); return r; }, cam},
        {"GetMaxMEMChannel", [](Host &h, Out &o) { return h.cam.GetMaxMEMChannel(&o.v[0]); }, cam},
        // Geometry, in both kinds of mode.
        {"GetRawImageInfo", [](Host &h, Out &o) { return h.cam.GetRawImageInfo(&o.v[0], &o.v[1], &o.v[2], &o.v[3], &o.v[4]); }, {kNoOpen, kWrongMode}, false},
        {"SetExtMode", [](Host &h, Out &) { return h.cam.SetExtMode(0, KAMA_MONO, 0); }, cam},
        {"GetExtRawImageInfo", [](Host &h, Out &o) { return h.cam.GetExtRawImageInfo(&o.v[0], &o.v[1], &o.v[2], &o.v[3], &o.v[4], &o.v[5], &o.v[6], &o.v[7], &o.v[8], &o.v[9], &o.v[10], &o.v[11], &o.v[12]); }, {kNoOpen, kWrongMode}, false},
        // The packet length is the library's to write, also when the search fails.
        {"SetExtRawImageInfo", [](Host &h, Out &) { int32_t pkt = kSentinel; return h.cam.SetExtRawImageInfo(0, 0, 320, 240, 4, &pkt); }, {kNoOpen, 0x80040063u, 0x8004000Au}},
        {"SetStdModeAgain", [](Host &h, Out &) { return h.cam.SetStdMode(KAMA_QVGA, KAMA_Fps_30); }, cam},
        // Registers and the configuration ROM.
        {"GetRegisterValue", [](Host &h, Out &o) { return h.cam.GetRegisterValue(0x800, &o.v[0]); }, cam, false},
        {"SetRegisterValue", [](Host &h, Out &) { return h.cam.SetRegisterValue(0x800, 0x82000040); }, cam},
        {"GetExtRegisterValue", [](Host &h, Out &o) { return h.cam.GetExtRegisterValue(0, &o.v[0]); }, cam, false},
        {"GetConfigROM", [](Host &h, Out &o) {
             std::vector<int32_t> rom(256, kSentinel); int32_t len = 256;
             KAMRESULT r = h.cam.GetConfigROM(rom.data(), &len);
             if (r == 0 && rom[0] != kSentinel) o.v[0] = rom[0] ^ rom[5] ^ rom[255];
             return r; }, cam},
        {"GetConfigROMArray", [](Host &h, Out &o) {
             NativeByteArray a(1024, 0x5A); PlatArray p = a.Get(); int32_t len = 256;
             KAMRESULT r = h.cam.GetConfigROMArray(&p, &len);
             const int32_t *rom = (const int32_t *)a.Bytes().data();
             if (r == 0 && rom[0] != kSentinel) o.v[0] = rom[0] ^ rom[5] ^ rom[255];
             if (a.Object().lockCount != 0) return 0xDEADu; // a lock left held
             return r; }, cam},
        {"GetDataDepth", [](Host &h, Out &o) { return h.cam.GetDataDepth(&o.v[0]); }, cam},
        {"SetBroadcastRegisterValue", [](Host &h, Out &) { return h.cam.SetBroadcastRegisterValue(0x800, 0x82000040); }, cam},
        // Host-image conversion.
        {"SetRAWFilter", [](Host &h, Out &) { return h.cam.SetRAWFilter(KAMA_C24bit, KAMA_FRGGB); }, none},
        {"CreateTempColorTbl", [](Host &h, Out &) { return h.cam.CreateTempColorTbl(); }, none},
        {"ExecTempColorConv", [](Host &h, Out &o) {
             std::vector<uint8_t> src(16 * 8 * 2, 0x80), out(16 * 8 * 3, 0xA5); uint8_t info[40];
             memset(info, 0xA5, sizeof info);
             int32_t infoLen = 40, outLen = (int32_t)out.size();
             KAMRESULT r = h.cam.ExecTempColorConv(KAMA_YUV422, 16, 8, src.data(), (int32_t)src.size(), info, &infoLen, out.data(), &outLen);
             if (r == 0x80040063u && (infoLen != 40 || outLen != (int32_t)out.size())) return 0xDEADu; // lengths written
             if (r == 0) { o.v[0] = infoLen; o.v[1] = outLen; }
             return r; }, {kNoTable, kParam}},
        {"ExecTempColorConvArray", [](Host &h, Out &o) {
             NativeByteArray src(16 * 8 * 2, 0x80), info(40), out(16 * 8 * 3);
             PlatArray ps = src.Get(), pi = info.Get(), po = out.Get();
             int32_t infoLen = 40, outLen = 16 * 8 * 3;
             KAMRESULT r = h.cam.ExecTempColorConvArray(KAMA_YUV422, 16, 8, &ps, 16 * 8 * 2, &pi, &infoLen, &po, &outLen);
             if (src.Object().lockCount || info.Object().lockCount || out.Object().lockCount) return 0xDEADu;
             if (r == 0) { o.v[0] = infoLen; o.v[1] = outLen; }
             return r; }, {kNoTable, kParam}},
        {"ResetRAWFilter", [](Host &h, Out &) { return h.cam.ResetRAWFilter(); }, none},
        // Capture: the host's own isochronous calls, then a view.
        {"IsoAlloc", [](Host &h, Out &) { return h.cam.IsoAlloc(); }, cam},
        {"IsoStart", [](Host &h, Out &) { return h.cam.IsoStart(0); }, {kNoOpen, kNoSetup}},
        {"GetRawImageIso", [](Host &h, Out &o) { int32_t len = (int32_t)h.frame.size(); KAMRESULT r = h.cam.GetRawImage(kWaitMs, h.frame.data(), &len); if (r == 0) o.v[0] = len; return r; }, {kNotStarted}, false},
        {"IsoStop", [](Host &h, Out &) { return h.cam.IsoStop(); }, {kStarted}},
        // A run whose stop failed goes on; the library refuses to release under it.
        {"IsoRelease", [](Host &h, Out &) { return h.cam.IsoRelease(); }, {kNoOpen, kStarted}},
        {"StartView", [](Host &h, Out &) { return h.cam.StartView(); }, {kNoOpen, kNoSetup, kStarted}},
        {"GetRawImage", [](Host &h, Out &o) { int32_t len = (int32_t)h.frame.size(); KAMRESULT r = h.cam.GetRawImage(kWaitMs, h.frame.data(), &len); if (r == 0) o.v[0] = len; return r; }, {kNotStarted}, false},
        {"GetBitMapImage", [](Host &h, Out &o) {
             int32_t infoLen = 40, bitsLen = (int32_t)h.frame.size();
             memset(h.info, 0xA5, sizeof h.info);
             KAMRESULT r = h.cam.GetBitMapImage(kWaitMs, h.info, &infoLen, h.frame.data(), &bitsLen);
             if (r == 0) { o.v[0] = infoLen; o.v[1] = bitsLen; memcpy(&o.v[2], h.info + 4, 8); }
             else if (h.info[0] != 0xA5) return 0xDEADu; // header written on failure
             return r; }, {kNotStarted}, false},
        {"GetRawImageArray", [](Host &h, Out &o) {
             NativeByteArray a(h.frame.size()); PlatArray p = a.Get(); int32_t len = (int32_t)h.frame.size();
             KAMRESULT r = h.cam.GetRawImageArray(kWaitMs, &p, &len);
             if (a.Object().lockCount) return 0xDEADu;
             if (r == 0) o.v[0] = len;
             return r; }, {kNotStarted}, false},
        {"GetBitMapImageArray", [](Host &h, Out &o) {
             NativeByteArray ai(40), ab(h.frame.size()); PlatArray pi = ai.Get(), pb = ab.Get();
             int32_t infoLen = 40, bitsLen = (int32_t)h.frame.size();
             KAMRESULT r = h.cam.GetBitMapImageArray(kWaitMs, &pi, &infoLen, &pb, &bitsLen);
             if (ai.Object().lockCount || ab.Object().lockCount) return 0xDEADu;
             if (r == 0) { o.v[0] = infoLen; o.v[1] = bitsLen; }
             return r; }, {kNotStarted}, false},
        {"OnDraw", [](Host &h, Out &) { SoftSurface s(64, 48); return h.cam.OnDraw(s.AsSurface(), PlatRect{0, 0, 64, 48}); }, none},
        {"SoftTrigger", [](Host &h, Out &) { return h.cam.SoftTrigger(0); }, cam},
        {"StopView", [](Host &h, Out &) { return h.cam.StopView(); }, {kStarted}},
        // The trigger after the capture: a switch-off that fails would hold the frames back.
        {"SetTrigger", [](Host &h, Out &) { return h.cam.SetTrigger(0, 0, 0, 1); }, cam},
        {"SetFeatureOff", [](Host &h, Out &) { return h.cam.SetFeatureOff(KAMA_TRIGGER); }, cam},
        // Memory channels last: a channel loaded without its save brings other settings.
        // A run the library ended by itself leaves its transfer on: the library refuses.
        {"SaveMem", [](Host &h, Out &) { return h.cam.SaveMem(1); }, {kNoOpen, kStarted}},
        {"LoadMem", [](Host &h, Out &) { return h.cam.LoadMem(1); }, {kNoOpen, kStarted}},
        {"ExecReset", [](Host &h, Out &) { return h.comm.ExecReset(); }, none},
        {"CloseCamera", [](Host &h, Out &) { return h.cam.CloseCamera(); }, cam},
    };
    return s;
}

// The code a library failure gives when its status is injected: bare for ExecReset.
uint32_t InjectedCode(const char *step, uint32_t status)
{
    if (status == 0)
        return 0;
    return strcmp(step, "ExecReset") == 0 ? status : (status | 0x80040000u);
}

struct StepResult {
    KAMRESULT result;
    Out out;
};

class FaultSweepTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // The library's own threads start on first use; let them exist before counting.
        {
            CNativeCamera warm;
            PacedFeeder feeder;
            ASSERT_EQ(0u, warm.OpenCamera());
            ASSERT_EQ(0u, warm.StartView());
            int32_t len = 1 << 22;
            std::vector<uint8_t> f(len);
            ASSERT_EQ(0u, warm.GetRawImage(5000, f.data(), &len));
            ASSERT_EQ(0u, warm.StopView());
        }
        KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
        KAMSimWaitEvents();
        m_baseThreads = ProcessThreads();
        m_convBase = KAMSimOpenConvHandles(); // what earlier tests' refused closes left
        steps = SessionSteps();
    }

    // Runs the session from a fresh bus with the fault armed as given (k 0: none). Appends
    // a description of every broken rule to `failures`.
    std::vector<StepResult> RunSession(uint32_t k, uint32_t status, const std::vector<StepResult> *clean,
                                       std::string &failures, uint32_t *calls = nullptr)
    {
        KAMSimResetBus();
        for (uint32_t b = 0; b < KAMSIM_BEHAVIOUR_COUNT; b++)
            if (behaviours & (1u << b))
                KAMSimSetBehaviour(KAMSIM_ALL_CAMERAS, KAMSIM_ALL_CAMERAS, b, KAM_TRUE);
        KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
        KAMSimJournalEnable(KAM_TRUE);
        KAMSimJournalClear();
        std::vector<StepResult> results;
        uint32_t refusedCloses = 0, refusedCameraCloses = 0;
        std::string where = "k " + std::to_string(k) + " status " + std::to_string(status);
        Watchdog dog(kRunBoundSeconds, [where] { return "fault sweep, " + where; });
        auto fail = [&](const std::string &what) { failures += where + ": " + what + "\n"; };
        const size_t before = failures.size();
        {
            auto host = std::make_unique<Host>();
            PacedFeeder feeder;
            KAMSimJournalClear(); // the count starts with the fault
            if (k)
                KAMSimFailAtCall(k, status);
            for (size_t i = 0; i < steps.size(); i++) {
                StepResult r;
                r.result = steps[i].run(*host, r.out);
                results.push_back(r);
                const char *name = steps[i].name;
                if (r.result == 0xDEADu)
                    fail(std::string(name) +
                         ": a rule of the step itself was broken (lock held, lengths or header written)");
                if (!ControlConsistent(host->cam))
                    fail(std::string(name) + ": " + ControlConsistent(host->cam).message());
                if (clean) {
                    const StepResult &c = (*clean)[i];
                    bool allowed = r.result == c.result || r.result == InjectedCode(name, status);
                    for (uint32_t code : steps[i].consequences)
                        allowed = allowed || r.result == code;
                    if (!allowed) {
                        char buf[160];
                        snprintf(buf, sizeof buf, "%s returned 0x%08X (clean run 0x%08X)", name, r.result, c.result);
                        fail(buf);
                    }
                    // Out-values: none on failure; on success none or the clean run's.
                    bool failed = r.result != 0 && strcmp(name, "ExecReset") != 0;
                    if (failed && !r.out.Untouched())
                        fail(std::string(name) + " wrote out-values and failed");
                    if (!failed && !r.out.Untouched() && steps[i].deterministicOut && c.result == 0 &&
                        !(r.out == c.out))
                        fail(std::string(name) + " wrote out-values unlike the clean run's");
                }
            }
            KAMSimClearFaults();
            // Which call failed, for the report of this run.
            std::string faulted = "none";
            uint32_t counted = 0;
            for (uint32_t j = 0, n = KAMSimJournalCount(); k && j < n; j++) {
                KAMSIM_JOURNAL_ENTRY e;
                if (KAMSimJournalGet(j, &e) && e.Op != KAMOP_KAMGetLibraryRevision && ++counted == k)
                    faulted = KamOpName(e.Op);
            }
            // A handle whose close the library refused stays the library's: the control
            // gives it up all the same, as it must.
            for (const KAMSIM_JOURNAL_ENTRY &e : CallsOf(KAMOP_KAMCloseConvHandle))
                refusedCloses += e.Result == 0;
            for (const KAMSIM_JOURNAL_ENTRY &e : CallsOf(KAMOP_KAMClose))
                refusedCameraCloses += e.Result == 0;
            if (calls)
                *calls = KAMSimJournalCount() - KAMSimJournalCountOf(KAMOP_KAMGetLibraryRevision);
            KAMSimJournalEnable(KAM_FALSE);

            // Whatever the session left: a run still going (its stop failed) or a camera
            // still open (its close never came) is ended the ordinary way.
            CNativeCamera &cam = host->cam;
            if (cam.m_bCapturing && cam.StopView() != 0)
                fail("StopView after the session failed");
            if (cam.m_hCamera && cam.CloseCamera() != 0)
                fail("CloseCamera after the session failed");
            SimAccounts a = SimAccounts::Now();
            if (a.cameras != refusedCameraCloses || a.requests || a.iso ||
                a.convs != m_convBase + refusedCloses + (cam.m_hTempConv ? 1u : 0u))
                fail("left in the library after close: " + a.Text());

            // The control is still usable: a whole capture on the same object (with the
            // trigger off, in case the session's own switch-off failed).
            std::vector<uint8_t> f(1 << 22);
            int32_t len = (int32_t)f.size();
            if (cam.OpenCamera() != 0 || cam.SetFeatureOff(KAMA_TRIGGER) != 0 || cam.StartView() != 0 ||
                cam.GetRawImage(5000, f.data(), &len) != 0 || cam.StopView() != 0 || cam.CloseCamera() != 0)
                fail("the control no longer captures");
            if (failures.size() > before)
                failures += where + ": the failed call was " + faulted + "\n";
        }
        SimAccounts a = SimAccounts::Now();
        if (a.cameras != refusedCameraCloses || a.requests || a.iso || a.convs != m_convBase + refusedCloses)
            fail("left in the library after teardown: " + a.Text());
        m_convBase = a.convs;
        return results;
    }

    // Runs every sweep twice: with this library's own answers, then with the answers of
    // makers' libraries where the interface lets them differ.
    void Sweep();

    std::vector<Step> steps;
    uint32_t behaviours = 0; // KAMSIM_BEHAVIOUR bits switched on for every session
    int m_baseThreads = 0;
    uint32_t m_convBase = 0; // conversion handles the library kept after refusing to close them
};

TEST_F(FaultSweepTest, EveryCallFailsInTurn) { Sweep(); }

// "Nothing to abort" answered FALSE, and a start refused while the transfer is started.
TEST_F(FaultSweepTest, EveryCallFailsInTurnUnderOtherLibraries)
{
    behaviours = (1u << KAMSIM_ABORT_FALSE_WHEN_EMPTY) | (1u << KAMSIM_START_REFUSED_WHILE_STARTED);
    Sweep();
    KAMSimClearBehaviours();
}

void FaultSweepTest::Sweep()
{
    std::string failures;
    // The calls a clean session makes vary a little with the capture thread's timing: take
    // the largest count of a few runs, and sweep past it.
    uint32_t calls = 0;
    std::vector<StepResult> clean;
    for (int i = 0; i < 3; i++) {
        uint32_t n = 0;
        clean = RunSession(0, 0, nullptr, failures, &n);
        calls = std::max(calls, n);
    }
    ASSERT_EQ("", failures);
    // The clean session really does what it says.
    for (size_t i = 0; i < steps.size(); i++) {
        const char *name = steps[i].name;
        if (strcmp(name, "GetExtRegisterValue") == 0 || strcmp(name, "SetExtRawImageInfo") == 0)
            continue; // answered by the camera model, success or not
        EXPECT_EQ(0u, clean[i].result) << name;
    }
    ASSERT_GT(calls, steps.size());

    uint32_t runs = 0, fired = 0;
    const uint32_t statuses[] = {kStatusFailed, 0};
    for (uint32_t status : statuses) {
        for (uint32_t k = 1; k <= calls + 10; k++) {
            std::vector<StepResult> r = RunSession(k, status, &clean, failures);
            runs++;
            bool differs = false;
            for (size_t i = 0; i < r.size() && !differs; i++)
                differs = r[i].result != clean[i].result || !(r[i].out == clean[i].out);
            fired += differs;
            if (failures.size() > 8000)
                break; // enough to read
        }
    }
    EXPECT_EQ("", failures);
    EXPECT_TRUE(EventuallyTrue([&] { return ProcessThreads() == m_baseThreads; }))
        << ProcessThreads() << " threads, " << m_baseThreads << " before";
    std::printf("fault sweep (behaviours 0x%X): %zu steps, %u library calls per session, %u faulted runs, %u of "
                "them seen by the host\n",
                behaviours, steps.size(), calls, runs, fired);
}

// ---- runs the library ends by itself ----

class RunEndsByItselfTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        KAMSimJournalEnable(KAM_FALSE);
        m_convBase = KAMSimOpenConvHandles(); // what earlier refused closes left
        ASSERT_EQ(0u, cam.OpenCamera());
        ASSERT_EQ(0u, cam.SetStdMode(KAMA_QVGA, KAMA_Fps_30));
    }
    // Nothing held in the library beyond the conversion handles of earlier tests.
    ::testing::AssertionResult Empty() const
    {
        SimAccounts a = SimAccounts::Now();
        a.convs -= m_convBase;
        if (a.Empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << a.Text();
    }
    CNativeCamera cam;
    uint32_t m_convBase = 0;
};

// While the host waits for frames without a time limit and paints between waits, the
// library fails the j-th frame wait (or the j-th re-queue) of the capture thread. The
// waiting retrieval returns, the run is over, the live view keeps the last frame, nothing
// stays queued, and a new run starts.
TEST_F(RunEndsByItselfTest, DuringRetrievalsAndPaints)
{
    struct Case {
        uint32_t op;
        uint32_t status;
    };
    const Case cases[] = {{KAMOP_KAMImageCompleteWait, STATUSKAMA_REQUEST_ERROR},
                          {KAMOP_KAMImageCompleteWait, 0},
                          {KAMOP_KAMImageReq, STATUSKAMA_REQUEST_ERROR}};
    std::vector<uint8_t> bits(1 << 22);
    uint8_t info[40];
    SoftSurface surface(80, 60);
    uint32_t ended = 0, retrievalsCut = 0;
    for (const Case &c : cases) {
        for (uint32_t skip = 0; skip < 12; skip++) {
            SCOPED_TRACE(std::string(KamOpName(c.op)) + " skip " + std::to_string(skip));
            Watchdog dog(kRunBoundSeconds, [&] { return std::string("run ending by itself, ") + KamOpName(c.op); });
            PacedFeeder feeder;
            // ImageReq: the five at the start pass, the re-queues fail from skip on.
            uint32_t passes = c.op == KAMOP_KAMImageReq ? KAM_FRAME_BUFFERS + skip : skip;
            ASSERT_EQ(0u, cam.StartView());
            KAMSimFailOperation(c.op, c.status, 1, passes);
            // Raw, bitmap and array retrievals in turn, each waiting without a limit.
            KAMRESULT r = 0;
            for (int i = 0; r == 0 && i < 200; i++) {
                switch (i % 4) {
                case 0: {
                    int32_t len = (int32_t)bits.size();
                    r = cam.GetRawImage(-1, bits.data(), &len);
                    break;
                }
                case 1: {
                    int32_t infoLen = 40, bitsLen = (int32_t)bits.size();
                    r = cam.GetBitMapImage(-1, info, &infoLen, bits.data(), &bitsLen);
                    break;
                }
                case 2: {
                    NativeByteArray a(bits.size());
                    PlatArray p = a.Get();
                    int32_t len = (int32_t)bits.size();
                    r = cam.GetRawImageArray(-1, &p, &len);
                    ASSERT_EQ(0, a.Object().lockCount);
                    break;
                }
                case 3: {
                    NativeByteArray ai(40), ab(bits.size());
                    PlatArray pi = ai.Get(), pb = ab.Get();
                    int32_t infoLen = 40, bitsLen = (int32_t)bits.size();
                    r = cam.GetBitMapImageArray(-1, &pi, &infoLen, &pb, &bitsLen);
                    ASSERT_EQ(0, ai.Object().lockCount + ab.Object().lockCount);
                    break;
                }
                }
                ASSERT_EQ(0u, cam.OnDraw(surface.AsSurface(), PlatRect{0, 0, 80, 60}));
            }
            KAMSimClearFaults();
            ASSERT_EQ(0x80040013u, r) << "a retrieval returned something else, or the run never ended";
            retrievalsCut++;
            ASSERT_TRUE(EventuallyTrue([&] { return !cam.m_bCapturing; }));
            ended++;
            EXPECT_EQ(nullptr, cam.m_pLastFrame);
            EXPECT_EQ(0u, KAMSimQueuedRequests());
            EXPECT_TRUE(ControlConsistent(cam));
            // The run is over for the control: retrievals say so at once. The library's
            // transfer is still on: the first stop stops it, the next has nothing to stop.
            int32_t len = 7;
            EXPECT_EQ(0x80040013u, cam.GetRawImage(-1, bits.data(), &len));
            EXPECT_EQ(7, len);
            EXPECT_EQ(0u, cam.StopView());
            EXPECT_EQ(0u, KAMSimIsoAllocated());
            EXPECT_EQ(0x80040012u, cam.IsoStop());
            // The last frame stays on view when at least one came.
            if (cam.m_bImageValid) {
                SoftSurface after(80, 60, 0x123456);
                ASSERT_EQ(0u, cam.OnDraw(after.AsSurface(), PlatRect{0, 0, 80, 60}));
                EXPECT_EQ(surface.Pixels(), after.Pixels());
            }
            ASSERT_EQ(0u, cam.StartView());
            int32_t again = (int32_t)bits.size();
            EXPECT_EQ(0u, cam.GetRawImage(5000, bits.data(), &again));
            ASSERT_EQ(0u, cam.StopView());
            EXPECT_EQ(0u, KAMSimQueuedRequests());
        }
    }
    ASSERT_EQ(0u, cam.CloseCamera());
    EXPECT_TRUE(Empty());
    std::printf("runs ended by the library: %u, retrievals cut short: %u\n", ended, retrievalsCut);
}

// The library ends the run by itself and then refuses the capture thread's abort: its
// requests stay queued with the transfer still on, and it goes on filling them. The frame
// buffers must outlive those requests (found by the random test under AddressSanitizer:
// they were freed at once and the library wrote into freed memory).
TEST_F(RunEndsByItselfTest, AbortRefusedAfterTheRunEnded)
{
    for (int ending = 0; ending < 3; ending++) {
        SCOPED_TRACE(ending);
        Watchdog dog(kRunBoundSeconds, [] { return std::string("abort refused after the run ended"); });
        PacedFeeder feeder;
        ASSERT_EQ(0u, cam.StartView());
        KAMSimFailOperation(KAMOP_KAMAbortImageReqAll, STATUSKAMA_COMMUNICATE_ERROR, 1, 0);
        KAMSimFailOperation(KAMOP_KAMImageCompleteWait, STATUSKAMA_REQUEST_ERROR, 1, 2);
        std::vector<uint8_t> bits(1 << 22);
        KAMRESULT r = 0;
        for (int i = 0; r == 0 && i < 50; i++) {
            int32_t len = (int32_t)bits.size();
            r = cam.GetRawImage(-1, bits.data(), &len);
        }
        ASSERT_EQ(0x80040013u, r);
        ASSERT_TRUE(EventuallyTrue([&] { return !cam.m_bCapturing; }));
        // The library still holds the requests and fills those still pending.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        KAMSimClearFaults();
        switch (ending) {
        case 0: {
            // A new run: its abort is accepted and gives up the old requests too.
            ASSERT_EQ(0u, cam.StartView());
            int32_t len = (int32_t)bits.size();
            EXPECT_EQ(0u, cam.GetRawImage(5000, bits.data(), &len));
            ASSERT_EQ(0u, cam.StopView());
            break;
        }
        case 1:
            ASSERT_EQ(0u, cam.CloseCamera());
            ASSERT_EQ(0u, cam.OpenCamera());
            break;
        case 2: break; // the fixture's teardown closes it
        }
        EXPECT_TRUE(ControlConsistent(cam));
    }
    ASSERT_EQ(0u, cam.CloseCamera());
    EXPECT_TRUE(Empty());
}

// The library refuses the abort and then refuses to close the camera: the old handle keeps
// its requests for good. A run on the next camera, whose abort the library accepts, says
// nothing about them: their buffers must stay (AddressSanitizer sees the library's fills).
TEST_F(RunEndsByItselfTest, CloseRefusedAfterARefusedAbort)
{
    Watchdog dog(kRunBoundSeconds, [] { return std::string("close refused after a refused abort"); });
    ASSERT_EQ(0u, cam.StartView());
    // Every abort refused until the close: the one at the close too.
    KAMSimFailOperation(KAMOP_KAMAbortImageReqAll, STATUSKAMA_COMMUNICATE_ERROR, 0xFFFFFFFFu, 0);
    KAMSimFailOperation(KAMOP_KAMImageCompleteWait, STATUSKAMA_REQUEST_ERROR, 1, 0);
    ASSERT_EQ(1u, KAMSimDeliverFrames(1, 5000)); // the wait after it fails
    ASSERT_TRUE(EventuallyTrue([&] { return !cam.m_bCapturing; }));
    ASSERT_LT(0u, KAMSimQueuedRequests());
    const KAMHANDLE old = cam.m_hCamera;
    KAMSimFailOperation(KAMOP_KAMClose, STATUSKAMA_COMMUNICATE_ERROR, 1, 0);
    EXPECT_EQ(0u, cam.CloseCamera());
    KAMSimClearFaults();
    ASSERT_LT(0u, KAMSimQueuedRequests());
    ASSERT_EQ(0u, cam.OpenCamera()); // the other camera: the first is still held
    ASSERT_NE(old, cam.m_hCamera);
    ASSERT_EQ(0u, cam.StartView());
    std::vector<uint8_t> bits(1 << 22);
    int32_t len = (int32_t)bits.size();
    // Deliveries take the transferring handles in turn: most of the old requests stay.
    std::atomic<bool> got{false};
    std::thread feed([&] {
        while (!got.load()) {
            KAMSimDeliverFrames(1, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_EQ(0u, cam.GetRawImage(5000, bits.data(), &len));
    got = true;
    feed.join();
    ASSERT_EQ(0u, cam.StopView());
    // The control stopped the old handle's transfer at its close; a library that goes on
    // sending all the same fills the old requests, into the buffers the first run lent it.
    ASSERT_TRUE(KAMIsoStart(old, 0));
    EXPECT_LT(0u, KAMSimDeliverFrames(8, 50));
    EXPECT_TRUE(KAMClose(old));
    EXPECT_TRUE(ControlConsistent(cam));
}

// A library whose image description does not hold together: a frame size and format that
// need more bytes than the buffer length it states. The conversion reads a whole frame of
// that size out of each buffer, so the buffers must hold it (found while writing the fuzz
// target of the capture setup: they held BufferLength bytes only and the conversion read
// past them).
TEST_F(RunEndsByItselfTest, ImageDescriptionLargerThanItsBuffers)
{
    KAM_IMAGEINFO real;
    ASSERT_TRUE(KAMGetImageInfo(cam.m_hCamera, &real));
    struct Case {
        uint16_t width, height;
        uint32_t colorId;
    };
    const Case cases[] = {{640, 480, KAMA_RGB16}, {1600, 1200, KAMA_YUV444}, {321, 241, KAMA_MONO16}};
    std::vector<uint8_t> bits(32u << 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        KAM_IMAGEINFO told = real;
        told.Width = c.width;
        told.Height = c.height;
        told.ColorID = c.colorId;
        KAMSimScriptAnswer(KAMOP_KAMGetImageInfo, KAM_TRUE, 0, &told, sizeof told, 1);
        PacedFeeder feeder;
        ASSERT_EQ(0u, cam.StartView());
        EXPECT_EQ(c.width, cam.m_ImageInfo.Width);
        int32_t infoLen = 40, bitsLen = (int32_t)bits.size();
        uint8_t info[40];
        EXPECT_EQ(0u, cam.GetBitMapImage(5000, info, &infoLen, bits.data(), &bitsLen));
        int32_t len = (int32_t)bits.size();
        EXPECT_EQ(0u, cam.GetRawImage(5000, bits.data(), &len));
        EXPECT_EQ((int32_t)real.RAWLength, len);
        ASSERT_EQ(0u, cam.StopView());
    }
}

// The run ends by itself while a retrieval waits and the host then closes or destroys the
// control: neither waits for anything that will not come.
TEST_F(RunEndsByItselfTest, CloseAndTeardownAfterTheRunEnded)
{
    for (int ending = 0; ending < 2; ending++) {
        Watchdog dog(kRunBoundSeconds, [] { return std::string("close after the run ended"); });
        auto c = std::make_unique<CNativeCamera>();
        ASSERT_EQ(0u, cam.CloseCamera()); // the fixture's camera is the only colour camera
        ASSERT_EQ(0u, c->OpenCamera());
        {
            PacedFeeder feeder;
            ASSERT_EQ(0u, c->StartView());
            KAMSimFailOperation(KAMOP_KAMImageCompleteWait, STATUSKAMA_COMMUNICATE_ERROR, 1, 3);
            std::vector<uint8_t> bits(1 << 22);
            KAMRESULT r = 0;
            for (int i = 0; r == 0 && i < 50; i++) {
                int32_t len = (int32_t)bits.size();
                r = c->GetRawImage(-1, bits.data(), &len);
            }
            ASSERT_EQ(0x80040013u, r);
        }
        ASSERT_TRUE(EventuallyTrue([&] { return !c->m_bCapturing; }));
        if (ending == 0) {
            ASSERT_EQ(0u, c->CloseCamera());
        }
        c.reset();
        EXPECT_TRUE(Empty());
        ASSERT_EQ(0u, cam.OpenCamera());
    }
}

} // namespace
