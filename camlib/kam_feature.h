// The three feature records. Their answer and request bytes change layout with FeatureID
// (trigger, white balance, temperature, white shading, basic functions), so they are kept
// as bytes and read or written at the named offsets with the accessors of kam_record.h.
#ifndef KAMLIB_KAM_FEATURE_H
#define KAMLIB_KAM_FEATURE_H

#include "kam_record.h"
#include "kam_types.h"

typedef struct KAM_CHECKFEATURE {
    uint32_t LibraryRevision;
    uint32_t FeatureID;
    uint32_t Presence;
    uint8_t Answer[16];
} KAM_CHECKFEATURE;

typedef struct KAM_GETFEATUREVALUE {
    uint32_t LibraryRevision;
    uint32_t FeatureID;
    uint8_t Answer[12];
} KAM_GETFEATUREVALUE;

typedef struct KAM_SETFEATUREVALUE {
    uint32_t LibraryRevision;
    uint32_t Control;
    uint32_t FeatureID;
    uint8_t Request[12];
} KAM_SETFEATUREVALUE;

// KAM_CHECKFEATURE, offsets from the record's start.
enum {
    KAM_CF_CAPS = 12,      // feature layout: capability byte; memory channels: channel count
    KAM_CF_MIN = 14,       // u16
    KAM_CF_MAX = 16,       // u16
    KAM_CF_ABSMIN = 20,    // f32
    KAM_CF_ABSMAX = 24,    // f32
    KAM_CF_TRIG_BITS = 12, // trigger layout: u32 capability word
    KAM_CF_TRIG_ABSMIN = 16,
    KAM_CF_TRIG_ABSMAX = 20,
};

// Capability bits of the feature layout.
enum {
    KAM_CAP_ABSCONTROL = 1u << 0,
    KAM_CAP_ONEPUSH = 1u << 1,
    KAM_CAP_READOUT = 1u << 2,
    KAM_CAP_ONOFF = 1u << 3,
    KAM_CAP_AUTO = 1u << 4,
    KAM_CAP_MANUAL = 1u << 5,
    KAM_CAP_ALL =
        KAM_CAP_ABSCONTROL | KAM_CAP_ONEPUSH | KAM_CAP_READOUT | KAM_CAP_ONOFF | KAM_CAP_AUTO | KAM_CAP_MANUAL,
};

// Capability bits of the trigger layout.
enum {
    KAM_TCAP_ABSCONTROL = 1u << 0,
    KAM_TCAP_READOUT = 1u << 1,
    KAM_TCAP_ONOFF = 1u << 2,
    KAM_TCAP_POLARITY = 1u << 3,
    KAM_TCAP_VALUEREAD = 1u << 4,
    KAM_TCAP_SOURCE0_BIT = 5,  // sources 0..3: bits 5..8
    KAM_TCAP_SOFTWARE_BIT = 9, // source 7
    KAM_TCAP_MODE0_BIT = 10,   // modes 0..5: bits 10..15
    KAM_TCAP_MODE14_BIT = 16,
    KAM_TCAP_MODE15_BIT = 17,
};

// KAM_GETFEATUREVALUE, offsets from the record's start.
enum {
    KAM_GF_FLAGS = 8,        // flag byte; one-/multi-shot and power: u32 word
    KAM_GF_VALUE = 10,       // u16
    KAM_GF_ABS = 12,         // f32 (feature layout, white shading)
    KAM_GF_WB_UB = 10,       // u16
    KAM_GF_WB_VR = 12,       // u16
    KAM_GF_TEMP_TARGET = 10, // u16
    KAM_GF_TEMP_VALUE = 12,  // u16
    KAM_GF_TRIG_SOURCE = 9,  // u8
    KAM_GF_TRIG_MODE = 10,   // u8
    KAM_GF_TRIG_PARAM = 12,  // u16
    KAM_GF_ABS_WIDE = 16,    // f32 for white balance, temperature, trigger
    KAM_GF_WS_R = 9,         // u8
    KAM_GF_WS_G = 10,        // u8
    KAM_GF_WS_B = 11,        // u8
};

// Flag byte bits.
enum {
    KAM_FLAG_ABSCONTROL = 1u << 0,
    KAM_FLAG_ON = 1u << 1,
    KAM_FLAG_AUTO = 1u << 2,
    KAM_FLAG_POLARITY = 1u << 3,  // trigger
    KAM_FLAG_VALUEREAD = 1u << 4, // trigger input level
};

// KAM_SETFEATUREVALUE Control values and request offsets.
enum {
    KAM_CTRL_OFF = 0,
    KAM_CTRL_ONEPUSH = 1,
    KAM_CTRL_AUTO = 2,
    KAM_CTRL_VALUE = 3,
    KAM_CTRL_ABS = 4,
};
enum {
    KAM_SF_VALUE = 12,         // u16
    KAM_SF_WB_UB = 12,         // u16
    KAM_SF_WB_VR = 14,         // u16
    KAM_SF_TRIG_POLARITY = 12, // bit 0
    KAM_SF_TRIG_SOURCE = 13,   // u8
    KAM_SF_TRIG_MODE = 14,     // u8
    KAM_SF_TRIG_PARAM = 16,    // u16
    KAM_SF_WS_R = 12,          // u8
    KAM_SF_WS_G = 13,
    KAM_SF_WS_B = 14,
    KAM_SF_ABS = 16,      // f32
    KAM_SF_TRIG_ABS = 20, // f32
};

// The trigger parameter is 12 bits wide; the trigger layout has no range of its own.
#define KAM_TRIGGER_PARAMETER_MAX 0xFFFu

// Capability bit of a trigger source or mode value (KAM_TRIGGERSOURCE, KAM_TRIGGERMODE);
// 0: the trigger has no such value.
static inline uint32_t KamTriggerSourceCap(int32_t source)
{
    if (source >= KAMA_Trigger_Source0 && source <= KAMA_Trigger_Source3)
        return 1u << (KAM_TCAP_SOURCE0_BIT + source);
    return source == KAMA_Software_Trigger ? 1u << KAM_TCAP_SOFTWARE_BIT : 0u;
}
static inline uint32_t KamTriggerModeCap(int32_t mode)
{
    if (mode >= KAMA_Trigger_Mode0 && mode <= KAMA_Trigger_Mode5)
        return 1u << (KAM_TCAP_MODE0_BIT + mode);
    if (mode == KAMA_Trigger_Mode14)
        return 1u << KAM_TCAP_MODE14_BIT;
    return mode == KAMA_Trigger_Mode15 ? 1u << KAM_TCAP_MODE15_BIT : 0u;
}

// ---- what each feature does differently ----

// The layouts of the three records' answer and request bytes.
enum KAM_FEATURELAYOUT {
    KAM_LAYOUT_VALUE = 0,    // one value
    KAM_LAYOUT_WHITEBALANCE, // U/B and V/R
    KAM_LAYOUT_TEMPERATURE,  // the target, and beside it the temperature now (read only)
    KAM_LAYOUT_WHITESHADING, // R, G and B, a byte each
    KAM_LAYOUT_TRIGGER,      // a capability word; polarity, source, mode and parameter
};
#define KAM_LAYOUT_COUNT 5

typedef struct KAM_FEATURELAYOUTINFO {
    // KAM_CHECKFEATURE
    KAM_RECORDFIELD Caps;     // capability byte (KAM_CAP_*) or word (KAM_TCAP_*)
    KAM_RECORDFIELD Min, Max; // value range; none in the trigger layout
    uint8_t AbsMin, AbsMax;   // absolute range, f32
    // KAM_GETFEATUREVALUE
    uint8_t Values; // value fields, 1 to 3 (the trigger: 0, its fields are its own)
    KAM_RECORDFIELD GetValue[3];
    KAM_RECORDFIELD Reading; // a value the camera measures, beside the values
    uint8_t GetAbs;          // absolute value, f32
    // KAM_SETFEATUREVALUE
    KAM_RECORDFIELD SetValue[3];
    uint8_t SetAbs; // absolute value, f32
} KAM_FEATURELAYOUTINFO;

static inline const KAM_FEATURELAYOUTINFO *KamLayoutInfo(uint32_t layout)
{
    // clang-format off
    static const KAM_FEATURELAYOUTINFO kLayouts[KAM_LAYOUT_COUNT] = {
        // KAM_LAYOUT_VALUE
        {{KAM_CF_CAPS, 1}, {KAM_CF_MIN, 2}, {KAM_CF_MAX, 2}, KAM_CF_ABSMIN, KAM_CF_ABSMAX,
         1, {{KAM_GF_VALUE, 2}, {0, 0}, {0, 0}}, {0, 0}, KAM_GF_ABS,
         {{KAM_SF_VALUE, 2}, {0, 0}, {0, 0}}, KAM_SF_ABS},
        // KAM_LAYOUT_WHITEBALANCE: the absolute value behind the two fields
        {{KAM_CF_CAPS, 1}, {KAM_CF_MIN, 2}, {KAM_CF_MAX, 2}, KAM_CF_ABSMIN, KAM_CF_ABSMAX,
         2, {{KAM_GF_WB_UB, 2}, {KAM_GF_WB_VR, 2}, {0, 0}}, {0, 0}, KAM_GF_ABS_WIDE,
         {{KAM_SF_WB_UB, 2}, {KAM_SF_WB_VR, 2}, {0, 0}}, KAM_SF_ABS},
        // KAM_LAYOUT_TEMPERATURE: likewise
        {{KAM_CF_CAPS, 1}, {KAM_CF_MIN, 2}, {KAM_CF_MAX, 2}, KAM_CF_ABSMIN, KAM_CF_ABSMAX,
         1, {{KAM_GF_TEMP_TARGET, 2}, {0, 0}, {0, 0}}, {KAM_GF_TEMP_VALUE, 2}, KAM_GF_ABS_WIDE,
         {{KAM_SF_VALUE, 2}, {0, 0}, {0, 0}}, KAM_SF_ABS},
        // KAM_LAYOUT_WHITESHADING
        {{KAM_CF_CAPS, 1}, {KAM_CF_MIN, 2}, {KAM_CF_MAX, 2}, KAM_CF_ABSMIN, KAM_CF_ABSMAX,
         3, {{KAM_GF_WS_R, 1}, {KAM_GF_WS_G, 1}, {KAM_GF_WS_B, 1}}, {0, 0}, KAM_GF_ABS,
         {{KAM_SF_WS_R, 1}, {KAM_SF_WS_G, 1}, {KAM_SF_WS_B, 1}}, KAM_SF_ABS},
        // KAM_LAYOUT_TRIGGER: the absolute range where the others have their range
        {{KAM_CF_TRIG_BITS, 4}, {0, 0}, {0, 0}, KAM_CF_TRIG_ABSMIN, KAM_CF_TRIG_ABSMAX,
         0, {{0, 0}, {0, 0}, {0, 0}}, {0, 0}, KAM_GF_ABS_WIDE,
         {{0, 0}, {0, 0}, {0, 0}}, KAM_SF_TRIG_ABS},
    };
    // clang-format on
    return &kLayouts[layout < KAM_LAYOUT_COUNT ? layout : (uint32_t)KAM_LAYOUT_VALUE];
}

// The bit of a layout's capability field that answers for a KAM_CAP_* capability; 0: that
// layout has none. The trigger's word has its own order and no one-push, automatic or
// manual mode.
static inline uint32_t KamLayoutCapability(uint32_t layout, uint32_t capability)
{
    if (layout != KAM_LAYOUT_TRIGGER)
        return capability;
    switch (capability) {
    case KAM_CAP_ABSCONTROL: return KAM_TCAP_ABSCONTROL;
    case KAM_CAP_READOUT: return KAM_TCAP_READOUT;
    case KAM_CAP_ONOFF: return KAM_TCAP_ONOFF;
    default: return 0;
    }
}

// Where the IIDC feature registers of each block start, offsets from the command-register
// base as the register operations take them. A feature's registers sit at its slot in
// each block: features 0 to 15 in one row, zoom to optical filter in a second from 0x80.
enum {
    KAM_REG_FEATURE_INQ = 0x500, // BRIGHTNESS_INQ ...: presence, capabilities, range
    KAM_REG_ABS_CSR_INQ = 0x700, // ABS_CSR_HI_INQ_0 ...: where the absolute-value block is
    KAM_REG_FEATURE_CSR = 0x800, // BRIGHTNESS ...: state and value
    KAM_REG_FEATURE_ROW = 0x80,  // zoom's slot, the second row's first
};

// The twenty features: ID, record layout, the modes and capabilities it can have at all
// (KAM_CAP_*: a camera offers some of them), register slot. Rows in FeatureID order.
// Trigger and trigger delay have no automatic mode: their state's bit 2 means something else.
#define KAM_FEATURE_TABLE(X)                                                                                       \
    X(KAMA_BRIGHTNESS, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x00)                                                        \
    X(KAMA_AE, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x04)                                                                \
    X(KAMA_SHARPNESS, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x08)                                                         \
    X(KAMA_WHITEBALANCE, KAM_LAYOUT_WHITEBALANCE, KAM_CAP_ALL, 0x0C)                                               \
    X(KAMA_HUE, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x10)                                                               \
    X(KAMA_SATURATION, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x14)                                                        \
    X(KAMA_GAMMA, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x18)                                                             \
    X(KAMA_SHUTTER, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x1C)                                                           \
    X(KAMA_GAIN, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x20)                                                              \
    X(KAMA_IRIS, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x24)                                                              \
    X(KAMA_FOCUS, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x28)                                                             \
    X(KAMA_TEMPERATURE, KAM_LAYOUT_TEMPERATURE, KAM_CAP_ALL, 0x2C)                                                 \
    X(KAMA_TRIGGER, KAM_LAYOUT_TRIGGER, KAM_CAP_ABSCONTROL | KAM_CAP_READOUT | KAM_CAP_ONOFF, 0x30)                \
    X(KAMA_TRIGGER_DELAY, KAM_LAYOUT_VALUE, KAM_CAP_ABSCONTROL | KAM_CAP_READOUT | KAM_CAP_ONOFF | KAM_CAP_MANUAL, \
      0x34)                                                                                                        \
    X(KAMA_WHITE_SHADING, KAM_LAYOUT_WHITESHADING, KAM_CAP_ALL, 0x38)                                              \
    X(KAMA_FRAMERATE, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x3C)                                                         \
    X(KAMA_ZOOM, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x80)                                                              \
    X(KAMA_PAN, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x84)                                                               \
    X(KAMA_TILT, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x88)                                                              \
    X(KAMA_OPTICAL_FILTER, KAM_LAYOUT_VALUE, KAM_CAP_ALL, 0x8C)

typedef struct KAM_FEATUREINFO {
    uint8_t Layout;          // KAM_FEATURELAYOUT
    uint8_t Modes;           // KAM_CAP_* bits the feature can have
    uint16_t InqRegister;    // its inquiry register
    uint16_t AbsInqRegister; // its absolute-value block pointer
    uint16_t CsrRegister;    // its status and control register
} KAM_FEATUREINFO;

// The feature's row; null for IDs beyond the twenty (the basic functions, or IDs the
// library answers for).
static inline const KAM_FEATUREINFO *KamFeatureInfo(uint32_t featureID)
{
    static const KAM_FEATUREINFO kFeatures[KAM_FEATURE_COUNT] = {
#define KAM_FEATURE_INFO_ROW(id, layout, modes, slot) \
    {layout, modes, KAM_REG_FEATURE_INQ + (slot), KAM_REG_ABS_CSR_INQ + (slot), KAM_REG_FEATURE_CSR + (slot)},
        KAM_FEATURE_TABLE(KAM_FEATURE_INFO_ROW)
#undef KAM_FEATURE_INFO_ROW
    };
    return featureID < KAM_FEATURE_COUNT ? &kFeatures[featureID] : NULL;
}

// The record layout of a feature; an ID beyond the twenty reads as one value.
static inline uint32_t KamFeatureLayout(uint32_t featureID)
{
    const KAM_FEATUREINFO *info = KamFeatureInfo(featureID);
    return info ? info->Layout : (uint32_t)KAM_LAYOUT_VALUE;
}

// The modes a feature can have; an ID beyond the twenty may have any.
static inline uint32_t KamFeatureModes(uint32_t featureID)
{
    const KAM_FEATUREINFO *info = KamFeatureInfo(featureID);
    return info ? info->Modes : (uint32_t)KAM_CAP_ALL;
}

#ifdef __cplusplus
// The table's rows stand at their FeatureID.
constexpr uint32_t kKamFeatureTableOrder[] = {
#define KAM_FEATURE_ORDER(id, layout, modes, slot) id,
    KAM_FEATURE_TABLE(KAM_FEATURE_ORDER)
#undef KAM_FEATURE_ORDER
};
constexpr bool KamFeatureTableInOrder(uint32_t i)
{
    return i == KAM_FEATURE_COUNT || (kKamFeatureTableOrder[i] == i && KamFeatureTableInOrder(i + 1));
}
static_assert(sizeof(kKamFeatureTableOrder) == sizeof(uint32_t) * KAM_FEATURE_COUNT, "one row per feature");
static_assert(KamFeatureTableInOrder(0), "rows in FeatureID order");

static_assert(sizeof(KAM_CHECKFEATURE) == 28, "KAM_CHECKFEATURE size");
static_assert(offsetof(KAM_CHECKFEATURE, FeatureID) == 4, "FeatureID");
static_assert(offsetof(KAM_CHECKFEATURE, Presence) == 8, "Presence");
static_assert(offsetof(KAM_CHECKFEATURE, Answer) == 12, "Answer");
static_assert(sizeof(KAM_GETFEATUREVALUE) == 20, "KAM_GETFEATUREVALUE size");
static_assert(offsetof(KAM_GETFEATUREVALUE, FeatureID) == 4, "FeatureID");
static_assert(offsetof(KAM_GETFEATUREVALUE, Answer) == 8, "Answer");
static_assert(sizeof(KAM_SETFEATUREVALUE) == 24, "KAM_SETFEATUREVALUE size");
static_assert(offsetof(KAM_SETFEATUREVALUE, Control) == 4, "Control");
static_assert(offsetof(KAM_SETFEATUREVALUE, FeatureID) == 8, "FeatureID");
static_assert(offsetof(KAM_SETFEATUREVALUE, Request) == 12, "Request");
#endif

#endif
