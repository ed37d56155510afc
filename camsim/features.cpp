// The twenty features, the trigger, one-shot, multi-shot, camera power and memory channels
// of the simulated camera, as the three feature records see them. The state is the one the
// feature registers show (registers.cpp).
#include "camera_model.h"

#include <algorithm>
#include <math.h>
#include <string.h>

namespace kamsim {

namespace {

constexpr auto kOnePushTime = std::chrono::milliseconds(200); // a one-push adjustment takes this long
constexpr auto kAutoStep = std::chrono::milliseconds(50);     // automatic control moves this often
constexpr auto kCoolStep = std::chrono::milliseconds(100);    // the sensor cooler moves this often

// One step of automatic control: a quarter of the way, at least one unit.
uint16_t StepTowards(uint16_t v, uint16_t target)
{
    if (v == target)
        return v;
    int d = ((int)target - v) / 4;
    if (d == 0)
        d = target > v ? 1 : -1;
    return (uint16_t)(v + d);
}

bool TriggerSourceOffered(uint32_t caps, uint32_t source) { return (caps & KamTriggerSourceCap((int32_t)source)) != 0; }
bool TriggerModeOffered(uint32_t caps, uint32_t mode) { return (caps & KamTriggerModeCap((int32_t)mode)) != 0; }

// A one-push adjustment that is done leaves the values at their targets.
void FinishOnePush(Camera &cam, uint32_t id, SimTime now)
{
    if (!cam.onePushBusy[id] || now < cam.onePushEnd[id])
        return;
    const FeatureSheet &f = cam.sheet.features[id];
    FeatureState &st = cam.settings.features[id];
    cam.onePushBusy[id] = false;
    for (uint32_t k = 0; k < LayoutOf(id).Values; k++)
        st.values[k] = f.targets[k];
    st.absValue = AbsFromValue(f, st.values[0]);
}

// Automatic control moves the values towards their targets, one step per period gone by.
void StepAutomatic(Camera &cam, uint32_t id, SimTime now)
{
    FeatureState &st = cam.settings.features[id];
    if (!st.autoMode || now <= cam.autoStep[id])
        return;
    const FeatureSheet &f = cam.sheet.features[id];
    auto steps = (now - cam.autoStep[id]) / kAutoStep;
    cam.autoStep[id] += steps * kAutoStep;
    for (int64_t n = 0; n < steps && n < 64; n++)
        for (uint32_t k = 0; k < LayoutOf(id).Values; k++)
            st.values[k] = StepTowards(st.values[k], f.targets[k]);
    st.absValue = AbsFromValue(f, st.values[0]);
}

// The sensor cooler moves the temperature one unit (0.1 K) per period towards the target,
// or towards the factory's while the feature is off.
void Cool(Camera &cam, SimTime now)
{
    if (!cam.sheet.features[KAMA_TEMPERATURE].present || now <= cam.temperatureStep)
        return;
    const FeatureState &st = cam.settings.features[KAMA_TEMPERATURE];
    auto steps = (now - cam.temperatureStep) / kCoolStep;
    cam.temperatureStep += steps * kCoolStep;
    uint16_t target = st.on ? st.values[0] : cam.sheet.features[KAMA_TEMPERATURE].defaults[0];
    int64_t gap = (int64_t)target - cam.temperatureNow;
    int64_t move = gap > 0 ? std::min<int64_t>(gap, steps) : std::max<int64_t>(gap, -steps);
    cam.temperatureNow = (uint16_t)(cam.temperatureNow + move);
}

} // namespace

void Camera::Advance(SimTime now)
{
    for (uint32_t id = 0; id < KAM_FEATURE_COUNT; id++) {
        if (!sheet.features[id].present)
            continue;
        FinishOnePush(*this, id, now);
        StepAutomatic(*this, id, now);
    }
    Cool(*this, now);
}

void Camera::Initialise()
{
    Settings factory = FactorySettings(sheet);
    settings = factory;
    if (isoAllocated)
        isoBandwidth = BandwidthNeed();
    powered = true;
    isoEnabled = false;
    shotKind = shotsLeft = 0;
    framesOwed = triggerEdges = 0;
    softTriggerLevel = false;
    for (auto &b : onePushBusy)
        b = false;
    for (auto &e : format7Errors)
        e = 0;
}

namespace {

// ---- what the feature records answer ----

// Whether the camera kind has basic function id; false for an ID that names none.
bool HasBasicFunction(const CameraSheet &sheet, uint32_t id)
{
    switch (id) {
    case KAM_FUNC_ONESHOT: return sheet.oneShot;
    case KAM_FUNC_MULTISHOT: return sheet.multiShot;
    case KAM_FUNC_POWER: return sheet.power;
    case KAM_FUNC_MEMORY: return sheet.memoryChannelCount != 0;
    default: return false;
    }
}

bool IsBasicFunction(uint32_t id) { return id >= KAM_FUNC_ONESHOT && id <= KAM_FUNC_MEMORY; }

// A present feature's capabilities and ranges where its layout keeps them.
void AnswerCheck(const FeatureSheet &f, uint32_t id, KAM_CHECKFEATURE *rec)
{
    const KAM_FEATURELAYOUTINFO &layout = LayoutOf(id);
    rec->Presence = 1;
    KamWrField(rec, layout.Caps, f.caps);
    KamWrField(rec, layout.Min, f.min);
    KamWrField(rec, layout.Max, f.max);
    if (Offers(f, id, KAM_CAP_ABSCONTROL)) {
        KamWrF32(rec, layout.AbsMin, f.absMin);
        KamWrF32(rec, layout.AbsMax, f.absMax);
    }
}

// One-shot and multi-shot answer whether one is under way, power whether it is on.
bool BasicFunctionOn(const Camera &cam, uint32_t id)
{
    switch (id) {
    case KAM_FUNC_ONESHOT: return cam.shotKind == kOneShotKind && cam.shotsLeft;
    case KAM_FUNC_MULTISHOT: return cam.shotKind == kMultiShotKind && cam.shotsLeft;
    default: return cam.powered;
    }
}

void AnswerTriggerState(const Camera &cam, KAM_GETFEATUREVALUE *rec)
{
    const TriggerState &t = cam.settings.trigger;
    uint32_t flags = (t.on ? KAM_FLAG_ON : 0) | (t.polarity ? KAM_FLAG_POLARITY : 0) |
                     (t.source == KAMA_Software_Trigger && cam.softTriggerLevel ? KAM_FLAG_VALUEREAD : 0);
    KamWr8(rec, KAM_GF_FLAGS, flags);
    KamWr8(rec, KAM_GF_TRIG_SOURCE, t.source);
    KamWr8(rec, KAM_GF_TRIG_MODE, t.mode);
    KamWr16(rec, KAM_GF_TRIG_PARAM, t.parameter);
}

void AnswerFeatureState(const Camera &cam, uint32_t id, KAM_GETFEATUREVALUE *rec)
{
    const FeatureState &st = cam.settings.features[id];
    uint32_t flags =
        (st.absMode ? KAM_FLAG_ABSCONTROL : 0) | (st.on ? KAM_FLAG_ON : 0) | (st.autoMode ? KAM_FLAG_AUTO : 0);
    KamWr8(rec, KAM_GF_FLAGS, flags);
    const KAM_FEATURELAYOUTINFO &layout = LayoutOf(id);
    for (uint32_t k = 0; k < layout.Values; k++)
        KamWrField(rec, layout.GetValue[k], st.values[k]);
    KamWrField(rec, layout.Reading, cam.temperatureNow); // the temperature layout: the temperature now
    if (Offers(cam.sheet.features[id], id, KAM_CAP_ABSCONTROL))
        KamWrF32(rec, layout.GetAbs, st.absValue);
}

} // namespace

uint32_t Camera::CheckFeature(KAM_CHECKFEATURE *rec)
{
    const uint32_t id = rec->FeatureID;
    rec->Presence = 0;
    memset(rec->Answer, 0, sizeof rec->Answer);
    if (id < KAM_FEATURE_COUNT) {
        if (sheet.features[id].present)
            AnswerCheck(sheet.features[id], id, rec);
        return STATUSKAMA_NO_ERROR;
    }
    if (!IsBasicFunction(id))
        return STATUSKAMA_FEATURE_ERROR;
    rec->Presence = HasBasicFunction(sheet, id) ? 1 : 0;
    if (id == KAM_FUNC_MEMORY)
        KamWr8(rec, KAM_CF_CAPS, sheet.memoryChannelCount); // the channel count where capabilities go
    return STATUSKAMA_NO_ERROR;
}

uint32_t Camera::GetFeature(KAM_GETFEATUREVALUE *rec)
{
    const uint32_t id = rec->FeatureID;
    Advance(SimClock::now());
    memset(rec->Answer, 0, sizeof rec->Answer);
    if (IsBasicFunction(id) && id != KAM_FUNC_MEMORY) { // the memory channels have no state record
        if (!HasBasicFunction(sheet, id))
            return STATUSKAMA_FEATURE_ERROR;
        KamWr32(rec, KAM_GF_FLAGS, BasicFunctionOn(*this, id) ? 1 : 0);
        return STATUSKAMA_NO_ERROR;
    }
    if (id >= KAM_FEATURE_COUNT || !sheet.features[id].present)
        return STATUSKAMA_FEATURE_ERROR;
    if (IsTrigger(id))
        AnswerTriggerState(*this, rec);
    else
        AnswerFeatureState(*this, id, rec);
    return STATUSKAMA_NO_ERROR;
}

namespace {

// ---- what the feature records change ----

uint32_t SetTrigger(Camera &cam, uint32_t control, const KAM_SETFEATUREVALUE *rec)
{
    const uint32_t caps = cam.sheet.features[KAMA_TRIGGER].caps;
    TriggerState &t = cam.settings.trigger;
    switch (control) {
    case KAM_CTRL_OFF:
        if (!(caps & KAM_TCAP_ONOFF))
            return STATUSKAMA_NO_SUPPORT;
        t.on = false;
        break;
    case KAM_CTRL_VALUE: {
        bool polarity = KamRd8(rec, KAM_SF_TRIG_POLARITY) & 1u;
        uint32_t source = KamRd8(rec, KAM_SF_TRIG_SOURCE), mode = KamRd8(rec, KAM_SF_TRIG_MODE);
        uint32_t parameter = KamRd16(rec, KAM_SF_TRIG_PARAM);
        if (!TriggerSourceOffered(caps, source) || !TriggerModeOffered(caps, mode) ||
            parameter > KAM_TRIGGER_PARAMETER_MAX || (polarity && !(caps & KAM_TCAP_POLARITY)))
            return STATUSKAMA_VALUE_ERROR;
        t.on = true;
        t.polarity = polarity;
        t.source = (uint8_t)source;
        t.mode = (uint8_t)mode;
        t.parameter = (uint16_t)parameter;
        break;
    }
    case KAM_CTRL_ONEPUSH:
    case KAM_CTRL_AUTO:
    case KAM_CTRL_ABS: return STATUSKAMA_NO_SUPPORT;
    default: return STATUSKAMA_PARAMETER_ERROR;
    }
    // A new trigger setting starts counting afresh.
    cam.triggerEdges = 0;
    cam.softTriggerLevel = false;
    if (!t.on)
        cam.framesOwed = 0;
    return STATUSKAMA_NO_ERROR;
}

// The capability a control of the feature records needs; 0: no such control.
uint32_t CapabilityFor(uint32_t control)
{
    switch (control) {
    case KAM_CTRL_OFF: return KAM_CAP_ONOFF;
    case KAM_CTRL_ONEPUSH: return KAM_CAP_ONEPUSH;
    case KAM_CTRL_AUTO: return KAM_CAP_AUTO;
    case KAM_CTRL_VALUE: return KAM_CAP_MANUAL;
    case KAM_CTRL_ABS: return KAM_CAP_ABSCONTROL;
    default: return 0;
    }
}

// A feature switched on under the host's control, by value or by absolute value.
void TakeManual(FeatureState &st, bool absolute)
{
    st.on = true;
    st.autoMode = false;
    st.absMode = absolute;
}

void StartOnePush(Camera &cam, uint32_t id, SimTime now)
{
    TakeManual(cam.settings.features[id], false);
    cam.onePushBusy[id] = true;
    cam.onePushEnd[id] = now + kOnePushTime;
}

void StartAuto(Camera &cam, uint32_t id, SimTime now)
{
    FeatureState &st = cam.settings.features[id];
    st.on = true;
    st.autoMode = true;
    st.absMode = false;
    cam.autoStep[id] = now;
}

// The value fields of the request, each within the feature's range, or nothing changes.
uint32_t SetValues(Camera &cam, uint32_t id, const KAM_SETFEATUREVALUE *rec)
{
    const FeatureSheet &f = cam.sheet.features[id];
    FeatureState &st = cam.settings.features[id];
    const KAM_FEATURELAYOUTINFO &layout = LayoutOf(id);
    uint16_t values[3] = {st.values[0], st.values[1], st.values[2]};
    for (uint32_t k = 0; k < layout.Values; k++)
        values[k] = (uint16_t)KamRdField(rec, layout.SetValue[k]);
    for (uint32_t k = 0; k < layout.Values; k++)
        if (values[k] < f.min || values[k] > f.max)
            return STATUSKAMA_VALUE_ERROR;
    for (uint32_t k = 0; k < 3; k++)
        st.values[k] = values[k];
    TakeManual(st, false);
    st.absValue = AbsFromValue(f, st.values[0]);
    return STATUSKAMA_NO_ERROR;
}

// An absolute value within the feature's absolute range, or nothing changes.
uint32_t SetAbsolute(Camera &cam, uint32_t id, const KAM_SETFEATUREVALUE *rec)
{
    const FeatureSheet &f = cam.sheet.features[id];
    FeatureState &st = cam.settings.features[id];
    float abs = KamRdF32(rec, LayoutOf(id).SetAbs);
    if (!(abs >= f.absMin && abs <= f.absMax)) // NaN fails too
        return STATUSKAMA_VALUE_ERROR;
    st.values[0] = ValueFromAbs(f, abs);
    if (LayoutKind(id) == KAM_LAYOUT_WHITEBALANCE)
        st.values[1] = (uint16_t)(f.min + f.max - st.values[0]); // a colour temperature sets both gains
    st.absValue = abs;
    TakeManual(st, true);
    return STATUSKAMA_NO_ERROR;
}

// The controls of a feature other than the trigger: refused unless the feature offers them.
uint32_t SetFeatureControl(Camera &cam, uint32_t id, uint32_t control, const KAM_SETFEATUREVALUE *rec, SimTime now)
{
    const uint32_t needs = CapabilityFor(control);
    if (!needs)
        return STATUSKAMA_PARAMETER_ERROR;
    if (!Offers(cam.sheet.features[id], id, needs))
        return STATUSKAMA_NO_SUPPORT;
    switch (control) {
    case KAM_CTRL_OFF: cam.settings.features[id].on = false; return STATUSKAMA_NO_ERROR;
    case KAM_CTRL_ONEPUSH: StartOnePush(cam, id, now); return STATUSKAMA_NO_ERROR;
    case KAM_CTRL_AUTO: StartAuto(cam, id, now); return STATUSKAMA_NO_ERROR;
    case KAM_CTRL_VALUE: return SetValues(cam, id, rec);
    default: return SetAbsolute(cam, id, rec);
    }
}

// A new setting during a one-push adjustment takes over from it, as on a camera: the
// one-push bit clears and the feature does what the write says. A refused write leaves
// the adjustment running.
uint32_t SetFeatureTakingOver(Camera &cam, uint32_t id, uint32_t control, const KAM_SETFEATUREVALUE *rec, SimTime now)
{
    const bool pushing = cam.onePushBusy[id];
    cam.onePushBusy[id] = false;
    const uint32_t status = SetFeatureControl(cam, id, control, rec, now);
    if (status != STATUSKAMA_NO_ERROR)
        cam.onePushBusy[id] = pushing;
    return status;
}

// Power on is "set value", power off "switch off".
uint32_t SetPower(Camera &cam, uint32_t control)
{
    if (control == KAM_CTRL_VALUE)
        cam.powered = true;
    else if (control == KAM_CTRL_OFF)
        cam.powered = false;
    else
        return STATUSKAMA_PARAMETER_ERROR;
    return STATUSKAMA_NO_ERROR;
}

// "Set value" starts a one-shot, or a multi-shot of the count given (0: the last count).
uint32_t SetShots(Camera &cam, uint32_t id, uint32_t control, const KAM_SETFEATUREVALUE *rec)
{
    if (control != KAM_CTRL_VALUE)
        return STATUSKAMA_PARAMETER_ERROR;
    if (id == KAM_FUNC_ONESHOT)
        return cam.StartShots(1, kOneShotKind);
    uint32_t count = KamRd16(rec, KAM_SF_VALUE);
    if (count)
        cam.settings.multiShotCount = (uint16_t)count;
    return cam.StartShots(cam.settings.multiShotCount, kMultiShotKind);
}

} // namespace

uint32_t Camera::StartShots(uint32_t count, uint32_t kind)
{
    // A camera sending continuously ignores both; without a listener the frames go out
    // all the same and nobody receives them.
    if (isoEnabled)
        return STATUSKAMA_NO_ERROR;
    if (!started) {
        shotKind = shotsLeft = 0;
        return STATUSKAMA_NO_ERROR;
    }
    shotKind = kind;
    shotsLeft = count ? count : 1;
    return STATUSKAMA_NO_ERROR;
}

uint32_t Camera::SetFeature(const KAM_SETFEATUREVALUE *rec)
{
    const uint32_t id = rec->FeatureID, control = rec->Control;
    const SimTime now = SimClock::now();
    Advance(now);
    if (IsBasicFunction(id) && id != KAM_FUNC_MEMORY) { // the memory channels have their own calls
        if (!HasBasicFunction(sheet, id))
            return STATUSKAMA_FEATURE_ERROR;
        return id == KAM_FUNC_POWER ? SetPower(*this, control) : SetShots(*this, id, control, rec);
    }
    if (id >= KAM_FEATURE_COUNT || !sheet.features[id].present)
        return STATUSKAMA_FEATURE_ERROR;
    if (IsTrigger(id))
        return SetTrigger(*this, control, rec);
    return SetFeatureTakingOver(*this, id, control, rec, now);
}

bool Camera::TriggerGated() const { return settings.trigger.on && settings.trigger.mode != KAMA_Trigger_Mode3; }

bool Camera::Sending() const { return powered && (isoEnabled || shotsLeft > 0) && (!TriggerGated() || framesOwed > 0); }

bool Camera::Heard() const { return started && sendChannel == isoChannel; }

void Camera::FrameSent()
{
    if (!isoEnabled && shotsLeft && --shotsLeft == 0)
        shotKind = kNoShot;
    if (TriggerGated() && framesOwed) {
        framesOwed--;
        // The software trigger clears itself once its exposure is out.
        if (framesOwed == 0 && settings.trigger.mode != KAMA_Trigger_Mode1)
            softTriggerLevel = false;
    }
}

namespace {

// ---- the software trigger in each trigger mode; high: the trigger rises ----

// Modes 0 and 14 owe one frame per trigger, mode 15 a burst; a trigger while frames are
// owed is refused.
uint32_t TriggerFrames(Camera &cam, bool high, uint32_t frames)
{
    if (high) {
        if (cam.framesOwed)
            return STATUSKAMA_SOFTTRIGGER_BUSY;
        cam.framesOwed = frames;
    }
    cam.softTriggerLevel = high;
    return STATUSKAMA_NO_ERROR;
}

// Mode 1: exposure lasts while the trigger is high; the frame follows its fall.
uint32_t TriggerExposure(Camera &cam, bool high)
{
    if (high && cam.softTriggerLevel)
        return STATUSKAMA_SOFTTRIGGER_BUSY;
    if (!high && cam.softTriggerLevel)
        cam.framesOwed++;
    cam.softTriggerLevel = high;
    return STATUSKAMA_NO_ERROR;
}

// Modes 2, 4 and 5: one frame for every `parameter` triggers (at least 1; mode 2 at least 2).
uint32_t TriggerCounted(Camera &cam, bool high)
{
    const TriggerState &t = cam.settings.trigger;
    if (high) {
        uint32_t need = t.parameter ? t.parameter : 1;
        if (t.mode == KAMA_Trigger_Mode2 && need < 2)
            need = 2;
        if (++cam.triggerEdges >= need) {
            cam.triggerEdges = 0;
            cam.framesOwed++;
        }
    }
    cam.softTriggerLevel = false;
    return STATUSKAMA_NO_ERROR;
}

} // namespace

uint32_t Camera::SoftTrigger(uint32_t value)
{
    const TriggerState &t = settings.trigger;
    if (!t.on || t.source != KAMA_Software_Trigger)
        return STATUSKAMA_NO_ERROR; // as on a camera: nothing listens to the software trigger
    const bool high = value != 0;
    switch (t.mode) {
    case KAMA_Trigger_Mode0:
    case KAMA_Trigger_Mode14: return TriggerFrames(*this, high, 1);
    case KAMA_Trigger_Mode1: return TriggerExposure(*this, high);
    case KAMA_Trigger_Mode2:
    case KAMA_Trigger_Mode4:
    case KAMA_Trigger_Mode5: return TriggerCounted(*this, high);
    case KAMA_Trigger_Mode15: return TriggerFrames(*this, high, t.parameter ? t.parameter : 1);
    default: return STATUSKAMA_NO_ERROR; // mode 3 triggers itself
    }
}

uint32_t Camera::SaveMem(uint32_t channel)
{
    if (channel == 0 || channel > sheet.memoryChannelCount)
        return STATUSKAMA_PARAMETER_ERROR; // channel 0 holds the factory settings
    memoryChannels[channel] = settings;
    return STATUSKAMA_NO_ERROR;
}

uint32_t Camera::LoadMem(uint32_t channel)
{
    if (channel > sheet.memoryChannelCount)
        return STATUSKAMA_PARAMETER_ERROR;
    if (Streaming())
        return STATUSKAMA_STARTED_ERROR;
    uint32_t st = Apply(channel == 0 ? FactorySettings(sheet) : memoryChannels[channel]);
    if (st == STATUSKAMA_NO_ERROR) {
        for (auto &b : onePushBusy)
            b = false;
        framesOwed = triggerEdges = 0;
        softTriggerLevel = false;
        memLoaded = (uint8_t)channel;
        SimTime now = SimClock::now();
        for (auto &t : autoStep)
            t = now;
    }
    return st;
}

} // namespace kamsim
