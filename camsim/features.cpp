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

} // namespace

void Camera::Advance(SimTime now)
{
    for (uint32_t i = 0; i < KAM_FEATURE_COUNT; i++) {
        const FeatureSheet &f = sheet.features[i];
        FeatureState &st = settings.features[i];
        if (!f.present)
            continue;
        if (onePushBusy[i] && now >= onePushEnd[i]) {
            onePushBusy[i] = false;
            for (uint32_t k = 0; k < LayoutOf(i).Values; k++)
                st.values[k] = f.targets[k];
            st.absValue = AbsFromValue(f, st.values[0]);
        }
        if (st.autoMode && now > autoStep[i]) {
            auto steps = (now - autoStep[i]) / kAutoStep;
            autoStep[i] += steps * kAutoStep;
            for (int64_t n = 0; n < steps && n < 64; n++)
                for (uint32_t k = 0; k < LayoutOf(i).Values; k++)
                    st.values[k] = StepTowards(st.values[k], f.targets[k]);
            st.absValue = AbsFromValue(f, st.values[0]);
        }
    }
    if (sheet.features[KAMA_TEMPERATURE].present && now > temperatureStep) {
        auto steps = (now - temperatureStep) / kCoolStep;
        temperatureStep += steps * kCoolStep;
        uint16_t target = settings.features[KAMA_TEMPERATURE].on ? settings.features[KAMA_TEMPERATURE].values[0]
                                                                 : sheet.features[KAMA_TEMPERATURE].defaults[0];
        // One unit (0.1 K) per step towards the target.
        int64_t gap = (int64_t)target - temperatureNow;
        int64_t move = gap > 0 ? std::min<int64_t>(gap, steps) : std::max<int64_t>(gap, -steps);
        temperatureNow = (uint16_t)(temperatureNow + move);
    }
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

uint32_t Camera::CheckFeature(KAM_CHECKFEATURE *rec)
{
    const uint32_t id = rec->FeatureID;
    rec->Presence = 0;
    memset(rec->Answer, 0, sizeof rec->Answer);
    if (id < KAM_FEATURE_COUNT) {
        const FeatureSheet &f = sheet.features[id];
        if (!f.present)
            return STATUSKAMA_NO_ERROR;
        rec->Presence = 1;
        const KAM_FEATURELAYOUTINFO &layout = LayoutOf(id);
        KamWrField(rec, layout.Caps, f.caps);
        KamWrField(rec, layout.Min, f.min);
        KamWrField(rec, layout.Max, f.max);
        if (Offers(f, id, KAM_CAP_ABSCONTROL)) {
            KamWrF32(rec, layout.AbsMin, f.absMin);
            KamWrF32(rec, layout.AbsMax, f.absMax);
        }
        return STATUSKAMA_NO_ERROR;
    }
    switch (id) {
    case KAM_FUNC_ONESHOT:
        rec->Presence = sheet.oneShot ? 1 : 0;
        return STATUSKAMA_NO_ERROR;
    case KAM_FUNC_MULTISHOT:
        rec->Presence = sheet.multiShot ? 1 : 0;
        return STATUSKAMA_NO_ERROR;
    case KAM_FUNC_POWER:
        rec->Presence = sheet.power ? 1 : 0;
        return STATUSKAMA_NO_ERROR;
    case KAM_FUNC_MEMORY:
        rec->Presence = sheet.memoryChannelCount ? 1 : 0;
        KamWr8(rec, KAM_CF_CAPS, sheet.memoryChannelCount);
        return STATUSKAMA_NO_ERROR;
    default:
        return STATUSKAMA_FEATURE_ERROR;
    }
}

uint32_t Camera::GetFeature(KAM_GETFEATUREVALUE *rec)
{
    const uint32_t id = rec->FeatureID;
    Advance(SimClock::now());
    memset(rec->Answer, 0, sizeof rec->Answer);
    switch (id) {
    case KAM_FUNC_ONESHOT:
        if (!sheet.oneShot)
            return STATUSKAMA_FEATURE_ERROR;
        KamWr32(rec, KAM_GF_FLAGS, shotKind == 1 && shotsLeft ? 1 : 0);
        return STATUSKAMA_NO_ERROR;
    case KAM_FUNC_MULTISHOT:
        if (!sheet.multiShot)
            return STATUSKAMA_FEATURE_ERROR;
        KamWr32(rec, KAM_GF_FLAGS, shotKind == 2 && shotsLeft ? 1 : 0);
        return STATUSKAMA_NO_ERROR;
    case KAM_FUNC_POWER:
        if (!sheet.power)
            return STATUSKAMA_FEATURE_ERROR;
        KamWr32(rec, KAM_GF_FLAGS, powered ? 1 : 0);
        return STATUSKAMA_NO_ERROR;
    default:
        break;
    }
    if (id >= KAM_FEATURE_COUNT || !sheet.features[id].present)
        return STATUSKAMA_FEATURE_ERROR;
    if (IsTrigger(id)) {
        const TriggerState &t = settings.trigger;
        uint32_t flags = (t.on ? KAM_FLAG_ON : 0) | (t.polarity ? KAM_FLAG_POLARITY : 0) |
                         (t.source == KAMA_Software_Trigger && softTriggerLevel ? KAM_FLAG_VALUEREAD : 0);
        KamWr8(rec, KAM_GF_FLAGS, flags);
        KamWr8(rec, KAM_GF_TRIG_SOURCE, t.source);
        KamWr8(rec, KAM_GF_TRIG_MODE, t.mode);
        KamWr16(rec, KAM_GF_TRIG_PARAM, t.parameter);
        return STATUSKAMA_NO_ERROR;
    }
    const FeatureState &st = settings.features[id];
    uint32_t flags = (st.absMode ? KAM_FLAG_ABSCONTROL : 0) | (st.on ? KAM_FLAG_ON : 0) |
                     (st.autoMode ? KAM_FLAG_AUTO : 0);
    KamWr8(rec, KAM_GF_FLAGS, flags);
    const KAM_FEATURELAYOUTINFO &layout = LayoutOf(id);
    for (uint32_t k = 0; k < layout.Values; k++)
        KamWrField(rec, layout.GetValue[k], st.values[k]);
    KamWrField(rec, layout.Reading, temperatureNow); // the temperature layout: the temperature now
    if (Offers(sheet.features[id], id, KAM_CAP_ABSCONTROL))
        KamWrF32(rec, layout.GetAbs, st.absValue);
    return STATUSKAMA_NO_ERROR;
}

namespace {

uint32_t SetTriggerFeature(Camera &cam, uint32_t control, const KAM_SETFEATUREVALUE *rec)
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
    case KAM_CTRL_ABS:
        return STATUSKAMA_NO_SUPPORT;
    default:
        return STATUSKAMA_PARAMETER_ERROR;
    }
    // A new trigger setting starts counting afresh.
    cam.triggerEdges = 0;
    cam.softTriggerLevel = false;
    if (!t.on)
        cam.framesOwed = 0;
    return STATUSKAMA_NO_ERROR;
}

// The controls of a feature other than the trigger.
uint32_t SetPlainFeature(Camera &cam, uint32_t id, uint32_t control, const KAM_SETFEATUREVALUE *rec, SimTime now)
{
    const FeatureSheet &f = cam.sheet.features[id];
    FeatureState &st = cam.settings.features[id];
    switch (control) {
    case KAM_CTRL_OFF:
        if (!(f.caps & KAM_CAP_ONOFF))
            return STATUSKAMA_NO_SUPPORT;
        st.on = false;
        return STATUSKAMA_NO_ERROR;
    case KAM_CTRL_ONEPUSH:
        if (!(f.caps & KAM_CAP_ONEPUSH))
            return STATUSKAMA_NO_SUPPORT;
        st.on = true;
        st.autoMode = false;
        st.absMode = false;
        cam.onePushBusy[id] = true;
        cam.onePushEnd[id] = now + kOnePushTime;
        return STATUSKAMA_NO_ERROR;
    case KAM_CTRL_AUTO:
        if (!(f.caps & KAM_CAP_AUTO))
            return STATUSKAMA_NO_SUPPORT;
        st.on = true;
        st.autoMode = true;
        st.absMode = false;
        cam.autoStep[id] = now;
        return STATUSKAMA_NO_ERROR;
    case KAM_CTRL_VALUE: {
        if (!(f.caps & KAM_CAP_MANUAL))
            return STATUSKAMA_NO_SUPPORT;
        const KAM_FEATURELAYOUTINFO &layout = LayoutOf(id);
        uint16_t v[3] = {st.values[0], st.values[1], st.values[2]};
        for (uint32_t k = 0; k < layout.Values; k++)
            v[k] = (uint16_t)KamRdField(rec, layout.SetValue[k]);
        for (uint32_t k = 0; k < layout.Values; k++)
            if (v[k] < f.min || v[k] > f.max)
                return STATUSKAMA_VALUE_ERROR;
        for (uint32_t k = 0; k < 3; k++)
            st.values[k] = v[k];
        st.on = true;
        st.autoMode = false;
        st.absMode = false;
        st.absValue = AbsFromValue(f, st.values[0]);
        return STATUSKAMA_NO_ERROR;
    }
    case KAM_CTRL_ABS: {
        if (!(f.caps & KAM_CAP_ABSCONTROL))
            return STATUSKAMA_NO_SUPPORT;
        float abs = KamRdF32(rec, LayoutOf(id).SetAbs);
        if (!(abs >= f.absMin && abs <= f.absMax)) // NaN fails too
            return STATUSKAMA_VALUE_ERROR;
        st.values[0] = ValueFromAbs(f, abs);
        if (LayoutKind(id) == KAM_LAYOUT_WHITEBALANCE)
            st.values[1] = (uint16_t)(f.min + f.max - st.values[0]); // a colour temperature sets both gains
        st.absValue = abs;
        st.on = true;
        st.autoMode = false;
        st.absMode = true;
        return STATUSKAMA_NO_ERROR;
    }
    default:
        return STATUSKAMA_PARAMETER_ERROR;
    }
}

uint32_t SetShots(Camera &cam, uint32_t id, uint32_t control, const KAM_SETFEATUREVALUE *rec)
{
    if (control != KAM_CTRL_VALUE)
        return STATUSKAMA_PARAMETER_ERROR;
    if (id == KAM_FUNC_MULTISHOT) {
        uint32_t count = KamRd16(rec, KAM_SF_VALUE);
        if (count)
            cam.settings.multiShotCount = (uint16_t)count;
    }
    return cam.StartShots(id == KAM_FUNC_ONESHOT ? 1 : cam.settings.multiShotCount, id == KAM_FUNC_ONESHOT ? 1 : 2);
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
    switch (id) {
    case KAM_FUNC_POWER:
        if (!sheet.power)
            return STATUSKAMA_FEATURE_ERROR;
        if (control == KAM_CTRL_VALUE)
            powered = true;
        else if (control == KAM_CTRL_OFF)
            powered = false;
        else
            return STATUSKAMA_PARAMETER_ERROR;
        return STATUSKAMA_NO_ERROR;
    case KAM_FUNC_ONESHOT:
        return sheet.oneShot ? SetShots(*this, id, control, rec) : (uint32_t)STATUSKAMA_FEATURE_ERROR;
    case KAM_FUNC_MULTISHOT:
        return sheet.multiShot ? SetShots(*this, id, control, rec) : (uint32_t)STATUSKAMA_FEATURE_ERROR;
    default:
        break;
    }
    if (id >= KAM_FEATURE_COUNT || !sheet.features[id].present)
        return STATUSKAMA_FEATURE_ERROR;
    if (IsTrigger(id))
        return SetTriggerFeature(*this, control, rec);
    // A new setting during a one-push adjustment takes over from it, as on a camera: the
    // one-push bit clears and the feature does what the write says. A refused write
    // leaves the adjustment running.
    const bool pushing = onePushBusy[id];
    onePushBusy[id] = false;
    const uint32_t status = SetPlainFeature(*this, id, control, rec, now);
    if (status != STATUSKAMA_NO_ERROR)
        onePushBusy[id] = pushing;
    return status;
}

bool Camera::TriggerGated() const { return settings.trigger.on && settings.trigger.mode != KAMA_Trigger_Mode3; }

bool Camera::Sending() const { return powered && (isoEnabled || shotsLeft > 0) && (!TriggerGated() || framesOwed > 0); }

bool Camera::Heard() const { return started && sendChannel == isoChannel; }

void Camera::FrameSent()
{
    if (!isoEnabled && shotsLeft && --shotsLeft == 0)
        shotKind = 0;
    if (TriggerGated() && framesOwed) {
        framesOwed--;
        // The software trigger clears itself once its exposure is out.
        if (framesOwed == 0 && settings.trigger.mode != KAMA_Trigger_Mode1)
            softTriggerLevel = false;
    }
}

uint32_t Camera::SoftTrigger(uint32_t value)
{
    const TriggerState &t = settings.trigger;
    if (!t.on || t.source != KAMA_Software_Trigger)
        return STATUSKAMA_NO_ERROR; // as on a camera: nothing listens to the software trigger
    const bool high = value != 0;
    switch (t.mode) {
    case KAMA_Trigger_Mode0:
    case KAMA_Trigger_Mode14:
        // One frame per trigger.
        if (high) {
            if (framesOwed)
                return STATUSKAMA_SOFTTRIGGER_BUSY;
            framesOwed = 1;
        }
        softTriggerLevel = high;
        return STATUSKAMA_NO_ERROR;
    case KAMA_Trigger_Mode1:
        // Exposure lasts while the trigger is high; the frame follows its fall.
        if (high && softTriggerLevel)
            return STATUSKAMA_SOFTTRIGGER_BUSY;
        if (!high && softTriggerLevel)
            framesOwed++;
        softTriggerLevel = high;
        return STATUSKAMA_NO_ERROR;
    case KAMA_Trigger_Mode2:
    case KAMA_Trigger_Mode4:
    case KAMA_Trigger_Mode5:
        // One frame for every `parameter` triggers (at least 1; mode 2 at least 2).
        if (high) {
            uint32_t need = t.parameter ? t.parameter : 1;
            if (t.mode == KAMA_Trigger_Mode2 && need < 2)
                need = 2;
            if (++triggerEdges >= need) {
                triggerEdges = 0;
                framesOwed++;
            }
        }
        softTriggerLevel = false;
        return STATUSKAMA_NO_ERROR;
    case KAMA_Trigger_Mode15:
        // A burst of `parameter` frames per trigger.
        if (high) {
            if (framesOwed)
                return STATUSKAMA_SOFTTRIGGER_BUSY;
            framesOwed = t.parameter ? t.parameter : 1;
        }
        softTriggerLevel = high;
        return STATUSKAMA_NO_ERROR;
    default: // mode 3 triggers itself
        return STATUSKAMA_NO_ERROR;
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
