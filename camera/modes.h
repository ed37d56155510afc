// CCamera<T>: video modes, and the cached table of extended modes.
#ifndef KAM_CAMERA_MODES_H
#define KAM_CAMERA_MODES_H

#include <string.h>

// Fetches the description of the current image, in either kind of mode. GetImageSize and both
// raw-image methods build on it; info is meaningful only when the status is 0.
template <class T>
uint32_t CCamera<T>::ImageInfoStep(KAM_IMAGEINFO *info)
{
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    memset(info, 0, sizeof(*info));
    if (!KAMGetImageInfo(m_hCamera, info))
        return LastStatus();
    return 0;
}

// Works in standard and extended modes alike, since StdMode is not tested as it is in
// GetRawImageInfo.
template <class T>
KAMRESULT CCamera<T>::GetImageSize(int32_t *Width, int32_t *Height)
{
    if (!Width || !Height)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_IMAGEINFO info;
    uint32_t status = ImageInfoStep(&info);
    if (status)
        return Result(status);
    *Width = info.Width;
    *Height = info.Height;
    return 0;
}

// A refused mode is an answer, not an error: the library's last status is not read.
template <class T>
KAMRESULT CCamera<T>::ModeQuery(uint32_t std, uint32_t mode, uint32_t rateOrColor, KAMVBOOL *Val)
{
    if (!Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    KAM_CAMERAMODE rec;
    memset(&rec, 0, sizeof(rec));
    rec.Std = std;
    rec.Mode = mode;
    // One parameter serves both kinds of mode: a frame rate when std is 1, a colour ID when std is
    // 0. ModeChange fills its record in the same way.
    rec.Rate = rateOrColor;
    *Val = KAMCheckCameraMode(m_hCamera, &rec) ? 1 : 0;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::StdMode(int32_t Mode, int32_t Rate, KAMVBOOL *Val)
{
    return ModeQuery(1, (uint32_t)Mode, (uint32_t)Rate, Val);
}

template <class T>
KAMRESULT CCamera<T>::ExtMode(int32_t Mode, int32_t ColorID, KAMVBOOL *Val)
{
    return ModeQuery(0, (uint32_t)Mode, (uint32_t)ColorID, Val);
}

// Shared by SetStdMode and SetExtMode. Unlike in ModeQuery, a refusal here is an error, and the
// library's status is returned.
template <class T>
KAMRESULT CCamera<T>::ModeChange(uint32_t std, uint32_t mode, uint32_t rateOrColor, uint32_t cfilter)
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    KAM_CAMERAMODE rec;
    memset(&rec, 0, sizeof(rec));
    rec.Std = std;
    rec.Mode = mode;
    rec.Rate = rateOrColor;
    rec.CFilterID = cfilter;
    // A refused change returns before the image is marked invalid, so the live view goes on
    // showing the frame of the mode that is still described by it.
    if (!KAMSetCameraMode(m_hCamera, &rec))
        return Result(LastStatus());
    // The display image now holds a frame of the old mode: the live view shows bars until
    // the capture thread converts one of the new mode.
    m_bImageValid = false;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::SetStdMode(int32_t Mode, int32_t Rate)
{
    // A standard mode has no colour filter choice, so that field is sent as 0.
    return ModeChange(1, (uint32_t)Mode, (uint32_t)Rate, 0);
}

template <class T>
KAMRESULT CCamera<T>::SetExtMode(int32_t Mode, int32_t ColorID, int32_t CFilterID)
{
    return ModeChange(0, (uint32_t)Mode, (uint32_t)ColorID, (uint32_t)CFilterID);
}

template <class T>
KAMRESULT CCamera<T>::GetNowMode(KAMVBOOL *Std, int32_t *StdMode, int32_t *StdRate, int32_t *ExtMode,
                                 int32_t *ExtColorID, int32_t *ExtCFilterID)
{
    if (!Std || !StdMode || !StdRate || !ExtMode || !ExtColorID || !ExtCFilterID)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    KAM_CAMERAMODE rec;
    memset(&rec, 0, sizeof(rec));
    if (!KAMNowCameraMode(m_hCamera, &rec))
        return Result(LastStatus());
    *Std = (KAMVBOOL)(rec.Std & 0xFFFF);
    // Std selects which group of outputs carries the answer, and the other group is zeroed.
    // Standard mode 2 at rate 3 gives Std 1, StdMode 2, StdRate 3 and three zeros. Callers should
    // look at Std first, because a zero elsewhere may only mean "not this kind".
    if (rec.Std) {
        *StdMode = (int32_t)rec.Mode;
        *StdRate = (int32_t)rec.Rate;
        *ExtMode = *ExtColorID = *ExtCFilterID = 0;
    } else {
        *StdMode = *StdRate = 0;
        *ExtMode = (int32_t)rec.Mode;
        *ExtColorID = (int32_t)rec.ColorID;
        *ExtCFilterID = (int32_t)rec.CFilterID;
    }
    return 0;
}

// Count 0 means "not fetched", so a camera without extended modes is asked every time.
template <class T>
uint32_t CCamera<T>::ExtModeTableStep()
{
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    // The library is asked only while Count is 0, and it fills the member table directly. Once
    // Count is nonzero, later calls are answered from the table, though an open camera is still
    // required by the test above.
    if (m_ExtModeInfo.Count == 0 && !KAMGetExtModeInfo(m_hCamera, &m_ExtModeInfo))
        return LastStatus();
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetExtModeCount(int32_t *Count)
{
    if (!Count)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    // The table must be fetched before Count is read, as 0 is also its value before the first
    // fetch.
    uint32_t status = ExtModeTableStep();
    if (status)
        return Result(status);
    *Count = (int32_t)m_ExtModeInfo.Count;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetExtModeRect(int32_t Index, int32_t *MaxWidth, int32_t *MaxHeight)
{
    // Index is held against the size of the table array, not against Count, so the lookup below
    // stays inside the array whatever the library reported.
    if (Index < 0 || Index >= KAM_EXTMODE_COUNT || !MaxWidth || !MaxHeight)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t status = ExtModeTableStep();
    if (status)
        return Result(status);
    const KAM_EXTMODEENTRY &entry = m_ExtModeInfo.Mode[Index];
    // A maximum width of 0 marks a slot without a mode. This is how an index that fits the array
    // but has no entry is refused.
    if (entry.MaxWidth == 0)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    *MaxWidth = entry.MaxWidth;
    *MaxHeight = entry.MaxHeight;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::ExtModeColorID(int32_t Index, int32_t ColorID, KAMVBOOL *Val)
{
    // A negative Index passes this signed test and fails the unsigned one against Count;
    // Count is the library's, so the table index is bounded here as well.
    if (Index > KAM_EXTMODE_COUNT - 1 || !Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t status = ExtModeTableStep();
    if (status)
        return Result(status);
    // This test has to follow the fetch, since before it Count may still be 0 and each index would
    // be refused. The cast turns -1 into 0xFFFFFFFF, which fails both comparisons.
    if ((uint32_t)Index >= m_ExtModeInfo.Count || (uint32_t)Index >= KAM_EXTMODE_COUNT)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    // The mask has one bit for each colour ID: with mask 0x05, ID 2 gives 1 and ID 1 gives 0. The
    // unsigned comparison also keeps negative IDs away from the shift.
    if ((uint32_t)ColorID < KAM_COLORID_COUNT)
        *Val = (m_ExtModeInfo.Mode[Index].ColorIDMask >> ColorID) & 1;
    return 0;
}

#endif
