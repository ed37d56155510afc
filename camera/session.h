// CCamera<T>: construction, teardown, open, init, close, connection and identity.
#ifndef KAM_CAMERA_SESSION_H
#define KAM_CAMERA_SESSION_H

#include <stdlib.h>
#include <string.h>

// Conversion mode that matches the screen's colour depth. A 16-bit screen gets 5-5-5: its
// 16-bit bitmap is BI_RGB, which the 40-byte header that GetBitMapImage hands out describes
// whole; a 5-6-5 bitmap is BI_BITFIELDS, whose masks follow the header and are not handed out,
// so that a host saving or painting it would misread its colours.
static inline int32_t KamDisplayConvMode(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 15:
    case 16: return KAMA_C15bit;
    case 32: return KAMA_C32bit;
    default: return KAMA_C24bit; // 24 bits, and depths no mode matches: the device maps it
    }
}

template <class T>
CCamera<T>::CCamera()
    : m_hCamera(0),
      m_hConv(0),
      m_nCFilterID(0),
      m_nShiftID(0),
      m_pConvParam(nullptr),
      m_pDisplayImage(nullptr),
      m_pLastFrame(nullptr),
      m_bCapturing(false),
      m_bIsoAllocated(false),
      m_bImageValid(false),
      m_hTempConv(0)
{
    memset(&m_ExtModeInfo, 0, sizeof(m_ExtModeInfo));
    memset(&m_ImageInfo, 0, sizeof(m_ImageInfo));
    memset(&m_ConvParam, 0, sizeof(m_ConvParam));
    memset(&m_bmi, 0, sizeof(m_bmi));
    m_nDisplayConvMode = KamDisplayConvMode(PlatScreenBitsPerPixel());
    m_nConvMode = m_nDisplayConvMode;

    m_hStartEvent = PlatEventCreate(false);
    m_hStartedEvent = PlatEventCreate(false);
    m_hStopEvent = PlatEventCreate(true);
    m_hStoppedEvent = PlatEventCreate(true);
    m_hQuitEvent = PlatEventCreate(false);
    m_hExitedEvent = PlatEventCreate(false);
    m_hFrameEvent = PlatEventCreate(false);
    m_cs.Init();

    // Without a thread nobody would ever set the exited event: set it here, so that teardown
    // does not wait for it and a start sees that no thread runs.
    if (!StartCaptureThread())
        PlatEventSet(m_hExitedEvent);
}

template <class T>
CCamera<T>::~CCamera()
{
    PlatEventSet(m_hQuitEvent);
    PlatEventSet(m_hStopEvent);
    if (m_hCamera) {
        if (m_bCapturing || m_bTransferStarted) {
            if (StopStep(false) != 0)
                ForceEndRun();
            ReleaseIso();
        }
        CloseHandle();
        m_hCamera = 0;
        m_ExtModeInfo.Count = 0;
    }
    PlatWaitOne(m_hExitedEvent, PLAT_INFINITE);
    if (m_pLink)
        m_pLink->Release();
    m_pLink = nullptr;

    if (m_hConv)
        KAMCloseConvHandle(m_hConv);
    if (m_hTempConv)
        KAMCloseConvHandle(m_hTempConv);
    m_hConv = m_hTempConv = 0;
    free(m_pDisplayImage);
    m_pDisplayImage = nullptr;

    m_cs.Delete();
    PlatEventClose(m_hStartEvent);
    PlatEventClose(m_hStartedEvent);
    PlatEventClose(m_hStopEvent);
    PlatEventClose(m_hStoppedEvent);
    PlatEventClose(m_hQuitEvent);
    PlatEventClose(m_hExitedEvent);
    PlatEventClose(m_hFrameEvent);
}

template <class T>
KAMRESULT CCamera<T>::OpenUIDCamera(int32_t UIDHigh, int32_t UIDLow)
{
    if (m_hCamera)
        return Result(STATUSKAMA_OPENED);
    uint64_t uid = ((uint64_t)(uint32_t)UIDHigh << 32) | (uint32_t)UIDLow;
    if (!KAMOpen(uid, &m_hCamera))
        return Result(LastStatus());
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::OpenCamera()
{
    return OpenUIDCamera(-1, -1);
}

template <class T>
KAMRESULT CCamera<T>::InitCamera()
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    if (!KAMCameraInit(m_hCamera))
        return Result(LastStatus());
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::Connect(KAMVBOOL *Val)
{
    if (!Val)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    uint32_t flag = 0;
    if (!KAMCamera(m_hCamera, &flag))
        return Result(LastStatus());
    *Val = (KAMVBOOL)(flag & 0xFFFF);
    return 0;
}

template <class T>
uint32_t CCamera<T>::IdentityStep(KAM_CAMERAINFO *info, uint32_t *speed)
{
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    memset(info, 0, sizeof(*info));
    *speed = 0;
    if (!KAMCameraInfo(m_hCamera, info, speed))
        return LastStatus();
    return 0;
}

// One of the camera's names, as text allocated for the caller.
template <class T>
KAMRESULT CCamera<T>::IdentityText(PlatString *out, bool model)
{
    if (!out)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CAMERAINFO info;
    uint32_t speed;
    uint32_t status = IdentityStep(&info, &speed);
    if (status)
        return Result(status);
    PlatString s = model ? PlatStringFromAnsi(info.Model, sizeof(info.Model))
                         : PlatStringFromAnsi(info.Vender, sizeof(info.Vender));
    if (!s)
        return KAM_E_OUTOFMEMORY;
    *out = s;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::VenderName(PlatString *Vender)
{
    return IdentityText(Vender, false);
}

template <class T>
KAMRESULT CCamera<T>::ModelName(PlatString *Model)
{
    return IdentityText(Model, true);
}

template <class T>
KAMRESULT CCamera<T>::GetUID(int32_t *UIDHigh, int32_t *UIDLow)
{
    if (!UIDHigh || !UIDLow)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CAMERAINFO info;
    uint32_t speed;
    uint32_t status = IdentityStep(&info, &speed);
    if (status)
        return Result(status);
    *UIDHigh = (int32_t)info.UIDHigh;
    *UIDLow = (int32_t)info.UIDLow;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::Speed(int32_t *pSpeed)
{
    if (!pSpeed)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_CAMERAINFO info;
    uint32_t speed;
    uint32_t status = IdentityStep(&info, &speed);
    if (status)
        return Result(status);
    *pSpeed = (int32_t)speed;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::CloseCamera()
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    if (m_bCapturing || m_bTransferStarted) {
        // A stop the library refuses must still end the run: the thread uses the display
        // image, the frame buffers and m_hConv until it acknowledges.
        if (StopStep(false) != 0)
            ForceEndRun();
        ReleaseIso();
    }
    CloseHandle();
    if (m_hConv) {
        KAMCloseConvHandle(m_hConv);
        m_hConv = 0;
    }
    {
        PlatLockHolder hold(m_cs);
        free(m_pDisplayImage);
        m_pDisplayImage = nullptr;
    }
    m_hCamera = 0;
    m_ExtModeInfo.Count = 0;
    m_bCapturing = false;
    m_bTransferStarted = false;
    m_bIsoAllocated = false;
    m_bImageValid = false;
    return 0;
}

#endif
