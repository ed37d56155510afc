// Trigger, white balance, temperature, white shading, power, one-/multi-shot and memory
// channels: fixed feature IDs, the fields read and sent, and round trips through the camera.
#include "camera_ops_fixture.h"

#include <functional>
#include <vector>

namespace {

typedef CCamera<CNativeCamera> Cam;

KAM_CHECKFEATURE CheckAnswer(uint32_t presence)
{
    KAM_CHECKFEATURE rec;
    memset(&rec, 0, sizeof(rec));
    rec.Presence = presence;
    return rec;
}

KAM_GETFEATUREVALUE StateAnswer()
{
    KAM_GETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    return rec;
}

class TriggerTest : public CameraOpsTest {};

TEST_F(TriggerTest, WithoutCameraNothingIsCalledOrWritten)
{
    CNativeCamera closed;
    KAMVBOOL b = 77;
    int32_t x = 77, y = 77, z = 77;
    const std::pair<const char *, std::function<KAMRESULT()>> ops[] = {
        {"LoadMem", [&] { return closed.LoadMem(1); }},
        {"SaveMem", [&] { return closed.SaveMem(1); }},
        {"GetMaxMEMChannel", [&] { return closed.GetMaxMEMChannel(&x); }},
        {"OneShotPresence", [&] { return closed.OneShotPresence(&b); }},
        {"MultiShotPresence", [&] { return closed.MultiShotPresence(&b); }},
        {"PowerOnOffPresence", [&] { return closed.PowerOnOffPresence(&b); }},
        {"TriggerPolarity", [&] { return closed.TriggerPolarity(&b); }},
        {"TriggerValueRead", [&] { return closed.TriggerValueRead(&b); }},
        {"TriggerSource", [&] { return closed.TriggerSource(0, &b); }},
        {"TriggerMode", [&] { return closed.TriggerMode(0, &b); }},
        {"GetWhiteBalanceValue", [&] { return closed.GetWhiteBalanceValue(&x, &y); }},
        {"GetTemperatureValue", [&] { return closed.GetTemperatureValue(&x, &y); }},
        {"GetTriggerPolarity", [&] { return closed.GetTriggerPolarity(&b); }},
        {"GetTriggerValueRead", [&] { return closed.GetTriggerValueRead(&b); }},
        {"GetTriggerSource", [&] { return closed.GetTriggerSource(&x); }},
        {"GetTriggerMode", [&] { return closed.GetTriggerMode(&x); }},
        {"GetTriggerParameter", [&] { return closed.GetTriggerParameter(&x); }},
        {"GetWhiteShadingValue", [&] { return closed.GetWhiteShadingValue(&x, &y, &z); }},
        {"GetExecShot", [&] { return closed.GetExecShot(&b); }},
        {"GetPowerOnOff", [&] { return closed.GetPowerOnOff(&b); }},
        {"SetWhiteBalanceValue", [&] { return closed.SetWhiteBalanceValue(1, 2); }},
        {"SetTrigger", [&] { return closed.SetTrigger(1, 0, 0, 0); }},
        {"SetWhiteShadingValue", [&] { return closed.SetWhiteShadingValue(1, 2, 3); }},
        {"SetPowerOnOff", [&] { return closed.SetPowerOnOff(1); }},
    };
    for (auto &op : ops)
        EXPECT_EQ(0x80040006u, op.second()) << op.first;
    EXPECT_EQ(77, b);
    EXPECT_EQ(77, x);
    EXPECT_EQ(77, y);
    EXPECT_EQ(77, z);
    EXPECT_EQ(0u, KAMSimJournalCount());
}

TEST_F(TriggerTest, BasicFunctionPresenceAndMemoryChannels)
{
    const std::pair<KAMRESULT (Cam::*)(KAMVBOOL *), uint32_t> cases[] = {
        {&Cam::OneShotPresence, 20}, {&Cam::MultiShotPresence, 21}, {&Cam::PowerOnOffPresence, 22}};
    for (auto &c : cases) {
        for (uint32_t presence : {0u, 0x30001u}) {
            Script(KAMOP_KAMCheckFeature, CheckAnswer(presence));
            KAMVBOOL v = 99;
            EXPECT_EQ(0u, (cam.*c.first)(&v)) << c.second;
            EXPECT_EQ((KAMVBOOL)(presence & 0xFFFF), v) << c.second;
            EXPECT_EQ(c.second, Sent<KAM_CHECKFEATURE>(KAMOP_KAMCheckFeature).FeatureID);
        }
    }

    // The channel count is one byte, read whatever Presence says.
    KAM_CHECKFEATURE rec = CheckAnswer(0);
    KamWr8(&rec, KAM_CF_CAPS, 0xFF);
    KamWr8(&rec, KAM_CF_CAPS + 1, 0xFF);
    Script(KAMOP_KAMCheckFeature, rec);
    int32_t count = 0;
    ASSERT_EQ(0u, cam.GetMaxMEMChannel(&count));
    EXPECT_EQ(255, count);
    EXPECT_EQ(23u, Sent<KAM_CHECKFEATURE>(KAMOP_KAMCheckFeature).FeatureID);
}

TEST_F(TriggerTest, TriggerInquiries)
{
    // Every bit of the capability word but one, then only that one: each value reads its bit.
    struct Case {
        const char *name;
        std::function<KAMRESULT(KAMVBOOL *)> call;
        int bit; // -1: a value the trigger cannot have, Val stays as set
    };
    const Case cases[] = {
        {"Polarity", [&](KAMVBOOL *v) { return cam.TriggerPolarity(v); }, 3},
        {"ValueRead", [&](KAMVBOOL *v) { return cam.TriggerValueRead(v); }, 4},
        {"Source 0", [&](KAMVBOOL *v) { return cam.TriggerSource(0, v); }, 5},
        {"Source 3", [&](KAMVBOOL *v) { return cam.TriggerSource(3, v); }, 8},
        {"Source 7", [&](KAMVBOOL *v) { return cam.TriggerSource(7, v); }, 9},
        {"Source 4", [&](KAMVBOOL *v) { return cam.TriggerSource(4, v); }, -1},
        {"Source 8", [&](KAMVBOOL *v) { return cam.TriggerSource(8, v); }, -1},
        {"Source -1", [&](KAMVBOOL *v) { return cam.TriggerSource(-1, v); }, -1},
        {"Mode 0", [&](KAMVBOOL *v) { return cam.TriggerMode(0, v); }, 10},
        {"Mode 5", [&](KAMVBOOL *v) { return cam.TriggerMode(5, v); }, 15},
        {"Mode 14", [&](KAMVBOOL *v) { return cam.TriggerMode(14, v); }, 16},
        {"Mode 15", [&](KAMVBOOL *v) { return cam.TriggerMode(15, v); }, 17},
        {"Mode 6", [&](KAMVBOOL *v) { return cam.TriggerMode(6, v); }, -1},
        {"Mode 13", [&](KAMVBOOL *v) { return cam.TriggerMode(13, v); }, -1},
        {"Mode 16", [&](KAMVBOOL *v) { return cam.TriggerMode(16, v); }, -1},
        {"Mode -1", [&](KAMVBOOL *v) { return cam.TriggerMode(-1, v); }, -1},
    };
    for (const Case &c : cases) {
        for (int on = 0; on < 2; on++) {
            KAM_CHECKFEATURE rec = CheckAnswer(1);
            uint32_t word = c.bit < 0 ? 0xFFFFFFFFu : 1u << c.bit;
            KamWr32(&rec, KAM_CF_TRIG_BITS, on ? word : ~word);
            Script(KAMOP_KAMCheckFeature, rec);
            KAMVBOOL v = 99;
            EXPECT_EQ(0u, c.call(&v)) << c.name;
            EXPECT_EQ(c.bit < 0 ? 99 : on, v) << c.name << " on=" << on;
            EXPECT_EQ((uint32_t)KAMA_TRIGGER, Sent<KAM_CHECKFEATURE>(KAMOP_KAMCheckFeature).FeatureID);
        }
        // No trigger at all: not supported, nothing written.
        KAM_CHECKFEATURE absent = CheckAnswer(0);
        memset(absent.Answer, 0xFF, sizeof(absent.Answer));
        Script(KAMOP_KAMCheckFeature, absent);
        KAMVBOOL v = 99;
        EXPECT_EQ(0x80040009u, c.call(&v)) << c.name;
        EXPECT_EQ(99, v) << c.name;
    }
}

TEST_F(TriggerTest, StateFieldsReadAtTheirOffsets)
{
    int32_t a = 0, b = 0, c = 0;
    KAMVBOOL v = 0;

    KAM_GETFEATUREVALUE rec = StateAnswer();
    KamWr16(&rec, KAM_GF_WB_UB, 0xFFFE);
    KamWr16(&rec, KAM_GF_WB_VR, 0x8001);
    Script(KAMOP_KAMGetFeatureValue, rec);
    ASSERT_EQ(0u, cam.GetWhiteBalanceValue(&a, &b));
    EXPECT_EQ(0xFFFE, a);
    EXPECT_EQ(0x8001, b);
    EXPECT_EQ((uint32_t)KAMA_WHITEBALANCE, Sent<KAM_GETFEATUREVALUE>(KAMOP_KAMGetFeatureValue).FeatureID);

    Script(KAMOP_KAMGetFeatureValue, rec);
    ASSERT_EQ(0u, cam.GetTemperatureValue(&a, &b));
    EXPECT_EQ(0xFFFE, a);
    EXPECT_EQ(0x8001, b);
    EXPECT_EQ((uint32_t)KAMA_TEMPERATURE, Sent<KAM_GETFEATUREVALUE>(KAMOP_KAMGetFeatureValue).FeatureID);

    // Trigger: flags, source at 9, mode at 10 (11 not read), parameter at 12.
    rec = StateAnswer();
    KamWr8(&rec, KAM_GF_FLAGS, 0x08);
    KamWr8(&rec, 9, 0xF7);
    KamWr8(&rec, 10, 0x8E);
    KamWr8(&rec, 11, 0x55);
    KamWr16(&rec, 12, 0xABCD);
    const std::pair<const char *, std::function<int32_t()>> trigger[] = {
        {"polarity", [&] { EXPECT_EQ(0u, cam.GetTriggerPolarity(&v)); return (int32_t)v; }},
        {"value read", [&] { EXPECT_EQ(0u, cam.GetTriggerValueRead(&v)); return (int32_t)v; }},
        {"source", [&] { EXPECT_EQ(0u, cam.GetTriggerSource(&a)); return a; }},
        {"mode", [&] { EXPECT_EQ(0u, cam.GetTriggerMode(&a)); return a; }},
        {"parameter", [&] { EXPECT_EQ(0u, cam.GetTriggerParameter(&a)); return a; }},
    };
    const int32_t expect[] = {1, 0, 0xF7, 0x8E, 0xABCD};
    for (int i = 0; i < 5; i++) {
        Script(KAMOP_KAMGetFeatureValue, rec);
        EXPECT_EQ(expect[i], trigger[i].second()) << trigger[i].first;
        EXPECT_EQ((uint32_t)KAMA_TRIGGER, Sent<KAM_GETFEATUREVALUE>(KAMOP_KAMGetFeatureValue).FeatureID);
    }
    KamWr8(&rec, KAM_GF_FLAGS, 0x10);
    Script(KAMOP_KAMGetFeatureValue, rec);
    EXPECT_EQ(1, trigger[1].second());
    Script(KAMOP_KAMGetFeatureValue, rec);
    EXPECT_EQ(0, trigger[0].second());

    rec = StateAnswer();
    KamWr8(&rec, 9, 0xFF);
    KamWr8(&rec, 10, 0x80);
    KamWr8(&rec, 11, 0x01);
    Script(KAMOP_KAMGetFeatureValue, rec);
    ASSERT_EQ(0u, cam.GetWhiteShadingValue(&a, &b, &c));
    EXPECT_EQ(255, a);
    EXPECT_EQ(128, b);
    EXPECT_EQ(1, c);
    EXPECT_EQ((uint32_t)KAMA_WHITE_SHADING, Sent<KAM_GETFEATUREVALUE>(KAMOP_KAMGetFeatureValue).FeatureID);

    rec = StateAnswer();
    KamWr32(&rec, KAM_GF_FLAGS, 0x00020003);
    Script(KAMOP_KAMGetFeatureValue, rec);
    ASSERT_EQ(0u, cam.GetPowerOnOff(&v));
    EXPECT_EQ(3, v); // the low 16 bits of the word
    EXPECT_EQ(22u, Sent<KAM_GETFEATUREVALUE>(KAMOP_KAMGetFeatureValue).FeatureID);
}

} // namespace
