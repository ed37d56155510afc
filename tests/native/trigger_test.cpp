// Trigger, white balance, temperature, white shading, power, one-/multi-shot and memory
// channels: fixed feature IDs, the fields read and sent, and round trips through the camera.
#include "camera_ops_fixture.h"

#include <functional>
#include <vector>

namespace {

typedef CCamera<CNativeCamera> Cam;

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
        {"polarity",
         [&] {
             EXPECT_EQ(0u, cam.GetTriggerPolarity(&v));
             return (int32_t)v;
         }},
        {"value read",
         [&] {
             EXPECT_EQ(0u, cam.GetTriggerValueRead(&v));
             return (int32_t)v;
         }},
        {"source",
         [&] {
             EXPECT_EQ(0u, cam.GetTriggerSource(&a));
             return a;
         }},
        {"mode",
         [&] {
             EXPECT_EQ(0u, cam.GetTriggerMode(&a));
             return a;
         }},
        {"parameter",
         [&] {
             EXPECT_EQ(0u, cam.GetTriggerParameter(&a));
             return a;
         }},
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

// ---- the simulated camera's own answers ----

TEST_F(TriggerTest, TriggerSettingsRoundTrip)
{
    ASSERT_EQ(0u, cam.SetTrigger(-1, KAMA_Software_Trigger, KAMA_Trigger_Mode14, 4095));
    KAMVBOOL polarity = 0, on = 0;
    int32_t source = 0, mode = 0, parameter = 0;
    auto read = [&] {
        ASSERT_EQ(0u, cam.GetTriggerPolarity(&polarity));
        ASSERT_EQ(0u, cam.GetTriggerSource(&source));
        ASSERT_EQ(0u, cam.GetTriggerMode(&mode));
        ASSERT_EQ(0u, cam.GetTriggerParameter(&parameter));
        ASSERT_EQ(0u, cam.GetFeatureOn(KAMA_TRIGGER, &on));
    };
    read();
    EXPECT_EQ(1, polarity);
    EXPECT_EQ(7, source);
    EXPECT_EQ(14, mode);
    EXPECT_EQ(4095, parameter);
    EXPECT_EQ(1, on);

    // Polarity 2 is bit 0 clear; source 4 does not exist on the camera and is refused.
    ASSERT_EQ(0u, cam.SetTrigger(2, 1, 3, 0x10005));
    read();
    EXPECT_EQ(0, polarity);
    EXPECT_EQ(1, source);
    EXPECT_EQ(3, mode);
    EXPECT_EQ(5, parameter);
    EXPECT_EQ(0x8004000Cu, cam.SetTrigger(1, 4, 0, 0));
    read();
    EXPECT_EQ(1, source);

    ASSERT_EQ(0u, cam.SetFeatureOff(KAMA_TRIGGER));
    read();
    EXPECT_EQ(0, on);

    CNativeCamera mono;
    ASSERT_EQ(0u, mono.OpenUIDCamera((int32_t)KAMSIM_MONO_UID_HIGH, (int32_t)KAMSIM_MONO_UID_LOW));
    KAMVBOOL v = 99;
    ASSERT_EQ(0u, cam.TriggerSource(2, &v));
    EXPECT_EQ(1, v);
    ASSERT_EQ(0u, mono.TriggerSource(2, &v));
    EXPECT_EQ(0, v);
    ASSERT_EQ(0u, mono.TriggerMode(3, &v));
    EXPECT_EQ(1, v);
    ASSERT_EQ(0u, mono.TriggerMode(2, &v));
    EXPECT_EQ(0, v);
}

TEST_F(TriggerTest, MultiValueFeaturesRoundTrip)
{
    int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(0u, cam.SetWhiteBalanceValue(0x10000 + 600, 400));
    ASSERT_EQ(0u, cam.GetWhiteBalanceValue(&a, &b));
    EXPECT_EQ(600, a);
    EXPECT_EQ(400, b);
    ASSERT_EQ(0u, cam.GetRegisterValue(0x80C, &c)); // the same state in the feature's register
    EXPECT_EQ(600, (c >> 12) & 0xFFF);
    EXPECT_EQ(400, c & 0xFFF);

    ASSERT_EQ(0u, cam.SetWhiteShadingValue(256 + 10, 20, 30));
    ASSERT_EQ(0u, cam.GetWhiteShadingValue(&a, &b, &c));
    EXPECT_EQ(10, a);
    EXPECT_EQ(20, b);
    EXPECT_EQ(30, c);

    // The temperature has no value setter of its own: its absolute value reaches it.
    CNativeCamera mono;
    ASSERT_EQ(0u, mono.OpenUIDCamera((int32_t)KAMSIM_MONO_UID_HIGH, (int32_t)KAMSIM_MONO_UID_LOW));
    EXPECT_EQ(0x80040001u, mono.SetFeatureValue(KAMA_TEMPERATURE, 3000));
    ASSERT_EQ(0u, mono.SetFeatureAbsValue(KAMA_TEMPERATURE, 300.0f));
    ASSERT_EQ(0u, mono.GetTemperatureValue(&a, &b));
    EXPECT_EQ(3000, a);
    float abs = 0;
    ASSERT_EQ(0u, mono.GetFeatureAbsValue(KAMA_TEMPERATURE, &abs));
    EXPECT_EQ(300.0f, abs);
    EXPECT_EQ(0x8004000Bu, mono.GetWhiteBalanceValue(&a, &b)); // no white balance there
}

TEST_F(TriggerTest, PowerRoundTrip)
{
    KAMVBOOL v = 99;
    ASSERT_EQ(0u, cam.PowerOnOffPresence(&v));
    EXPECT_EQ(1, v);
    for (KAMVBOOL on : {0, -1, 0, 1}) {
        ASSERT_EQ(0u, cam.SetPowerOnOff(on));
        ASSERT_EQ(0u, cam.GetPowerOnOff(&v));
        EXPECT_EQ(on ? 1 : 0, v) << on;
    }
    auto sets = CallsOf(KAMOP_KAMSetFeatureValue);
    ASSERT_EQ(4u, sets.size());
    const uint32_t controls[] = {0, 3, 0, 3};
    for (int i = 0; i < 4; i++) {
        KAM_SETFEATUREVALUE rec;
        memcpy(&rec, sets[i].Record, sizeof(rec));
        EXPECT_EQ(controls[i], rec.Control) << i;
        EXPECT_EQ(22u, rec.FeatureID) << i;
        for (uint8_t byte : rec.Request)
            EXPECT_EQ(0, byte);
    }
}

TEST_F(TriggerTest, ExecShotAsksOneShotThenMultiShot)
{
    // A one-shot or multi-shot start keeps running until its frames are out; the on-request
    // clock delivers none here.
    const struct {
        int32_t startMode;
        KAMVBOOL exec;
    } cases[] = {{1, 1}, {2, 1}, {0, 55}};
    for (auto &c : cases) {
        ASSERT_EQ(0u, cam.IsoStart(c.startMode));
        KAMSimJournalClear();
        KAMVBOOL exec = 55;
        EXPECT_EQ(0u, cam.GetExecShot(&exec)) << c.startMode;
        EXPECT_EQ(c.exec, exec) << c.startMode;
        auto calls = CallsOf(KAMOP_KAMGetFeatureValue);
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(20u, KamRd32(calls[0].Record, 4));
        EXPECT_EQ(21u, KamRd32(calls[1].Record, 4));
        ASSERT_EQ(0u, cam.IsoStop());
    }

    // The multi-shot question fails: its status, and the one-shot answer already given stays.
    ASSERT_EQ(0u, cam.IsoStart(1));
    KAMSimFailOperation(KAMOP_KAMGetFeatureValue, STATUSKAMA_COMMUNICATE_ERROR, 1, 1);
    KAMVBOOL exec = 55;
    EXPECT_EQ(0x80040007u, cam.GetExecShot(&exec));
    EXPECT_EQ(1, exec);
    ASSERT_EQ(0u, cam.IsoStop());
    Fail(KAMOP_KAMGetFeatureValue, STATUSKAMA_COMMUNICATE_ERROR);
    exec = 55;
    EXPECT_EQ(0x80040007u, cam.GetExecShot(&exec));
    EXPECT_EQ(55, exec);
}

TEST_F(TriggerTest, MemoryChannelsSaveAndRestoreSettings)
{
    int32_t channels = 0, shutter = 0;
    ASSERT_EQ(0u, cam.GetMaxMEMChannel(&channels));
    EXPECT_EQ(4, channels);
    ASSERT_EQ(0u, cam.SetFeatureValue(KAMA_SHUTTER, 1234));
    ASSERT_EQ(0u, cam.SetStdMode(KAMA_QVGA, KAMA_Fps_15));
    ASSERT_EQ(0u, cam.SaveMem(2));
    ASSERT_EQ(0u, cam.SetFeatureValue(KAMA_SHUTTER, 50));
    ASSERT_EQ(0u, cam.SetStdMode(KAMA_VGA_RGB, KAMA_Fps_15));

    ASSERT_EQ(0u, cam.LoadMem(2));
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_SHUTTER, &shutter));
    EXPECT_EQ(1234, shutter);
    KAMVBOOL std = 0;
    int32_t m[5];
    ASSERT_EQ(0u, cam.GetNowMode(&std, &m[0], &m[1], &m[2], &m[3], &m[4]));
    EXPECT_EQ(KAMA_QVGA, m[0]);
    EXPECT_EQ(KAMA_Fps_15, m[1]);

    // Channels the camera does not have: the library's status, settings untouched.
    EXPECT_EQ(0x80040001u, cam.LoadMem(channels + 1));
    EXPECT_EQ(0x80040001u, cam.SaveMem(-1));
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_SHUTTER, &shutter));
    EXPECT_EQ(1234, shutter);
    auto loads = CallsOf(KAMOP_KAMLoadMem);
    ASSERT_EQ(2u, loads.size());
    EXPECT_EQ(2u, loads[0].Args[1]);
    EXPECT_EQ(5u, loads[1].Args[1]);
    EXPECT_EQ(0xFFFFFFFFu, CallsOf(KAMOP_KAMSaveMem).back().Args[1]);
}

} // namespace
