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
};

// Capability bits of the trigger layout.
enum {
    KAM_TCAP_ABSCONTROL = 1u << 0,
    KAM_TCAP_READOUT = 1u << 1,
    KAM_TCAP_ONOFF = 1u << 2,
    KAM_TCAP_POLARITY = 1u << 3,
    KAM_TCAP_VALUEREAD = 1u << 4,
    KAM_TCAP_SOURCE0_BIT = 5,   // sources 0..3: bits 5..8
    KAM_TCAP_SOFTWARE_BIT = 9,  // source 7
    KAM_TCAP_MODE0_BIT = 10,    // modes 0..5: bits 10..15
    KAM_TCAP_MODE14_BIT = 16,
    KAM_TCAP_MODE15_BIT = 17,
};

// KAM_GETFEATUREVALUE, offsets from the record's start.
enum {
    KAM_GF_FLAGS = 8,         // flag byte; one-/multi-shot and power: u32 word
    KAM_GF_VALUE = 10,        // u16
    KAM_GF_ABS = 12,          // f32 (feature layout, white shading)
    KAM_GF_WB_UB = 10,        // u16
    KAM_GF_WB_VR = 12,        // u16
    KAM_GF_TEMP_TARGET = 10,  // u16
    KAM_GF_TEMP_VALUE = 12,   // u16
    KAM_GF_TRIG_SOURCE = 9,   // u8
    KAM_GF_TRIG_MODE = 10,    // u8
    KAM_GF_TRIG_PARAM = 12,   // u16
    KAM_GF_ABS_WIDE = 16,     // f32 for white balance, temperature, trigger
    KAM_GF_WS_R = 9,          // u8
    KAM_GF_WS_G = 10,         // u8
    KAM_GF_WS_B = 11,         // u8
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
    KAM_SF_VALUE = 12,        // u16
    KAM_SF_WB_UB = 12,        // u16
    KAM_SF_WB_VR = 14,        // u16
    KAM_SF_TRIG_POLARITY = 12, // bit 0
    KAM_SF_TRIG_SOURCE = 13,  // u8
    KAM_SF_TRIG_MODE = 14,    // u8
    KAM_SF_TRIG_PARAM = 16,   // u16
    KAM_SF_WS_R = 12,         // u8
    KAM_SF_WS_G = 13,
    KAM_SF_WS_B = 14,
    KAM_SF_ABS = 16,          // f32
    KAM_SF_TRIG_ABS = 20,     // f32
};

#ifdef __cplusplus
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
