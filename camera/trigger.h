// CCamera<T>: trigger, white balance, temperature, white shading, power, one-shot and
// multi-shot, and the memory channels. They use the feature records with a fixed FeatureID.
#ifndef KAM_CAMERA_TRIGGER_H
#define KAM_CAMERA_TRIGGER_H

#include <string.h>

// ---- memory channels ----

template <class T>
KAMRESULT CCamera<T>::LoadMem(int32_t Channel)
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    // Channel is passed on without a range check here; GetMaxMEMChannel tells a caller how many
    // channels there are.
    if (!KAMLoadMem(m_hCamera, (uint32_t)Channel))
        return Result(LastStatus());
    // The loaded settings may bring other extended modes: fetch the table afresh.
    m_ExtModeInfo.Count = 0;
    return 0;
}

// Leaves m_ExtModeInfo alone, unlike LoadMem: a save brings no new settings into the camera, so a
// table already fetched stays in use.
template <class T>
KAMRESULT CCamera<T>::SaveMem(int32_t Channel)
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    if (!KAMSaveMem(m_hCamera, (uint32_t)Channel))
        return Result(LastStatus());
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetMaxMEMChannel(int32_t *Count)
{
    if (!Count)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    // The memory function answers in the same record as the features, but the byte at offset 12 is
    // then a channel count, not capability bits: a byte of 3 gives a Count of 3.
    KAM_CHECKFEATURE rec;
    uint32_t status = CheckFeatureStep(KAM_FUNC_MEMORY, &rec);
    if (status)
        return Result(status);
    *Count = KamRd8(&rec, KAM_CF_CAPS);
    return 0;
}

// ---- presence of the basic functions ----

template <class T>
KAMRESULT CCamera<T>::BasicPresence(uint32_t featureID, KAMVBOOL *Val)
{
    if (!Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    // Only the low 16 bits of Presence reach Val: 1 gives 1, while 0x10000 would give 0. Val is
    // written only after a status of 0.
    KAM_CHECKFEATURE rec;
    uint32_t status = CheckFeatureStep(featureID, &rec);
    if (status)
        return Result(status);
    *Val = (KAMVBOOL)(rec.Presence & 0xFFFF);
    return 0;
}

// The three presence queries differ only in the function ID; BasicPresence does the null check and
// the reading for them.
template <class T>
KAMRESULT CCamera<T>::OneShotPresence(KAMVBOOL *Val)
{
    return BasicPresence(KAM_FUNC_ONESHOT, Val);
}

template <class T>
KAMRESULT CCamera<T>::MultiShotPresence(KAMVBOOL *Val)
{
    return BasicPresence(KAM_FUNC_MULTISHOT, Val);
}

template <class T>
KAMRESULT CCamera<T>::PowerOnOffPresence(KAMVBOOL *Val)
{
    return BasicPresence(KAM_FUNC_POWER, Val);
}

// ---- trigger capabilities ----

// capability 0: a value the trigger cannot have; Val stays as the caller set it.
template <class T>
KAMRESULT CCamera<T>::TriggerCapability(uint32_t capability, KAMVBOOL *Val)
{
    if (!Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    // Runs for capability 0 too, so a failing check is reported even when Val would be left alone.
    uint32_t status = CheckPresentStep(KAMA_TRIGGER, &rec);
    if (status)
        return Result(status);
    // The layout table gives the trigger's field as four bytes at offset 12. Reading one byte, as
    // for the other layouts, would lose bits 8 and up, where source 3, the software trigger and
    // the modes lie.
    if (capability)
        *Val = KamBit(KamRdField(&rec, KamLayoutInfo(KAM_LAYOUT_TRIGGER)->Caps), capability);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::TriggerPolarity(KAMVBOOL *Val)
{
    return TriggerCapability(KAM_TCAP_POLARITY, Val);
}

template <class T>
KAMRESULT CCamera<T>::TriggerValueRead(KAMVBOOL *Val)
{
    return TriggerCapability(KAM_TCAP_VALUEREAD, Val);
}

// Index is the source's value, not a bit number. Source 2 asks for bit 5 + 2 = 7, mask 0x80; the
// software trigger, 7, asks for bit 9. For 4 to 6 the mask is 0, so the call succeeds without
// writing Val.
template <class T>
KAMRESULT CCamera<T>::TriggerSource(int32_t Index, KAMVBOOL *Val)
{
    return TriggerCapability(KamTriggerSourceCap(Index), Val);
}

// Modes 0 to 5 map to bits 10 to 15, so mode 2 tests 0x1000; modes 14 and 15 have bits 16 and 17.
// Other values give mask 0 and leave Val unwritten.
template <class T>
KAMRESULT CCamera<T>::TriggerMode(int32_t Index, KAMVBOOL *Val)
{
    return TriggerCapability(KamTriggerModeCap(Index), Val);
}

// ---- current state ----

template <class T>
KAMRESULT CCamera<T>::GetWhiteBalanceValue(int32_t *UBValue, int32_t *VRValue)
{
    if (!UBValue || !VRValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    // One request brings both values, so U/B and V/R belong to the same answer. Neither output is
    // written if it fails.
    uint32_t status = GetFeatureStep(KAMA_WHITEBALANCE, &rec);
    if (status)
        return Result(status);
    *UBValue = KamRd16(&rec, KAM_GF_WB_UB);
    *VRValue = KamRd16(&rec, KAM_GF_WB_VR);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetTemperatureValue(int32_t *TargetValue, int32_t *TempValue)
{
    if (!TargetValue || !TempValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    // The target lies at offset 10 and the measured temperature at 12; the measured one has no
    // field in the set record.
    uint32_t status = GetFeatureStep(KAMA_TEMPERATURE, &rec);
    if (status)
        return Result(status);
    *TargetValue = KamRd16(&rec, KAM_GF_TEMP_TARGET);
    *TempValue = KamRd16(&rec, KAM_GF_TEMP_VALUE);
    return 0;
}

// One field of the trigger's state record, width 1 or 2 bytes.
template <class T>
KAMRESULT CCamera<T>::TriggerState(unsigned offset, unsigned width, uint32_t *value)
{
    // offset counts from the record's start, not from Answer: the mode at 10 is Answer[2]. value
    // must not be null; the callers pass a local.
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep(KAMA_TRIGGER, &rec);
    if (status)
        return Result(status);
    *value = KamRdField(&rec, KAM_RECORDFIELD{(uint8_t)offset, (uint8_t)width});
    return 0;
}

// Reads the current setting from the state record's flag byte. TriggerPolarity asks the check
// record whether the trigger has that capability; both use bit 3, but of different fields.
template <class T>
KAMRESULT CCamera<T>::GetTriggerPolarity(KAMVBOOL *Val)
{
    return StateFlag(KAMA_TRIGGER, KAM_FLAG_POLARITY, Val);
}

template <class T>
KAMRESULT CCamera<T>::GetTriggerValueRead(KAMVBOOL *Val)
{
    return StateFlag(KAMA_TRIGGER, KAM_FLAG_VALUEREAD, Val);
}

template <class T>
KAMRESULT CCamera<T>::GetTriggerSource(int32_t *Source)
{
    if (!Source)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    // Read into a local first, so that a failed read leaves the caller's Source as it was.
    uint32_t v = 0;
    KAMRESULT hr = TriggerState(KAM_GF_TRIG_SOURCE, 1, &v);
    if (hr == 0)
        *Source = (int32_t)v;
    return hr;
}

template <class T>
KAMRESULT CCamera<T>::GetTriggerMode(int32_t *Mode)
{
    if (!Mode)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t v = 0;
    KAMRESULT hr = TriggerState(KAM_GF_TRIG_MODE, 1, &v);
    if (hr == 0)
        *Mode = (int32_t)v;
    return hr;
}

template <class T>
KAMRESULT CCamera<T>::GetTriggerParameter(int32_t *Parameter)
{
    if (!Parameter)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t v = 0;
    // Two bytes, since the parameter is 12 bits wide: its maximum of 4095 would not fit the single
    // byte used for source and mode.
    KAMRESULT hr = TriggerState(KAM_GF_TRIG_PARAM, 2, &v);
    if (hr == 0)
        *Parameter = (int32_t)v;
    return hr;
}

template <class T>
KAMRESULT CCamera<T>::GetWhiteShadingValue(int32_t *RValue, int32_t *GValue, int32_t *BValue)
{
    if (!RValue || !GValue || !BValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    // The three values are single bytes at offsets 9 to 11, directly behind the flag byte, so each
    // comes back as 0 to 255.
    uint32_t status = GetFeatureStep(KAMA_WHITE_SHADING, &rec);
    if (status)
        return Result(status);
    *RValue = KamRd8(&rec, KAM_GF_WS_R);
    *GValue = KamRd8(&rec, KAM_GF_WS_G);
    *BValue = KamRd8(&rec, KAM_GF_WS_B);
    return 0;
}

// Exec is written only with 1: when neither acquisition runs it keeps the caller's value.
template <class T>
KAMRESULT CCamera<T>::GetExecShot(KAMVBOOL *Exec)
{
    if (!Exec)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep(KAM_FUNC_ONESHOT, &rec);
    if (status)
        return Result(status);
    // For the shot functions the flags are a whole 32-bit word, and any nonzero value counts as
    // running.
    if (KamRd32(&rec, KAM_GF_FLAGS))
        *Exec = 1;
    // The multi-shot question goes out in the same record.
    rec.FeatureID = KAM_FUNC_MULTISHOT;
    // Relies on GetFeatureStep having succeeded above, which is why the handle is not tested
    // again. If this second call fails, Exec may already be 1 from the one-shot answer, so the
    // result must be looked at first.
    if (!KAMGetFeatureValue(m_hCamera, &rec))
        return Result(LastStatus());
    if (KamRd32(&rec, KAM_GF_FLAGS))
        *Exec = 1;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetPowerOnOff(KAMVBOOL *On)
{
    if (!On)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep(KAM_FUNC_POWER, &rec);
    if (status)
        return Result(status);
    *On = (KAMVBOOL)(KamRd32(&rec, KAM_GF_FLAGS) & 0xFFFF);
    return 0;
}

// ---- changes ----

template <class T>
KAMRESULT CCamera<T>::SetWhiteBalanceValue(int32_t UBValue, int32_t VRValue)
{
    KAM_SETFEATUREVALUE rec;
    // Cleared first so that the request bytes not written below, such as the absolute value's, go
    // out as 0 and not as stack contents.
    memset(&rec, 0, sizeof(rec));
    KamWr16(&rec, KAM_SF_WB_UB, (uint32_t)UBValue);
    KamWr16(&rec, KAM_SF_WB_VR, (uint32_t)VRValue);
    return Result(SetFeatureStep(KAM_CTRL_VALUE, KAMA_WHITEBALANCE, &rec));
}

// Polarity is the lowest bit only: automation true (-1) and 1 both mean positive.
template <class T>
KAMRESULT CCamera<T>::SetTrigger(KAMVBOOL Polarity, int32_t Source, int32_t Mode, int32_t Parameter)
{
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    // All four settings go out in one request. To change only the mode, a caller must read the
    // other three first and pass them back, or they are overwritten.
    KamWr8(&rec, KAM_SF_TRIG_POLARITY, (uint32_t)Polarity & 1);
    // Source and mode travel as plain values, not as capability masks: the software trigger is
    // sent as 7, although its capability is bit 9.
    KamWr8(&rec, KAM_SF_TRIG_SOURCE, (uint32_t)Source);
    KamWr8(&rec, KAM_SF_TRIG_MODE, (uint32_t)Mode);
    // Offset 16, not 15: the byte after the mode is left at the 0 from memset.
    KamWr16(&rec, KAM_SF_TRIG_PARAM, (uint32_t)Parameter);
    return Result(SetFeatureStep(KAM_CTRL_VALUE, KAMA_TRIGGER, &rec));
}

template <class T>
KAMRESULT CCamera<T>::SetWhiteShadingValue(int32_t RValue, int32_t GValue, int32_t BValue)
{
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    // The request offsets are 12 to 14, whereas the answer read by GetWhiteShadingValue has the
    // same colours at 9 to 11.
    KamWr8(&rec, KAM_SF_WS_R, (uint32_t)RValue);
    KamWr8(&rec, KAM_SF_WS_G, (uint32_t)GValue);
    KamWr8(&rec, KAM_SF_WS_B, (uint32_t)BValue);
    return Result(SetFeatureStep(KAM_CTRL_VALUE, KAMA_WHITE_SHADING, &rec));
}

// Power on is "set value" with no value, power off is "switch off".
template <class T>
KAMRESULT CCamera<T>::SetPowerOnOff(KAMVBOOL On)
{
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    // Tests the low 16 bits, the same part GetPowerOnOff reports: -1 gives 0xFFFF and switches on,
    // 0 switches off.
    uint32_t control = ((uint32_t)On & 0xFFFF) ? KAM_CTRL_VALUE : KAM_CTRL_OFF;
    return Result(SetFeatureStep(control, KAM_FUNC_POWER, &rec));
}

#endif
