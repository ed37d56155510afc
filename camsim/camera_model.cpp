// The two camera kinds of the simulated bus and the construction of one camera.
#include "camera_model.h"

#include "kamsim.h"

#include <math.h>
#include <string.h>

namespace kamsim {

namespace {

constexpr uint8_t ABS = KAM_CAP_ABSCONTROL, ONEPUSH = KAM_CAP_ONEPUSH, READOUT = KAM_CAP_READOUT, ONOFF = KAM_CAP_ONOFF,
                  AUTO = KAM_CAP_AUTO, MANUAL = KAM_CAP_MANUAL;

constexpr uint32_t Bit(uint32_t n) { return 1u << n; }
// Sets one bit per colour id, so ids 1 and 3 give 0x000A. Ids must be below 16: the cast to 16
// bits drops anything higher.
constexpr uint16_t Colours(std::initializer_list<uint32_t> ids)
{
    uint16_t m = 0;
    for (uint32_t id : ids)
        m = (uint16_t)(m | (1u << id));
    return m;
}

// With max equal to min, AbsFromValue and ValueFromAbs return at their first test and never divide
// by the empty range.
constexpr FeatureSheet kAbsent = {false, 0, 0, 0, 0.0f, 0.0f, {0, 0, 0}, {0, 0, 0}, false};

// present, capabilities, range, absolute range, defaults, automatic targets, on by default
constexpr FeatureSheet kBrightness = {true, ABS | READOUT | MANUAL, 0, 255, 0.0f, 25.0f, {64}, {64}, true};
constexpr FeatureSheet kExposure = {
    true, ABS | ONEPUSH | READOUT | ONOFF | AUTO | MANUAL, 0, 1023, -7.5f, 7.5f, {512}, {560}, true};
constexpr FeatureSheet kSharpness = {true, READOUT | ONOFF | AUTO | MANUAL, 0, 255, 0.0f, 0.0f, {80}, {96}, true};
// Two values are in use here; the third default and target are left out and so become 0.
constexpr FeatureSheet kWhiteBalance = {
    true, ABS | ONEPUSH | READOUT | ONOFF | AUTO | MANUAL, 0, 1023, 2800.0f, 10000.0f, {512, 512}, {582, 457}, true};
constexpr FeatureSheet kHue = {true, ABS | READOUT | ONOFF | MANUAL, 0, 255, -40.0f, 40.0f, {128}, {128}, true};
constexpr FeatureSheet kSaturation = {true, ABS | READOUT | ONOFF | MANUAL, 0, 511, 0.0f, 200.0f, {256}, {256}, true};
// The default of 146 is close to an absolute 1.0: 0.5 + 146 * 3.5 / 1023 is about 0.9995.
constexpr FeatureSheet kGamma = {true, ABS | READOUT | ONOFF | MANUAL, 0, 1023, 0.5f, 4.0f, {146}, {146}, true};
constexpr FeatureSheet kShutter = {
    true, ABS | ONEPUSH | READOUT | AUTO | MANUAL, 1, 4095, 0.00002f, 0.0819f, {1000}, {1400}, true};
constexpr FeatureSheet kGain = {true, ABS | READOUT | AUTO | MANUAL, 0, 680, 0.0f, 24.0f, {0}, {85}, true};
constexpr FeatureSheet kIris = {true, READOUT | AUTO | MANUAL, 0, 15, 0.0f, 0.0f, {8}, {6}, true};
constexpr FeatureSheet kFocus = {true, ONEPUSH | READOUT | AUTO | MANUAL, 0, 1023, 0.0f, 0.0f, {300}, {512}, true};
constexpr FeatureSheet kTemperature = {true, ABS | READOUT | ONOFF | MANUAL, 0, 4095, 0.0f, 409.5f, {2930}, {2930},
                                       true};
// Trigger sources and modes per camera kind; the trigger's state is its own (TriggerState).
constexpr FeatureSheet kTriggerFeature = {true, 0, 0, 0, 0.0f, 0.0f, {0}, {0}, false};
constexpr FeatureSheet kTriggerDelay = {true, ABS | READOUT | ONOFF | MANUAL, 0, 4095, 0.0f, 0.004095f, {0}, {0},
                                        false};
constexpr FeatureSheet kWhiteShading = {
    true, ONEPUSH | READOUT | ONOFF | MANUAL, 0, 255, 0.0f, 0.0f, {128, 128, 128}, {118, 128, 142}, false};
// Both ranges run from 1 to 240, so a value and its absolute value are the same number.
constexpr FeatureSheet kFrameRate = {true, ABS | READOUT | ONOFF | AUTO | MANUAL, 1, 240, 1.0f, 240.0f, {30}, {240},
                                     false};

// The part of the trigger capabilities that every sheet shares; each sheet adds its own sources
// and modes to it.
const uint32_t kTriggerCommon = KAM_TCAP_READOUT | KAM_TCAP_ONOFF | KAM_TCAP_POLARITY | KAM_TCAP_VALUEREAD |
                                KamTriggerSourceCap(KAMA_Software_Trigger) | KamTriggerModeCap(KAMA_Trigger_Mode14) |
                                KamTriggerModeCap(KAMA_Trigger_Mode15);

CameraSheet ColourSheet()
{
    CameraSheet c;
    // The mode mask is built with |= and so must start at 0. Rates of modes not offered and
    // extended modes not filled in below also stay 0.
    memset(&c, 0, sizeof c);
    c.vendor = "Kestrel Imaging Ltd.";
    c.model = "KI-C1280 Colour";
    const uint32_t modes[] = {KAMA_QQVGA,    KAMA_QVGA,     KAMA_VGA_YUV1, KAMA_VGA_YUV2, KAMA_VGA_RGB,  KAMA_VGA_MONO,
                              KAMA_SVGA_YUV, KAMA_SVGA_RGB, KAMA_XGA_YUV,  KAMA_XGA_RGB,  KAMA_SXGA_YUV, KAMA_SXGA_RGB};
    for (uint32_t m : modes) {
        c.stdModeMask |= Bit(m);
        // The first bound that is not below m decides the rate, so this relies on the numeric
        // order of the mode constants. A mode added above KAMA_XGA_MONO16 gets 15 fps unless it
        // has a bound of its own.
        c.maxRate[m] = m <= KAMA_QVGA         ? KAMA_Fps_240
                       : m <= KAMA_VGA_MONO16 ? KAMA_Fps_60
                       : m <= KAMA_XGA_MONO16 ? KAMA_Fps_30
                                              : KAMA_Fps_15;
    }
    c.defaultStdMode = KAMA_VGA_YUV2;
    c.defaultRate = KAMA_Fps_30;
    // 0x7FF sets bits 0 to 10, the same mask Colours would build from those eleven ids.
    c.extModes[0] = {1280, 960, 8, 2, 8, 2, 0x7FF, KAMA_YUV422, KAMA_FRGGB, 8};
    c.extModes[1] = {
        640,         480,        8, 2, 8, 2, Colours({KAMA_MONO, KAMA_YUV411, KAMA_YUV422, KAMA_YUV444, KAMA_RGB}),
        KAMA_YUV422, KAMA_FRGGB, 8};
    FeatureSheet *f = c.features;
    // Every slot starts absent, so a feature exists on this camera only if it is assigned below.
    // Iris and temperature are not.
    for (uint32_t i = 0; i < KAM_FEATURE_COUNT; i++)
        f[i] = kAbsent;
    f[KAMA_BRIGHTNESS] = kBrightness;
    f[KAMA_AE] = kExposure;
    f[KAMA_SHARPNESS] = kSharpness;
    f[KAMA_WHITEBALANCE] = kWhiteBalance;
    f[KAMA_HUE] = kHue;
    f[KAMA_SATURATION] = kSaturation;
    f[KAMA_GAMMA] = kGamma;
    f[KAMA_SHUTTER] = kShutter;
    f[KAMA_GAIN] = kGain;
    f[KAMA_FOCUS] = kFocus;
    f[KAMA_TRIGGER] = kTriggerFeature;
    // Must follow the copy above, which brings in caps of 0 and would wipe out these bits.
    f[KAMA_TRIGGER].caps = kTriggerCommon;
    // Counts from the first source to the last, so the source constants must be consecutive; the
    // same holds for the modes below.
    for (int32_t src = KAMA_Trigger_Source0; src <= KAMA_Trigger_Source3; src++)
        f[KAMA_TRIGGER].caps |= KamTriggerSourceCap(src);
    for (int32_t m = KAMA_Trigger_Mode0; m <= KAMA_Trigger_Mode5; m++)
        f[KAMA_TRIGGER].caps |= KamTriggerModeCap(m);
    f[KAMA_TRIGGER_DELAY] = kTriggerDelay;
    f[KAMA_WHITE_SHADING] = kWhiteShading;
    f[KAMA_FRAMERATE] = kFrameRate;
    c.oneShot = c.multiShot = c.power = true;
    c.memoryChannelCount = 4;
    return c;
}

// The colour camera's bigger sibling: a 1600x1200 sensor, the UXGA modes besides the others.
CameraSheet ColourUxgaSheet()
{
    CameraSheet c = ColourSheet();
    c.model = "KI-C1600 Colour";
    const uint32_t modes[] = {KAMA_UXGA_YUV, KAMA_UXGA_RGB, KAMA_UXGA_MONO};
    for (uint32_t m : modes) {
        c.stdModeMask |= Bit(m);
        c.maxRate[m] = KAMA_Fps_15;
    }
    // Only the first extended mode grows with the sensor. The second stays at 640x480, and the
    // default standard mode and the features are also those of the smaller camera.
    c.extModes[0].maxWidth = 1600;
    c.extModes[0].maxHeight = 1200;
    return c;
}

// Built in the same steps as ColourSheet, but without the colour features, focus and white
// shading, and with iris and temperature instead.
CameraSheet MonoSheet()
{
    CameraSheet c;
    memset(&c, 0, sizeof c);
    c.vendor = "Kestrel Imaging Ltd.";
    c.model = "KI-M1280 Mono";
    const uint32_t modes[] = {KAMA_VGA_MONO, KAMA_VGA_MONO16, KAMA_SVGA_MONO, KAMA_SVGA_MONO16,
                              KAMA_XGA_MONO, KAMA_XGA_MONO16, KAMA_SXGA_MONO, KAMA_SXGA_MONO16};
    for (uint32_t m : modes) {
        c.stdModeMask |= Bit(m);
        c.maxRate[m] = m <= KAMA_VGA_MONO16 ? KAMA_Fps_120 : m <= KAMA_XGA_MONO16 ? KAMA_Fps_60 : KAMA_Fps_30;
    }
    c.defaultStdMode = KAMA_VGA_MONO;
    c.defaultRate = KAMA_Fps_30;
    c.extModes[0] = {1280, 1024, 4, 2, 4, 2, Colours({KAMA_MONO, KAMA_MONO16, KAMA_SMONO16}), KAMA_MONO, KAMA_FRGGB, 8};
    c.extModes[1] = {640, 512, 4, 2, 4, 2, Colours({KAMA_MONO, KAMA_MONO16}), KAMA_MONO, KAMA_FRGGB, 8};
    c.extModes[2] = {320, 256, 4, 2, 4, 2, Colours({KAMA_MONO}), KAMA_MONO, KAMA_FRGGB, 4};
    FeatureSheet *f = c.features;
    for (uint32_t i = 0; i < KAM_FEATURE_COUNT; i++)
        f[i] = kAbsent;
    f[KAMA_BRIGHTNESS] = kBrightness;
    f[KAMA_AE] = kExposure;
    f[KAMA_SHARPNESS] = kSharpness;
    f[KAMA_GAMMA] = kGamma;
    f[KAMA_SHUTTER] = kShutter;
    f[KAMA_GAIN] = kGain;
    f[KAMA_IRIS] = kIris;
    f[KAMA_TEMPERATURE] = kTemperature;
    f[KAMA_TRIGGER] = kTriggerFeature;
    // Modes 0, 1 and 3 are offered but not 2, so a loop over a range as in ColourSheet would not
    // fit.
    f[KAMA_TRIGGER].caps = kTriggerCommon | KamTriggerSourceCap(KAMA_Trigger_Source0) |
                           KamTriggerSourceCap(KAMA_Trigger_Source1) | KamTriggerModeCap(KAMA_Trigger_Mode0) |
                           KamTriggerModeCap(KAMA_Trigger_Mode1) | KamTriggerModeCap(KAMA_Trigger_Mode3);
    f[KAMA_TRIGGER_DELAY] = kTriggerDelay;
    f[KAMA_FRAMERATE] = kFrameRate;
    c.oneShot = c.multiShot = true;
    c.power = false;
    c.memoryChannelCount = 2;
    return c;
}

} // namespace

// The sheets are built once, on the first call, and live until the program ends, so callers may
// keep the pointer. An unknown kind gives null, which NewCamera tests before it constructs a
// Camera.
const CameraSheet *SheetOf(uint32_t kind)
{
    static const CameraSheet colour = ColourSheet();
    static const CameraSheet mono = MonoSheet();
    static const CameraSheet colourUxga = ColourUxgaSheet();
    switch (kind) {
    case KAMSIM_KIND_COLOUR_UXGA: return &colourUxga;
    case KAMSIM_KIND_COLOUR: return &colour;
    case KAMSIM_KIND_MONO: return &mono;
    default: return nullptr;
    }
}

// Maps the register range linearly onto the absolute range: temperature 2930 of 0 to 4095 gives
// 2930 * 409.5 / 4095 = 293.0. The value is not clamped, so one outside min to max gives a result
// outside the absolute range.
float AbsFromValue(const FeatureSheet &f, uint16_t value)
{
    if (f.max <= f.min)
        return f.absMin;
    return f.absMin + (float)(value - f.min) * (f.absMax - f.absMin) / (float)(f.max - f.min);
}

// The inverse of AbsFromValue, rounded to the nearest step: gamma 1.0 gives 0.5 * 1023 / 3.5 =
// 146.1, so 146.
uint16_t ValueFromAbs(const FeatureSheet &f, float abs)
{
    // Features without an absolute scale, such as focus with 0 to 0, have nothing to convert from
    // and answer their minimum.
    if (!(f.absMax > f.absMin))
        return f.min;
    double v = f.min + ((double)abs - f.absMin) * (f.max - f.min) / ((double)f.absMax - f.absMin);
    // Clamped while still a double: a large result would otherwise wrap in the 16-bit cast, 70000
    // becoming 4464.
    if (v < f.min)
        v = f.min;
    if (v > f.max)
        v = f.max;
    return (uint16_t)lround(v);
}

Settings FactorySettings(const CameraSheet &sheet)
{
    Settings s;
    memset(&s, 0, sizeof s);
    s.standard = true;
    s.stdMode = sheet.defaultStdMode;
    s.stdRate = sheet.defaultRate;
    // Covers every extended mode; one the sheet leaves at zero gets a size of 0 by 0 here.
    for (uint32_t m = 0; m < KAM_EXTMODE_COUNT; m++) {
        const ExtModeSheet &e = sheet.extModes[m];
        ExtSettings &x = s.extModes[m];
        x.width = e.maxWidth;
        x.height = e.maxHeight;
        x.colorId = e.defaultColor;
        x.filter = e.sensorFilter;
        x.packetBytes = 2048;
    }
    for (uint32_t i = 0; i < KAM_FEATURE_COUNT; i++) {
        const FeatureSheet &f = sheet.features[i];
        FeatureState &st = s.features[i];
        // A feature that cannot be switched counts as on, whatever its sheet says. One that can
        // follows onByDefault, so the frame rate control starts off.
        st.on = Offers(f, i, KAM_CAP_ONOFF) ? f.onByDefault : true;
        for (int k = 0; k < 3; k++)
            st.values[k] = f.defaults[k];
        // Taken from the first value alone: white balance starts at 2800 + 512 * 7200 / 1023,
        // about 6403.5.
        st.absValue = AbsFromValue(f, f.defaults[0]);
    }
    s.multiShotCount = 10;
    return s;
}

// The kind must be one SheetOf knows, since its result is dereferenced without a test. The sheet
// is set before the body runs, because the factory settings are derived from it.
Camera::Camera(uint32_t kind_, uint32_t uidHigh_, uint32_t uidLow_)
    : kind(kind_),
      uidHigh(uidHigh_),
      uidLow(uidLow_),
      sheet(*SheetOf(kind_))
{
    settings = FactorySettings(sheet);
    // Every channel starts as a copy of the factory settings, however many the sheet's
    // memoryChannelCount allows.
    for (auto &m : memoryChannels)
        m = settings;
    // 2930 on the mono camera; 0 on the colour ones, where the feature is absent.
    temperatureNow = settings.features[KAMA_TEMPERATURE].values[0];
    extRegs.assign(1024, 0);
    BuildConfigRom();
}

// The id indexes the feature table directly, here and in ValueOfAbs, so it must be below
// KAM_FEATURE_COUNT.
float Camera::AbsOf(uint32_t id, uint16_t value) const { return AbsFromValue(sheet.features[id], value); }
uint16_t Camera::ValueOfAbs(uint32_t id, float abs) const { return ValueFromAbs(sheet.features[id], abs); }

} // namespace kamsim
