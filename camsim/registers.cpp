// The IIDC register space of the simulated camera (offsets from the command-register base)
// and its extended (vendor) register space. Feature and mode registers are views of the same
// state the feature and mode calls use: a register write goes through those calls.
#include "camera_model.h"

#include <string.h>

namespace kamsim {

namespace {

// ---- the register map ----
enum : uint32_t {
    kInitialize = 0x000,
    kFormatInq = 0x100,
    kModeInq = 0x180,  // + 4 * format
    kRateInq = 0x200,  // + 0x20 * format + 4 * mode
    kFormat7Inq = 0x2E0, // + 4 * mode: where that mode's registers are
    kBasicFuncInq = 0x400,
    kFeatureHiInq = 0x404,
    kFeatureLoInq = 0x408,
    kFeatureInq = 0x500, // + feature slot
    kCurRate = 0x600,
    kCurMode = 0x604,
    kCurFormat = 0x608,
    kIsoChannel = 0x60C,
    kCameraPower = 0x610,
    kIsoEnable = 0x614,
    kMemorySave = 0x618,
    kOneShot = 0x61C,
    kMemSaveChannel = 0x620,
    kCurMemChannel = 0x624,
    kSoftwareTrigger = 0x62C,
    kDataDepth = 0x630,
    kAbsInq = 0x700,   // + feature slot
    kFeature = 0x800,  // + feature slot
    kAbsBlock = 0xA00, // + 16 * feature id: MIN, MAX, VALUE
    kFormat7 = 0x1000, // + 0x100 * mode
    kSpaceEnd = 0x2000,
};

// Format 7 registers, from the start of a mode's block.
enum : uint32_t {
    kF7MaxSize = 0x00,
    kF7UnitSize = 0x04,
    kF7Position = 0x08,
    kF7Size = 0x0C,
    kF7ColorId = 0x10,
    kF7ColorInq = 0x14,
    kF7Pixels = 0x34,
    kF7BytesHi = 0x38,
    kF7BytesLo = 0x3C,
    kF7PacketInq = 0x40,
    kF7BytePerPacket = 0x44,
    kF7PacketsPerFrame = 0x48,
    kF7UnitPosition = 0x4C,
    kF7FilterId = 0x50,
    kF7ValueSetting = 0x7C,
};

// The command registers sit at this offset in the node's initial register space; the
// registers that point at others count quadlets from its start.
constexpr uint32_t kCommandBase = 0xF00000;
uint32_t QuadletOffset(uint32_t offset) { return (kCommandBase + offset) / 4; }

// Control and inquiry bits.
constexpr uint32_t kPresence = 1u << 31, kAbsBit = 1u << 30, kOnePushBit = 1u << 26, kOnBit = 1u << 25,
                   kAutoBit = 1u << 24;

// The feature at a register slot: features 16 to 19 start a second block at 0x80.
int FeatureAtSlot(uint32_t slot)
{
    if (slot < 0x40)
        return (int)(slot / 4);
    if (slot >= 0x80 && slot < 0x90)
        return (int)(16 + (slot - 0x80) / 4);
    return -1;
}

// IIDC colour-filter codes (RGGB, GBRG, GRBG, BGGR) against KAM_CFILTERMODE; the map is its
// own inverse.
uint32_t FilterCode(uint32_t filter)
{
    static const uint8_t kCodes[4] = {1, 0, 3, 2};
    return kCodes[filter & 3];
}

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

uint32_t Set(Camera &cam, uint32_t control, uint32_t id, void (*fill)(KAM_SETFEATUREVALUE *, const void *),
             const void *arg)
{
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof rec);
    rec.Control = control;
    rec.FeatureID = id;
    if (fill)
        fill(&rec, arg);
    return cam.SetFeature(&rec);
}

} // namespace

uint32_t Camera::ReadRegister(uint32_t offset, uint32_t *value)
{
    if (offset % 4)
        return STATUSKAMA_PARAMETER_ERROR;
    if (offset >= kSpaceEnd)
        return STATUSKAMA_COMMUNICATE_ERROR; // no such address on the node
    Advance(SimClock::now());
    uint32_t v = 0;
    if (offset == kFormatInq) {
        for (uint32_t m = 0; m < KAM_STDMODE_COUNT; m++)
            if (sheet.stdModeMask & (1u << m))
                v |= 1u << (31 - kStdModes[m].format);
        for (const auto &e : sheet.ext)
            if (e.maxWidth)
                v |= 1u << (31 - 7);
    } else if (offset >= kModeInq && offset < kModeInq + 0x20) {
        uint32_t f = (offset - kModeInq) / 4;
        for (uint32_t m = 0; m < KAM_STDMODE_COUNT; m++)
            if ((sheet.stdModeMask & (1u << m)) && kStdModes[m].format == f)
                v |= 1u << (31 - kStdModes[m].mode);
        if (f == 7)
            for (uint32_t m = 0; m < KAM_EXTMODE_COUNT; m++)
                if (sheet.ext[m].maxWidth)
                    v |= 1u << (31 - m);
    } else if (offset >= kRateInq && offset < kRateInq + 0x60) {
        int m = StdModeFromIidc((offset - kRateInq) / 0x20, (offset - kRateInq) % 0x20 / 4);
        for (uint32_t r = 0; m >= 0 && r < KAM_FPS_COUNT; r++)
            if (StdModeOffered((uint32_t)m, r))
                v |= 1u << (31 - r);
    } else if (offset >= kFormat7Inq && offset < kFormat7Inq + 0x20) {
        uint32_t m = (offset - kFormat7Inq) / 4;
        if (sheet.ext[m].maxWidth)
            v = QuadletOffset(kFormat7 + 0x100 * m);
    } else if (offset == kBasicFuncInq) {
        v = (sheet.power ? 1u << 15 : 0) | (sheet.oneShot ? 1u << 12 : 0) | (sheet.multiShot ? 1u << 11 : 0) |
            (sheet.memChannels & 0xFu);
    } else if (offset == kFeatureHiInq || offset == kFeatureLoInq) {
        uint32_t first = offset == kFeatureHiInq ? 0 : 16, last = offset == kFeatureHiInq ? 16 : KAM_FEATURE_COUNT;
        for (uint32_t id = first; id < last; id++)
            if (sheet.features[id].present)
                v |= 1u << (31 - (id - first));
    } else if (offset >= kFeatureInq && offset < kFeatureInq + 0x100) {
        int id = FeatureAtSlot(offset - kFeatureInq);
        if (id == KAMA_TRIGGER && sheet.trigger.present) {
            const uint32_t c = sheet.trigger.caps;
            v = kPresence | ((c & KAM_TCAP_ABSCONTROL) ? kAbsBit : 0) | ((c & KAM_TCAP_READOUT) ? 1u << 27 : 0) |
                ((c & KAM_TCAP_ONOFF) ? 1u << 26 : 0) | ((c & KAM_TCAP_POLARITY) ? 1u << 25 : 0) |
                ((c & KAM_TCAP_VALUEREAD) ? 1u << 24 : 0);
            for (uint32_t src = 0; src < 4; src++)
                if ((c >> (KAM_TCAP_SOURCE0_BIT + src)) & 1u)
                    v |= 1u << (23 - src);
            if ((c >> KAM_TCAP_SOFTWARE_BIT) & 1u)
                v |= 1u << 16;
            for (uint32_t m = 0; m < 6; m++)
                if ((c >> (KAM_TCAP_MODE0_BIT + m)) & 1u)
                    v |= 1u << (15 - m);
            if ((c >> KAM_TCAP_MODE14_BIT) & 1u)
                v |= 1u << 1;
            if ((c >> KAM_TCAP_MODE15_BIT) & 1u)
                v |= 1u << 0;
        } else if (id >= 0 && id != KAMA_TRIGGER && sheet.features[id].present) {
            const FeatureSheet &f = sheet.features[id];
            v = kPresence | ((f.caps & KAM_CAP_ABSCONTROL) ? kAbsBit : 0) | ((f.caps & KAM_CAP_ONEPUSH) ? 1u << 28 : 0) |
                ((f.caps & KAM_CAP_READOUT) ? 1u << 27 : 0) | ((f.caps & KAM_CAP_ONOFF) ? 1u << 26 : 0) |
                ((f.caps & KAM_CAP_AUTO) ? 1u << 25 : 0) | ((f.caps & KAM_CAP_MANUAL) ? 1u << 24 : 0) |
                ((uint32_t)(f.min & 0xFFF) << 12) | (f.max & 0xFFFu);
        }
    } else if (offset == kCurRate) {
        v = s.std ? (uint32_t)s.stdRate << 29 : 0;
    } else if (offset == kCurMode) {
        v = (uint32_t)(s.std ? kStdModes[s.stdMode].mode : s.extMode) << 29;
    } else if (offset == kCurFormat) {
        v = (uint32_t)(s.std ? kStdModes[s.stdMode].format : 7) << 29;
    } else if (offset == kIsoChannel) {
        v = (isoChannel & 0xFu) << 28 | 2u << 24; // S400
    } else if (offset == kCameraPower) {
        v = powered ? kPresence : 0;
    } else if (offset == kIsoEnable) {
        v = started ? kPresence : 0;
    } else if (offset == kOneShot) {
        v = (started && startMode == 1 && shotsLeft ? 1u << 31 : 0) |
            (started && startMode == 2 && shotsLeft ? 1u << 30 : 0) | s.multiShotCount;
    } else if (offset == kMemSaveChannel) {
        v = (uint32_t)memSaveChannel << 28;
    } else if (offset == kCurMemChannel) {
        v = (uint32_t)memLoaded << 28;
    } else if (offset == kSoftwareTrigger) {
        v = softLevel ? kPresence : 0;
    } else if (offset == kDataDepth) {
        v = (uint32_t)FormatOf(Geometry().colorId).depth << 24;
    } else if (offset >= kAbsInq && offset < kAbsInq + 0x100) {
        int id = FeatureAtSlot(offset - kAbsInq);
        if (id >= 0 && id != KAMA_TRIGGER && sheet.features[id].present &&
            (sheet.features[id].caps & KAM_CAP_ABSCONTROL))
            v = QuadletOffset(kAbsBlock + 16 * (uint32_t)id);
    } else if (offset >= kFeature && offset < kFeature + 0x100) {
        int id = FeatureAtSlot(offset - kFeature);
        if (id == KAMA_TRIGGER && sheet.trigger.present) {
            const TriggerState &t = s.trigger;
            v = kPresence | (t.on ? kOnBit : 0) | (t.polarity ? 1u << 24 : 0) | (uint32_t)(t.source & 7) << 21 |
                (t.source == KAMA_Software_Trigger && softLevel ? 1u << 20 : 0) | (uint32_t)(t.mode & 0xF) << 16 |
                (t.parameter & 0xFFFu);
        } else if (id >= 0 && id != KAMA_TRIGGER && sheet.features[id].present) {
            const FeatureState &st = s.f[id];
            v = kPresence | (st.absMode ? kAbsBit : 0) | (onePushBusy[id] ? kOnePushBit : 0) | (st.on ? kOnBit : 0) |
                (st.autoMode ? kAutoBit : 0);
            if (id == KAMA_WHITEBALANCE)
                v |= (uint32_t)(st.v[0] & 0xFFF) << 12 | (st.v[1] & 0xFFFu);
            else if (id == KAMA_TEMPERATURE)
                v |= (uint32_t)(st.v[0] & 0xFFF) << 12 | (temperatureNow & 0xFFFu);
            else if (id == KAMA_WHITE_SHADING)
                v |= (uint32_t)(st.v[0] & 0xFF) << 16 | (uint32_t)(st.v[1] & 0xFF) << 8 | (st.v[2] & 0xFFu);
            else
                v |= st.v[0] & 0xFFFu;
        }
    } else if (offset >= kAbsBlock && offset < kAbsBlock + 16 * KAM_FEATURE_COUNT) {
        uint32_t id = (offset - kAbsBlock) / 16, reg = (offset - kAbsBlock) % 16;
        const FeatureSheet &f = sheet.features[id];
        if (f.present && (f.caps & KAM_CAP_ABSCONTROL) && id != KAMA_TRIGGER)
            v = reg == 0 ? FloatBits(f.absMin) : reg == 4 ? FloatBits(f.absMax) : reg == 8 ? FloatBits(s.f[id].absValue) : 0;
    } else if (offset >= kFormat7 && offset < kFormat7 + 0x100 * KAM_EXTMODE_COUNT) {
        uint32_t m = (offset - kFormat7) / 0x100, reg = (offset - kFormat7) % 0x100;
        const ExtModeSheet &e = sheet.ext[m];
        if (e.maxWidth) {
            const ExtSettings &x = s.ext[m];
            Settings as = s;
            as.std = false;
            as.extMode = (uint8_t)m;
            const ModeGeometry g = Geometry(as);
            switch (reg) {
            case kF7MaxSize: v = (uint32_t)e.maxWidth << 16 | e.maxHeight; break;
            case kF7UnitSize: v = (uint32_t)e.unitWidth << 16 | e.unitHeight; break;
            case kF7Position: v = (uint32_t)x.posX << 16 | x.posY; break;
            case kF7Size: v = (uint32_t)x.width << 16 | x.height; break;
            case kF7ColorId: v = (uint32_t)x.colorId << 24; break;
            case kF7ColorInq:
                for (uint32_t c = 0; c < KAM_COLORID_COUNT; c++)
                    if ((e.colorMask >> c) & 1u)
                        v |= 1u << (31 - c);
                break;
            case kF7Pixels: v = (uint32_t)x.width * x.height; break;
            case kF7BytesHi: v = 0; break;
            case kF7BytesLo: v = g.bufferLength; break;
            case kF7PacketInq: {
                uint32_t maxPacket = m == s.extMode && !s.std ? MaxPacketBytes() : g.packetBytes;
                v = (uint32_t)e.unitPacket << 16 | (maxPacket & 0xFFFFu);
                break;
            }
            case kF7BytePerPacket: v = g.packetBytes << 16 | 2048u; break;
            case kF7PacketsPerFrame: v = g.packetsPerFrame; break;
            case kF7UnitPosition: v = (uint32_t)e.unitPosX << 16 | e.unitPosY; break;
            case kF7FilterId: v = FilterCode(x.filter) << 24; break;
            case kF7ValueSetting: v = kPresence; break;
            default: break;
            }
        }
    }
    *value = v;
    return STATUSKAMA_NO_ERROR;
}

namespace {

struct Values {
    uint32_t a, b, c;
};

void FillValue(KAM_SETFEATUREVALUE *r, const void *p)
{
    const Values &v = *(const Values *)p;
    if (r->FeatureID == KAMA_WHITEBALANCE) {
        KamWr16(r, KAM_SF_WB_UB, v.a);
        KamWr16(r, KAM_SF_WB_VR, v.b);
    } else if (r->FeatureID == KAMA_WHITE_SHADING) {
        KamWr8(r, KAM_SF_WS_R, v.a);
        KamWr8(r, KAM_SF_WS_G, v.b);
        KamWr8(r, KAM_SF_WS_B, v.c);
    } else {
        KamWr16(r, KAM_SF_VALUE, v.a);
    }
}

void FillTrigger(KAM_SETFEATUREVALUE *r, const void *p)
{
    uint32_t v = *(const uint32_t *)p;
    KamWr8(r, KAM_SF_TRIG_POLARITY, (v >> 24) & 1u);
    uint32_t source = (v >> 21) & 7u;
    KamWr8(r, KAM_SF_TRIG_SOURCE, source);
    KamWr8(r, KAM_SF_TRIG_MODE, (v >> 16) & 0xFu);
    KamWr16(r, KAM_SF_TRIG_PARAM, v & 0xFFFu);
}

void FillAbs(KAM_SETFEATUREVALUE *r, const void *p) { KamWrF32(r, KAM_SF_ABS, *(const float *)p); }

// Writes of a format 7 register of mode m.
uint32_t WriteFormat7(Camera &cam, uint32_t m, uint32_t reg, uint32_t v)
{
    const ExtModeSheet &e = cam.sheet.ext[m];
    if (!e.maxWidth)
        return STATUSKAMA_NO_ERROR;
    const bool current = !cam.s.std && cam.s.extMode == m;
    const bool settable = reg == kF7Position || reg == kF7Size || reg == kF7ColorId || reg == kF7BytePerPacket ||
                          reg == kF7FilterId;
    if (!settable)
        return STATUSKAMA_NO_ERROR; // inquiry registers ignore writes
    if (current && cam.started)
        return STATUSKAMA_STARTED_ERROR;
    Settings next = cam.s;
    ExtSettings &x = next.ext[m];
    switch (reg) {
    case kF7Position: {
        uint32_t px = v >> 16, py = v & 0xFFFF;
        if (px % e.unitPosX || py % e.unitPosY || px + x.width > e.maxWidth || py + x.height > e.maxHeight)
            return STATUSKAMA_VALUE_ERROR;
        x.posX = (uint16_t)px;
        x.posY = (uint16_t)py;
        break;
    }
    case kF7Size: {
        uint32_t w = v >> 16, h = v & 0xFFFF;
        if (!w || !h || w % e.unitWidth || h % e.unitHeight || x.posX + w > e.maxWidth || x.posY + h > e.maxHeight)
            return STATUSKAMA_VALUE_ERROR;
        x.width = (uint16_t)w;
        x.height = (uint16_t)h;
        break;
    }
    case kF7ColorId: {
        uint32_t c = v >> 24;
        if (c >= KAM_COLORID_COUNT || !((e.colorMask >> c) & 1u))
            return STATUSKAMA_VALUE_ERROR;
        x.colorId = (uint8_t)c;
        break;
    }
    case kF7FilterId:
        if ((v >> 24) > 3)
            return STATUSKAMA_VALUE_ERROR;
        x.filter = (uint8_t)FilterCode(v >> 24);
        break;
    case kF7BytePerPacket: {
        uint32_t bytes = v >> 16;
        if (current)
            return bytes % e.unitPacket ? (uint32_t)STATUSKAMA_VALUE_ERROR : cam.SetPacketCount(bytes / e.unitPacket, nullptr);
        if (!bytes || bytes % e.unitPacket || bytes > kMaxPacketBytes)
            return STATUSKAMA_VALUE_ERROR;
        x.packetBytes = bytes;
        break;
    }
    }
    return cam.Apply(next);
}

// The fastest rate a standard mode offers, or -1.
int BestRate(const Camera &cam, int std)
{
    for (int r = KAM_FPS_COUNT - 1; std >= 0 && r >= 0; r--)
        if (cam.StdModeOffered((uint32_t)std, (uint32_t)r))
            return r;
    return -1;
}

// A write of CUR_V_FORMAT, CUR_V_MODE or CUR_V_FRM_RATE: the mode the three name together.
// Hosts write them in that order, so a new format that does not offer the current mode
// number takes its first mode, and a new mode that does not offer the current rate its
// fastest rate.
uint32_t WriteModeRegister(Camera &cam, uint32_t offset, uint32_t field)
{
    uint32_t format = cam.s.std ? kStdModes[cam.s.stdMode].format : 7;
    uint32_t mode = cam.s.std ? kStdModes[cam.s.stdMode].mode : cam.s.extMode;
    uint32_t rate = cam.s.stdRate;
    if (offset == kCurFormat)
        format = field;
    else if (offset == kCurMode)
        mode = field;
    else if (cam.s.std)
        rate = field;
    else
        return STATUSKAMA_NO_ERROR; // format 7 takes its rate from the packet size
    if (format == 7 && offset == kCurFormat && (mode >= KAM_EXTMODE_COUNT || !cam.sheet.ext[mode].maxWidth)) {
        for (mode = 0; mode < KAM_EXTMODE_COUNT && !cam.sheet.ext[mode].maxWidth; mode++) {
        }
    } else if (format != 7 && offset == kCurFormat) {
        int std = StdModeFromIidc(format, mode);
        if (std < 0 || BestRate(cam, std) < 0)
            for (uint32_t m = 0; m < 8; m++)
                if (BestRate(cam, StdModeFromIidc(format, m)) >= 0) {
                    mode = m;
                    break;
                }
    }
    if (format != 7 && offset != kCurRate) {
        int std = StdModeFromIidc(format, mode);
        if (std >= 0 && !cam.StdModeOffered((uint32_t)std, rate) && BestRate(cam, std) >= 0)
            rate = (uint32_t)BestRate(cam, std);
    }
    KAM_CAMERAMODE m;
    memset(&m, 0, sizeof m);
    if (format == 7) {
        if (mode >= KAM_EXTMODE_COUNT)
            return STATUSKAMA_VMODE_ERROR;
        m.Std = 0;
        m.Mode = mode;
        m.ColorID = cam.s.ext[mode].colorId;
        m.CFilterID = cam.s.ext[mode].filter;
    } else {
        int std = StdModeFromIidc(format, mode);
        if (std < 0)
            return STATUSKAMA_VMODE_ERROR;
        m.Std = 1;
        m.Mode = (uint32_t)std;
        m.Rate = rate;
    }
    return cam.SetMode(m);
}

} // namespace

uint32_t Camera::WriteRegister(uint32_t offset, uint32_t value)
{
    if (offset % 4)
        return STATUSKAMA_PARAMETER_ERROR;
    if (offset >= kSpaceEnd)
        return STATUSKAMA_COMMUNICATE_ERROR;
    Advance(SimClock::now());
    if (offset == kInitialize) {
        if (!(value & kPresence))
            return STATUSKAMA_NO_ERROR;
        if (started)
            return STATUSKAMA_STARTED_ERROR;
        Initialise();
        return STATUSKAMA_NO_ERROR;
    }
    if (offset == kCurRate || offset == kCurMode || offset == kCurFormat)
        return WriteModeRegister(*this, offset, value >> 29);
    if (offset == kCameraPower) {
        if (!sheet.power)
            return STATUSKAMA_NO_ERROR;
        powered = (value & kPresence) != 0;
        return STATUSKAMA_NO_ERROR;
    }
    if (offset == kMemorySave)
        return (value & kPresence) ? SaveMem(memSaveChannel) : (uint32_t)STATUSKAMA_NO_ERROR;
    if (offset == kMemSaveChannel) {
        memSaveChannel = (uint8_t)(value >> 28);
        return STATUSKAMA_NO_ERROR;
    }
    if (offset == kCurMemChannel) {
        uint32_t st = LoadMem(value >> 28);
        return st;
    }
    if (offset == kOneShot) {
        if (value & 0xFFFFu)
            s.multiShotCount = (uint16_t)value;
        if (value & (1u << 31))
            return StartShots(1, 1);
        if (value & (1u << 30))
            return StartShots(s.multiShotCount, 2);
        return STATUSKAMA_NO_ERROR;
    }
    if (offset == kSoftwareTrigger)
        return SoftTrigger(value & kPresence);
    if (offset >= kFeature && offset < kFeature + 0x100) {
        int id = FeatureAtSlot(offset - kFeature);
        if (id < 0)
            return STATUSKAMA_NO_ERROR;
        if (id == KAMA_TRIGGER) {
            if (!sheet.trigger.present)
                return STATUSKAMA_NO_ERROR;
            if (!(value & kOnBit))
                return Set(*this, KAM_CTRL_OFF, KAMA_TRIGGER, nullptr, nullptr);
            return Set(*this, KAM_CTRL_VALUE, KAMA_TRIGGER, FillTrigger, &value);
        }
        const FeatureSheet &f = sheet.features[id];
        if (!f.present)
            return STATUSKAMA_NO_ERROR;
        if (value & kOnePushBit)
            return Set(*this, KAM_CTRL_ONEPUSH, (uint32_t)id, nullptr, nullptr);
        if (!(value & kOnBit) && (f.caps & KAM_CAP_ONOFF))
            return Set(*this, KAM_CTRL_OFF, (uint32_t)id, nullptr, nullptr);
        if (value & kAutoBit)
            return Set(*this, KAM_CTRL_AUTO, (uint32_t)id, nullptr, nullptr);
        if (value & kAbsBit) {
            float abs = s.f[id].absValue;
            return Set(*this, KAM_CTRL_ABS, (uint32_t)id, FillAbs, &abs);
        }
        Values v{value & 0xFFFu, 0, 0};
        if (id == KAMA_WHITEBALANCE)
            v = {(value >> 12) & 0xFFFu, value & 0xFFFu, 0};
        else if (id == KAMA_WHITE_SHADING)
            v = {(value >> 16) & 0xFFu, (value >> 8) & 0xFFu, value & 0xFFu};
        else if (id == KAMA_TEMPERATURE)
            v = {(value >> 12) & 0xFFFu, 0, 0}; // the current temperature is read-only
        return Set(*this, KAM_CTRL_VALUE, (uint32_t)id, FillValue, &v);
    }
    if (offset >= kAbsBlock && offset < kAbsBlock + 16 * KAM_FEATURE_COUNT) {
        uint32_t id = (offset - kAbsBlock) / 16, reg = (offset - kAbsBlock) % 16;
        if (reg != 8 || !sheet.features[id].present || id == KAMA_TRIGGER)
            return STATUSKAMA_NO_ERROR;
        float abs = BitsFloat(value);
        return Set(*this, KAM_CTRL_ABS, id, FillAbs, &abs);
    }
    if (offset >= kFormat7 && offset < kFormat7 + 0x100 * KAM_EXTMODE_COUNT)
        return WriteFormat7(*this, (offset - kFormat7) / 0x100, (offset - kFormat7) % 0x100, value);
    return STATUSKAMA_NO_ERROR; // read-only and unused registers ignore writes
}

// ---- the extended register space ----
namespace {
enum : uint32_t {
    kExtSignature = 0x000, // "KIEX"
    kExtFirmware = 0x004,
    kExtSerial = 0x008,
    kExtReadOnlyEnd = 0x010,
};
constexpr uint32_t kExtSignatureValue = 0x4B494558;
constexpr uint32_t kExtFirmwareValue = 0x00010400;
} // namespace

uint32_t Camera::ReadExtRegister(uint32_t offset, uint32_t *value)
{
    if (offset % 4)
        return STATUSKAMA_PARAMETER_ERROR;
    if (offset >= extRegs.size() * 4)
        return STATUSKAMA_COMMUNICATE_ERROR;
    switch (offset) {
    case kExtSignature: *value = kExtSignatureValue; break;
    case kExtFirmware: *value = kExtFirmwareValue; break;
    case kExtSerial: *value = uidLow; break;
    default: *value = extRegs[offset / 4]; break;
    }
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
