// Feature capabilities, state and changes: the records sent, the bits and fields read out per
// layout, the parameter checks, and settings that round-trip through the simulated camera.
#include "camera_ops_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

typedef CCamera<CNativeCamera> Cam;
// A pointer to member lets the tables below hold queries of one signature and apply them to the
// fixture's camera with (cam.*query)(id, &v). The outer parentheses are required because a call
// binds tighter than the .* operator.
typedef KAMRESULT (Cam::*BoolQuery)(int32_t, KAMVBOOL *);

// The earlier tests script the answer to an operation, make one call on cam, then compare the
// return code, the output and, where the request matters, the record that was sent. The tests
// after the divider further down leave the answers to the simulated camera, so they depend on its
// feature ranges and its stored state.
class FeatureTest : public CameraOpsTest {};

// Fixes the order of the checks: the feature ID first, then whether a camera is open. A call that
// breaks both rules must report the ID.
TEST_F(FeatureTest, BadFeatureIdsAreRefusedBeforeAnythingElse)
{
    // Never opened, so a call with a good ID ends in 0x80040006. That code must not appear while
    // the ID is bad.
    CNativeCamera closed;
    // The outputs start at 7 and are shared by the lambdas through reference capture. Since every
    // call in this test is refused, they must still be 7 at the end.
    KAMVBOOL b = 7;
    int32_t x = 7, y = 7;
    float f = 7, g = 7;
    // The camera is a parameter of the call rather than a capture, so the same entry can run
    // against both the closed and the open camera.
    struct Case {
        const char *name;
        std::function<KAMRESULT(Cam &, int32_t)> call;
        std::vector<int32_t> ids;
    };
    // 0x7FFFFFFF is the largest positive ID. Negative IDs are left out on purpose: the range check
    // is signed with no lower bound, and the next test shows -1 going through.
    const std::vector<int32_t> basic = {20, 23, 0x7FFFFFFF};
    // Given to GetFeatureValue and SetFeatureValue, which also refuse 3, 11, 12 and 14 although
    // these lie below the general limit of 20.
    const std::vector<int32_t> withMultiValue = {20, 3, 11, 12, 14};
    const Case cases[] = {
        {"FeaturePresence", [&](Cam &c, int32_t id) { return c.FeaturePresence(id, &b); }, basic},
        {"FeatureAbsControl", [&](Cam &c, int32_t id) { return c.FeatureAbsControl(id, &b); }, basic},
        {"FeatureOnePush", [&](Cam &c, int32_t id) { return c.FeatureOnePush(id, &b); }, basic},
        {"FeatureReadOut", [&](Cam &c, int32_t id) { return c.FeatureReadOut(id, &b); }, basic},
        {"FeatureOnOff", [&](Cam &c, int32_t id) { return c.FeatureOnOff(id, &b); }, basic},
        {"FeatureAuto", [&](Cam &c, int32_t id) { return c.FeatureAuto(id, &b); }, basic},
        {"FeatureManual", [&](Cam &c, int32_t id) { return c.FeatureManual(id, &b); }, basic},
        {"FeatureValue", [&](Cam &c, int32_t id) { return c.FeatureValue(id, &x, &y); }, basic},
        {"FeatureAbsValue", [&](Cam &c, int32_t id) { return c.FeatureAbsValue(id, &f, &g); }, basic},
        {"GetFeatureAbsControl", [&](Cam &c, int32_t id) { return c.GetFeatureAbsControl(id, &b); }, basic},
        {"GetFeatureOn", [&](Cam &c, int32_t id) { return c.GetFeatureOn(id, &b); }, basic},
        {"GetFeatureAuto", [&](Cam &c, int32_t id) { return c.GetFeatureAuto(id, &b); }, basic},
        {"GetFeatureValue", [&](Cam &c, int32_t id) { return c.GetFeatureValue(id, &x); }, withMultiValue},
        {"GetFeatureAbsValue", [&](Cam &c, int32_t id) { return c.GetFeatureAbsValue(id, &f); }, basic},
        {"SetFeatureOff", [&](Cam &c, int32_t id) { return c.SetFeatureOff(id); }, basic},
        {"SetFeatureOnePush", [&](Cam &c, int32_t id) { return c.SetFeatureOnePush(id); }, basic},
        {"SetFeatureAuto", [&](Cam &c, int32_t id) { return c.SetFeatureAuto(id); }, basic},
        {"SetFeatureValue", [&](Cam &c, int32_t id) { return c.SetFeatureValue(id, 1); }, withMultiValue},
        {"SetFeatureAbsValue", [&](Cam &c, int32_t id) { return c.SetFeatureAbsValue(id, 1.0f); }, basic},
    };
    for (const Case &c : cases) {
        for (int32_t id : c.ids) {
            // Both faults are present here, so getting 0x80040001 instead of 0x80040006 proves
            // that the ID is looked at first.
            EXPECT_EQ(0x80040001u, c.call(closed, id)) << c.name << " " << id << " without camera";
            EXPECT_EQ(0x80040001u, c.call(cam, id)) << c.name << " " << id;
        }
        // With a good ID the closed camera is the next thing noticed.
        EXPECT_EQ(0x80040006u, c.call(closed, KAMA_SHUTTER)) << c.name;
    }
    // The open camera was called with bad IDs too, so an empty journal shows that refusal happens
    // before a request is sent.
    EXPECT_EQ(0u, KAMSimJournalCount());
    EXPECT_EQ(7, b);
    EXPECT_EQ(7, x);
    EXPECT_EQ(7, y);
    EXPECT_EQ(7.0f, f);
    EXPECT_EQ(7.0f, g);
}

TEST_F(FeatureTest, RecordsCarryRevisionAndFeatureIdAsGiven)
{
    KAMVBOOL b;
    Script(KAMOP_KAMCheckFeature, CheckAnswer(1));
    ASSERT_EQ(0u, cam.FeaturePresence(-1, &b)); // negative IDs pass the signed check
    KAM_CHECKFEATURE check = Sent<KAM_CHECKFEATURE>(KAMOP_KAMCheckFeature);
    // The signed -1 is stored in an unsigned field and becomes 0xFFFFFFFF. The ID is neither
    // clamped nor replaced on its way out.
    EXPECT_EQ(0xFFFFFFFFu, check.FeatureID);
    EXPECT_EQ(KAMGetLibraryRevision(), check.LibraryRevision);
    // The answer area must leave zeroed, so that no leftover memory contents travel with the
    // request.
    for (uint8_t byte : check.Answer)
        EXPECT_EQ(0, byte);

    Script(KAMOP_KAMGetFeatureValue, StateAnswer());
    ASSERT_EQ(0u, cam.GetFeatureOn(KAMA_GAIN, &b));
    // The state query uses a different record type, so the same three promises, ID, revision and
    // zeroed answer area, are checked again for it.
    KAM_GETFEATUREVALUE state = Sent<KAM_GETFEATUREVALUE>(KAMOP_KAMGetFeatureValue);
    EXPECT_EQ((uint32_t)KAMA_GAIN, state.FeatureID);
    EXPECT_EQ(KAMGetLibraryRevision(), state.LibraryRevision);
    for (uint8_t byte : state.Answer)
        EXPECT_EQ(0, byte);
}

TEST_F(FeatureTest, PresenceIsTheLowSixteenBits)
{
    // The upper half is dropped and the rest is read as signed 16 bits: 0x12345 gives 0x2345,
    // 0x10000 gives 0 although it is not zero, and 0xFFFF gives -1. Callers therefore get the
    // number itself, not a value reduced to 0 or 1.
    const std::pair<uint32_t, KAMVBOOL> cases[] = {{0, 0}, {1, 1}, {0x12345, 0x2345}, {0x10000, 0}, {0xFFFF, -1}};
    for (auto &c : cases) {
        Script(KAMOP_KAMCheckFeature, CheckAnswer(c.first));
        // No case expects 99, so a call that returned success without writing its output would be
        // caught.
        KAMVBOOL v = 99;
        EXPECT_EQ(0u, cam.FeaturePresence(KAMA_BRIGHTNESS, &v)) << c.first;
        EXPECT_EQ(c.second, v) << c.first;
    }
}

// A normal feature keeps its capabilities in one byte, the trigger in a 32-bit word with other bit
// positions. Each query must choose the layout from the feature ID.
TEST_F(FeatureTest, CapabilityBitsPerLayout)
{
    struct Case {
        const char *name;
        BoolQuery query;
        int featureBit; // bit of the capability byte
        int triggerBit; // bit of the trigger word; -1: the trigger has none
    };
    // FeatureReadOut, for instance, tests bit 2 (0x04) of the byte but bit 1 (0x02) of the trigger
    // word. Using one layout's position on the other would fail below.
    const Case cases[] = {
        {"FeatureAbsControl", &Cam::FeatureAbsControl, 0, 0},
        {"FeatureOnePush", &Cam::FeatureOnePush, 1, -1},
        {"FeatureReadOut", &Cam::FeatureReadOut, 2, 1},
        {"FeatureOnOff", &Cam::FeatureOnOff, 3, 2},
        {"FeatureAuto", &Cam::FeatureAuto, 4, -1},
        {"FeatureManual", &Cam::FeatureManual, 5, -1},
    };
    for (const Case &c : cases) {
        for (int on = 0; on < 2; on++) {
            // Feature layout: only this bit set, or every bit but this one.
            KAM_CHECKFEATURE rec = CheckAnswer(1);
            uint8_t byte = (uint8_t)(1u << c.featureBit);
            // For bit 2 this writes 0x04 and then 0xFB. The lone bit catches a query that looks
            // elsewhere, and the inverted pattern catches one that tests more than its own bit.
            // The cast is needed because ~ works on an int.
            KamWr8(&rec, KAM_CF_CAPS, on ? byte : (uint8_t)~byte);
            Script(KAMOP_KAMCheckFeature, rec);
            KAMVBOOL v = 99;
            EXPECT_EQ(0u, (cam.*c.query)(KAMA_SHUTTER, &v)) << c.name;
            EXPECT_EQ(on, v) << c.name << " shutter";

            rec = CheckAnswer(1);
            // Without a trigger bit the word is all ones for on and all zeros for off, and the
            // query must answer 0 both times. With bit 1 the two words are 0x00000002 and
            // 0xFFFFFFFD.
            uint32_t word = c.triggerBit < 0 ? 0xFFFFFFFFu : (1u << c.triggerBit);
            KamWr32(&rec, KAM_CF_TRIG_BITS, on ? word : ~word);
            Script(KAMOP_KAMCheckFeature, rec);
            v = 99;
            EXPECT_EQ(0u, (cam.*c.query)(KAMA_TRIGGER, &v)) << c.name;
            EXPECT_EQ(c.triggerBit < 0 ? 0 : on, v) << c.name << " trigger";
        }
    }
}

// Capability queries check presence before they decode anything, and turn absence into 0x80040009.
// FeaturePresence treats the same record as a valid answer of 0.
TEST_F(FeatureTest, AbsentFeatureIsNotSupportedButPresenceAnswers)
{
    KAMVBOOL b = 42;
    int32_t x = 42, y = 42;
    float f = 42, g = 42;
    // Two entries use the trigger so that its separate layout goes through the presence check as
    // well. FeatureValue needs it even though the trigger's range is fixed and not read from the
    // record.
    const std::pair<const char *, std::function<KAMRESULT()>> ops[] = {
        {"FeatureAbsControl", [&] { return cam.FeatureAbsControl(KAMA_IRIS, &b); }},
        {"FeatureOnePush", [&] { return cam.FeatureOnePush(KAMA_IRIS, &b); }},
        {"FeatureReadOut", [&] { return cam.FeatureReadOut(KAMA_IRIS, &b); }},
        {"FeatureOnOff", [&] { return cam.FeatureOnOff(KAMA_TRIGGER, &b); }},
        {"FeatureAuto", [&] { return cam.FeatureAuto(KAMA_IRIS, &b); }},
        {"FeatureManual", [&] { return cam.FeatureManual(KAMA_IRIS, &b); }},
        {"FeatureValue", [&] { return cam.FeatureValue(KAMA_TRIGGER, &x, &y); }},
        {"FeatureAbsValue", [&] { return cam.FeatureAbsValue(KAMA_IRIS, &f, &g); }},
    };
    KAM_CHECKFEATURE absent = CheckAnswer(0);
    // The fill leaves the presence value alone, as the final FeaturePresence call shows by still
    // reading 0.
    memset(absent.Answer, 0xFF, sizeof(absent.Answer)); // capabilities that must not be read
    for (auto &op : ops) {
        Script(KAMOP_KAMCheckFeature, absent);
        EXPECT_EQ(0x80040009u, op.second()) << op.first;
    }
    // The refused calls must not have touched their outputs, even though the scripted record was
    // full of set bits.
    EXPECT_EQ(42, b);
    EXPECT_EQ(42, x);
    EXPECT_EQ(42, y);
    EXPECT_EQ(42.0f, f);
    EXPECT_EQ(42.0f, g);
    Script(KAMOP_KAMCheckFeature, absent);
    EXPECT_EQ(0u, cam.FeaturePresence(KAMA_IRIS, &b));
    EXPECT_EQ(0, b);
}

TEST_F(FeatureTest, RangesPerLayout)
{
    KAM_CHECKFEATURE rec = CheckAnswer(1);
    // The top bit is set on purpose: sign extension would turn 0x8001 into -32767 instead of
    // 32769.
    KamWr16(&rec, KAM_CF_MIN, 0x8001);
    KamWr16(&rec, KAM_CF_MAX, 0xFFFF);
    KamWrF32(&rec, KAM_CF_ABSMIN, 0.25f);
    KamWrF32(&rec, KAM_CF_ABSMAX, 1e30f);
    // The trigger layout: absolute range at 16 and 20, over where the range would be.
    KAM_CHECKFEATURE trig = CheckAnswer(1);
    // The fill must come before the two float writes or it would overwrite them. It leaves 0x7F7F,
    // or 32639, in 16-bit fields that are not written afterwards, so a range read from the record
    // could not pass for 0 or 4095.
    memset(trig.Answer, 0x7F, sizeof(trig.Answer));
    KamWrF32(&trig, KAM_CF_TRIG_ABSMIN, -3.5f);
    KamWrF32(&trig, KAM_CF_TRIG_ABSMAX, 0.125f);
    int32_t lo = 0, hi = 0;
    float absLo = 0, absHi = 0;

    Script(KAMOP_KAMCheckFeature, rec);
    ASSERT_EQ(0u, cam.FeatureValue(KAMA_GAIN, &lo, &hi));
    EXPECT_EQ(0x8001, lo); // zero-extended, not sign-extended
    EXPECT_EQ(65535, hi);
    Script(KAMOP_KAMCheckFeature, trig);
    ASSERT_EQ(0u, cam.FeatureValue(KAMA_TRIGGER, &lo, &hi));
    EXPECT_EQ(0, lo); // the trigger parameter's fixed range, whatever offsets 14..17 hold
    EXPECT_EQ(4095, hi);

    Script(KAMOP_KAMCheckFeature, rec);
    // Exact float comparison is sound here because the values are only stored and read back, with
    // no arithmetic in between.
    ASSERT_EQ(0u, cam.FeatureAbsValue(KAMA_SHUTTER, &absLo, &absHi));
    EXPECT_EQ(0.25f, absLo);
    EXPECT_EQ(1e30f, absHi);
    Script(KAMOP_KAMCheckFeature, trig);
    ASSERT_EQ(0u, cam.FeatureAbsValue(KAMA_TRIGGER, &absLo, &absHi));
    EXPECT_EQ(-3.5f, absLo);
    EXPECT_EQ(0.125f, absHi);
}

TEST_F(FeatureTest, StateFlagsAndValues)
{
    // The number is the flag's bit position: 0 for absolute control, 1 for on, 2 for automatic.
    const std::pair<BoolQuery, int> flags[] = {
        {&Cam::GetFeatureAbsControl, 0}, {&Cam::GetFeatureOn, 1}, {&Cam::GetFeatureAuto, 2}};
    for (auto &c : flags) {
        for (int on = 0; on < 2; on++) {
            KAM_GETFEATUREVALUE rec = StateAnswer();
            uint8_t bit = (uint8_t)(1u << c.second);
            // As with the capabilities, both the lone bit and its complement are tried: 0x02 and
            // 0xFD for the on flag.
            KamWr8(&rec, KAM_GF_FLAGS, on ? bit : (uint8_t)~bit);
            Script(KAMOP_KAMGetFeatureValue, rec);
            KAMVBOOL v = 99;
            EXPECT_EQ(0u, (cam.*c.first)(KAMA_FOCUS, &v)) << c.second;
            EXPECT_EQ(on, v) << c.second;
        }
    }

    // Trigger and trigger delay have no automatic mode, whatever bit 2 says.
    for (int32_t id : {KAMA_TRIGGER, KAMA_TRIGGER_DELAY}) {
        KAM_GETFEATUREVALUE rec = StateAnswer();
        KamWr8(&rec, KAM_GF_FLAGS, 0xFF);
        Script(KAMOP_KAMGetFeatureValue, rec);
        KAMVBOOL v = 99;
        EXPECT_EQ(0u, cam.GetFeatureAuto(id, &v)) << id;
        EXPECT_EQ(0, v) << id;
    }

    KAM_GETFEATUREVALUE rec = StateAnswer();
    // The value is zero-extended to 65535. This differs from FeaturePresence, where the same 16
    // bits come back as -1.
    KamWr16(&rec, KAM_GF_VALUE, 0xFFFF);
    Script(KAMOP_KAMGetFeatureValue, rec);
    int32_t value = 0;
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_GAIN, &value));
    EXPECT_EQ(65535, value);
}

TEST_F(FeatureTest, AbsoluteValueOffsetPerFeature)
{
    // The two slots hold different numbers, so the value returned tells which slot was read.
    KAM_GETFEATUREVALUE rec = StateAnswer();
    KamWrF32(&rec, KAM_GF_ABS, 1.5f);
    KamWrF32(&rec, KAM_GF_ABS_WIDE, -2.75f);
    // White balance, temperature and trigger share the wide slot when read. Requests do not follow
    // this grouping: in ChangeRequests the trigger's absolute value goes to offset 20, the other
    // two to offset 16.
    const std::pair<int32_t, float> cases[] = {
        {KAMA_WHITEBALANCE, -2.75f}, {KAMA_TEMPERATURE, -2.75f}, {KAMA_TRIGGER, -2.75f},
        {KAMA_SHUTTER, 1.5f},        {KAMA_TRIGGER_DELAY, 1.5f}, {KAMA_WHITE_SHADING, 1.5f},
    };
    for (auto &c : cases) {
        Script(KAMOP_KAMGetFeatureValue, rec);
        float v = 0;
        EXPECT_EQ(0u, cam.GetFeatureAbsValue(c.first, &v)) << c.first;
        EXPECT_EQ(c.second, v) << c.first;
    }
}

TEST_F(FeatureTest, ChangeRequests)
{
    struct Case {
        const char *name;
        std::function<KAMRESULT()> call;
        uint32_t control, featureID;
        // Offsets count from the start of the record. An offset not listed is expected to hold 0,
        // so an empty list means that no value bytes are sent.
        std::vector<std::pair<int, uint8_t>> bytes; // request bytes that are not 0
    };
    const float x = 123.456f;
    uint8_t xb[4];
    // Copying the bytes gives the float exactly as the host stores it, which is what the request
    // must carry, without reading it through a pointer of another type.
    memcpy(xb, &x, 4);
    // The control code names the kind of change: 0 off, 1 one push, 2 automatic, 3 value, 4
    // absolute value. Integer values are cut to 16 bits and stored low byte first: 70000 is
    // 0x11170, which leaves 0x1170 and so the bytes 0x70 and 0x11, while -1 becomes 0xFF twice.
    const Case cases[] = {
        {"Off", [&] { return cam.SetFeatureOff(KAMA_ZOOM); }, 0, KAMA_ZOOM, {}},
        {"OnePush", [&] { return cam.SetFeatureOnePush(KAMA_WHITEBALANCE); }, 1, KAMA_WHITEBALANCE, {}},
        {"Auto", [&] { return cam.SetFeatureAuto(-1); }, 2, 0xFFFFFFFFu, {}},
        {"Value 70000",
         [&] { return cam.SetFeatureValue(KAMA_SHUTTER, 70000); },
         3,
         KAMA_SHUTTER,
         {{12, 0x70}, {13, 0x11}}},
        {"Value -1", [&] { return cam.SetFeatureValue(KAMA_GAIN, -1); }, 3, KAMA_GAIN, {{12, 0xFF}, {13, 0xFF}}},
        {"Abs trigger",
         [&] { return cam.SetFeatureAbsValue(KAMA_TRIGGER, x); },
         4,
         KAMA_TRIGGER,
         {{20, xb[0]}, {21, xb[1]}, {22, xb[2]}, {23, xb[3]}}},
        {"Abs white balance",
         [&] { return cam.SetFeatureAbsValue(KAMA_WHITEBALANCE, x); },
         4,
         KAMA_WHITEBALANCE,
         {{16, xb[0]}, {17, xb[1]}, {18, xb[2]}, {19, xb[3]}}},
        {"Abs temperature",
         [&] { return cam.SetFeatureAbsValue(KAMA_TEMPERATURE, x); },
         4,
         KAMA_TEMPERATURE,
         {{16, xb[0]}, {17, xb[1]}, {18, xb[2]}, {19, xb[3]}}},
    };
    for (const Case &c : cases) {
        // Clearing the journal for each case keeps the count at 1 and makes the record read below
        // belong to this call.
        KAMSimJournalClear();
        // The scripted success replaces the camera's own verdict, so requests such as ID -1 can be
        // examined although no real feature stands behind them.
        KAMSimScriptAnswer(KAMOP_KAMSetFeatureValue, KAM_TRUE, 0, nullptr, 0, 1);
        EXPECT_EQ(0u, c.call()) << c.name;
        EXPECT_EQ(1u, CountOf(KAMOP_KAMSetFeatureValue)) << c.name;
        KAM_SETFEATUREVALUE rec = Sent<KAM_SETFEATUREVALUE>(KAMOP_KAMSetFeatureValue);
        EXPECT_EQ(c.control, rec.Control) << c.name;
        EXPECT_EQ(c.featureID, rec.FeatureID) << c.name;
        EXPECT_EQ(KAMGetLibraryRevision(), rec.LibraryRevision) << c.name;
        // Starting from zeros checks the unused bytes too: a value written to a second place, or
        // stale data, would show up as a mismatch.
        uint8_t expect[24] = {};
        for (auto &b : c.bytes)
            expect[b.first] = b.second;
        for (int i = 12; i < 24; i++)
            EXPECT_EQ(expect[i], KamRd8(&rec, i)) << c.name << " byte " << i;
    }
}

// A failed library call must become a return code and leave the caller's outputs alone, whichever
// of the three operations failed.
TEST_F(FeatureTest, LibraryFailuresWriteNothing)
{
    KAMVBOOL b = 3;
    int32_t x = 3, y = 3;
    float f = 3, g = 3;
    struct Case {
        uint32_t op;
        std::function<KAMRESULT()> call;
    };
    const Case cases[] = {
        {KAMOP_KAMCheckFeature, [&] { return cam.FeaturePresence(KAMA_GAIN, &b); }},
        {KAMOP_KAMCheckFeature, [&] { return cam.FeatureManual(KAMA_GAIN, &b); }},
        {KAMOP_KAMCheckFeature, [&] { return cam.FeatureValue(KAMA_GAIN, &x, &y); }},
        {KAMOP_KAMCheckFeature, [&] { return cam.FeatureAbsValue(KAMA_GAIN, &f, &g); }},
        {KAMOP_KAMGetFeatureValue, [&] { return cam.GetFeatureAuto(KAMA_GAIN, &b); }},
        {KAMOP_KAMGetFeatureValue, [&] { return cam.GetFeatureValue(KAMA_GAIN, &x); }},
        {KAMOP_KAMGetFeatureValue, [&] { return cam.GetFeatureAbsValue(KAMA_GAIN, &f); }},
        {KAMOP_KAMSetFeatureValue, [&] { return cam.SetFeatureValue(KAMA_GAIN, 5); }},
        {KAMOP_KAMSetFeatureValue, [&] { return cam.SetFeatureAuto(KAMA_GAIN); }},
    };
    for (const Case &c : cases) {
        // A failure with a status is translated: STATUSKAMA_FEATURE_ERROR comes back as
        // 0x8004000B.
        Fail(c.op, STATUSKAMA_FEATURE_ERROR);
        EXPECT_EQ(0x8004000Bu, c.call()) << c.op;
        Fail(c.op, 0); // a failure without a status reads as success
        EXPECT_EQ(0u, c.call()) << c.op;
    }
    // This covers both rounds. The outputs keep their 3 even where the call returned 0, because
    // the library itself still reported failure.
    EXPECT_EQ(3, b);
    EXPECT_EQ(3, x);
    EXPECT_EQ(3, y);
    EXPECT_EQ(3.0f, f);
    EXPECT_EQ(3.0f, g);
    // Two change cases, each failed once with a status and once without, make 4 requests. A retry
    // would raise the count.
    EXPECT_EQ(4u, CountOf(KAMOP_KAMSetFeatureValue)); // one call per change, no second attempt
}

// ---- the simulated camera's own answers ----

TEST_F(FeatureTest, CapabilitiesOfEachCamera)
{
    CNativeCamera mono;
    // The second camera is open beside the fixture's, so answers that differ must come from the
    // camera addressed and not from shared state.
    ASSERT_EQ(0u, mono.OpenUIDCamera((int32_t)KAMSIM_MONO_UID_HIGH, (int32_t)KAMSIM_MONO_UID_LOW));
    KAMVBOOL v = 99;
    ASSERT_EQ(0u, cam.FeaturePresence(KAMA_WHITEBALANCE, &v));
    EXPECT_EQ(1, v);
    ASSERT_EQ(0u, mono.FeaturePresence(KAMA_WHITEBALANCE, &v));
    EXPECT_EQ(0, v); // the monochrome camera has no white balance
    // Reset so that the refused query below can be seen to leave its output alone.
    v = 99;
    EXPECT_EQ(0x80040009u, mono.FeatureAuto(KAMA_WHITEBALANCE, &v));
    EXPECT_EQ(99, v);

    int32_t lo = 0, hi = 0;
    ASSERT_EQ(0u, cam.FeatureValue(KAMA_SHUTTER, &lo, &hi));
    EXPECT_EQ(1, lo);
    EXPECT_EQ(4095, hi);
    float absLo = 0, absHi = 0;
    ASSERT_EQ(0u, cam.FeatureAbsValue(KAMA_GAIN, &absLo, &absHi));
    EXPECT_EQ(0.0f, absLo);
    EXPECT_EQ(24.0f, absHi);
    // Brightness is manual only. SettingsRoundTrip relies on this when it expects SetFeatureAuto
    // to be refused for it.
    ASSERT_EQ(0u, cam.FeatureAuto(KAMA_BRIGHTNESS, &v));
    EXPECT_EQ(0, v);
    ASSERT_EQ(0u, cam.FeatureManual(KAMA_BRIGHTNESS, &v));
    EXPECT_EQ(1, v);
    ASSERT_EQ(0u, cam.FeatureOnOff(KAMA_TRIGGER, &v));
    EXPECT_EQ(1, v);
}

TEST_F(FeatureTest, SettingsRoundTrip)
{
    int32_t value = 0;
    // The starting values differ from the first results expected, so a getter that wrote nothing
    // could not pass.
    KAMVBOOL on = 0, autoMode = 9, abs = 9;
    ASSERT_EQ(0u, cam.SetFeatureValue(KAMA_SHUTTER, 2000));
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_SHUTTER, &value));
    EXPECT_EQ(2000, value);
    // After a plain value is set, the feature must read as on, with automatic mode and absolute
    // control both off.
    ASSERT_EQ(0u, cam.GetFeatureOn(KAMA_SHUTTER, &on));
    ASSERT_EQ(0u, cam.GetFeatureAuto(KAMA_SHUTTER, &autoMode));
    ASSERT_EQ(0u, cam.GetFeatureAbsControl(KAMA_SHUTTER, &abs));
    EXPECT_EQ(1, on);
    EXPECT_EQ(0, autoMode);
    EXPECT_EQ(0, abs);

    // Only the low 16 bits travel; beyond the range the camera refuses and keeps its value.
    ASSERT_EQ(0u, cam.SetFeatureValue(KAMA_SHUTTER, 0x10000 + 3000));
    // 0x10000 + 3000 is 68536, and its low 16 bits are 3000, inside the shutter's range of 1 to
    // 4095.
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_SHUTTER, &value));
    EXPECT_EQ(3000, value);
    // 5000 fits in 16 bits and is sent uncut, but it lies above 4095. The value read next must
    // still be the 3000 from before.
    EXPECT_EQ(0x8004000Cu, cam.SetFeatureValue(KAMA_SHUTTER, 5000));
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_SHUTTER, &value));
    EXPECT_EQ(3000, value);

    float absValue = 0;
    ASSERT_EQ(0u, cam.SetFeatureAbsValue(KAMA_GAIN, 12.0f));
    // Setting an absolute value also switches the feature to absolute control.
    ASSERT_EQ(0u, cam.GetFeatureAbsControl(KAMA_GAIN, &abs));
    EXPECT_EQ(1, abs);
    ASSERT_EQ(0u, cam.GetFeatureAbsValue(KAMA_GAIN, &absValue));
    EXPECT_EQ(12.0f, absValue);
    // The integer value follows the absolute one: 12.0, halfway through the gain's range of 0 to
    // 24, reads back as 340.
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_GAIN, &value));
    EXPECT_EQ(340, value);

    ASSERT_EQ(0u, cam.SetFeatureAuto(KAMA_GAIN));
    ASSERT_EQ(0u, cam.GetFeatureAuto(KAMA_GAIN, &autoMode));
    EXPECT_EQ(1, autoMode);
    EXPECT_EQ(0x80040009u, cam.SetFeatureAuto(KAMA_BRIGHTNESS)); // no automatic mode

    ASSERT_EQ(0u, cam.SetFeatureOff(KAMA_SATURATION));
    ASSERT_EQ(0u, cam.GetFeatureOn(KAMA_SATURATION, &on));
    EXPECT_EQ(0, on);
    EXPECT_EQ(0x8004000Bu, cam.SetFeatureValue(KAMA_IRIS, 1)); // the colour camera has no iris
}

TEST_F(FeatureTest, CallsDuringACaptureRun)
{
    // Feature, mode and register calls from the host's thread while the capture thread
    // converts frames; run under the thread and address sanitizers too.
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    ASSERT_EQ(0u, cam.StartView());
    int32_t raw = 0;
    // With no buffer the call returns 0x80040002 but still reports the size needed, which is used
    // to allocate the frame after the loop.
    EXPECT_EQ(0x80040002u, cam.GetRawImage(5000, nullptr, &raw));
    for (int i = 0; i < 200; i++) {
        int32_t v = 0, w = 0, h = 0;
        KAMVBOOL b = 0;
        // The value changes on every pass, from 100 to 299, so a stale read-back cannot pass. All
        // of them lie within the shutter's range.
        ASSERT_EQ(0u, cam.SetFeatureValue(KAMA_SHUTTER, 100 + i));
        ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_SHUTTER, &v));
        ASSERT_EQ(100 + i, v);
        ASSERT_EQ(0u, cam.GetRegisterValue(0x81C, &v));
        // The low 12 bits of this register hold the shutter value just set, so the register path
        // and the feature path must agree. The mask removes the bits above them.
        ASSERT_EQ(100 + i, v & 0xFFF);
        ASSERT_EQ(0u, cam.SetWhiteBalanceValue(500 + i, 400));
        ASSERT_EQ(0u, cam.FeaturePresence(KAMA_GAIN, &b));
        ASSERT_EQ(0u, cam.StdMode(KAMA_QVGA, KAMA_Fps_15, &b));
        ASSERT_EQ(0u, cam.GetImageSize(&w, &h));
        // StdMode only asks about a mode. The image size must stay that of the running mode, 640
        // wide.
        ASSERT_EQ(640, w);
        ASSERT_EQ(0u, cam.GetExtModeCount(&v));
        // The length goes in as the capacity, so it is set to 256 again on each pass instead of
        // reusing what the previous call left there.
        int32_t rom[256], romLen = 256;
        ASSERT_EQ(0u, cam.GetConfigROM(rom, &romLen));
        // The camera takes no mode change while it sends; the run goes on unchanged.
        ASSERT_EQ(0x80040012u, cam.SetStdMode(KAMA_QVGA, KAMA_Fps_15));
    }
    // The size obtained before the loop is still right because the mode changes in between were
    // refused.
    std::vector<uint8_t> frame((size_t)raw);
    int32_t len = raw;
    EXPECT_EQ(0u, cam.GetRawImage(5000, frame.data(), &len));
    // The frame takes two bytes per pixel: 640 * 480 * 2 is 614400.
    EXPECT_EQ(640 * 480 * 2, len);
    // The count is taken first and must then grow, which proves that frames still arrive after the
    // 200 rounds and not merely that some arrived earlier.
    uint32_t repaints = cam.Repaints();
    EXPECT_TRUE(EventuallyTrue([&] { return cam.Repaints() > repaints; }));
    ASSERT_EQ(0u, cam.StopView());
}

} // namespace
