// The IIDC 1.31 register space of the simulated camera (offsets from the command-register
// base) and its extended (vendor) register space. Each block of the standard is one table
// of named offsets, read and written through small functions; bits and fields are numbered
// from the most significant bit, bit 0, as the standard draws them. Feature and mode
// registers are views of the same state the feature and mode calls use: a register write
// goes through those calls.
#include "iso.h"

#include <string.h>

namespace kamsim {

namespace {

// ---- bits and fields, MSB first ----
constexpr uint32_t Bit(unsigned n) { return 0x80000000u >> n; }

struct Field {
    unsigned first, last; // bit numbers, first <= last
    constexpr unsigned Shift() const { return 31 - last; }
    constexpr uint32_t Mask() const { return (last - first >= 31 ? ~0u : (1u << (last - first + 1)) - 1u) << Shift(); }
    constexpr uint32_t Get(uint32_t reg) const { return (reg & Mask()) >> Shift(); }
    constexpr uint32_t Put(uint32_t value) const { return (value << Shift()) & Mask(); }
};
constexpr Field kHigh16{0, 15}, kLow16{16, 31}; // the two halves that size registers pair
constexpr Field kTopByte{0, 7};                 // colour coding, filter and depth codes

// The command registers sit at this offset in the node's initial register space; the
// registers that point at others count quadlets from its start.
constexpr uint32_t kCommandBase = 0xF00000;
uint32_t QuadletOffset(uint32_t offset) { return (kCommandBase + offset) / 4; }
constexpr uint32_t kSpaceEnd = 0x2000;

// ---- one register or a row of like registers ----
struct Reg {
    uint32_t offset, count, stride; // the row: count registers, stride bytes apart
    uint32_t firstIndex;            // index the first of them stands for
    uint32_t (*read)(Camera &, uint32_t index);
    uint32_t (*write)(Camera &, uint32_t index, uint32_t value); // null: writes are ignored
};

template <size_t N>
const Reg *Find(const Reg (&table)[N], uint32_t offset, uint32_t *index)
{
    for (const Reg &r : table) {
        if (offset < r.offset || offset >= r.offset + r.count * r.stride || (offset - r.offset) % r.stride)
            continue;
        *index = r.firstIndex + (offset - r.offset) / r.stride;
        return &r;
    }
    return nullptr;
}

uint32_t Ignore(Camera &, uint32_t, uint32_t) { return STATUSKAMA_NO_ERROR; }

uint32_t FloatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// ---- inquiry registers ----
enum : uint32_t {
    kInitialize = 0x000,    // INITIALIZE
    kFormatInq = 0x100,     // V_FORMAT_INQ
    kModeInq = 0x180,       // V_MODE_INQ_0..7: + 4 * format
    kRateInq = 0x200,       // V_RATE_INQ_f_m: + 0x20 * format + 4 * mode
    kFormat7CsrInq = 0x2E0, // V_CSR_INQ_7_m: + 4 * mode, where that mode's block is
    kBasicFuncInq = 0x400,  // BASIC_FUNC_INQ
    kFeatureHiInq = 0x404,  // FEATURE_HI_INQ
    kFeatureLoInq = 0x408,  // FEATURE_LO_INQ
    // BRIGHTNESS_INQ ...: each feature's at KAM_REG_FEATURE_INQ + its slot (camlib's table)
};
constexpr uint32_t kInitializeBit = Bit(0);
// BASIC_FUNC_INQ
constexpr uint32_t kCamPowerCntl = Bit(16), kOneShotInq = Bit(19), kMultiShotInq = Bit(20);
constexpr Field kMemChannelField{28, 31};
// feature element inquiry: presence, then the capabilities, each at its bit
constexpr uint32_t kPresenceInq = Bit(0), kAbsControlInq = Bit(1), kOnePushInq = Bit(3), kReadOutInq = Bit(4),
                   kOnOffInq = Bit(5), kAutoInq = Bit(6), kManualInq = Bit(7);
struct CapabilityInq {
    uint32_t capability; // KAM_CAP_*
    uint32_t inq;
};
constexpr CapabilityInq kCapabilityInq[] = {
    {KAM_CAP_ABSCONTROL, kAbsControlInq}, {KAM_CAP_ONEPUSH, kOnePushInq}, {KAM_CAP_READOUT, kReadOutInq},
    {KAM_CAP_ONOFF, kOnOffInq},           {KAM_CAP_AUTO, kAutoInq},       {KAM_CAP_MANUAL, kManualInq},
};
constexpr Field kMinValue{8, 19}, kMaxValue{20, 31};
// TRIGGER_INQ: the same first bits (where the trigger has them), then polarity, value
// read, sources, the software trigger and the modes
constexpr uint32_t kPolarityInq = Bit(6), kValueReadInq = Bit(7), kSoftwareTriggerInq = Bit(15);
constexpr unsigned kSourceInqBit0 = 8, kModeInqBit0 = 16;
constexpr uint32_t kMode14Inq = Bit(30), kMode15Inq = Bit(31);

// IIDC video format and mode of a register index, and the standard mode they name.
int StdModeAt(uint32_t format, uint32_t mode) { return StdModeFromIidc(format, mode); }

uint32_t ReadFormatInq(Camera &cam, uint32_t)
{
    uint32_t v = 0;
    for (uint32_t m = 0; m < KAM_STDMODE_COUNT; m++)
        if (cam.sheet.stdModeMask & (1u << m))
            v |= Bit(kStdModes[m].format);
    for (const auto &e : cam.sheet.extModes)
        if (e.maxWidth)
            v |= Bit(7);
    return v;
}

uint32_t ReadModeInq(Camera &cam, uint32_t format)
{
    uint32_t v = 0;
    for (uint32_t m = 0; m < KAM_STDMODE_COUNT; m++)
        if ((cam.sheet.stdModeMask & (1u << m)) && kStdModes[m].format == format)
            v |= Bit(kStdModes[m].mode);
    if (format == 7)
        for (uint32_t m = 0; m < KAM_EXTMODE_COUNT; m++)
            if (cam.sheet.extModes[m].maxWidth)
                v |= Bit(m);
    return v;
}

uint32_t ReadRateInq(Camera &cam, uint32_t index)
{
    const int std = StdModeAt(index / 8, index % 8);
    uint32_t v = 0;
    for (uint32_t r = 0; std >= 0 && r < KAM_FPS_COUNT; r++)
        if (cam.StdModeOffered((uint32_t)std, r))
            v |= Bit(r);
    return v;
}

enum : uint32_t { kFormat7Base = 0x1000, kFormat7Stride = 0x100 };

uint32_t ReadFormat7CsrInq(Camera &cam, uint32_t mode)
{
    return cam.sheet.extModes[mode].maxWidth ? QuadletOffset(kFormat7Base + kFormat7Stride * mode) : 0;
}

uint32_t ReadBasicFuncInq(Camera &cam, uint32_t)
{
    const CameraSheet &sh = cam.sheet;
    return (sh.power ? kCamPowerCntl : 0) | (sh.oneShot ? kOneShotInq : 0) | (sh.multiShot ? kMultiShotInq : 0) |
           kMemChannelField.Put(sh.memoryChannelCount);
}

// FEATURE_HI_INQ has a bit for each slot of the first row of features, FEATURE_LO_INQ for
// each of the second.
uint32_t ReadFeatureSetInq(Camera &cam, uint32_t half)
{
    uint32_t v = 0;
    for (uint32_t id = 0; id < KAM_FEATURE_COUNT; id++) {
        const uint32_t slot = KamFeatureInfo(id)->InqRegister - KAM_REG_FEATURE_INQ;
        if (slot / KAM_REG_FEATURE_ROW == half && cam.sheet.features[id].present)
            v |= Bit(slot % KAM_REG_FEATURE_ROW / 4);
    }
    return v;
}

// The trigger's own bits beyond the capabilities all features share.
uint32_t TriggerInq(uint32_t caps)
{
    uint32_t v = ((caps & KAM_TCAP_POLARITY) ? kPolarityInq : 0) | ((caps & KAM_TCAP_VALUEREAD) ? kValueReadInq : 0);
    for (int32_t src = KAMA_Trigger_Source0; src <= KAMA_Trigger_Source3; src++)
        if (caps & KamTriggerSourceCap(src))
            v |= Bit(kSourceInqBit0 + (uint32_t)src);
    if (caps & KamTriggerSourceCap(KAMA_Software_Trigger))
        v |= kSoftwareTriggerInq;
    for (int32_t m = KAMA_Trigger_Mode0; m <= KAMA_Trigger_Mode5; m++)
        if (caps & KamTriggerModeCap(m))
            v |= Bit(kModeInqBit0 + (uint32_t)m);
    if (caps & KamTriggerModeCap(KAMA_Trigger_Mode14))
        v |= kMode14Inq;
    if (caps & KamTriggerModeCap(KAMA_Trigger_Mode15))
        v |= kMode15Inq;
    return v;
}

uint32_t ReadFeatureElemInq(Camera &cam, uint32_t id)
{
    const FeatureSheet &f = cam.sheet.features[id];
    if (!f.present)
        return 0;
    uint32_t v = kPresenceInq;
    for (const CapabilityInq &c : kCapabilityInq)
        if (Offers(f, id, c.capability))
            v |= c.inq;
    // The trigger has no range; the rest of its register tells its sources and modes.
    if (IsTrigger(id))
        return v | TriggerInq(f.caps);
    return v | kMinValue.Put(f.min) | kMaxValue.Put(f.max);
}

uint32_t WriteInitialize(Camera &cam, uint32_t, uint32_t value)
{
    if (!(value & kInitializeBit))
        return STATUSKAMA_NO_ERROR;
    if (cam.Streaming())
        return STATUSKAMA_STARTED_ERROR;
    cam.Initialise();
    return STATUSKAMA_NO_ERROR;
}

uint32_t ReadZero(Camera &, uint32_t) { return 0; } // the bit self-clears at once

const Reg kInquiryRegs[] = {{kInitialize, 1, 4, 0, ReadZero, WriteInitialize},
                            {kFormatInq, 1, 4, 0, ReadFormatInq, nullptr},
                            {kModeInq, 8, 4, 0, ReadModeInq, nullptr},
                            {kRateInq, 3 * 8, 4, 0, ReadRateInq, nullptr}, // formats 0 to 2
                            {kFormat7CsrInq, KAM_EXTMODE_COUNT, 4, 0, ReadFormat7CsrInq, nullptr},
                            {kBasicFuncInq, 1, 4, 0, ReadBasicFuncInq, nullptr},
                            {kFeatureHiInq, 2, 4, 0, ReadFeatureSetInq, nullptr},
#define FEATURE_INQ(id, layout, modes, slot) {KAM_REG_FEATURE_INQ + (slot), 1, 4, id, ReadFeatureElemInq, nullptr},
                            KAM_FEATURE_TABLE(FEATURE_INQ)
#undef FEATURE_INQ
};

// ---- status and control registers ----
enum : uint32_t {
    kCurRate = 0x600,         // CUR_V_FRM_RATE
    kCurMode = 0x604,         // CUR_V_MODE
    kCurFormat = 0x608,       // CUR_V_FORMAT
    kIsoChannel = 0x60C,      // ISO_CHANNEL, ISO_SPEED
    kCameraPower = 0x610,     // CAMERA_POWER
    kIsoEnable = 0x614,       // ISO_EN
    kMemorySave = 0x618,      // MEMORY_SAVE
    kOneShot = 0x61C,         // ONE_SHOT, MULTI_SHOT, count
    kMemSaveChannel = 0x620,  // MEM_SAVE_CH
    kCurMemChannel = 0x624,   // CUR_MEM_CH
    kSoftwareTrigger = 0x62C, // SOFTWARE_TRIGGER
    kDataDepth = 0x630,       // DATA_DEPTH
};
constexpr Field kModeCode{0, 2}; // CUR_V_FRM_RATE, CUR_V_MODE, CUR_V_FORMAT
constexpr Field kIsoChannelField{0, 3}, kIsoSpeedField{6, 7};
constexpr uint32_t kOnBit = Bit(0); // CAMERA_POWER, ISO_EN, MEMORY_SAVE, SOFTWARE_TRIGGER
constexpr uint32_t kOneShotBit = Bit(0), kMultiShotBit = Bit(1);
constexpr Field kMultiShotCount{16, 31};
constexpr Field kMemChannel{0, 3}; // MEM_SAVE_CH, CUR_MEM_CH
constexpr Field kDepthField{0, 7};

uint32_t CurrentFormat(const Camera &cam) { return cam.settings.standard ? kStdModes[cam.settings.stdMode].format : 7; }
uint32_t CurrentModeNumber(const Camera &cam)
{
    return cam.settings.standard ? kStdModes[cam.settings.stdMode].mode : cam.settings.extMode;
}

uint32_t ReadCurRate(Camera &cam, uint32_t) { return cam.settings.standard ? kModeCode.Put(cam.settings.stdRate) : 0; }
uint32_t ReadCurMode(Camera &cam, uint32_t) { return kModeCode.Put(CurrentModeNumber(cam)); }
uint32_t ReadCurFormat(Camera &cam, uint32_t) { return kModeCode.Put(CurrentFormat(cam)); }

// The fastest rate a standard mode offers, or -1.
int BestRate(const Camera &cam, int std)
{
    for (int r = KAM_FPS_COUNT - 1; std >= 0 && r >= 0; r--)
        if (cam.StdModeOffered((uint32_t)std, (uint32_t)r))
            return r;
    return -1;
}

// The first mode of a format the camera offers (format 7: extended modes), or 8.
uint32_t FirstModeOf(const Camera &cam, uint32_t format)
{
    for (uint32_t m = 0; m < 8; m++)
        if (format == 7 ? m < KAM_EXTMODE_COUNT && cam.sheet.extModes[m].maxWidth != 0
                        : BestRate(cam, StdModeAt(format, m)) >= 0)
            return m;
    return 8;
}

// Takes the mode that format, mode and rate name together. Hosts write CUR_V_FORMAT,
// CUR_V_MODE and CUR_V_FRM_RATE in that order, so a new format that does not offer the
// current mode number takes its first mode, and a new mode that does not offer the current
// rate its fastest rate.
uint32_t TakeMode(Camera &cam, uint32_t format, uint32_t mode, uint32_t rate, bool rateWritten)
{
    KAM_CAMERAMODE m;
    memset(&m, 0, sizeof m);
    if (format == 7) {
        if (mode >= KAM_EXTMODE_COUNT)
            return STATUSKAMA_VMODE_ERROR;
        m.Mode = mode;
        m.ColorID = cam.settings.extModes[mode].colorId;
        m.CFilterID = cam.settings.extModes[mode].filter;
        return cam.SetMode(m);
    }
    const int std = StdModeAt(format, mode);
    if (std < 0)
        return STATUSKAMA_VMODE_ERROR;
    if (!rateWritten && !cam.StdModeOffered((uint32_t)std, rate) && BestRate(cam, std) >= 0)
        rate = (uint32_t)BestRate(cam, std);
    m.Std = 1;
    m.Mode = (uint32_t)std;
    m.Rate = rate;
    return cam.SetMode(m);
}

uint32_t WriteCurFormat(Camera &cam, uint32_t, uint32_t value)
{
    const uint32_t format = kModeCode.Get(value);
    uint32_t mode = CurrentModeNumber(cam);
    const bool offered = format == 7 ? mode < KAM_EXTMODE_COUNT && cam.sheet.extModes[mode].maxWidth != 0
                                     : BestRate(cam, StdModeAt(format, mode)) >= 0;
    if (!offered && FirstModeOf(cam, format) < 8)
        mode = FirstModeOf(cam, format);
    return TakeMode(cam, format, mode, cam.settings.stdRate, false);
}

uint32_t WriteCurMode(Camera &cam, uint32_t, uint32_t value)
{
    return TakeMode(cam, CurrentFormat(cam), kModeCode.Get(value), cam.settings.stdRate, false);
}

uint32_t WriteCurRate(Camera &cam, uint32_t, uint32_t value)
{
    if (!cam.settings.standard)
        return STATUSKAMA_NO_ERROR; // format 7 takes its rate from the packet size
    return TakeMode(cam, CurrentFormat(cam), CurrentModeNumber(cam), kModeCode.Get(value), true);
}

uint32_t ReadIsoChannel(Camera &cam, uint32_t)
{
    return kIsoChannelField.Put(cam.sendChannel) | kIsoSpeedField.Put(cam.sendSpeed);
}

// Channel and speed are the camera's to send with; they change only while ISO_EN is 0. A
// speed above the camera's own is ignored; a speed whose packets the bandwidth the library
// holds cannot carry is refused.
uint32_t WriteIsoChannel(Camera &cam, uint32_t, uint32_t value)
{
    if (cam.isoEnabled)
        return STATUSKAMA_NO_ERROR;
    const uint32_t oldSpeed = cam.sendSpeed, speed = kIsoSpeedField.Get(value);
    if (speed <= kCameraSpeed)
        cam.sendSpeed = speed;
    if (cam.isoAllocated) {
        const uint32_t need = cam.BandwidthNeed();
        if (BandwidthInUse(&cam) + need > kCycleUnits) {
            cam.sendSpeed = oldSpeed;
            return STATUSKAMA_RESOURCE_ERROR;
        }
        cam.isoBandwidth = need;
    }
    cam.sendChannel = kIsoChannelField.Get(value);
    return STATUSKAMA_NO_ERROR;
}

uint32_t ReadCameraPower(Camera &cam, uint32_t) { return cam.powered ? kOnBit : 0; }
uint32_t WriteCameraPower(Camera &cam, uint32_t, uint32_t value)
{
    if (cam.sheet.power)
        cam.powered = (value & kOnBit) != 0;
    return STATUSKAMA_NO_ERROR;
}

uint32_t ReadIsoEnable(Camera &cam, uint32_t) { return cam.isoEnabled ? kOnBit : 0; }
// ISO_EN 1 starts the camera sending continuously (a one-shot or multi-shot under way
// ends), 0 stops it; whether anybody receives is the library's side.
uint32_t WriteIsoEnable(Camera &cam, uint32_t, uint32_t value)
{
    const bool on = (value & kOnBit) != 0;
    if (on && !cam.isoEnabled) {
        cam.shotKind = cam.shotsLeft = 0;
        cam.nextDue = SimClock::now() + FramePeriod(cam);
    }
    cam.isoEnabled = on;
    return STATUSKAMA_NO_ERROR;
}

uint32_t WriteMemorySave(Camera &cam, uint32_t, uint32_t value)
{
    return (value & kOnBit) ? cam.SaveMem(cam.memSaveChannel) : (uint32_t)STATUSKAMA_NO_ERROR;
}

uint32_t ReadOneShot(Camera &cam, uint32_t)
{
    const bool busy = cam.shotsLeft > 0;
    return (busy && cam.shotKind == kOneShotKind ? kOneShotBit : 0) |
           (busy && cam.shotKind == kMultiShotKind ? kMultiShotBit : 0) |
           kMultiShotCount.Put(cam.settings.multiShotCount);
}
uint32_t WriteOneShot(Camera &cam, uint32_t, uint32_t value)
{
    if (kMultiShotCount.Get(value))
        cam.settings.multiShotCount = (uint16_t)kMultiShotCount.Get(value);
    if (value & kOneShotBit)
        return cam.StartShots(1, kOneShotKind);
    if (value & kMultiShotBit)
        return cam.StartShots(cam.settings.multiShotCount, kMultiShotKind);
    return STATUSKAMA_NO_ERROR;
}

uint32_t ReadMemSaveChannel(Camera &cam, uint32_t) { return kMemChannel.Put(cam.memSaveChannel); }
uint32_t WriteMemSaveChannel(Camera &cam, uint32_t, uint32_t value)
{
    cam.memSaveChannel = (uint8_t)kMemChannel.Get(value);
    return STATUSKAMA_NO_ERROR;
}

uint32_t ReadCurMemChannel(Camera &cam, uint32_t) { return kMemChannel.Put(cam.memLoaded); }
uint32_t WriteCurMemChannel(Camera &cam, uint32_t, uint32_t value) { return cam.LoadMem(kMemChannel.Get(value)); }

uint32_t ReadSoftwareTrigger(Camera &cam, uint32_t) { return cam.softTriggerLevel ? kOnBit : 0; }
uint32_t WriteSoftwareTrigger(Camera &cam, uint32_t, uint32_t value) { return cam.SoftTrigger(value & kOnBit); }

uint32_t ReadDataDepth(Camera &cam, uint32_t) { return kDepthField.Put(cam.DataDepth()); }

const Reg kControlRegs[] = {
    {kCurRate, 1, 4, 0, ReadCurRate, WriteCurRate},
    {kCurMode, 1, 4, 0, ReadCurMode, WriteCurMode},
    {kCurFormat, 1, 4, 0, ReadCurFormat, WriteCurFormat},
    {kIsoChannel, 1, 4, 0, ReadIsoChannel, WriteIsoChannel},
    {kCameraPower, 1, 4, 0, ReadCameraPower, WriteCameraPower},
    {kIsoEnable, 1, 4, 0, ReadIsoEnable, WriteIsoEnable},
    {kMemorySave, 1, 4, 0, ReadZero, WriteMemorySave},
    {kOneShot, 1, 4, 0, ReadOneShot, WriteOneShot},
    {kMemSaveChannel, 1, 4, 0, ReadMemSaveChannel, WriteMemSaveChannel},
    {kCurMemChannel, 1, 4, 0, ReadCurMemChannel, WriteCurMemChannel},
    {kSoftwareTrigger, 1, 4, 0, ReadSoftwareTrigger, WriteSoftwareTrigger},
    {kDataDepth, 1, 4, 0, ReadDataDepth, nullptr},
};

// ---- feature control registers ----
// BRIGHTNESS ...: each feature's at KAM_REG_FEATURE_CSR + its slot (camlib's table)
constexpr uint32_t kPresence = Bit(0), kAbsControl = Bit(1), kOnePush = Bit(5), kOnOff = Bit(6), kAutoMode = Bit(7);
constexpr Field kValue{20, 31}, kHighValue{8, 19};                // WHITE_BALANCE: U/B high, V/R low
constexpr Field kShadeR{8, 15}, kShadeG{16, 23}, kShadeB{24, 31}; // WHITE_SHADING

// Where each record layout's value fields sit in the control register, in the records'
// order; reading: the temperature now, read only.
struct CsrFields {
    Field value[3];
    Field reading;
};
constexpr Field kNoField{31, 31}; // never used: the layout's Values count the fields it has
constexpr CsrFields kCsrFields[KAM_LAYOUT_COUNT] = {
    {{kValue, kNoField, kNoField}, kNoField},   // KAM_LAYOUT_VALUE
    {{kHighValue, kValue, kNoField}, kNoField}, // KAM_LAYOUT_WHITEBALANCE
    {{kHighValue, kNoField, kNoField}, kValue}, // KAM_LAYOUT_TEMPERATURE
    {{kShadeR, kShadeG, kShadeB}, kNoField},    // KAM_LAYOUT_WHITESHADING
    {{kNoField, kNoField, kNoField}, kNoField}, // KAM_LAYOUT_TRIGGER: its own fields
};
const CsrFields &CsrFieldsOf(uint32_t id) { return kCsrFields[LayoutKind(id)]; }
// TRIGGER_MODE
constexpr uint32_t kTriggerPolarity = Bit(7), kTriggerValue = Bit(11);
constexpr Field kTriggerSource{8, 10}, kTriggerModeField{12, 15}, kTriggerParameter{20, 31};

uint32_t ReadTrigger(const Camera &cam)
{
    const TriggerState &t = cam.settings.trigger;
    return kPresence | (t.on ? kOnOff : 0) | (t.polarity ? kTriggerPolarity : 0) | kTriggerSource.Put(t.source) |
           (t.source == KAMA_Software_Trigger && cam.softTriggerLevel ? kTriggerValue : 0) |
           kTriggerModeField.Put(t.mode) | kTriggerParameter.Put(t.parameter);
}

uint32_t ReadFeatureCsr(Camera &cam, uint32_t id)
{
    if (!cam.sheet.features[id].present)
        return 0;
    if (IsTrigger(id))
        return ReadTrigger(cam);
    const FeatureState &st = cam.settings.features[id];
    uint32_t v = kPresence | (st.absMode ? kAbsControl : 0) | (cam.onePushBusy[id] ? kOnePush : 0) |
                 (st.on ? kOnOff : 0) | (st.autoMode ? kAutoMode : 0);
    const CsrFields &fields = CsrFieldsOf(id);
    for (uint32_t k = 0; k < LayoutOf(id).Values; k++)
        v |= fields.value[k].Put(st.values[k]);
    if (LayoutOf(id).Reading.Width)
        v |= fields.reading.Put(cam.temperatureNow);
    return v;
}

uint32_t Set(Camera &cam, uint32_t control, uint32_t id, const KAM_SETFEATUREVALUE *filled = nullptr)
{
    KAM_SETFEATUREVALUE rec;
    if (filled)
        rec = *filled;
    else
        memset(&rec, 0, sizeof rec);
    rec.Control = control;
    rec.FeatureID = id;
    return cam.SetFeature(&rec);
}

uint32_t WriteTrigger(Camera &cam, uint32_t value)
{
    if (!(value & kOnOff))
        return Set(cam, KAM_CTRL_OFF, KAMA_TRIGGER);
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof rec);
    KamWr8(&rec, KAM_SF_TRIG_POLARITY, (value & kTriggerPolarity) ? 1 : 0);
    KamWr8(&rec, KAM_SF_TRIG_SOURCE, kTriggerSource.Get(value));
    KamWr8(&rec, KAM_SF_TRIG_MODE, kTriggerModeField.Get(value));
    KamWr16(&rec, KAM_SF_TRIG_PARAM, kTriggerParameter.Get(value));
    return Set(cam, KAM_CTRL_VALUE, KAMA_TRIGGER, &rec);
}

// The value fields of a feature's control register as the value record carries them; a
// reading (the temperature now) is not written.
KAM_SETFEATUREVALUE ValueRecord(uint32_t id, uint32_t value)
{
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof rec);
    const KAM_FEATURELAYOUTINFO &layout = LayoutOf(id);
    for (uint32_t k = 0; k < layout.Values; k++)
        KamWrField(&rec, layout.SetValue[k], CsrFieldsOf(id).value[k].Get(value));
    return rec;
}

uint32_t WriteFeatureCsr(Camera &cam, uint32_t id, uint32_t value)
{
    const FeatureSheet &f = cam.sheet.features[id];
    if (!f.present)
        return STATUSKAMA_NO_ERROR;
    if (IsTrigger(id))
        return WriteTrigger(cam, value);
    if (value & kOnePush)
        return Set(cam, KAM_CTRL_ONEPUSH, id);
    if (!(value & kOnOff) && Offers(f, id, KAM_CAP_ONOFF))
        return Set(cam, KAM_CTRL_OFF, id);
    if (value & kAutoMode)
        return Set(cam, KAM_CTRL_AUTO, id);
    if (value & kAbsControl) {
        KAM_SETFEATUREVALUE rec;
        memset(&rec, 0, sizeof rec);
        KamWrF32(&rec, LayoutOf(id).SetAbs, cam.settings.features[id].absValue);
        return Set(cam, KAM_CTRL_ABS, id, &rec);
    }
    const KAM_SETFEATUREVALUE rec = ValueRecord(id, value);
    return Set(cam, KAM_CTRL_VALUE, id, &rec);
}

const Reg kFeatureRegs[] = {
#define FEATURE_CSR(id, layout, modes, slot) {KAM_REG_FEATURE_CSR + (slot), 1, 4, id, ReadFeatureCsr, WriteFeatureCsr},
    KAM_FEATURE_TABLE(FEATURE_CSR)
#undef FEATURE_CSR
};

// ---- absolute-value registers ----
enum : uint32_t {
    // ABS_CSR_HI_INQ_0 ...: each feature's at KAM_REG_ABS_CSR_INQ + its slot, where its block is
    kAbsBlock = 0xA00, // this camera's blocks: + 16 * feature id
    kAbsBlockStride = 16,
    kAbsMin = 0x0,   // ABS_MIN
    kAbsMax = 0x4,   // ABS_MAX
    kAbsValue = 0x8, // ABS_VALUE
};

bool HasAbs(const Camera &cam, uint32_t id)
{
    const FeatureSheet &f = cam.sheet.features[id];
    return f.present && Offers(f, id, KAM_CAP_ABSCONTROL);
}

uint32_t ReadAbsCsrInq(Camera &cam, uint32_t id)
{
    return HasAbs(cam, id) ? QuadletOffset(kAbsBlock + kAbsBlockStride * id) : 0;
}
uint32_t ReadAbsMin(Camera &cam, uint32_t id) { return HasAbs(cam, id) ? FloatBits(cam.sheet.features[id].absMin) : 0; }
uint32_t ReadAbsMax(Camera &cam, uint32_t id) { return HasAbs(cam, id) ? FloatBits(cam.sheet.features[id].absMax) : 0; }
uint32_t ReadAbsValue(Camera &cam, uint32_t id)
{
    return HasAbs(cam, id) ? FloatBits(cam.settings.features[id].absValue) : 0;
}
uint32_t WriteAbsValue(Camera &cam, uint32_t id, uint32_t value)
{
    // The trigger takes its settings through TRIGGER_MODE only.
    if (!cam.sheet.features[id].present || IsTrigger(id))
        return STATUSKAMA_NO_ERROR;
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof rec);
    KamWrF32(&rec, LayoutOf(id).SetAbs, BitsFloat(value));
    return Set(cam, KAM_CTRL_ABS, id, &rec);
}

const Reg kAbsRegs[] = {
#define FEATURE_ABS_INQ(id, layout, modes, slot) {KAM_REG_ABS_CSR_INQ + (slot), 1, 4, id, ReadAbsCsrInq, nullptr},
    KAM_FEATURE_TABLE(FEATURE_ABS_INQ)
#undef FEATURE_ABS_INQ
        {kAbsBlock + kAbsMin, KAM_FEATURE_COUNT, kAbsBlockStride, 0, ReadAbsMin, nullptr},
    {kAbsBlock + kAbsMax, KAM_FEATURE_COUNT, kAbsBlockStride, 0, ReadAbsMax, nullptr},
    {kAbsBlock + kAbsValue, KAM_FEATURE_COUNT, kAbsBlockStride, 0, ReadAbsValue, WriteAbsValue},
};

// ---- Format_7 registers, one block per extended mode ----
enum : uint32_t {
    kF7MaxImageSize = 0x000,   // MAX_IMAGE_SIZE_INQ
    kF7UnitSize = 0x004,       // UNIT_SIZE_INQ
    kF7ImagePosition = 0x008,  // IMAGE_POSITION
    kF7ImageSize = 0x00C,      // IMAGE_SIZE
    kF7ColorCodingId = 0x010,  // COLOR_CODING_ID
    kF7ColorCodingInq = 0x014, // COLOR_CODING_INQ
    kF7PixelNumber = 0x034,    // PIXEL_NUMBER_INQ
    kF7TotalBytesHi = 0x038,   // TOTAL_BYTES_HI_INQ
    kF7TotalBytesLo = 0x03C,   // TOTAL_BYTES_LO_INQ
    kF7PacketPara = 0x040,     // PACKET_PARA_INQ: unit and maximum bytes per packet
    kF7BytePerPacket = 0x044,  // BYTE_PER_PACKET: bytes per packet and the recommended
    kF7PacketPerFrame = 0x048, // PACKET_PER_FRAME_INQ
    kF7UnitPosition = 0x04C,   // UNIT_POSITION_INQ
    kF7FrameInterval = 0x050,  // FRAME_INTERVAL_INQ
    kF7DataDepth = 0x054,      // DATA_DEPTH_INQ
    kF7ColorFilter = 0x058,    // COLOR_FILTER_ID
    kF7ValueSetting = 0x07C,   // VALUE_SETTING
};
// VALUE_SETTING
constexpr uint32_t kF7Presence = Bit(0), kF7Setting1 = Bit(1), kF7ErrorFlag1 = Bit(8), kF7ErrorFlag2 = Bit(9);
// What the camera recommends as packet size: half of what S400 carries, so that a second
// camera fits beside it.
constexpr uint32_t kRecommendedPacket = 2048;

// IIDC colour-filter codes (RGGB, GBRG, GRBG, BGGR) against KAM_CFILTERMODE.
uint32_t FilterCode(uint32_t filter)
{
    static const uint8_t kCodes[4] = {1, 0, 3, 2};
    return kCodes[filter & 3];
}

bool ExtPresent(const Camera &cam, uint32_t m) { return cam.sheet.extModes[m].maxWidth != 0; }
const ExtModeSheet &Ext(const Camera &cam, uint32_t m) { return cam.sheet.extModes[m]; }
const ExtSettings &ExtNow(const Camera &cam, uint32_t m) { return cam.settings.extModes[m]; }

// The geometry of extended mode m as if it were current.
ModeGeometry ExtGeometry(const Camera &cam, uint32_t m)
{
    Settings as = cam.settings;
    as.standard = false;
    as.extMode = (uint8_t)m;
    return cam.Geometry(as);
}

uint32_t Pair(uint32_t hi, uint32_t lo) { return kHigh16.Put(hi) | kLow16.Put(lo); }

// Each read gives 0 for a mode the camera does not have.
#define F7_READ(name, expr) \
    uint32_t name(Camera &cam, uint32_t m) { return ExtPresent(cam, m) ? (uint32_t)(expr) : 0u; }
F7_READ(ReadF7MaxImageSize, Pair(Ext(cam, m).maxWidth, Ext(cam, m).maxHeight))
F7_READ(ReadF7UnitSize, Pair(Ext(cam, m).unitWidth, Ext(cam, m).unitHeight))
F7_READ(ReadF7ImagePosition, Pair(ExtNow(cam, m).posX, ExtNow(cam, m).posY))
F7_READ(ReadF7ImageSize, Pair(ExtNow(cam, m).width, ExtNow(cam, m).height))
F7_READ(ReadF7ColorCodingId, kTopByte.Put(ExtNow(cam, m).colorId))
F7_READ(ReadF7PixelNumber, (uint32_t)ExtNow(cam, m).width *ExtNow(cam, m).height)
F7_READ(ReadF7TotalBytesLo, ExtGeometry(cam, m).bufferLength)
F7_READ(ReadF7PacketPara, Pair(Ext(cam, m).unitPacket, cam.MaxPacketBytes(m)))
F7_READ(ReadF7PacketPerFrame, ExtGeometry(cam, m).packetsPerFrame)
F7_READ(ReadF7UnitPosition, Pair(Ext(cam, m).unitPosX, Ext(cam, m).unitPosY))
F7_READ(ReadF7FrameInterval, FloatBits((float)(1.0 / ExtGeometry(cam, m).fps)))
F7_READ(ReadF7DataDepth, kTopByte.Put(FormatOf(ExtNow(cam, m).colorId).depth == 16 ? kSensorBits : 8))
F7_READ(ReadF7ColorFilter, kTopByte.Put(FilterCode(Ext(cam, m).sensorFilter)))
F7_READ(ReadF7ValueSetting, kF7Presence | cam.format7Errors[m])
#undef F7_READ

uint32_t ReadF7TotalBytesHi(Camera &, uint32_t) { return 0; } // frames stay below 4 GB

uint32_t ReadF7ColorCodingInq(Camera &cam, uint32_t m)
{
    uint32_t v = 0;
    for (uint32_t c = 0; c < KAM_COLORID_COUNT; c++)
        if ((Ext(cam, m).colorMask >> c) & 1u)
            v |= Bit(c);
    return v;
}

uint32_t ReadF7BytePerPacket(Camera &cam, uint32_t m)
{
    if (!ExtPresent(cam, m))
        return 0;
    const ExtModeSheet &e = Ext(cam, m);
    const uint32_t max = cam.MaxPacketBytes(m);
    const uint32_t rec = kRecommendedPacket / e.unitPacket * e.unitPacket;
    return Pair(ExtGeometry(cam, m).packetBytes, rec < max ? rec : max);
}

// A write to a setting register of mode m: refused while that mode streams; a value the
// mode cannot take sets the error flag of its register group and changes nothing.
uint32_t F7Settle(Camera &cam, uint32_t m, uint32_t flag, uint32_t status)
{
    if (status == STATUSKAMA_NO_ERROR)
        cam.format7Errors[m] &= ~flag;
    else if (status == STATUSKAMA_VALUE_ERROR)
        cam.format7Errors[m] |= flag;
    return status;
}
bool F7Locked(const Camera &cam, uint32_t m)
{
    return !cam.settings.standard && cam.settings.extMode == m && cam.Streaming();
}

uint32_t WriteF7Area(Camera &cam, uint32_t m, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const ExtModeSheet &e = Ext(cam, m);
    if (!w || !h || x % e.unitPosX || y % e.unitPosY || w % e.unitWidth || h % e.unitHeight || x + w > e.maxWidth ||
        y + h > e.maxHeight)
        return STATUSKAMA_VALUE_ERROR;
    Settings next = cam.settings;
    ExtSettings &a = next.extModes[m];
    a.posX = (uint16_t)x;
    a.posY = (uint16_t)y;
    a.width = (uint16_t)w;
    a.height = (uint16_t)h;
    return cam.Apply(next);
}

uint32_t WriteF7ImagePosition(Camera &cam, uint32_t m, uint32_t value)
{
    if (!ExtPresent(cam, m))
        return STATUSKAMA_NO_ERROR;
    if (F7Locked(cam, m))
        return STATUSKAMA_STARTED_ERROR;
    const ExtSettings &x = ExtNow(cam, m);
    return F7Settle(cam, m, kF7ErrorFlag1,
                    WriteF7Area(cam, m, kHigh16.Get(value), kLow16.Get(value), x.width, x.height));
}

uint32_t WriteF7ImageSize(Camera &cam, uint32_t m, uint32_t value)
{
    if (!ExtPresent(cam, m))
        return STATUSKAMA_NO_ERROR;
    if (F7Locked(cam, m))
        return STATUSKAMA_STARTED_ERROR;
    const ExtSettings &x = ExtNow(cam, m);
    return F7Settle(cam, m, kF7ErrorFlag1, WriteF7Area(cam, m, x.posX, x.posY, kHigh16.Get(value), kLow16.Get(value)));
}

uint32_t WriteF7ColorCodingId(Camera &cam, uint32_t m, uint32_t value)
{
    if (!ExtPresent(cam, m))
        return STATUSKAMA_NO_ERROR;
    if (F7Locked(cam, m))
        return STATUSKAMA_STARTED_ERROR;
    const uint32_t c = kTopByte.Get(value);
    if (c >= KAM_COLORID_COUNT || !((Ext(cam, m).colorMask >> c) & 1u))
        return F7Settle(cam, m, kF7ErrorFlag1, STATUSKAMA_VALUE_ERROR);
    Settings next = cam.settings;
    next.extModes[m].colorId = (uint8_t)c;
    return F7Settle(cam, m, kF7ErrorFlag1, cam.Apply(next));
}

uint32_t WriteF7BytePerPacket(Camera &cam, uint32_t m, uint32_t value)
{
    if (!ExtPresent(cam, m))
        return STATUSKAMA_NO_ERROR;
    if (F7Locked(cam, m))
        return STATUSKAMA_STARTED_ERROR;
    const ExtModeSheet &e = Ext(cam, m);
    const uint32_t bytes = kHigh16.Get(value);
    uint32_t status;
    if (bytes % e.unitPacket)
        status = STATUSKAMA_VALUE_ERROR;
    else if (!cam.settings.standard && cam.settings.extMode == m)
        status = cam.SetPacketCount(bytes / e.unitPacket, nullptr);
    else if (!bytes || bytes > cam.MaxPacketBytes(m))
        status = STATUSKAMA_VALUE_ERROR;
    else {
        Settings next = cam.settings;
        next.extModes[m].packetBytes = bytes;
        status = cam.Apply(next);
    }
    return F7Settle(cam, m, kF7ErrorFlag2, status);
}

// Setting_1: the camera takes the settings as they stand; they are always consistent here,
// so the error flags clear and the bit clears at once.
uint32_t WriteF7ValueSetting(Camera &cam, uint32_t m, uint32_t value)
{
    if (ExtPresent(cam, m) && (value & kF7Setting1))
        cam.format7Errors[m] = 0;
    return STATUSKAMA_NO_ERROR;
}

#define F7_ROW(offset) kFormat7Base + (offset), KAM_EXTMODE_COUNT, kFormat7Stride, 0
const Reg kFormat7Regs[] = {
    {F7_ROW(kF7MaxImageSize), ReadF7MaxImageSize, nullptr},
    {F7_ROW(kF7UnitSize), ReadF7UnitSize, nullptr},
    {F7_ROW(kF7ImagePosition), ReadF7ImagePosition, WriteF7ImagePosition},
    {F7_ROW(kF7ImageSize), ReadF7ImageSize, WriteF7ImageSize},
    {F7_ROW(kF7ColorCodingId), ReadF7ColorCodingId, WriteF7ColorCodingId},
    {F7_ROW(kF7ColorCodingInq), ReadF7ColorCodingInq, nullptr},
    {F7_ROW(kF7PixelNumber), ReadF7PixelNumber, nullptr},
    {F7_ROW(kF7TotalBytesHi), ReadF7TotalBytesHi, nullptr},
    {F7_ROW(kF7TotalBytesLo), ReadF7TotalBytesLo, nullptr},
    {F7_ROW(kF7PacketPara), ReadF7PacketPara, nullptr},
    {F7_ROW(kF7BytePerPacket), ReadF7BytePerPacket, WriteF7BytePerPacket},
    {F7_ROW(kF7PacketPerFrame), ReadF7PacketPerFrame, nullptr},
    {F7_ROW(kF7UnitPosition), ReadF7UnitPosition, nullptr},
    {F7_ROW(kF7FrameInterval), ReadF7FrameInterval, nullptr},
    {F7_ROW(kF7DataDepth), ReadF7DataDepth, nullptr},
    {F7_ROW(kF7ColorFilter), ReadF7ColorFilter, nullptr}, // the sensor's: fixed
    {F7_ROW(kF7ValueSetting), ReadF7ValueSetting, WriteF7ValueSetting},
};
#undef F7_ROW

// The register at offset in any block, or null (an unused address reads 0, ignores writes).
const Reg *FindRegister(uint32_t offset, uint32_t *index)
{
    const Reg *r = Find(kInquiryRegs, offset, index);
    if (!r)
        r = Find(kControlRegs, offset, index);
    if (!r)
        r = Find(kFeatureRegs, offset, index);
    if (!r)
        r = Find(kAbsRegs, offset, index);
    if (!r)
        r = Find(kFormat7Regs, offset, index);
    return r;
}

} // namespace

uint32_t Camera::ReadRegister(uint32_t offset, uint32_t *value)
{
    if (offset % 4)
        return STATUSKAMA_PARAMETER_ERROR;
    if (offset >= kSpaceEnd)
        return STATUSKAMA_COMMUNICATE_ERROR; // no such address on the node
    Advance(SimClock::now());
    uint32_t index = 0;
    const Reg *r = FindRegister(offset, &index);
    *value = r ? r->read(*this, index) : 0;
    return STATUSKAMA_NO_ERROR;
}

uint32_t Camera::WriteRegister(uint32_t offset, uint32_t value)
{
    if (offset % 4)
        return STATUSKAMA_PARAMETER_ERROR;
    if (offset >= kSpaceEnd)
        return STATUSKAMA_COMMUNICATE_ERROR;
    Advance(SimClock::now());
    uint32_t index = 0;
    const Reg *r = FindRegister(offset, &index);
    return (r && r->write ? r->write : Ignore)(*this, index, value);
}

// ---- the extended (vendor) register space ----
namespace {
enum : uint32_t {
    kExtSignature = 0x000, // "KIEX"
    kExtFirmware = 0x004,
    kExtSerial = 0x008,
    kExtReadOnlyEnd = 0x010, // below: identity quadlets, read-only; above: scratch
};
constexpr uint32_t kExtSignatureValue = 0x4B494558;
constexpr uint32_t kExtFirmwareValue = 0x00010400;

uint32_t ReadExtSignature(Camera &, uint32_t) { return kExtSignatureValue; }
uint32_t ReadExtFirmware(Camera &, uint32_t) { return kExtFirmwareValue; }
uint32_t ReadExtSerial(Camera &cam, uint32_t) { return cam.uidLow; }

const Reg kExtIdentityRegs[] = {
    {kExtSignature, 1, 4, 0, ReadExtSignature, nullptr},
    {kExtFirmware, 1, 4, 0, ReadExtFirmware, nullptr},
    {kExtSerial, 1, 4, 0, ReadExtSerial, nullptr},
};
} // namespace

uint32_t Camera::ReadExtRegister(uint32_t offset, uint32_t *value)
{
    if (offset % 4)
        return STATUSKAMA_PARAMETER_ERROR;
    if (offset >= extRegs.size() * 4)
        return STATUSKAMA_COMMUNICATE_ERROR;
    uint32_t index = 0;
    const Reg *r = Find(kExtIdentityRegs, offset, &index);
    *value = r ? r->read(*this, index) : extRegs[offset / 4];
    return STATUSKAMA_NO_ERROR;
}

uint32_t Camera::WriteExtRegister(uint32_t offset, uint32_t value)
{
    if (offset % 4)
        return STATUSKAMA_PARAMETER_ERROR;
    if (offset >= extRegs.size() * 4)
        return STATUSKAMA_COMMUNICATE_ERROR;
    if (offset >= kExtReadOnlyEnd)
        extRegs[offset / 4] = value;
    return STATUSKAMA_NO_ERROR;
}

} // namespace kamsim
