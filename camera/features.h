// CCamera<T>: feature capabilities, state and changes, and the three feature steps that the
// trigger and special-feature operations share.
#ifndef KAM_CAMERA_FEATURES_H
#define KAM_CAMERA_FEATURES_H

#include <string.h>

// IDs from 20 on are the basic functions, which have methods of their own. Signed on
// purpose: a negative ID goes to the library, which answers for it.
static inline bool KamFeatureIdRefused(int32_t FeatureID) { return FeatureID >= KAM_FUNC_ONESHOT; }

// Features whose records are not one value (white balance, temperature, white shading,
// trigger): the trigger and special-feature methods read and set them instead.
static inline bool KamFeatureValueRefused(int32_t FeatureID)
{
    // A negative ID passes the first test and reaches KamFeatureLayout as a large unsigned number,
    // -1 as 0xFFFFFFFF. The layout given for such an ID therefore decides whether the value
    // methods refuse it or hand it on to the library.
    return KamFeatureIdRefused(FeatureID) || KamFeatureLayout((uint32_t)FeatureID) != KAM_LAYOUT_VALUE;
}

// Gives the table entry that says where a feature's record keeps each field. Callers have already
// refused the basic function IDs, so this makes no test of its own.
static inline const KAM_FEATURELAYOUTINFO *KamLayoutOf(int32_t FeatureID)
{
    return KamLayoutInfo(KamFeatureLayout((uint32_t)FeatureID));
}

// 1 if any of bits is set in word.
static inline KAMVBOOL KamBit(uint32_t word, uint32_t bits) { return (KAMVBOOL)((word & bits) != 0); }

// ---- the shared steps ----

template <class T>
uint32_t CCamera<T>::CheckFeatureStep(uint32_t featureID, KAM_CHECKFEATURE *rec)
{
    // The handle is tested before rec is touched, so after STATUSKAMA_NO_OPEN the record still
    // holds whatever the caller's stack held. Callers must leave on any nonzero status before
    // reading it. The steps return bare status codes, and the public methods pass those through
    // Result.
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    // Callers pass an uninitialised local record, so it is cleared before the request fields go
    // in. Clearing later would wipe the revision and the ID.
    memset(rec, 0, sizeof(*rec));
    rec->LibraryRevision = KAMGetLibraryRevision();
    rec->FeatureID = featureID;
    // The reason for a failure is a separate query, made at once, before any other library call
    // comes between.
    if (!KAMCheckFeature(m_hCamera, rec))
        return LastStatus();
    return 0;
}

// Adds one rule to CheckFeatureStep: a check that succeeds but reports Presence 0 becomes
// STATUSKAMA_NO_SUPPORT. Methods that read capabilities or ranges use it so that they never
// interpret the record of an absent feature.
template <class T>
uint32_t CCamera<T>::CheckPresentStep(uint32_t featureID, KAM_CHECKFEATURE *rec)
{
    uint32_t status = CheckFeatureStep(featureID, rec);
    if (status)
        return status;
    return rec->Presence ? 0 : STATUSKAMA_NO_SUPPORT;
}

// Reads the current state into rec, with the same contract as CheckFeatureStep. Presence is not
// asked first, so what an absent feature gives is the library's decision.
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
    // Unlike the two reading steps, this one must not clear rec: the caller has already written
    // the new value into it, and a memset here would send zero instead.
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
    // Bad arguments are refused before the camera is involved, so they give
    // STATUSKAMA_PARAMETER_ERROR even when no camera is open. The output is written only on
    // success, which holds for the other readers here too.
    if (KamFeatureIdRefused(FeatureID) || !Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    // CheckFeatureStep is used rather than CheckPresentStep because absence is the answer wanted
    // here: an absent feature gives 0 in Val and success, not STATUSKAMA_NO_SUPPORT.
    uint32_t status = CheckFeatureStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    *Val = (KAMVBOOL)(rec.Presence & 0xFFFF);
    return 0;
}

// One KAM_CAP_* capability, read where the feature's layout keeps it. The trigger answers
// in its own word, which lacks some of them: those answer 0.
template <class T>
KAMRESULT CCamera<T>::CapabilityBit(int32_t FeatureID, uint32_t capability, KAMVBOOL *Val)
{
    if (KamFeatureIdRefused(FeatureID) || !Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    // An absent feature ends here with STATUSKAMA_NO_SUPPORT, so a 0 in Val means that the feature
    // is present but lacks the capability.
    uint32_t status = CheckPresentStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    // The layout is needed twice: to find the field that holds the capability word, and to
    // translate the KAM_CAP_* bit into that word's own bit. A capability with no counterpart
    // translates to no bits, and KamBit(word, 0) is 0 whatever the word holds.
    const uint32_t layout = KamFeatureLayout((uint32_t)FeatureID);
    *Val = KamBit(KamRdField(&rec, KamLayoutInfo(layout)->Caps), KamLayoutCapability(layout, capability));
    return 0;
}

// The six methods from here to FeatureManual differ only in the capability they name. Argument
// checks, the presence test and the choice of field all happen in CapabilityBit.
template <class T>
KAMRESULT CCamera<T>::FeatureAbsControl(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, KAM_CAP_ABSCONTROL, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureOnePush(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, KAM_CAP_ONEPUSH, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureReadOut(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, KAM_CAP_READOUT, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureOnOff(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, KAM_CAP_ONOFF, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureAuto(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, KAM_CAP_AUTO, Val);
}

template <class T>
KAMRESULT CCamera<T>::FeatureManual(int32_t FeatureID, KAMVBOOL *Val)
{
    return CapabilityBit(FeatureID, KAM_CAP_MANUAL, Val);
}

// Gives the range of the plain integer value. It accepts the features that GetFeatureValue
// refuses, because their layouts either name a range field or fall back to a fixed range below.
template <class T>
KAMRESULT CCamera<T>::FeatureValue(int32_t FeatureID, int32_t *MinValue, int32_t *MaxValue)
{
    if (KamFeatureIdRefused(FeatureID) || !MinValue || !MaxValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    uint32_t status = CheckPresentStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    const KAM_FEATURELAYOUTINFO *layout = KamLayoutOf(FeatureID);
    // A field of width 0 means that the layout has no such field. Min alone is tested, so a layout
    // must define Min and Max together or neither.
    if (layout->Min.Width) {
        *MinValue = (int32_t)KamRdField(&rec, layout->Min);
        *MaxValue = (int32_t)KamRdField(&rec, layout->Max);
    } else {
        // No range in the record: the trigger parameter's width.
        *MinValue = 0;
        *MaxValue = KAM_TRIGGER_PARAMETER_MAX;
    }
    return 0;
}

// Absolute values pass as their four bytes: a float loaded into an x87 register (win32)
// comes back with a signalling NaN made quiet.
static inline void KamCopyF32(float *out, const void *rec, size_t off)
{
    // Copying the integer keeps each bit pattern as the camera gave it. A signalling NaN such as
    // 0x7F800001 would turn into 0x7FC00001 on its way through an x87 register.
    uint32_t bits = KamRd32(rec, off);
    memcpy(out, &bits, 4);
}

// Gives the range in absolute units, from two offsets that each layout supplies. Whether the
// feature offers absolute control at all is a separate question, which FeatureAbsControl answers.
template <class T>
KAMRESULT CCamera<T>::FeatureAbsValue(int32_t FeatureID, float *AbsMinValue, float *AbsMaxValue)
{
    if (KamFeatureIdRefused(FeatureID) || !AbsMinValue || !AbsMaxValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CHECKFEATURE rec;
    uint32_t status = CheckPresentStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    const KAM_FEATURELAYOUTINFO *layout = KamLayoutOf(FeatureID);
    KamCopyF32(AbsMinValue, &rec, layout->AbsMin);
    KamCopyF32(AbsMaxValue, &rec, layout->AbsMax);
    return 0;
}

// ---- state ----

template <class T>
KAMRESULT CCamera<T>::StateFlag(int32_t FeatureID, uint32_t flag, KAMVBOOL *Val)
{
    // Reads one bit of the flags byte in the state record. The flags sit at one fixed offset for
    // all layouts, so no layout lookup is needed, unlike in CapabilityBit.
    if (KamFeatureIdRefused(FeatureID) || !Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    *Val = KamBit(KamRd8(&rec, KAM_GF_FLAGS), flag);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureAbsControl(int32_t FeatureID, KAMVBOOL *Abs)
{
    return StateFlag(FeatureID, KAM_FLAG_ABSCONTROL, Abs);
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureOn(int32_t FeatureID, KAMVBOOL *On)
{
    return StateFlag(FeatureID, KAM_FLAG_ON, On);
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureAuto(int32_t FeatureID, KAMVBOOL *Auto)
{
    // StateFlag has already written the raw bit when it succeeds, and the test below then
    // overrides it. The override depends on hr being 0 because a failure may mean that Auto is
    // null.
    KAMRESULT hr = StateFlag(FeatureID, KAM_FLAG_AUTO, Auto);
    // A feature without an automatic mode uses the bit for something else.
    if (hr == 0 && !(KamFeatureModes((uint32_t)FeatureID) & KAM_CAP_AUTO))
        *Auto = 0;
    return hr;
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureValue(int32_t FeatureID, int32_t *Value)
{
    // Only the layout's first value field is returned, so a feature whose record holds several
    // values is refused rather than answered in part.
    if (KamFeatureValueRefused(FeatureID) || !Value)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    *Value = (int32_t)KamRdField(&rec, KamLayoutOf(FeatureID)->GetValue[0]);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetFeatureAbsValue(int32_t FeatureID, float *AbsValue)
{
    // The wider ID test is enough here: each layout has a single offset for the absolute value, so
    // features with several plain values are let through.
    if (KamFeatureIdRefused(FeatureID) || !AbsValue)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_GETFEATUREVALUE rec;
    uint32_t status = GetFeatureStep((uint32_t)FeatureID, &rec);
    if (status)
        return Result(status);
    KamCopyF32(AbsValue, &rec, KamLayoutOf(FeatureID)->GetAbs);
    return 0;
}

// ---- changes ----

template <class T>
KAMRESULT CCamera<T>::FeatureControl(int32_t FeatureID, uint32_t control)
{
    if (KamFeatureIdRefused(FeatureID))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_SETFEATUREVALUE rec;
    // SetFeatureStep does not clear the record, so it is done here. Off, one-push and automatic
    // commands carry no value, and their value fields go out as zero.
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
    // The value goes into a single field, so features with several values are turned away before a
    // record with only one of them filled in could be sent.
    if (KamFeatureValueRefused(FeatureID))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    // Value is not compared with the range from FeatureValue; judging it is left to the library.
    // The write must come after the memset and before SetFeatureStep, which adds only the
    // revision, control and ID.
    KamWrField(&rec, KamLayoutOf(FeatureID)->SetValue[0], (uint32_t)Value);
    return Result(SetFeatureStep(KAM_CTRL_VALUE, (uint32_t)FeatureID, &rec));
}

template <class T>
KAMRESULT CCamera<T>::SetFeatureAbsValue(int32_t FeatureID, const float &AbsValue)
{
    // AbsValue is a reference, so the ID is the only argument to check.
    if (KamFeatureIdRefused(FeatureID))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_SETFEATUREVALUE rec;
    memset(&rec, 0, sizeof(rec));
    uint32_t bits;
    memcpy(&bits, &AbsValue, 4); // the caller's bytes, never through a float register
    // The plain value fields stay zero; KAM_CTRL_ABS is what distinguishes this request from the
    // one SetFeatureValue sends.
    KamWr32(&rec, KamLayoutOf(FeatureID)->SetAbs, bits);
    return Result(SetFeatureStep(KAM_CTRL_ABS, (uint32_t)FeatureID, &rec));
}

#endif
