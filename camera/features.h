// CCamera<T>: feature capabilities, state and changes, and the three feature steps that the
// trigger and special-feature operations share.
#ifndef KAM_CAMERA_FEATURES_H
#define KAM_CAMERA_FEATURES_H

#include <string.h>

// IDs from 20 on are the basic functions, which have methods of their own. Signed on
// purpose: a negative ID goes to the library, which answers for it.
static inline bool KamFeatureIdRefused(int32_t FeatureID)
{
    return FeatureID >= KAM_FUNC_ONESHOT;
}

// Features whose value has more than one field, read and set by the trigger and
// special-feature methods instead.
static inline bool KamFeatureValueRefused(int32_t FeatureID)
{
    return KamFeatureIdRefused(FeatureID) || FeatureID == KAMA_WHITEBALANCE || FeatureID == KAMA_TEMPERATURE ||
           FeatureID == KAMA_TRIGGER || FeatureID == KAMA_WHITE_SHADING;
}

static inline KAMVBOOL KamBit(uint32_t word, unsigned bit)
{
    return (KAMVBOOL)((word >> bit) & 1);
}

// ---- the shared steps ----

template <class T>
uint32_t CCamera<T>::CheckFeatureStep(uint32_t featureID, KAM_CHECKFEATURE *rec)
{
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    memset(rec, 0, sizeof(*rec));
    rec->LibraryRevision = KAMGetLibraryRevision();
    rec->FeatureID = featureID;
    if (!KAMCheckFeature(m_hCamera, rec))
        return LastStatus();
    return 0;
}

template <class T>
uint32_t CCamera<T>::CheckPresentStep(uint32_t featureID, KAM_CHECKFEATURE *rec)
{
    uint32_t status = CheckFeatureStep(featureID, rec);
    if (status)
        return status;
    return rec->Presence ? 0 : STATUSKAMA_NO_SUPPORT;
}

template <class T>
uint32_t CCamera<T>::GetFeatureStep(uint32_t featureID, KAM_GETFEATUREVALUE *rec)
{
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    memset(rec, 0, sizeof(*rec));
    rec->LibraryRevision = KAMGetLibraryRevision();
    rec->FeatureID = featureID;
    if (!KAMGetFeatureValue(m_hCamera, rec))
        return LastStatus();
    return 0;
}

// rec: zeroed by the caller, request bytes filled in.
template <class T>
uint32_t CCamera<T>::SetFeatureStep(uint32_t control, uint32_t featureID, KAM_SETFEATUREVALUE *rec)
{
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    rec->LibraryRevision = KAMGetLibraryRevision();
    rec->Control = control;
    rec->FeatureID = featureID;
    if (!KAMSetFeatureValue(m_hCamera, rec))
        return LastStatus();
    return 0;
}

// ---- capabilities ----

template <class T>
KAMRESULT CCamera<T>::FeaturePresence(int32_t FeatureID, KAMVBOOL *Val)
{
    if (KamFeatureIdRefused(FeatureID) || !Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    uint32_t status = CheckFeatureStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    *Val = (KAMVBOOL)(rec.Presence & 0xFFFF);
    return 0;
}

// One capability bit. The trigger answers in its own word, where some bits do not exist
// (trigBit < 0): those answer 0, as GetFeatureAuto does for the trigger.
template <class T>
KAMRESULT CCamera<T>::CapabilityBit(int32_t FeatureID, unsigned featureBit, int trigBit, KAMVBOOL *Val)
{
    if (KamFeatureIdRefused(FeatureID) || !Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    uint32_t status = CheckPresentStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    if (FeatureID == KAMA_TRIGGER)
        *Val = trigBit < 0 ? 0 : KamBit(KamRd32(&rec, KAM_CF_TRIG_BITS), (unsigned)trigBit);
    else
        *Val = KamBit(KamRd8(&rec, KAM_CF_CAPS), featureBit);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::FeatureAbsControl(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, 0, 0, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureOnePush(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, 1, -1, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureReadOut(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, 2, 1, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureOnOff(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, 3, 2, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureAuto(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, 4, -1, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureManual(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, 5, -1, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureValue(int32_t FeatureID, int32_t *MinValue, int32_t *MaxValue)
{
    if (KamFeatureIdRefused(FeatureID) || !MinValue || !MaxValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    uint32_t status = CheckPresentStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    if (FeatureID == KAMA_TRIGGER) {
        // The trigger layout has no range; its parameter is 12 bits wide.
        *MinValue = 0;
        *MaxValue = 0xFFF;
    } else {
        *MinValue = KamRd16(&rec, KAM_CF_MIN);
        *MaxValue = KamRd16(&rec, KAM_CF_MAX);
    }
    return 0;
}

// Absolute values pass as their four bytes: a float loaded into an x87 register (win32)
// comes back with a signalling NaN made quiet.
static inline void KamCopyF32(float *out, const void *rec, size_t off)
{
    uint32_t bits = KamRd32(rec, off);
    memcpy(out, &bits, 4);
}

template <class T>
KAMRESULT CCamera<T>::FeatureAbsValue(int32_t FeatureID, float *AbsMinValue, float *AbsMaxValue)
{
    if (KamFeatureIdRefused(FeatureID) || !AbsMinValue || !AbsMaxValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    uint32_t status = CheckPresentStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    bool trigger = FeatureID == KAMA_TRIGGER;
    KamCopyF32(AbsMinValue, &rec, trigger ? KAM_CF_TRIG_ABSMIN : KAM_CF_ABSMIN);
    KamCopyF32(AbsMaxValue, &rec, trigger ? KAM_CF_TRIG_ABSMAX : KAM_CF_ABSMAX);
    return 0;
}

// ---- state ----

template <class T>
KAMRESULT CCamera<T>::StateFlag(int32_t FeatureID, unsigned bit, KAMVBOOL *Val)
{
    if (KamFeatureIdRefused(FeatureID) || !Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    *Val = KamBit(KamRd8(&rec, KAM_GF_FLAGS), bit);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureAbsControl(int32_t FeatureID, KAMVBOOL *Abs)
{
    return StateFlag(FeatureID, 0, Abs);
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureOn(int32_t FeatureID, KAMVBOOL *On)
{
    return StateFlag(FeatureID, 1, On);
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureAuto(int32_t FeatureID, KAMVBOOL *Auto)
{
    KAMRESULT hr = StateFlag(FeatureID, 2, Auto);
    // Trigger and trigger delay have no automatic mode; their bit 2 means something else.
    if (hr == 0 && (FeatureID == KAMA_TRIGGER || FeatureID == KAMA_TRIGGER_DELAY))
        *Auto = 0;
    return hr;
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureValue(int32_t FeatureID, int32_t *Value)
{
    if (KamFeatureValueRefused(FeatureID) || !Value)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    *Value = KamRd16(&rec, KAM_GF_VALUE);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureAbsValue(int32_t FeatureID, float *AbsValue)
{
    if (KamFeatureIdRefused(FeatureID) || !AbsValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    // Features with two value fields carry the absolute value behind them.
    bool wide = FeatureID == KAMA_WHITEBALANCE || FeatureID == KAMA_TEMPERATURE || FeatureID == KAMA_TRIGGER;
    KamCopyF32(AbsValue, &rec, wide ? KAM_GF_ABS_WIDE : KAM_GF_ABS);
    return 0;
}

// ---- changes ----

template <class T>
KAMRESULT CCamera<T>::FeatureControl(int32_t FeatureID, uint32_t control)
{
    if (KamFeatureIdRefused(FeatureID))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    return Result(SetFeatureStep(control, (uint32_t)FeatureID, &rec));
}

template <class T>
KAMRESULT CCamera<T>::SetFeatureOff(int32_t FeatureID)
{
    return FeatureControl(FeatureID, KAM_CTRL_OFF);
}

template <class T>
KAMRESULT CCamera<T>::SetFeatureOnePush(int32_t FeatureID)
{
    return FeatureControl(FeatureID, KAM_CTRL_ONEPUSH);
}

template <class T>
KAMRESULT CCamera<T>::SetFeatureAuto(int32_t FeatureID)
{
    return FeatureControl(FeatureID, KAM_CTRL_AUTO);
}

template <class T>
KAMRESULT CCamera<T>::SetFeatureValue(int32_t FeatureID, int32_t Value)
{
    if (KamFeatureValueRefused(FeatureID))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    KamWr16(&rec, KAM_SF_VALUE, (uint32_t)Value);
    return Result(SetFeatureStep(KAM_CTRL_VALUE, (uint32_t)FeatureID, &rec));
}

template <class T>
KAMRESULT CCamera<T>::SetFeatureAbsValue(int32_t FeatureID, const float &AbsValue)
{
    if (KamFeatureIdRefused(FeatureID))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    uint32_t bits;
    memcpy(&bits, &AbsValue, 4); // the caller's bytes, never through a float register
    KamWr32(&rec, FeatureID == KAMA_TRIGGER ? KAM_SF_TRIG_ABS : KAM_SF_ABS, bits);
    return Result(SetFeatureStep(KAM_CTRL_ABS, (uint32_t)FeatureID, &rec));
}

#endif
