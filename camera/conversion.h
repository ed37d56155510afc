// CCamera<T>: conversion settings, frame retrieval and the conversion of host images.
#ifndef KAM_CAMERA_CONVERSION_H
#define KAM_CAMERA_CONVERSION_H

#include <string.h>

// ---- settings: only between capture runs ----

template <class T>
KAMRESULT CCamera<T>::SetConvParam(double RV, double GV, double GU, double BU)
{
    if (m_bCapturing)
        return Result(STATUSKAMA_STARTED_ERROR);
    m_ConvParam.RV = RV;
    m_ConvParam.GV = GV;
    m_ConvParam.GU = GU;
    m_ConvParam.BU = BU;
    m_pConvParam = &m_ConvParam;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::ResetConvParam()
{
    if (m_bCapturing)
        return Result(STATUSKAMA_STARTED_ERROR);
    m_pConvParam = nullptr;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::SetShiftParam(int32_t ShiftID)
{
    if (m_bCapturing)
        return Result(STATUSKAMA_STARTED_ERROR);
    m_nShiftID = ShiftID;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::SetRAWFilter(int32_t ConvMode, int32_t CFilterID)
{
    if (m_bCapturing)
        return Result(STATUSKAMA_STARTED_ERROR);
    m_nConvMode = ConvMode;
    m_nCFilterID = CFilterID;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::ResetRAWFilter()
{
    if (m_bCapturing)
        return Result(STATUSKAMA_STARTED_ERROR);
    m_nConvMode = m_nDisplayConvMode;
    return 0;
}

// ---- retrieval of the running capture ----

// Waits for a conversion that starts after this call. A run that ends meanwhile (the library
// failing a frame wait) ends the wait too, so that no time-out of -1 hangs the host.
template <class T>
uint32_t CCamera<T>::WaitForFrame(uint32_t timeout)
{
    {
        PlatLockHolder hold(m_cs);
        PlatEventReset(m_hFrameEvent);
    }
    if (PlatWaitTwo(m_hFrameEvent, m_hStoppedEvent, timeout) != PLAT_WAIT_0)
        return STATUSKAMA_NOTSTART_ERROR;
    return 0;
}

// As WaitForFrame, for a raw retrieval: the frame's bytes arrive in dest, copied by the
// capture thread before the buffer is queued again.
template <class T>
uint32_t CCamera<T>::WaitForRawFrame(uint32_t timeout, uint8_t *dest, uint32_t length)
{
    RawWaiter self = {dest, length, false, nullptr};
    {
        PlatLockHolder hold(m_cs);
        PlatEventReset(m_hFrameEvent);
        self.next = m_pRawWaiters;
        m_pRawWaiters = &self;
    }
    PlatWaitTwo(m_hFrameEvent, m_hStoppedEvent, timeout);
    PlatLockHolder hold(m_cs);
    for (RawWaiter **p = &m_pRawWaiters; *p; p = &(*p)->next) {
        if (*p == &self) {
            *p = self.next;
            break;
        }
    }
    return self.done ? 0 : STATUSKAMA_NOTSTART_ERROR;
}

// Capacity of an array handed over by reference; false if it cannot be locked.
static inline bool KamArrayCapacity(PlatArray *a, uint32_t *bytes)
{
    void *data;
    if (!a || !PlatArrayLock(*a, &data, bytes))
        return false;
    PlatArrayUnlock(*a);
    return true;
}

template <class T>
KAMRESULT CCamera<T>::GetRawImage(int32_t TimeOut, uint8_t *Image, int32_t *ImageLength)
{
    if (!ImageLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_bCapturing)
        return Result(STATUSKAMA_NOTSTART_ERROR);
    uint32_t capacity = (uint32_t)*ImageLength;
    uint32_t need = m_ImageInfo.RAWLength;
    *ImageLength = (int32_t)need;
    if (capacity < need)
        return Result(STATUSKAMA_BUFFER_SHORT);
    if (!Image)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t status = WaitForRawFrame((uint32_t)TimeOut, Image, need);
    return status ? Result(status) : 0;
}

template <class T>
KAMRESULT CCamera<T>::GetRawImageArray(int32_t TimeOut, PlatArray *Image, int32_t *ImageLength)
{
    if (!ImageLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_bCapturing)
        return Result(STATUSKAMA_NOTSTART_ERROR);
    uint32_t capacity = (uint32_t)*ImageLength;
    uint32_t need = m_ImageInfo.RAWLength;
    *ImageLength = (int32_t)need;
    if (capacity < need)
        return Result(STATUSKAMA_BUFFER_SHORT);
    uint32_t real;
    if (!KamArrayCapacity(Image, &real))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (real < need) // the array is smaller than its length says
        return Result(STATUSKAMA_BUFFER_SHORT);
    // Held for the wait: the capture thread writes the frame straight into it.
    void *data;
    if (!PlatArrayLock(*Image, &data, &real))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t status = real >= need ? WaitForRawFrame((uint32_t)TimeOut, (uint8_t *)data, need)
                                   : (uint32_t)STATUSKAMA_BUFFER_SHORT;
    PlatArrayUnlock(*Image);
    return status ? Result(status) : 0;
}

template <class T>
KAMRESULT CCamera<T>::GetBitMapImage(int32_t TimeOut, uint8_t *BmpInfo, int32_t *BmpInfoLength, uint8_t *BitMap,
                                     int32_t *BitMapLength)
{
    if (!BmpInfoLength || !BitMapLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_bCapturing)
        return Result(STATUSKAMA_NOTSTART_ERROR);
    uint32_t infoCapacity = (uint32_t)*BmpInfoLength, bitsCapacity = (uint32_t)*BitMapLength;
    uint32_t bitsNeed = m_bmi.bmiHeader.biSizeImage;
    *BmpInfoLength = KAM_BITMAPINFOHEADER_SIZE;
    *BitMapLength = (int32_t)bitsNeed;
    if (infoCapacity < KAM_BITMAPINFOHEADER_SIZE || bitsCapacity < bitsNeed)
        return Result(STATUSKAMA_BUFFER_SHORT);
    if (!BmpInfo || !BitMap)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t status = WaitForFrame((uint32_t)TimeOut);
    if (status)
        return Result(status);
    PlatLockHolder hold(m_cs);
    if (!m_pDisplayImage)
        return Result(STATUSKAMA_NOTSTART_ERROR);
    memcpy(BmpInfo, &m_bmi.bmiHeader, KAM_BITMAPINFOHEADER_SIZE);
    memcpy(BitMap, m_pDisplayImage, bitsNeed);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetBitMapImageArray(int32_t TimeOut, PlatArray *BmpInfo, int32_t *BmpInfoLength,
                                          PlatArray *BitMap, int32_t *BitMapLength)
{
    if (!BmpInfoLength || !BitMapLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_bCapturing)
        return Result(STATUSKAMA_NOTSTART_ERROR);
    uint32_t infoCapacity = (uint32_t)*BmpInfoLength, bitsCapacity = (uint32_t)*BitMapLength;
    uint32_t bitsNeed = m_bmi.bmiHeader.biSizeImage;
    *BmpInfoLength = KAM_BITMAPINFOHEADER_SIZE;
    *BitMapLength = (int32_t)bitsNeed;
    if (infoCapacity < KAM_BITMAPINFOHEADER_SIZE || bitsCapacity < bitsNeed)
        return Result(STATUSKAMA_BUFFER_SHORT);
    uint32_t infoReal, bitsReal;
    if (!KamArrayCapacity(BmpInfo, &infoReal) || !KamArrayCapacity(BitMap, &bitsReal))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (infoReal < KAM_BITMAPINFOHEADER_SIZE || bitsReal < bitsNeed)
        return Result(STATUSKAMA_BUFFER_SHORT);
    uint32_t status = WaitForFrame((uint32_t)TimeOut);
    if (status)
        return Result(status);
    PlatLockHolder hold(m_cs);
    if (!m_pDisplayImage)
        return Result(STATUSKAMA_NOTSTART_ERROR);
    void *data;
    if (!PlatArrayLock(*BmpInfo, &data, &infoReal))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (infoReal >= KAM_BITMAPINFOHEADER_SIZE)
        memcpy(data, &m_bmi.bmiHeader, KAM_BITMAPINFOHEADER_SIZE);
    PlatArrayUnlock(*BmpInfo);
    if (!PlatArrayLock(*BitMap, &data, &bitsReal))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (bitsReal >= bitsNeed)
        memcpy(data, m_pDisplayImage, bitsNeed);
    PlatArrayUnlock(*BitMap);
    return infoReal >= KAM_BITMAPINFOHEADER_SIZE && bitsReal >= bitsNeed ? 0 : Result(STATUSKAMA_BUFFER_SHORT);
}

// ---- conversion of images the host supplies ----

template <class T>
KAMRESULT CCamera<T>::CreateTempColorTbl()
{
    if (m_hTempConv) {
        KAMCloseConvHandle(m_hTempConv);
        m_hTempConv = 0;
    }
    KAMCreateConvHandle(&m_hTempConv, (uint32_t)m_nConvMode, (uint32_t)m_nShiftID, m_pConvParam);
    return 0;
}

// Input bytes a frame of colorId needs, in 64 bits so that no product wraps.
static inline uint64_t KamSourceBytes(uint32_t colorId, uint32_t width, uint32_t height)
{
    uint64_t n = (uint64_t)width * height;
    switch (colorId) {
    case KAMA_YUV411: return n + n / 2;
    case KAMA_YUV422:
    case KAMA_MONO16:
    case KAMA_SMONO16:
    case KAMA_RAW16: return 2 * n;
    case KAMA_YUV444:
    case KAMA_RGB: return 3 * n;
    case KAMA_RGB16:
    case KAMA_SRGB16: return 6 * n;
    default: return n;
    }
}

// Steps shared by both forms up to the size test; fills bmi. Lengths are written from the
// header fill on.
template <class T>
uint32_t CCamera<T>::TempConvStep(uint32_t colorId, uint32_t width, uint32_t height, uint32_t imageLength,
                                  int32_t *BmpInfoLength, int32_t *BitMapLength, KAM_BITMAPINFO *bmi)
{
    if (!BmpInfoLength || !BitMapLength)
        return STATUSKAMA_PARAMETER_ERROR;
    uint32_t infoCapacity = (uint32_t)*BmpInfoLength, bitsCapacity = (uint32_t)*BitMapLength;
    if (!m_hTempConv)
        return STATUSKAMA_UNDEF_ERROR;
    memset(bmi, 0, sizeof(*bmi));
    KAMColorConvSetBMPINFO(m_hTempConv, width, height, bmi);
    // A header that does not describe width x height (the library refused the size, or its
    // product wrapped) would let the conversion write past the host's bitmap.
    if (!KamHeaderFits(bmi->bmiHeader, width, height))
        return STATUSKAMA_PARAMETER_ERROR;
    uint64_t inputNeed = KamSourceBytes(colorId, width, height);
    uint32_t bitsNeed = bmi->bmiHeader.biSizeImage;
    *BmpInfoLength = KAM_BITMAPINFOHEADER_SIZE;
    *BitMapLength = (int32_t)bitsNeed;
    if (imageLength < inputNeed || infoCapacity < KAM_BITMAPINFOHEADER_SIZE || bitsCapacity < bitsNeed)
        return STATUSKAMA_BUFFER_SHORT;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::ExecTempColorConv(int32_t ColorID, int32_t Width, int32_t Height, const uint8_t *Image,
                                        int32_t ImageLength, uint8_t *BmpInfo, int32_t *BmpInfoLength,
                                        uint8_t *BitMap, int32_t *BitMapLength)
{
    KAM_BITMAPINFO bmi;
    uint32_t status = TempConvStep((uint32_t)ColorID, (uint32_t)Width, (uint32_t)Height, (uint32_t)ImageLength,
                                   BmpInfoLength, BitMapLength, &bmi);
    if (status)
        return Result(status);
    if (!Image || !BmpInfo || !BitMap)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    memcpy(BmpInfo, &bmi.bmiHeader, KAM_BITMAPINFOHEADER_SIZE);
    KAM_CONVEXEC exec = {(uint32_t)ColorID, (uint32_t)m_nCFilterID, 0};
    KAMColorConvExec(m_hTempConv, (uint32_t)Width, (uint32_t)Height, &exec, Image, BitMap);
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::ExecTempColorConvArray(int32_t ColorID, int32_t Width, int32_t Height, PlatArray *Image,
                                             int32_t ImageLength, PlatArray *BmpInfo, int32_t *BmpInfoLength,
                                             PlatArray *BitMap, int32_t *BitMapLength)
{
    KAM_BITMAPINFO bmi;
    uint32_t status = TempConvStep((uint32_t)ColorID, (uint32_t)Width, (uint32_t)Height, (uint32_t)ImageLength,
                                   BmpInfoLength, BitMapLength, &bmi);
    if (status)
        return Result(status);
    uint64_t inputNeed = KamSourceBytes((uint32_t)ColorID, (uint32_t)Width, (uint32_t)Height);
    uint32_t bitsNeed = bmi.bmiHeader.biSizeImage;
    uint32_t imageReal, infoReal, bitsReal;
    if (!KamArrayCapacity(Image, &imageReal) || !KamArrayCapacity(BmpInfo, &infoReal) ||
        !KamArrayCapacity(BitMap, &bitsReal))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (imageReal < inputNeed || infoReal < KAM_BITMAPINFOHEADER_SIZE || bitsReal < bitsNeed)
        return Result(STATUSKAMA_BUFFER_SHORT);

    // All three held at once, so that nothing is written unless everything can be.
    void *src, *info, *dst;
    if (!PlatArrayLock(*Image, &src, &imageReal))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!PlatArrayLock(*BmpInfo, &info, &infoReal)) {
        PlatArrayUnlock(*Image);
        return Result(STATUSKAMA_PARAMETER_ERROR);
    }
    if (!PlatArrayLock(*BitMap, &dst, &bitsReal)) {
        PlatArrayUnlock(*BmpInfo);
        PlatArrayUnlock(*Image);
        return Result(STATUSKAMA_PARAMETER_ERROR);
    }
    uint32_t result = 0;
    if (imageReal < inputNeed || infoReal < KAM_BITMAPINFOHEADER_SIZE || bitsReal < bitsNeed) {
        result = Result(STATUSKAMA_BUFFER_SHORT);
    } else {
        memcpy(info, &bmi.bmiHeader, KAM_BITMAPINFOHEADER_SIZE);
        KAM_CONVEXEC exec = {(uint32_t)ColorID, (uint32_t)m_nCFilterID, 0};
        KAMColorConvExec(m_hTempConv, (uint32_t)Width, (uint32_t)Height, &exec, src, dst);
    }
    PlatArrayUnlock(*BitMap);
    PlatArrayUnlock(*BmpInfo);
    PlatArrayUnlock(*Image);
    return result;
}

#endif
