// Bad input: a model-based random test. A fixed number of steps, each one of the 91 camera
// or 4 bus operations with random arguments (negative, huge and out-of-range values, zero,
// short and lying lengths, null pointers where a host could pass them), in random order,
// against the simulated library with random injected faults. After every step:
//  - the result is one the operation can give (its own codes, or a library status where it
//    calls the library);
//  - what the model of the control predicts holds exactly (parameter checks first, then
//    the camera test, capture-state tests, settings changed only between runs, ...);
//  - out-values were written only on success (every output starts as a sentinel), lengths
//    only where they always receive the size needed;
//  - the control's state is consistent, and matches the model's.
// At the end everything is closed and the library holds nothing.
//
// The seed is printed with every failure; KAM_RANDOM_SEED and KAM_RANDOM_STEPS override
// the fixed seed and step count. Frame waits use bounded time-outs only: with a trigger
// switched on or a one-shot start, no frame may ever come, and an unbounded wait would
// rightly wait for ever.
#include "bus_native.h"
#include "platform/native_array.h"
#include "platform/soft_surface.h"
#include "paced_feeder.h"
#include "reliability_fixture.h"

#include <cinttypes>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// A library could in principle hand back this very value, and it would then count as unwritten.
// The checks accept that, because 0x5A5A5A5A lies outside the ranges they test.
const int32_t kSentinel = 0x5A5A5A5A;
// This is neither 0 nor 1, so a flag that was written properly can be told from one left alone.
const KAMVBOOL kBoolSentinel = 0x5A5A;
const size_t kHostBuffer = 24u << 20; // holds the largest frame and bitmap of any mode

// Zero is left out on purpose: an injected failure may carry status 0, and such a call shows up as
// a result of 0, not as a code to be checked here.
bool IsStatus(uint32_t s) { return (s >= 1 && s <= 24) || s == 99; }
// The upper 16 bits must be the facility and the lower 16 a status. A low half of 0x63 is 99 and
// passes, 0x18 is 24 and passes, 0x19 is 25 and does not.
bool IsLibraryCode(KAMRESULT r) { return (r & 0xFFFF0000u) == KAM_RESULT_FACILITY && IsStatus(r & 0xFFFF); }

// What a step did, for the checks that follow it.
struct Call {
    // 0 is success; the test compares whole result codes, not just the sign.
    KAMRESULT r = 0;
    bool nullOut = false;  // a null out-pointer was passed (refused before anything else)
    bool paramErr = false; // the operation's own argument check refuses the arguments
    std::string bad;       // a rule of the step itself that was broken
};

// The bits are combined per operation, and the test body picks its checks from them. A wrong bit
// either lets a broken rule through or reports a correct call, so a new table entry needs its
// flags chosen by what the control does.
enum Flags : unsigned {
    kLib = 1,        // calls the library
    kCam = 2,        // needs an open camera
    kStart = 4,      // StartView, IsoStart
    kStop = 8,       // StopView, IsoStop
    kSetter = 16,    // conversion setters
    kRetrieve = 32,  // frame retrieval
    kBare = 64,      // ExecReset: bare statuses
    kString = 128,   // may give E_OUTOFMEMORY
    kNoCamTest = 256 // needs no camera (bus, conversion, live view)
};

// Op::run takes a Model by reference and is declared before the class, so the name has to be known
// here.
class Model;

// One entry of the table the test draws from. The codes in `own` are not the whole list of
// accepted results: success is accepted for each entry, and the flags and a null out-pointer admit
// further codes.
struct Op {
    const char *name;
    unsigned flags;
    std::vector<uint32_t> own; // codes the control itself gives for this operation
    std::function<Call(Model &)> run;
};

// Outputs of one call, sentinel-filled; P() hands out their addresses or, now and then, null.
struct Outs {
    // Thirteen is what GetExtRawImageInfo needs, the call with the most integer outputs. An
    // operation with more of them needs this array enlarged first.
    int32_t v[13];
    KAMVBOOL b[2];
    float f[2];
    bool nulled = false;
    // Borrowed from the model, so that the choice of null pointers comes out of the same seeded
    // sequence as everything else and is repeated with the seed.
    std::mt19937_64 *rng;
    // The floats get the integer's bit pattern through memcpy, because assigning kSentinel would
    // convert its value and Untouched compares bytes.
    explicit Outs(std::mt19937_64 &r) : rng(&r)
    {
        for (int32_t &x : v)
            x = kSentinel;
        b[0] = b[1] = kBoolSentinel;
        memcpy(&f[0], &kSentinel, 4);
        memcpy(&f[1], &kSentinel, 4);
    }
    // One pointer in 24 becomes null, and `nulled` stays set for the rest of the call. With
    // thirteen outputs the chance that at least one is null is 1 - (23/24)^13, about 42 per cent,
    // so calls with many outputs are refused far more often than those with one.
    template <class T>
    T *P(T *p)
    {
        if ((*rng)() % 24 == 0) {
            nulled = true;
            return nullptr;
        }
        return p;
    }
    // An output whose pointer was handed out as null keeps its sentinel, so a call refused for
    // that null must leave the whole set untouched to pass.
    bool Untouched() const
    {
        for (int32_t x : v)
            if (x != kSentinel)
                return false;
        if (b[0] != kBoolSentinel || b[1] != kBoolSentinel)
            return false;
        return memcmp(&f[0], &kSentinel, 4) == 0 && memcmp(&f[1], &kSentinel, 4) == 0;
    }
};

// Holds both sides of the comparison: the controls under test with the buffers they write to, and
// the state they are expected to be in. The operations draw their arguments from here, while the
// test body alone updates the expected state after a call.
class Model {
public:
    // The one generator seeded here feeds the arguments, the order of operations and the faults.
    // An extra draw anywhere therefore changes everything that follows it for a given seed.
    explicit Model(uint64_t seed) : rng(seed), comm(new CNativeComm) {}

    std::mt19937_64 rng;
    CNativeCamera cam;
    std::unique_ptr<CNativeComm> comm;
    // Allocated once and shared by the raw and bitmap retrievals, as filling 24 MiB on each step
    // would dominate the run time. Its contents carry over from step to step, so no check may rely
    // on them.
    std::vector<uint8_t> host = std::vector<uint8_t>(kHostBuffer);

    // What the model holds of the control.
    bool open = false;
    // Set when a start returned 0 and the control says it is capturing; cleared by a stop, by a
    // close, and when the control's own flag is found to have dropped before a step.
    bool capturing = false;
    bool transfer = false; // the library's transfer as the control started it and did not stop it
    int32_t convMode = 0, cfilter = 0, shift = 0;
    bool convParam = false;
    // Closes that the library answered with 0, counted for conversion handles and for cameras. The
    // library still holds those handles at the end, so the final accounts expect them.
    uint32_t refusedCloses = 0, refusedCameraCloses = 0;

    // Gives 0 to n - 1. n must not be 0, since the remainder would then divide by zero; callers
    // with a size that may be 0 test it or add to it first.
    uint32_t U(uint32_t n) { return (uint32_t)(rng() % n); }
    // True once in n draws on average. Each call uses up one draw, even where its answer is then
    // ignored.
    bool Chance(uint32_t n) { return U(n) == 0; }
    // Any 32-bit argument: edges, small values and anything at all.
    int32_t Any()
    {
        static const int32_t kEdges[] = {0,       1,       -1,      2,           7,   8,   11,     12,     14,
                                         15,      20,      23,      24,          255, 256, 0x7FFF, 0xFFFF, 0x10000,
                                         0x10001, INT_MAX, INT_MIN, INT_MIN + 1, -2,  640, 480};
        // A quarter each: a listed edge, 0 to 31, -1000 to 999, or the low 32 bits of a raw draw.
        // The small ranges matter because a purely random 32-bit number would almost never hit a
        // valid index or mode.
        switch (U(4)) {
        case 0: return kEdges[U(sizeof kEdges / sizeof kEdges[0])];
        case 1: return (int32_t)U(32);
        case 2: return (int32_t)U(2000) - 1000;
        default: return (int32_t)rng();
        }
    }
    // Two draws in three give -1 to 23, which covers the ids 0 to 19 that pass the argument check
    // and steps just over both ends; the rest are arbitrary numbers.
    int32_t Feature() { return Chance(3) ? Any() : (int32_t)U(25) - 1; }
    // A stated capacity around `need`: none, short, exact, more, or a lie.
    int32_t Length(uint32_t need, uint32_t real)
    {
        // For a need of 100 the cases give 0, then 0 to 99, then 99, then 100 twice, then the real
        // size, and last -1 or a random number. The tests for a need of 0 keep U from dividing by
        // zero and need - 1 from wrapping to 0xFFFFFFFF.
        switch (U(7)) {
        case 0: return 0;
        case 1: return need ? (int32_t)U(need) : 0;
        case 2: return (int32_t)(need ? need - 1 : 0);
        case 3:
        case 4: return (int32_t)need;
        case 5: return (int32_t)real;
        default: return Chance(2) ? -1 : (int32_t)rng();
        }
    }
    int32_t TimeOut()
    {
        static const int32_t kWaits[] = {0, 1, 5, 30, 100};
        return kWaits[U(5)];
    }
};

// Builds the table in a fixed order, and a position in it is what the test draws and counts by.
// The closures outlive this function, so they must capture its locals by value; a captured
// reference would dangle as soon as the table is returned.
std::vector<Op> Operations()
{
    using V = std::vector<uint32_t>;
    // Full result codes, compared as they stand. The low half is the status number: 0x80040012
    // carries 18, 0x80040063 carries 99.
    const uint32_t P = 0x80040001u, SH = 0x80040002u, OPN = 0x80040004u, DI = 0x80040008u, NS = 0x80040009u,
                   ST = 0x80040012u, NT = 0x80040013u, UN = 0x80040063u, AL = 0x80040011u;
    // The usual pair: the operation needs an open camera and passes the library's failures on.
    const unsigned LC = kLib | kCam;

    // Boolean outputs widened for the written-or-not checks.
    auto boolOp = [](std::function<KAMRESULT(Model &, KAMVBOOL *)> f) {
        // `f` is copied into the closure, and the outputs are made anew inside it, so each call
        // starts from fresh sentinels.
        return [f](Model &m) {
            Call c;
            Outs o(m.rng);
            c.r = f(m, o.P(&o.b[0]));
            // Read only after the call, because the pointers are drawn while its arguments are
            // evaluated. Moved above it, this would still be false.
            c.nullOut = o.nulled;
            if (c.r != 0 && !o.Untouched())
                c.bad = "wrote its boolean and failed";
            return c;
        };
    };
    // Integer and float outputs.
    auto outOp = [](std::function<KAMRESULT(Model &, Outs &, Call &)> f) {
        return [f](Model &m) {
            Call c;
            Outs o(m.rng);
            c.r = f(m, o, c);
            c.nullOut = o.nulled;
            // A message set by the operation itself says more than this general one, so it is
            // kept.
            if (c.r != 0 && !o.Untouched() && c.bad.empty())
                c.bad = "wrote out-values and failed";
            return c;
        };
    };
    // In-values only.
    auto inOp = [](std::function<KAMRESULT(Model &, Call &)> f) {
        // No out-pointers are drawn here, so nullOut stays false and the null-pointer code is
        // accepted only where the entry lists it.
        return [f](Model &m) {
            Call c;
            c.r = f(m, c);
            return c;
        };
    };
    // Looks at the upper end only. For a negative id no refusal is demanded; the parameter code is
    // merely allowed, since the feature entries list it.
    auto featureRefused = [](int32_t id) { return id >= 20; };
    // The plain value operations refuse ids 3, 11, 12 and 14 as well, so 13 must get past this
    // check while 14 must not.
    auto valueRefused = [](int32_t id) { return id >= 20 || id == 3 || id == 11 || id == 12 || id == 14; };

    // Adding or removing an entry changes the count asserted at the start of the test, and the
    // opCalls array there has to keep up with it.
    std::vector<Op> ops;
    // ---- session ----
    ops.push_back({"OpenCamera", kLib, {OPN}, inOp([](Model &m, Call &) { return m.cam.OpenCamera(); })});
    // No codes of its own are listed, and the flags would let a library status through, but the
    // test body adds the stricter rule that closing an open camera gives 0.
    ops.push_back({"CloseCamera", LC, {}, inOp([](Model &m, Call &) { return m.cam.CloseCamera(); })});
    ops.push_back({"StartView", LC | kStart, {ST, AL}, inOp([](Model &m, Call &) { return m.cam.StartView(); })});
    ops.push_back({"StopView", LC | kStop, {ST}, inOp([](Model &m, Call &) { return m.cam.StopView(); })});
    ops.push_back({"OpenUIDCamera", kLib, {OPN}, inOp([](Model &m, Call &) {
                       // Most opens use one of these three pairs, so that many of them find a
                       // camera. The last pair reaches the call as -1, -1.
                       static const uint32_t kUids[][2] = {{KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW},
                                                           {KAMSIM_MONO_UID_HIGH, KAMSIM_MONO_UID_LOW},
                                                           {0xFFFFFFFFu, 0xFFFFFFFFu}};
                       // One open in four asks for two arbitrary halves, which exercises the path
                       // where the camera is not found.
                       if (m.Chance(4))
                           return m.cam.OpenUIDCamera(m.Any(), m.Any());
                       const uint32_t *u = kUids[m.U(3)];
                       return m.cam.OpenUIDCamera((int32_t)u[0], (int32_t)u[1]);
                   })});
    ops.push_back({"InitCamera", LC, {}, inOp([](Model &m, Call &) { return m.cam.InitCamera(); })});
    ops.push_back({"Connect", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.Connect(v); })});
    // Shared by both name operations; strings need a wrapper of their own because a returned
    // string has to be freed.
    auto nameOp = [](bool vendor) {
        return [vendor](Model &m) {
            Call c;
            Outs o(m.rng);
            // Starts as null, so a non-null value afterwards can only have come from the call. It
            // stays null as well when the pointer handed out was null.
            PlatString s = nullptr;
            PlatString *ps = o.P(&s);
            c.nullOut = o.nulled;
            c.r = vendor ? m.cam.VenderName(ps) : m.cam.ModelName(ps);
            // The string is freed below even when it came with a failure, so a broken rule here
            // does not leak on top.
            if (c.r != 0 && s)
                c.bad = "gave a string and failed";
            if (s)
                PlatStringFree(s);
            return c;
        };
    };
    ops.push_back({"VenderName", LC | kString, {}, nameOp(true)});
    ops.push_back({"ModelName", LC | kString, {}, nameOp(false)});
    ops.push_back(
        {"GetUID", LC, {}, outOp([](Model &m, Outs &o, Call &) { return m.cam.GetUID(o.P(&o.v[0]), o.P(&o.v[1])); })});
    ops.push_back({"GetImageSize", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetImageSize(o.P(&o.v[0]), o.P(&o.v[1]));
                   })});
    ops.push_back({"Speed", LC, {}, outOp([](Model &m, Outs &o, Call &) { return m.cam.Speed(o.P(&o.v[0])); })});
    // ---- video modes ----
    ops.push_back(
        {"StdMode", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.StdMode(m.Any(), m.Any(), v); })});
    ops.push_back(
        {"ExtMode", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.ExtMode(m.Any(), m.Any(), v); })});
    ops.push_back({"SetStdMode", LC, {}, inOp([](Model &m, Call &) {
                       // Mostly modes that exist, so that runs see many frame sizes.
                       return m.Chance(3) ? m.cam.SetStdMode(m.Any(), m.Any())
                                          : m.cam.SetStdMode((int32_t)m.U(23), (int32_t)m.U(8));
                   })});
    ops.push_back({"SetExtMode", LC, {}, inOp([](Model &m, Call &) {
                       return m.Chance(3) ? m.cam.SetExtMode(m.Any(), m.Any(), m.Any())
                                          : m.cam.SetExtMode((int32_t)m.U(8), (int32_t)m.U(11), (int32_t)m.U(4));
                   })});
    // Written out instead of using outOp, because a result of 0 with nothing written is acceptable
    // here while a partly written set is not.
    ops.push_back({"GetNowMode", LC, {}, [](Model &m) {
                       Call c;
                       Outs o(m.rng);
                       c.r = m.cam.GetNowMode(o.P(&o.b[0]), o.P(&o.v[0]), o.P(&o.v[1]), o.P(&o.v[2]), o.P(&o.v[3]),
                                              o.P(&o.v[4]));
                       c.nullOut = o.nulled;
                       // True only if the flag and the five numbers have all lost their sentinels.
                       bool all = o.b[0] != kBoolSentinel;
                       for (int i = 0; i < 5; i++)
                           all = all && o.v[i] != kSentinel;
                       if (c.r != 0 && !o.Untouched())
                           c.bad = "wrote out-values and failed";
                       // Three outcomes exist on a result of 0: nothing written passes, everything
                       // written passes, and a mixture fails. Nothing written can happen when an
                       // injected failure carries status 0.
                       if (c.r == 0 && !o.Untouched() && !all)
                           c.bad = "wrote only some of its six out-values";
                       // A non-zero flag means the mode is in v[0] and v[1], so v[2] to v[4] must
                       // be 0; a zero flag means the reverse. The values are joined with OR, so
                       // one stray bit in any of them is enough to fail.
                       if (c.r == 0 && all && (o.b[0] ? (o.v[2] | o.v[3] | o.v[4]) : (o.v[0] | o.v[1])) != 0)
                           c.bad = "the other kind of mode's values are not 0";
                       return c;
                   }});
    ops.push_back({"GetExtModeCount", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetExtModeCount(o.P(&o.v[0]));
                   })});
    ops.push_back({"GetExtModeRect", LC, {P}, outOp([](Model &m, Outs &o, Call &c) {
                       // Half the draws give -1 to 8, which is the valid range 0 to 7 with one
                       // step beyond each end.
                       int32_t i = m.Chance(2) ? (int32_t)m.U(10) - 1 : m.Any();
                       c.paramErr = i < 0 || i > 7;
                       return m.cam.GetExtModeRect(i, o.P(&o.v[0]), o.P(&o.v[1]));
                   })});
    ops.push_back({"ExtModeColorID", LC, {P}, outOp([](Model &m, Outs &o, Call &c) {
                       int32_t i = m.Chance(2) ? (int32_t)m.U(10) - 1 : m.Any();
                       int32_t colour = m.Chance(2) ? (int32_t)m.U(13) : m.Any();
                       // Only an index above 7 is predicted to be refused. A negative one makes no
                       // demand here, unlike in GetExtModeRect, where it must be refused.
                       c.paramErr = i > 7;
                       KAMRESULT r = m.cam.ExtModeColorID(i, colour, o.P(&o.b[0]));
                       // The unsigned comparison puts negative colours beyond the table too.
                       // Colours 0 to 10 are in it, and the draw of 0 to 12 above crosses its end.
                       // For a colour outside, success is fine as long as Val keeps its sentinel.
                       if (r == 0 && (uint32_t)colour >= 11 && o.b[0] != kBoolSentinel)
                           c.bad = "wrote Val for a colour format beyond the table";
                       if (r == 0 && o.b[0] != kBoolSentinel && o.b[0] != 0 && o.b[0] != 1)
                           c.bad = "Val is not 0 or 1";
                       return r;
                   })});
    // ---- trigger and special features ----
    ops.push_back({"LoadMem", LC, {}, inOp([](Model &m, Call &) {
                       return m.cam.LoadMem(m.Chance(2) ? (int32_t)m.U(4) : m.Any());
                   })});
    ops.push_back({"SaveMem", LC, {}, inOp([](Model &m, Call &) {
                       return m.cam.SaveMem(m.Chance(2) ? (int32_t)m.U(4) : m.Any());
                   })});
    ops.push_back({"GetMaxMEMChannel", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetMaxMEMChannel(o.P(&o.v[0]));
                   })});
    ops.push_back({"OneShotPresence", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.OneShotPresence(v); })});
    ops.push_back(
        {"MultiShotPresence", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.MultiShotPresence(v); })});
    ops.push_back(
        {"PowerOnOffPresence", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.PowerOnOffPresence(v); })});
    // ---- features ----
    typedef KAMRESULT (CNativeCamera::*BoolFeature)(int32_t, KAMVBOOL *);
    // These seven take the same arguments, so they are driven through member pointers and differ
    // only in the codes they may give.
    const std::pair<const char *, BoolFeature> capBits[] = {
        {"FeaturePresence", &CNativeCamera::FeaturePresence}, {"FeatureAbsControl", &CNativeCamera::FeatureAbsControl},
        {"FeatureOnePush", &CNativeCamera::FeatureOnePush},   {"FeatureReadOut", &CNativeCamera::FeatureReadOut},
        {"FeatureOnOff", &CNativeCamera::FeatureOnOff},       {"FeatureAuto", &CNativeCamera::FeatureAuto},
        {"FeatureManual", &CNativeCamera::FeatureManual}};
    for (auto &cb : capBits) {
        // Copied out of the pair, because the closure must not refer to capBits, which is gone
        // once this function returns.
        BoolFeature f = cb.second;
        // FeaturePresence may not answer with the code 0x80040009 that the other six are allowed.
        bool presence = f == &CNativeCamera::FeaturePresence;
        ops.push_back({cb.first, LC, presence ? V{P} : V{P, NS}, outOp([f, featureRefused](Model &m, Outs &o, Call &c) {
                           int32_t id = m.Feature();
                           c.paramErr = featureRefused(id);
                           return (m.cam.*f)(id, o.P(&o.b[0]));
                       })});
    }
    ops.push_back({"FeatureValue", LC, {P, NS}, outOp([featureRefused](Model &m, Outs &o, Call &c) {
                       int32_t id = m.Feature();
                       c.paramErr = featureRefused(id);
                       KAMRESULT r = m.cam.FeatureValue(id, o.P(&o.v[0]), o.P(&o.v[1]));
                       // (Unwritten on a failure whose status reads 0.)
                       bool written = o.v[0] != kSentinel || o.v[1] != kSentinel;
                       // For the trigger the range is fixed, so both ends are compared exactly. If
                       // only one were written, the sentinel in the other would fail this as well.
                       if (written && id == KAMA_TRIGGER && (o.v[0] != 0 || o.v[1] != 4095))
                           c.bad = "trigger range is not 0..4095";
                       // The casts turn a negative value into a large one, so one comparison
                       // covers both ends. A sentinel left in one half, 0x5A5A5A5A, is also above
                       // 0xFFFF, so a half-written pair does not pass.
                       if (written && id != KAMA_TRIGGER && ((uint32_t)o.v[0] > 0xFFFF || (uint32_t)o.v[1] > 0xFFFF))
                           c.bad = "range beyond 16 bits";
                       return r;
                   })});
    ops.push_back({"FeatureAbsValue", LC, {P, NS}, outOp([featureRefused](Model &m, Outs &o, Call &c) {
                       int32_t id = m.Feature();
                       c.paramErr = featureRefused(id);
                       return m.cam.FeatureAbsValue(id, o.P(&o.f[0]), o.P(&o.f[1]));
                   })});
    // ---- trigger inquiries ----
    ops.push_back(
        {"TriggerPolarity", LC, {NS}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.TriggerPolarity(v); })});
    ops.push_back(
        {"TriggerValueRead", LC, {NS}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.TriggerValueRead(v); })});
    // Makes the body for both trigger inquiries; the result still goes through outOp, which adds
    // the check that a failure wrote nothing.
    auto triggerIndex = [](bool source) {
        return [source](Model &m, Outs &o, Call &c) {
            // Half the draws give -1 to 16, one step beyond each end of the 0 to 15 range that the
            // values below lie in.
            int32_t i = m.Chance(2) ? (int32_t)m.U(18) - 1 : m.Any();
            KAMRESULT r = source ? m.cam.TriggerSource(i, o.P(&o.b[0])) : m.cam.TriggerMode(i, o.P(&o.b[0]));
            // The valid values have gaps: sources are 0 to 3 and 7, modes are 0 to 5, 14 and 15.
            // So source 5 or mode 10 may succeed, but must leave Val alone.
            bool exists = source ? ((i >= 0 && i <= 3) || i == 7) : ((i >= 0 && i <= 5) || i == 14 || i == 15);
            if (r == 0 && !exists && o.b[0] != kBoolSentinel)
                c.bad = "wrote Val for a value the trigger cannot have";
            return r;
        };
    };
    ops.push_back({"TriggerSource", LC, {NS}, outOp(triggerIndex(true))});
    ops.push_back({"TriggerMode", LC, {NS}, outOp(triggerIndex(false))});
    // ---- feature state ----
    const std::pair<const char *, BoolFeature> stateBits[] = {
        {"GetFeatureAbsControl", &CNativeCamera::GetFeatureAbsControl},
        {"GetFeatureOn", &CNativeCamera::GetFeatureOn},
        {"GetFeatureAuto", &CNativeCamera::GetFeatureAuto}};
    for (auto &sb : stateBits) {
        BoolFeature f = sb.second;
        // GetFeatureAuto has one rule more than the other two, which the closure applies by this
        // flag.
        bool autoBit = f == &CNativeCamera::GetFeatureAuto;
        ops.push_back({sb.first, LC, {P}, outOp([f, autoBit, featureRefused](Model &m, Outs &o, Call &c) {
                           int32_t id = m.Feature();
                           c.paramErr = featureRefused(id);
                           KAMRESULT r = (m.cam.*f)(id, o.P(&o.b[0]));
                           if (r == 0 && o.b[0] != kBoolSentinel && o.b[0] != 0 && o.b[0] != 1)
                               c.bad = "flag is not 0 or 1";
                           // For ids 12 and 13 the automatic flag must come back as 0 if it is
                           // written at all, whatever the library reports.
                           if (r == 0 && autoBit && (id == 12 || id == 13) && o.b[0] != 0 && o.b[0] != kBoolSentinel)
                               c.bad = "trigger has an automatic mode";
                           return r;
                       })});
    }
    ops.push_back({"GetFeatureValue", LC, {P}, outOp([valueRefused](Model &m, Outs &o, Call &c) {
                       int32_t id = m.Feature();
                       c.paramErr = valueRefused(id);
                       return m.cam.GetFeatureValue(id, o.P(&o.v[0]));
                   })});
    ops.push_back({"GetFeatureAbsValue", LC, {P}, outOp([featureRefused](Model &m, Outs &o, Call &c) {
                       int32_t id = m.Feature();
                       c.paramErr = featureRefused(id);
                       return m.cam.GetFeatureAbsValue(id, o.P(&o.f[0]));
                   })});
    ops.push_back({"GetWhiteBalanceValue", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetWhiteBalanceValue(o.P(&o.v[0]), o.P(&o.v[1]));
                   })});
    ops.push_back({"GetTemperatureValue", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetTemperatureValue(o.P(&o.v[0]), o.P(&o.v[1]));
                   })});
    ops.push_back(
        {"GetTriggerPolarity", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.GetTriggerPolarity(v); })});
    ops.push_back(
        {"GetTriggerValueRead", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.GetTriggerValueRead(v); })});
    ops.push_back({"GetTriggerSource", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetTriggerSource(o.P(&o.v[0]));
                   })});
    ops.push_back({"GetTriggerMode", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetTriggerMode(o.P(&o.v[0]));
                   })});
    ops.push_back({"GetTriggerParameter", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetTriggerParameter(o.P(&o.v[0]));
                   })});
    ops.push_back({"GetWhiteShadingValue", LC, {}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetWhiteShadingValue(o.P(&o.v[0]), o.P(&o.v[1]), o.P(&o.v[2]));
                   })});
    // Exec is written only for a yes. A no leaves the variable as it was, so 0 in it would break
    // the rule too.
    ops.push_back({"GetExecShot", LC, {}, outOp([](Model &m, Outs &o, Call &c) {
                       KAMRESULT r = m.cam.GetExecShot(o.P(&o.b[0]));
                       if (o.b[0] != kBoolSentinel && o.b[0] != 1)
                           c.bad = "Exec written with something but 1";
                       // Putting the sentinel back hides this one permitted write from outOp,
                       // which runs its check afterwards. The order matters: the test for
                       // something other than 1 has to see the value first.
                       if (r != 0 && o.b[0] == 1)
                           o.b[0] = kBoolSentinel; // allowed: the first answer said yes before the second failed
                       return r;
                   })});
    ops.push_back({"GetPowerOnOff", LC, {}, boolOp([](Model &m, KAMVBOOL *v) { return m.cam.GetPowerOnOff(v); })});
    // ---- feature changes ----
    typedef KAMRESULT (CNativeCamera::*SetFeature)(int32_t);
    const std::pair<const char *, SetFeature> controls[] = {{"SetFeatureOff", &CNativeCamera::SetFeatureOff},
                                                            {"SetFeatureOnePush", &CNativeCamera::SetFeatureOnePush},
                                                            {"SetFeatureAuto", &CNativeCamera::SetFeatureAuto}};
    for (auto &sc : controls) {
        SetFeature f = sc.second;
        // No out-values exist here, so the whole check is the result: ids from 20 up must give the
        // parameter code even when no camera is open.
        ops.push_back({sc.first, LC, {P}, inOp([f, featureRefused](Model &m, Call &c) {
                           int32_t id = m.Feature();
                           c.paramErr = featureRefused(id);
                           return (m.cam.*f)(id);
                       })});
    }
    // The value itself is arbitrary and makes no prediction; only the id decides whether the
    // control refuses by itself.
    ops.push_back({"SetFeatureValue", LC, {P}, inOp([valueRefused](Model &m, Call &c) {
                       int32_t id = m.Feature();
                       c.paramErr = valueRefused(id);
                       return m.cam.SetFeatureValue(id, m.Any());
                   })});
    ops.push_back({"SetWhiteBalanceValue", LC, {}, inOp([](Model &m, Call &) {
                       return m.cam.SetWhiteBalanceValue(m.Any(), m.Any());
                   })});
    ops.push_back({"SetTrigger", LC, {}, inOp([](Model &m, Call &) {
                       return m.cam.SetTrigger((KAMVBOOL)m.Any(), m.Any(), m.Any(), m.Any());
                   })});
    ops.push_back({"SetWhiteShadingValue", LC, {}, inOp([](Model &m, Call &) {
                       return m.cam.SetWhiteShadingValue(m.Any(), m.Any(), m.Any());
                   })});
    ops.push_back({"SetFeatureAbsValue", LC, {P}, inOp([featureRefused](Model &m, Call &c) {
                       int32_t id = m.Feature();
                       c.paramErr = featureRefused(id);
                       // Zero, a negative, a huge, a tiny negative, an ordinary number and a NaN.
                       // None of them sets paramErr, so a value alone is not predicted to be
                       // refused.
                       static const float kValues[] = {0.0f, -1.0f, 1e30f, -1e-30f, 0.5f, __builtin_nanf("")};
                       return m.cam.SetFeatureAbsValue(id, kValues[m.U(6)]);
                   })});
    ops.push_back(
        {"SetPowerOnOff", LC, {}, inOp([](Model &m, Call &) { return m.cam.SetPowerOnOff((KAMVBOOL)m.Any()); })});
    // ---- geometry ----
    ops.push_back({"GetRawImageInfo", LC, {DI}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetRawImageInfo(o.P(&o.v[0]), o.P(&o.v[1]), o.P(&o.v[2]), o.P(&o.v[3]),
                                                    o.P(&o.v[4]));
                   })});
    ops.push_back({"GetExtRawImageInfo", LC, {DI}, outOp([](Model &m, Outs &o, Call &) {
                       return m.cam.GetExtRawImageInfo(o.P(&o.v[0]), o.P(&o.v[1]), o.P(&o.v[2]), o.P(&o.v[3]),
                                                       o.P(&o.v[4]), o.P(&o.v[5]), o.P(&o.v[6]), o.P(&o.v[7]),
                                                       o.P(&o.v[8]), o.P(&o.v[9]), o.P(&o.v[10]), o.P(&o.v[11]),
                                                       o.P(&o.v[12]));
                   })});
    // Not built with outOp, because its check that a failure left the outputs alone would not hold
    // for the packet length.
    ops.push_back({"SetExtRawImageInfo", LC, {UN}, [](Model &m) {
                       Call c;
                       Outs o(m.rng);
                       // Half the draws give -2 to 9, so zero and negative counts are common.
                       int32_t count = m.Chance(2) ? (int32_t)m.U(12) - 2 : m.Any();
                       // Without this limit one arbitrary count could mean up to two thousand
                       // million library calls in a single step. Negative counts go through
                       // unchanged.
                       if (count > 64)
                           count = 64; // the search makes one library call per count
                       c.r = m.cam.SetExtRawImageInfo(m.Any(), m.Any(), m.Chance(2) ? (int32_t)m.U(700) : m.Any(),
                                                      m.Chance(2) ? (int32_t)m.U(500) : m.Any(), count, o.P(&o.v[0]));
                       c.nullOut = o.nulled;
                       return c; // the packet length is the library's to write, also on failure
                   }});
    // ---- capture ----
    ops.push_back({"IsoAlloc", LC, {}, inOp([](Model &m, Call &) { return m.cam.IsoAlloc(); })});
    ops.push_back({"IsoRelease", LC, {}, inOp([](Model &m, Call &) { return m.cam.IsoRelease(); })});
    ops.push_back({"IsoStart", LC | kStart, {ST, AL}, inOp([](Model &m, Call &) {
                       return m.cam.IsoStart(m.Chance(2) ? 0 : m.Any());
                   })});
    ops.push_back({"IsoStop", LC | kStop, {ST}, inOp([](Model &m, Call &) { return m.cam.IsoStop(); })});
    ops.push_back({"SoftTrigger", LC, {}, inOp([](Model &m, Call &) { return m.cam.SoftTrigger((KAMVBOOL)m.Any()); })});
    // ---- registers ----
    auto offset = [](Model &m) { return m.Chance(2) ? (int32_t)(0x400 + 4 * m.U(0x200)) : m.Any(); };
    // Half of the offsets drawn are multiples of 4 from 0x400 to 0xBFC (0x400 + 4 * 0x1FF), the
    // others are arbitrary and so may be negative or unaligned.
    ops.push_back({"GetRegisterValue", LC, {}, [offset](Model &m) {
                       Call c;
                       Outs o(m.rng);
                       c.r = m.cam.GetRegisterValue(offset(m), o.P(&o.v[0]));
                       c.nullOut = o.nulled;
                       return c; // the library writes straight into Value, also when it fails
                   }});
    ops.push_back({"SetRegisterValue", LC, {}, inOp([offset](Model &m, Call &) {
                       return m.cam.SetRegisterValue(offset(m), m.Any());
                   })});
    ops.push_back({"GetExtRegisterValue", LC, {}, [offset](Model &m) {
                       Call c;
                       Outs o(m.rng);
                       c.r = m.cam.GetExtRegisterValue(offset(m), o.P(&o.v[0]));
                       c.nullOut = o.nulled;
                       return c;
                   }});
    ops.push_back({"SetExtRegisterValue", LC, {}, inOp([offset](Model &m, Call &) {
                       return m.cam.SetExtRegisterValue(offset(m), m.Any());
                   })});
    // ---- conversion settings ----
    ops.push_back({"SetConvParam", kSetter | kNoCamTest, {ST}, inOp([](Model &m, Call &) {
                       // The test demands 0 from a setter between runs, so the control has to
                       // accept each of these, NaN and 1e300 included, and later conversions have
                       // to cope with them.
                       static const double kValues[] = {0.0,   1.402, -1.0, 1e300, -1e-300, __builtin_nan(""),
                                                        127.0, 128.5};
                       return m.cam.SetConvParam(kValues[m.U(8)], kValues[m.U(8)], kValues[m.U(8)], kValues[m.U(8)]);
                   })});
    ops.push_back(
        {"ResetConvParam", kSetter | kNoCamTest, {ST}, inOp([](Model &m, Call &) { return m.cam.ResetConvParam(); })});
    ops.push_back({"SetShiftParam", kSetter | kNoCamTest, {ST}, inOp([](Model &m, Call &) {
                       return m.cam.SetShiftParam(m.Chance(2) ? (int32_t)m.U(10) : m.Any());
                   })});
    // The draws of 0 to 8 and 0 to 4 keep half of each argument small; the other halves are
    // arbitrary and must be accepted between runs too.
    ops.push_back({"SetRAWFilter", kSetter | kNoCamTest, {ST}, inOp([](Model &m, Call &) {
                       return m.cam.SetRAWFilter(m.Chance(2) ? (int32_t)m.U(9) : m.Any(),
                                                 m.Chance(2) ? (int32_t)m.U(5) : m.Any());
                   })});
    ops.push_back(
        {"ResetRAWFilter", kSetter | kNoCamTest, {ST}, inOp([](Model &m, Call &) { return m.cam.ResetRAWFilter(); })});
    // ---- retrieval ----
    ops.push_back({"GetRawImage", kRetrieve | kNoCamTest, {P, SH, NT}, [](Model &m) {
                       Call c;
                       // Taken from the control before the call, as the size to expect afterwards.
                       uint32_t need = m.cam.m_ImageInfo.RAWLength;
                       int32_t stated = m.Length(need, (uint32_t)m.host.size());
                       // The control cannot know how large a raw buffer really is, so the test
                       // must not overstate it. A length of -1 reads as 0xFFFFFFFF and is cut to
                       // 25165824, the true size of the buffer.
                       if ((uint32_t)stated > m.host.size())
                           stated = (int32_t)m.host.size(); // a raw buffer is the host's word
                       int32_t len = stated;
                       Outs o(m.rng);
                       int32_t *pl = o.P(&len);
                       uint8_t *img = m.Chance(12) ? nullptr : m.host.data();
                       c.nullOut = o.nulled;
                       // Taken before the call, since a run may end while the call waits.
                       bool wasRunning = m.cam.m_bCapturing;
                       c.r = m.cam.GetRawImage(m.TimeOut(), img, pl);
                       // When no frame came, the length may be as it was given or already be the
                       // needed size, depending on how far the call got. A third value is wrong.
                       if (pl && c.r == 0x80040013u && len != stated && len != (int32_t)need)
                           c.bad = "length neither kept nor the size needed";
                       // A buffer that is too short gets the size needed, just as a success does,
                       // so a host can allocate that much and ask again.
                       if (pl && (c.r == 0 || c.r == 0x80040002u) && len != (int32_t)need)
                           c.bad = "length is not the frame's size";
                       // Without a run there is no frame size to report, so the host's number has
                       // to survive.
                       if (pl && !wasRunning && len != stated)
                           c.bad = "length written without a run";
                       return c;
                   }});
    ops.push_back({"GetBitMapImage", kRetrieve | kNoCamTest, {P, SH, NT}, [](Model &m) {
                       Call c;
                       uint32_t need = m.cam.m_bmi.bmiHeader.biSizeImage;
                       int32_t bits = m.Length(need, (uint32_t)m.host.size());
                       if ((uint32_t)bits > m.host.size())
                           bits = (int32_t)m.host.size();
                       // Two draws in three state the full 40 bytes of the header; the rest state
                       // 0 to 40, mostly too few.
                       int32_t info = m.Chance(3) ? (int32_t)m.U(41) : 40;
                       int32_t il = info, bl = bits;
                       uint8_t hdr[40];
                       // A valid header starts with its own size, 40 or 0x28, so the first byte
                       // alone shows later whether a header was written over the 0xA5 fill.
                       memset(hdr, 0xA5, sizeof hdr);
                       Outs o(m.rng);
                       int32_t *pil = o.P(&il), *pbl = o.P(&bl);
                       c.nullOut = o.nulled;
                       bool wasRunning = m.cam.m_bCapturing;
                       // The two buffers go null independently of the length pointers, and these
                       // nulls are not counted in nullOut.
                       c.r = m.cam.GetBitMapImage(m.TimeOut(), m.Chance(12) ? nullptr : hdr, pil,
                                                  m.Chance(12) ? nullptr : m.host.data(), pbl);
                       // Header and pixels belong together: a call that fails must not leave a
                       // header describing pixels the host did not get.
                       if (c.r != 0 && hdr[0] != 0xA5)
                           c.bad = "header written and failed";
                       if (c.r == 0 &&
                           (il != 40 || bl != (int32_t)need || memcmp(hdr, &m.cam.m_bmi.bmiHeader, 40) != 0))
                           c.bad = "header or sizes wrong";
                       // Compared with the numbers passed in, after they were cut down to the
                       // buffer's size, not with those first drawn.
                       if (pil && pbl && !wasRunning && (il != info || bl != bits))
                           c.bad = "lengths written without a run";
                       return c;
                   }});
    // Unlike the raw version, the stated length is not cut down here, because the array knows its
    // own size and the control must go by that.
    ops.push_back({"GetRawImageArray", kRetrieve | kNoCamTest, {P, SH, NT}, [](Model &m) {
                       Call c;
                       uint32_t need = m.cam.m_ImageInfo.RAWLength;
                       // Arrays of any size, stated lengths that may lie: the array bounds the copy.
                       size_t real = m.Chance(2) ? need : m.U(need + 2);
                       NativeByteArray a(real);
                       // Makes a lock of the array fail now and then, so that the path on which it
                       // cannot be reached is taken as well.
                       a.Object().failLock = m.Chance(16);
                       PlatArray pa = a.Get();
                       int32_t len = m.Length(need, (uint32_t)real);
                       int32_t stated = len;
                       Outs o(m.rng);
                       int32_t *pl = o.P(&len);
                       PlatArray *ppa = m.Chance(16) ? nullptr : &pa;
                       c.nullOut = o.nulled;
                       c.r = m.cam.GetRawImageArray(m.TimeOut(), ppa, pl);
                       // Checked whatever the result was: each lock taken has to be given back on
                       // the failing paths too.
                       if (a.Object().lockCount != 0)
                           c.bad = "array left locked";
                       // The stated length may claim enough room, but the array's real size
                       // decides, so a success here would mean a copy past its end.
                       if (c.r == 0 && real < need)
                           c.bad = "succeeded into an array too small";
                       (void)stated;
                       return c;
                   }});
    ops.push_back({"GetBitMapImageArray", kRetrieve | kNoCamTest, {P, SH, NT}, [](Model &m) {
                       Call c;
                       uint32_t need = m.cam.m_bmi.bmiHeader.biSizeImage;
                       // The header array is 40 bytes in at least three cases out of four and 0 to
                       // 40 otherwise; the pixel array fits exactly in half the cases.
                       NativeByteArray ai(m.Chance(4) ? m.U(41) : 40), ab(m.Chance(2) ? need : m.U(need + 2));
                       ai.Object().failLock = m.Chance(24);
                       ab.Object().failLock = m.Chance(24);
                       PlatArray pi = ai.Get(), pb = ab.Get();
                       int32_t il = m.Chance(3) ? m.Any() : 40, bl = m.Length(need, (uint32_t)ab.Bytes().size());
                       Outs o(m.rng);
                       int32_t *pil = o.P(&il), *pbl = o.P(&bl);
                       c.nullOut = o.nulled;
                       c.r = m.cam.GetBitMapImageArray(m.TimeOut(), m.Chance(24) ? nullptr : &pi, pil,
                                                       m.Chance(24) ? nullptr : &pb, pbl);
                       // With two arrays, the second lock can fail after the first was taken. The
                       // first must then be released as well, which is why both counts are looked
                       // at.
                       if (ai.Object().lockCount || ab.Object().lockCount)
                           c.bad = "array left locked";
                       if (c.r == 0 && (ai.Bytes().size() < 40 || ab.Bytes().size() < need))
                           c.bad = "succeeded into an array too small";
                       return c;
                   }});
    // ---- host-image conversion ----
    ops.push_back({"CreateTempColorTbl", kNoCamTest | kLib, {}, inOp([](Model &m, Call &) {
                       return m.cam.CreateTempColorTbl();
                   })});
    // One body serves the raw-pointer and the array version, since they share sizes, guards and
    // rules. They differ in who vouches for the lengths: the caller for raw buffers, the array
    // object for arrays.
    auto hostConv = [](bool array) {
        return [array](Model &m) {
            Call c;
            int32_t colour = m.Chance(2) ? (int32_t)m.U(12) : m.Any();
            int32_t w = m.Chance(4) ? m.Any() : (int32_t)m.U(70);
            int32_t h = m.Chance(4) ? m.Any() : (int32_t)m.U(50);
            // The sides are widened through unsigned to 64 bits, so that a large or negative one
            // gives a huge product and not a small wrapped one.
            uint64_t n = (uint64_t)(uint32_t)w * (uint32_t)h;
            // Source bytes by colour format. For 64 by 48 pixels n is 3072, so format 1 needs 4608
            // bytes, format 3 needs 9216, format 6 needs 18432, and a format not named here is
            // taken as one byte a pixel, 3072.
            uint64_t srcNeed = colour == 1                                                   ? n + n / 2
                               : (colour == 2 || colour == 5 || colour == 7 || colour == 10) ? 2 * n
                               : (colour == 3 || colour == 4)                                ? 3 * n
                               : (colour == 6 || colour == 8)                                ? 6 * n
                                                                                             : n;
            // An exact fit is tried only when it is at most 65536 bytes, and then half the time.
            // Otherwise the size is random, often too small for the image.
            size_t srcReal = srcNeed <= (1u << 16) && m.Chance(2) ? (size_t)srcNeed : m.U(1u << 16);
            // Three times in four this is the room for 32 bits a pixel: a width of 64 makes a row
            // of 256 bytes, and 48 rows make 12288.
            size_t bitsReal =
                m.U(4) ? (size_t)((((uint64_t)(uint32_t)w * 32 + 31) / 32 * 4) * (uint32_t)h) : m.U(1u << 16);
            // Arbitrary sides would ask for enormous buffers. Anything over 1 MiB is replaced by a
            // small random size, which leaves the control to notice that it does not fit.
            if (bitsReal > (1u << 20))
                bitsReal = m.U(1u << 16);
            // One byte more than the call is told of sits behind each buffer as a guard. It also
            // keeps data() from being null when the size drawn is 0.
            std::vector<uint8_t> src(srcReal + 1, 0x3C), bits(bitsReal + 1, 0xA5);
            uint8_t info[40];
            memset(info, 0xA5, sizeof info);
            int32_t il = m.Chance(4) ? m.Any() : 40;
            int32_t bl = m.Chance(4) ? m.Any() : (int32_t)bitsReal;
            // The values as passed in, kept for the check that they were left alone.
            int32_t ilIn = il, blIn = bl;
            Outs o(m.rng);
            int32_t *pil = o.P(&il), *pbl = o.P(&bl);
            c.nullOut = o.nulled;
            // Taken before the call, because the rule about the lengths applies when there was no
            // conversion table at that moment.
            bool table = m.cam.m_hTempConv != 0;
            if (!array) {
                // Raw buffers: the stated sizes are the host's word, so they never exceed them.
                int32_t stated = (int32_t)(m.Chance(2) ? srcReal : m.U((uint32_t)srcReal + 1));
                // blIn is cut along with bl. Otherwise the test's own change would later look like
                // a write by the control.
                if ((uint32_t)bl > bitsReal)
                    bl = blIn = (int32_t)bitsReal;
                if ((uint32_t)il > 40)
                    il = ilIn = 40;
                c.r = m.cam.ExecTempColorConv(colour, w, h, m.Chance(16) ? nullptr : src.data(), stated,
                                              m.Chance(16) ? nullptr : info, pil, m.Chance(16) ? nullptr : bits.data(),
                                              pbl);
            } else {
                // The arrays are separate objects with their own storage, so in this branch src
                // and bits only lend their sizes and their guards stay as they were.
                NativeByteArray as(srcReal), ai(m.Chance(4) ? m.U(41) : 40), ab(bitsReal);
                as.Object().failLock = m.Chance(24);
                PlatArray ps = as.Get(), pi = ai.Get(), pb = ab.Get();
                int32_t stated = m.Chance(3) ? m.Any() : (int32_t)srcReal; // may lie: the array bounds the read
                c.r =
                    m.cam.ExecTempColorConvArray(colour, w, h, m.Chance(24) ? nullptr : &ps, stated,
                                                 m.Chance(24) ? nullptr : &pi, pil, m.Chance(24) ? nullptr : &pb, pbl);
                if (as.Object().lockCount || ai.Object().lockCount || ab.Object().lockCount)
                    c.bad = "array left locked";
                // Success demands that the real source array covered the image and the header
                // array had 40 bytes, whatever lengths were stated.
                if (c.r == 0 && (as.Bytes().size() < srcNeed || ai.Bytes().size() < 40))
                    c.bad = "converted from or into an array too small";
            }
            // Catches a conversion that runs on past the end of the output by even one byte. The
            // source guard must hold too, since the source is only read.
            if (src.back() != 0x3C || bits.back() != 0xA5)
                c.bad = "wrote past a buffer";
            // With no table the call has no business reporting sizes, so both lengths must come
            // back as they went in.
            if (!table && pil && pbl && (il != ilIn || bl != blIn) && c.r == 0x80040063u)
                c.bad = "lengths written without a conversion table";
            if (!array && c.r != 0 && info[0] != 0xA5)
                c.bad = "header written and failed";
            return c;
        };
    };
    ops.push_back({"ExecTempColorConv", kNoCamTest | kLib, {P, SH, UN}, hostConv(false)});
    ops.push_back({"ExecTempColorConvArray", kNoCamTest | kLib, {P, SH, UN}, hostConv(true)});
    // ---- registers, ROM ----
    ops.push_back({"GetConfigROM", LC, {P, SH}, [](Model &m) {
                       Call c;
                       // 256 entries and one behind them as a guard.
                       std::vector<int32_t> rom(257, kSentinel);
                       int32_t len = m.Chance(2) ? 256 : m.Length(256, 256);
                       // A negative length counts as large when read as unsigned and becomes 256
                       // too, so the stated length does not exceed the real buffer.
                       if ((uint32_t)len > 256)
                           len = 256; // the buffer holds 256
                       int32_t stated = len;
                       Outs o(m.rng);
                       int32_t *pl = o.P(&len);
                       c.nullOut = o.nulled;
                       c.r = m.cam.GetConfigROM(m.Chance(12) ? nullptr : rom.data(), pl);
                       if (rom[256] != kSentinel)
                           c.bad = "wrote past the ROM buffer";
                       // The needed size is reported on failures of the library as well. Only the
                       // refusals for no camera (6) and for a bad parameter (1) are exempt.
                       if (pl && c.r != 0x80040006u && c.r != 0x80040001u && len != 256)
                           c.bad = "ROMLength is not 256";
                       if (pl && c.r == 0x80040006u && len != stated)
                           c.bad = "ROMLength written without a camera";
                       // A buffer that is too short must be refused before the first entry is
                       // copied; half a ROM would look like a whole one to the host.
                       if (c.r == 0x80040002u && rom[0] != kSentinel)
                           c.bad = "ROM written although short";
                       return c;
                   }});
    ops.push_back({"GetConfigROMArray", LC, {P, SH}, [](Model &m) {
                       Call c;
                       // The ROM takes 256 entries of 4 bytes, 1024 in all. Half the arrays have
                       // exactly that, the rest 0 to 1099 bytes.
                       NativeByteArray a(m.Chance(2) ? 1024 : m.U(1100));
                       a.Object().failLock = m.Chance(16);
                       PlatArray pa = a.Get();
                       // The real size is passed in entries, as the length counts entries and not
                       // bytes.
                       int32_t len = m.Chance(2) ? 256 : m.Length(256, (uint32_t)a.Bytes().size() / 4);
                       Outs o(m.rng);
                       int32_t *pl = o.P(&len);
                       c.nullOut = o.nulled;
                       c.r = m.cam.GetConfigROMArray(m.Chance(16) ? nullptr : &pa, pl);
                       if (a.Object().lockCount)
                           c.bad = "array left locked";
                       if (c.r == 0 && a.Bytes().size() < 1024)
                           c.bad = "ROM read into an array too small";
                       return c;
                   }});
    ops.push_back({"GetDataDepth", LC, {}, [](Model &m) {
                       Call c;
                       Outs o(m.rng);
                       c.r = m.cam.GetDataDepth(o.P(&o.v[0]));
                       c.nullOut = o.nulled;
                       return c; // written by the library straight into the caller's variable
                   }});
    ops.push_back({"SetBroadcastRegisterValue", LC, {}, inOp([offset](Model &m, Call &) {
                       return m.cam.SetBroadcastRegisterValue(offset(m), m.Any());
                   })});
    // ---- live view (the 92nd member natively; the shell's paint) ----
    ops.push_back({"OnDraw", kNoCamTest, {}, inOp([](Model &m, Call &c) {
                       // A fresh small surface per call. Half of each rectangle's numbers are
                       // arbitrary, so it may lie outside the surface, be empty or have its edges
                       // reversed, and painting still has to return 0.
                       SoftSurface s(48, 32, 0x010203);
                       PlatRect r = {m.Chance(2) ? 0 : m.Any() % 100, m.Chance(2) ? 0 : m.Any() % 100,
                                     m.Chance(2) ? 48 : m.Any() % 200, m.Chance(2) ? 32 : m.Any() % 200};
                       KAMRESULT res = m.cam.OnDraw(s.AsSurface(), r);
                       if (res != 0)
                           c.bad = "OnDraw failed";
                       return res;
                   })});
    // ---- the bus control ----
    ops.push_back(
        {"ExecReset", kLib | kBare | kNoCamTest, {}, inOp([](Model &m, Call &) { return m.comm->ExecReset(); })});
    // These three bus inquiries do not carry kLib: a library failure under them must not reach the
    // caller, so 0 and the parameter code are the only results accepted, even with faults armed.
    ops.push_back({"GetKAMRevision", kNoCamTest, {P}, outOp([](Model &m, Outs &o, Call &) {
                       return m.comm->GetKAMRevision(o.P(&o.v[0]));
                   })});
    ops.push_back({"GetFirstCameraUID", kNoCamTest, {P}, outOp([](Model &m, Outs &o, Call &) {
                       return m.comm->GetFirstCameraUID(o.P(&o.v[0]), o.P(&o.v[1]));
                   })});
    ops.push_back({"GetNextCameraUID", kNoCamTest, {P}, outOp([](Model &m, Outs &o, Call &) {
                       return m.comm->GetNextCameraUID(o.P(&o.v[0]), o.P(&o.v[1]));
                   })});
    return ops;
}

// Operations a fault may be armed on: every one the controls call.
const uint32_t kFaultOps[] = {
    KAMOP_KAMGetLibraryRevision,
    KAMOP_KAMOpen,
    KAMOP_KAMClose,
    KAMOP_KAMCameraInit,
    KAMOP_KAMIsoAlloc,
    KAMOP_KAMIsoRelease,
    KAMOP_KAMIsoStop,
    KAMOP_KAMAbortImageReqAll,
    KAMOP_KAMIsoStart,
    KAMOP_KAMSoftTrigger,
    KAMOP_KAMLoadMem,
    KAMOP_KAMSaveMem,
    KAMOP_KAMCamera,
    KAMOP_KAMGetDataDepth,
    KAMOP_KAMCameraInfo,
    KAMOP_KAMGetImageInfo,
    KAMOP_KAMImageReq,
    KAMOP_KAMImageCompleteWait,
    KAMOP_KAMCreateConvHandle,
    KAMOP_KAMColorConvSetBMPINFO,
    KAMOP_KAMColorConvExec,
    KAMOP_KAMCloseConvHandle,
    KAMOP_KAMCheckCameraMode,
    KAMOP_KAMSetCameraMode,
    KAMOP_KAMNowCameraMode,
    KAMOP_KAMGetExtModeInfo,
    KAMOP_KAMCheckFeature,
    KAMOP_KAMGetFeatureValue,
    KAMOP_KAMSetFeatureValue,
    KAMOP_KAMSetImageInfo2,
    KAMOP_KAMSetPktSize,
    KAMOP_KAMGetRegister,
    KAMOP_KAMSetRegister,
    KAMOP_KAMGetExtRegister,
    KAMOP_KAMSetExtRegister,
    KAMOP_KAMBroadcastPkt,
    KAMOP_KAMGetConfigROM,
    KAMOP_KAMReset,
    KAMOP_KAMGetList,
};

// Base 0 lets the value be given in decimal or with 0x, the form in which the failure messages
// print it.
uint64_t SeedFromEnv()
{
    const char *s = getenv("KAM_RANDOM_SEED");
    return s ? strtoull(s, nullptr, 0) : 0x4B414D20u; // fixed: every run the same
}

// Behaviours of makers' libraries the test switches on and off as it goes: by default all
// but the two that leave the capture thread in a frame wait for good (every stop would then
// wait out its bound); KAM_RANDOM_BEHAVIOURS, a bit mask of KAMSIM_BEHAVIOUR values, names
// others.
uint32_t BehavioursFromEnv()
{
    const char *s = getenv("KAM_RANDOM_BEHAVIOURS");
    // One bit for each behaviour: a count of 5 would give 0x1F. Bits beyond the count in the
    // environment value are dropped.
    const uint32_t all = (1u << KAMSIM_BEHAVIOUR_COUNT) - 1;
    if (s)
        return (uint32_t)strtoul(s, nullptr, 0) & all;
    // The mask decides how many random numbers the loop draws, so a seed repeats a run only
    // together with the same mask.
    return all & ~(1u << KAMSIM_ABORT_REFUSED) & ~(1u << KAMSIM_WAIT_FOREVER);
}

uint32_t StepsFromEnv()
{
    // A value that is not a number reads as 0 steps, and the test then fails at its end because no
    // operation was drawn.
    const char *s = getenv("KAM_RANDOM_STEPS");
    return s ? (uint32_t)strtoul(s, nullptr, 0) : LoadCount(200000, 100000);
}

// The clock mode is set after the base class has set up the simulator, so the mode chosen here is
// the one in force when the test starts.
class RandomModelTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
    }
};

// Each pass of the loop disturbs the library, draws an operation, notes the state before it, runs
// it and then checks in four stages, the third of which moves the model on. Broken rules are
// collected as text and asserted once at the end, so one run can show how a first failure led to
// others.
TEST_F(RandomModelTest, OperationsWithRandomArgumentsAndFaults)
{
    const uint64_t seed = SeedFromEnv();
    const uint32_t stepCount = StepsFromEnv();
    std::vector<Op> ops = Operations();
    // The number is also the size of opCalls below, so the two have to change together.
    ASSERT_EQ(96u, ops.size()); // 91 camera operations, the live view's paint, 4 bus operations

    std::vector<uint32_t> retrievals;
    // The positions are looked up by flag, so the table can be reordered without harm.
    for (uint32_t i = 0; i < ops.size(); i++)
        if (ops[i].flags & kRetrieve)
            retrievals.push_back(i);
    // The loop draws from this list with U(4); a shorter list would be read past its end and a
    // longer one not fully used.
    ASSERT_EQ(4u, retrievals.size());
    // On the heap so that the controls can be destroyed before the last look at the library's
    // accounts.
    auto model = std::make_unique<Model>(seed);
    Model &m = *model;
    m.convMode = m.cam.m_nConvMode;
    // Counted after the controls were built, so the final comparison covers only conversion
    // handles gained since.
    const uint32_t convBase = KAMSimOpenConvHandles();
    std::string failures;
    uint32_t step = 0;
    std::string last = "none";
    // The text is made from seed, step and last by reference. They are declared before the
    // watchdog and so outlive it; a local declared later would already be gone while it shuts
    // down.
    Watchdog dog(300, [&] {
        return "random model test, seed " + std::to_string(seed) + ", step " + std::to_string(step) + " (" + last + ")";
    });
    PacedFeeder feeder;
    uint32_t faultsArmed = 0, opCalls[96] = {}, nonZero = 0, stepsOpen = 0, stepsRunning = 0, framesTaken = 0;
    // Whether the colour camera is off the bus now; needed after the loop as well, to put it back.
    bool removed = false;
    const uint32_t behaviours = BehavioursFromEnv();
    uint32_t behavioursSwitched = 0;

    // A state that has gone wrong tends to be reported again on each step, so the run stops once
    // 6000 characters are gathered. `step` then still holds the number of steps done, for the
    // summary.
    for (step = 0; step < stepCount && failures.size() < 6000; step++) {
        // Now and then the library or the bus misbehaves.
        if (m.Chance(10)) {
            // An armed operation may not be called for many steps, so a failure often shows up
            // well after the step that armed it. The status 0 in the list below is the special
            // case: the library fails but gives no reason, and the control's result then reads as
            // success.
            uint32_t op = kFaultOps[m.U(sizeof kFaultOps / sizeof kFaultOps[0])];
            static const uint32_t kStatuses[] = {0, 1, 2, 7, 9, 10, 12, 14, 17, 18, 19, 20, 21, 24, 99};
            KAMSimFailOperation(op, kStatuses[m.U(15)], 1 + m.U(3), m.U(5));
            faultsArmed++;
        }
        // Aims at a coming call by its number and not by its kind, so it can also hit calls in the
        // middle of an operation.
        if (m.Chance(200)) {
            KAMSimFailAtCall(1 + m.U(20), m.Chance(3) ? 0 : STATUSKAMA_COMMUNICATE_ERROR);
            faultsArmed++;
        }
        // Faults are armed in one step out of 10 and cleared in one out of 40, so about four are
        // armed between two clearings and some stretches run with none.
        if (m.Chance(40))
            KAMSimClearFaults();
        // The flag follows the simulator's answer: a removal it turned down leaves the camera
        // counted as present, and the next attempt tries again.
        if (m.Chance(300)) {
            // The colour camera leaves the bus and comes back.
            if (!removed)
                removed = KAMSimRemoveCamera(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW) != 0;
            else
                removed = !KAMSimAddCamera(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW, KAMSIM_KIND_COLOUR);
        }
        if (m.Chance(100))
            KAMSimRaiseEvent(m.U(4));
        // Now and then the library behaves as another maker's does, for one camera or all.
        if (behaviours && m.Chance(150)) {
            // Drawn from the full range and skipped if the mask does not name it, so a mask with
            // few bits switches behaviours less often.
            uint32_t b = m.U(KAMSIM_BEHAVIOUR_COUNT);
            if (behaviours & (1u << b)) {
                bool all = m.Chance(2);
                uint32_t high = all ? KAMSIM_ALL_CAMERAS : KAMSIM_COLOUR_UID_HIGH;
                uint32_t low = all ? KAMSIM_ALL_CAMERAS : m.Chance(2) ? KAMSIM_COLOUR_UID_LOW : KAMSIM_MONO_UID_LOW;
                // Switched on or off with equal chance, so a behaviour can also end without the
                // occasional clearing of them all.
                KAMSimSetBehaviour(high, low, b, m.Chance(2));
                behavioursSwitched++;
            }
        }
        if (m.Chance(500))
            KAMSimClearBehaviours();

        // During a run, retrievals come more often than their share.
        const uint32_t index = m.capturing && m.Chance(4) ? retrievals[m.U(4)] : m.U((uint32_t)ops.size());
        // During a run a step is a retrieval with chance 1/4 + 3/4 * 4/96, about 28 per cent,
        // against about 4 per cent otherwise.
        const Op &op = ops[index];
        // Set before the call, so that if it hangs, the watchdog names the operation that did it.
        last = op.name;
        opCalls[index]++;

        // What the model knows before the call.
        if (!m.cam.m_bCapturing)
            m.capturing = false; // the library may end a run by itself
        // Copies from before the call. The checks below ask what the control should have done in
        // the state it was in, while the members of the model change in stage 3.
        const bool open = m.open, capturing = m.capturing, transfer = m.transfer;
        // Read from the control itself, for the rule that a refused setter changes nothing.
        const int32_t convMode = m.cam.m_nConvMode, cfilter = m.cam.m_nCFilterID, shift = m.cam.m_nShiftID;
        const KAM_CONVPARAM *param = m.cam.m_pConvParam;
        const KAMHANDLE handle = m.cam.m_hCamera;
        // Emptied right before the call, so that what it holds afterwards can be put down to this
        // step.
        KAMSimJournalClear();

        Call c = op.run(m);
        if (c.r != 0)
            nonZero++;
        // The bools add 0 or 1, and they count the state before the call.
        stepsOpen += open;
        stepsRunning += capturing;
        if ((op.flags & kRetrieve) && c.r == 0)
            framesTaken++;

        // A library call that only the library should answer, with its journal.
        uint32_t libCalls = KAMSimJournalCount();
        // Refused closes are read from the journal because the control does not report them:
        // closing the camera gives 0 even when the library refused.
        for (uint32_t j = 0; j < libCalls; j++) {
            KAMSIM_JOURNAL_ENTRY e;
            if (!KAMSimJournalGet(j, &e))
                continue;
            if (e.Op == KAMOP_KAMClose && e.Result == 0)
                m.refusedCameraCloses++;
            if (e.Op == KAMOP_KAMCloseConvHandle && e.Result == 0)
                m.refusedCloses++;
        }

        char where[200];
        // The seed and step in front make each line enough to repeat the run; a text too long for
        // the buffer is cut, not overrun.
        snprintf(where, sizeof where, "seed 0x%" PRIx64 " step %u %s -> 0x%08X: ", seed, step, op.name, c.r);
        auto fail = [&](const std::string &what) { failures += where + what + "\n"; };

        // 1. A result the operation can give.
        bool allowed = c.r == 0;
        // The accepted results are a union. GetUID, which lists none of its own, may give 0, the
        // no-camera code or a library code, and the parameter code only if a null pointer was in
        // fact passed.
        for (uint32_t code : op.own)
            allowed = allowed || c.r == code;
        if (op.flags & kCam)
            allowed = allowed || c.r == 0x80040006u;
        if (c.nullOut)
            allowed = allowed || c.r == 0x80040001u;
        // ExecReset returns the bare status number, so a code with the facility in its upper half
        // is wrong there, and a bare number is wrong elsewhere.
        if (op.flags & kLib)
            allowed = allowed || ((op.flags & kBare) ? IsStatus(c.r) : IsLibraryCode(c.r));
        if (op.flags & kString)
            allowed = allowed || c.r == KAM_E_OUTOFMEMORY;
        if (!allowed)
            fail("not a result this operation gives");
        if (!c.bad.empty())
            fail(c.bad);

        // 2. What the model predicts exactly.
        bool parameterFirst = c.nullOut || c.paramErr;
        // Holds whether or not a camera is open, which is what fixes the order: the argument check
        // comes before the camera test.
        if (c.paramErr && c.r != 0x80040001u)
            fail("its own parameter check did not refuse");
        // The stops are left out because without a camera they answer that there is no run, which
        // is checked further down.
        if (!parameterFirst && (op.flags & kCam) && !(op.flags & kStop) && !open && c.r != 0x80040006u)
            fail("ran without a camera");
        // The result alone would not show this: the control could have asked the library first and
        // only then noticed that no camera was open.
        if (!parameterFirst && (op.flags & kCam) && !open && libCalls != 0 && !(op.flags & kStop))
            fail("called the library without a camera");
        // A run may end by itself between the model's look and the call: then a start goes
        // to the library, and a setter is taken.
        auto called = [&](uint32_t libOp) {
            // Looks for a library operation among the calls of this step, whatever its answer was.
            for (uint32_t j = 0; j < libCalls; j++) {
                KAMSIM_JOURNAL_ENTRY e;
                if (KAMSimJournalGet(j, &e) && e.Op == libOp)
                    return true;
            }
            return false;
        };
        // A start that got through is excused only by a call to the library's start, which means
        // the run had ended in the meantime.
        if ((op.flags & kStart) && capturing && c.r != 0x80040012u && !called(KAMOP_KAMIsoStart))
            fail("started during a run");
        // A run that ended by itself leaves the library's transfer on: the stop stops it.
        if ((op.flags & kStop) && !capturing && !transfer) {
            // With neither a run nor a transfer left on, a stop has to give 0x80040012 and leave
            // the library alone.
            if (c.r != 0x80040012u)
                fail("stopped without a run");
            if (libCalls != 0)
                fail("called the library to stop without a run");
        }
        if ((op.flags & kStop) && !capturing && transfer && !called(KAMOP_KAMIsoStop))
            fail("left the library's transfer on at a stop");
        // Null image buffers are not part of nullOut, so even with one of those the answer without
        // a run must be 0x80040013: the test for a run comes before the look at the buffers.
        if ((op.flags & kRetrieve) && !capturing && !c.nullOut && c.r != 0x80040013u)
            fail("retrieved without a run");
        if (op.flags & kSetter) {
            // During a run the setter must refuse. It may succeed only if the control is no longer
            // capturing afterwards, because the run ended by itself.
            if (capturing && c.r != 0x80040012u && (c.r != 0 || m.cam.m_bCapturing))
                fail("changed a setting during a run");
            // This also means that no argument of a setter is refused between runs, however odd it
            // is.
            if (!capturing && c.r != 0)
                fail("refused a setting between runs");
        }
        if ((op.flags & kSetter) && c.r == 0x80040012u &&
            (m.cam.m_nConvMode != convMode || m.cam.m_nCFilterID != cfilter || m.cam.m_nShiftID != shift ||
             m.cam.m_pConvParam != param))
            fail("settings changed during a run");
        // It gives 0 even when a fault kept the library from making the table; that shows only in
        // m_hTempConv.
        if (!strcmp(op.name, "CreateTempColorTbl") && c.r != 0)
            fail("CreateTempColorTbl did not return 0");
        // Operations are recognised by their names in the table, so a renamed entry would quietly
        // lose these rules.
        bool opening = !strcmp(op.name, "OpenCamera") || !strcmp(op.name, "OpenUIDCamera");
        // The old handle has to stay in place: replacing it would leave the first camera open with
        // nobody to close it.
        if (opening && open && (c.r != 0x80040004u || m.cam.m_hCamera != handle))
            fail("opened while open");

        // 3. The model follows what succeeded.
        if (opening && !open && c.r == 0)
            m.open = m.cam.m_hCamera != 0; // a failure whose status reads 0 gives 0 with no camera
        if (!strcmp(op.name, "CloseCamera") && open) {
            // Demanded even with faults armed. From the caller's side a close succeeds, and a
            // refusal by the library only goes into the counters above.
            if (c.r != 0)
                fail("close failed");
            m.open = false;
            m.capturing = false;
        }
        // The control's own flag is asked too, because a failed start whose status reads 0 returns
        // 0 without a run.
        if ((op.flags & kStart) && !capturing && c.r == 0 && m.cam.m_bCapturing)
            m.capturing = true;
        // In the same way, a stop that returned 0 ends the model's run only if the control agrees
        // that it has ended.
        if ((op.flags & kStop) && capturing && c.r == 0 && !m.cam.m_bCapturing)
            m.capturing = false;
        // The transfer follows the library's answers to the starts and stops.
        for (uint32_t j = 0; j < libCalls; j++) {
            // The entries are taken in the order of the calls, so a start that the control undid
            // within the same operation ends with the transfer off. Here a non-zero Result is the
            // library's success.
            KAMSIM_JOURNAL_ENTRY e;
            if (KAMSimJournalGet(j, &e) && e.Result != 0 && e.Op == KAMOP_KAMIsoStart)
                m.transfer = true;
            if (KAMSimJournalGet(j, &e) && e.Result != 0 && e.Op == KAMOP_KAMIsoStop)
                m.transfer = false;
        }
        // After the journal loop on purpose: the camera is gone for the control, so a stop the
        // library refused during the close must not leave the transfer marked as on.
        if (!strcmp(op.name, "CloseCamera") && open)
            m.transfer = false;

        // 4. The control's state agrees with itself and with the model.
        ::testing::AssertionResult consistent = ControlConsistent(m.cam);
        if (!consistent)
            fail(consistent.message());
        // Compared in both directions, so a forgotten handle and an unexpected one both show.
        if ((m.cam.m_hCamera != 0) != m.open)
            fail("camera open is not what the model says");
        // One direction only. A control that stopped while the model still says it runs is
        // allowed, because runs can end by themselves, and the model catches up before the next
        // call.
        if (m.cam.m_bCapturing && !m.capturing)
            fail("a run the model does not know of");
        // What belonged to the closed camera must be gone, or a later repaint or mode inquiry
        // would use it for the next one.
        if (!m.open && (m.cam.m_bImageValid || m.cam.m_ExtModeInfo.Count != 0))
            fail("no camera, but an image or mode table kept");
        // Lengths the retrievals rely on stay within what the run allocated.
        if (m.cam.m_bCapturing && m.cam.m_pDisplayImage == nullptr)
            fail("running without a display image");
    }
    // The closing calls below must return 0, which can be asked only with the injected faults and
    // odd behaviours out of the way.
    KAMSimClearFaults();
    KAMSimClearBehaviours();
    if (removed)
        KAMSimAddCamera(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW, KAMSIM_KIND_COLOUR);

    // Everything ends the ordinary way and the library gets everything back.
    if (m.cam.m_bCapturing) {
        // Ends the run whether it was begun by StartView or by IsoStart.
        EXPECT_EQ(0u, m.cam.StopView());
    }
    if (m.cam.m_hCamera) {
        EXPECT_EQ(0u, m.cam.CloseCamera());
    }
    SimAccounts a = SimAccounts::Now();
    // A handle whose close the library refused keeps what the library gave it.
    EXPECT_EQ(m.refusedCameraCloses, a.cameras) << a.Text();
    // An upper bound, not an equality: a camera whose close was refused may or may not still have
    // its isochronous resources.
    EXPECT_LE(a.iso, m.refusedCameraCloses) << a.Text();
    if (m.refusedCameraCloses == 0) {
        // Can be demanded only if no close was refused, since requests may remain with a handle
        // the library kept.
        EXPECT_EQ(0u, a.requests) << a.Text();
    }
    // For example, a base of 1, two refused closes and a colour table still held make 4 handles.
    EXPECT_EQ(convBase + m.refusedCloses + (m.cam.m_hTempConv ? 1u : 0u), a.convs) << a.Text();
    // Still a working control, on a fresh bus (the camera's own settings may hold frames back).
    {
        // Reset first and the clock mode set again afterwards, so that the last run does not
        // depend on what the random steps left on the bus.
        KAMSimResetBus();
        KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
        std::vector<uint8_t> f(kHostBuffer);
        int32_t len = (int32_t)f.size();
        // The conversion settings live in the control and not on the bus, so the reset does not
        // touch them and they are put back by hand.
        EXPECT_EQ(0u, m.cam.ResetRAWFilter());
        EXPECT_EQ(0u, m.cam.SetShiftParam(0));
        EXPECT_EQ(0u, m.cam.OpenCamera());
        EXPECT_EQ(0u, m.cam.StartView());
        // The same control object is used that went through the random steps: it must still
        // deliver a frame, not merely close down in good order.
        EXPECT_EQ(0u, m.cam.GetRawImage(5000, f.data(), &len));
        EXPECT_EQ(0u, m.cam.StopView());
        EXPECT_EQ(0u, m.cam.CloseCamera());
    }
    // Destroys both controls, so the accounts read next show whether their destructors gave
    // everything back.
    model.reset();
    a = SimAccounts::Now();
    // The counts are added up, so a single one that is not 0 fails the check; the text then tells
    // which.
    EXPECT_EQ(0u, a.cameras + a.requests + a.iso) << a.Text();
    EXPECT_EQ("", failures) << "seed 0x" << std::hex << seed << " (set KAM_RANDOM_SEED to repeat)";

    uint32_t untried = 0;
    for (uint32_t i = 0; i < ops.size(); i++)
        untried += opCalls[i] == 0;
    // Guards against an entry that is never tested. It also fails for a small KAM_RANDOM_STEPS: 50
    // steps cannot reach 96 operations.
    EXPECT_EQ(0u, untried) << "operations never drawn";
    std::printf("random model: seed 0x%" PRIx64 ", %u steps (%u with a camera, %u during a run), %u operations, "
                "%u faults armed, %u library behaviours switched, %u non-zero results, %u frames or bitmaps "
                "retrieved\n",
                seed, step, stepsOpen, stepsRunning, (unsigned)ops.size(), faultsArmed, behavioursSwitched, nonZero,
                framesTaken);
}

} // namespace
