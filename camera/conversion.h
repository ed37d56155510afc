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

// The sizes of the active run and its number, read together under the lock: status 19
// when no run is active.
template <class T>
uint32_t CCamera<T>::RunSizes(uint32_t *run, uint32_t *rawLength, uint32_t *bitsLength)
{
    if (!m_bCapturing)
        return STATUSKAMA_NOTSTART_ERROR;
    PlatLockHolder hold(m_cs);
    if (!m_bRunLive)
        return STATUSKAMA_NOTSTART_ERROR;
    *run = m_nRun;
    *rawLength = m_ImageInfo.RAWLength;
    *bitsLength = m_bmi.bmiHeader.biSizeImage;
    return 0;
}

// Waits for a conversion of run `run` that starts after this call. A run that ends meanwhile
// (the library failing a frame wait) ends the wait too, so that no time-out of -1 hangs the
// host. A raw retrieval passes its destination: the capture thread copies the frame's bytes
// into it before the buffer is queued again, since the library may fill that buffer before
// a late host would have copied it out; a bitmap retrieval (info set) has it copy the
// converted image, while it is still in the cache of the core that wrote it. Frames of any
// other run never reach a waiter.
template <class T>
uint32_t CCamera<T>::WaitForFrame(uint32_t timeout, uint32_t run, uint8_t *raw, uint32_t rawLength, uint8_t *info)
{
    RawWaiter self = {raw, rawLength, run, false, nullptr, info};
    {
        PlatLockHolder hold(m_cs);
        if (m_nRun != run || !m_bRunLive)
            return STATUSKAMA_NOTSTART_ERROR;
        PlatEventReset(m_hFrameEvent);
        if (raw) {
            self.next = m_pRawWaiters;
            m_pRawWaiters = &self;
        }
    }
    int woke = PlatWaitTwo(m_hFrameEvent, m_hStoppedEvent, timeout);
    if (!raw)
        return woke == PLAT_WAIT_0 ? 0 : STATUSKAMA_NOTSTART_ERROR;
    // Served: already unlinked, and the capture thread may still hold the lock for the
    // display image's conversion.
    if (self.done.load(std::memory_order_acquire))
        return 0;
    PlatLockHolder hold(m_cs);
    for (RawWaiter **p = &m_pRawWaiters; *p; p = &(*p)->next) {
        if (*p == &self) {
            *p = self.next;
            break;
        }
    }
    return self.done.load(std::memory_order_relaxed) ? 0 : STATUSKAMA_NOTSTART_ERROR;
}

// Arrays handed over by reference, held locked together for one call: nothing is written
// unless every one of them could be locked, and each one's real size is known.
template <int N>
class KamArraysHeld {
public:
    explicit KamArraysHeld(PlatArray *const (&arrays)[N])
    {
        for (int i = 0; i < N; i++) {
            if (!arrays[i] || !PlatArrayLock(*arrays[i], &data[i], &bytes[i]))
                return;
            m_arrays[m_held++] = arrays[i];
        }
    }
    ~KamArraysHeld()
    {
        while (m_held > 0)
            PlatArrayUnlock(*m_arrays[--m_held]);
    }
    KamArraysHeld(const KamArraysHeld &) = delete;
    KamArraysHeld &operator=(const KamArraysHeld &) = delete;
    bool Held() const { return m_held == N; }

    void *data[N];
    uint32_t bytes[N];

private:
    PlatArray *m_arrays[N];
    int m_held = 0;
};

template <class T>
KAMRESULT CCamera<T>::GetRawImage(int32_t TimeOut, uint8_t *Image, int32_t *ImageLength)
{
    if (!ImageLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t run, need, bits;
    if (uint32_t status = RunSizes(&run, &need, &bits))
        return Result(status);
    uint32_t capacity = (uint32_t)*ImageLength;
    *ImageLength = (int32_t)need;
    if (capacity < need)
        return Result(STATUSKAMA_BUFFER_SHORT);
    if (!Image)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t status = WaitForFrame((uint32_t)TimeOut, run, Image, need);
    return status ? Result(status) : 0;
}

template <class T>
KAMRESULT CCamera<T>::GetRawImageArray(int32_t TimeOut, PlatArray *Image, int32_t *ImageLength)
{
    if (!ImageLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t run, need, bits;
    if (uint32_t status = RunSizes(&run, &need, &bits))
        return Result(status);
    uint32_t capacity = (uint32_t)*ImageLength;
    *ImageLength = (int32_t)need;
    if (capacity < need)
        return Result(STATUSKAMA_BUFFER_SHORT);
    // Held for the wait: the capture thread writes the frame straight into it.
    PlatArray *const arrays[] = {Image};
    KamArraysHeld<1> held(arrays);
    if (!held.Held())
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (held.bytes[0] < need) // the array is smaller than its length says
        return Result(STATUSKAMA_BUFFER_SHORT);
    uint32_t status = WaitForFrame((uint32_t)TimeOut, run, (uint8_t *)held.data[0], need);
    return status ? Result(status) : 0;
}

template <class T>
KAMRESULT CCamera<T>::GetBitMapImage(int32_t TimeOut, uint8_t *BmpInfo, int32_t *BmpInfoLength, uint8_t *BitMap,
                                     int32_t *BitMapLength)
{
    if (!BmpInfoLength || !BitMapLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t run, raw, bitsNeed;
    if (uint32_t status = RunSizes(&run, &raw, &bitsNeed))
        return Result(status);
    uint32_t infoCapacity = (uint32_t)*BmpInfoLength, bitsCapacity = (uint32_t)*BitMapLength;
    *BmpInfoLength = KAM_BITMAPINFOHEADER_SIZE;
    *BitMapLength = (int32_t)bitsNeed;
    if (infoCapacity < KAM_BITMAPINFOHEADER_SIZE || bitsCapacity < bitsNeed)
        return Result(STATUSKAMA_BUFFER_SHORT);
    if (!BmpInfo || !BitMap)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t status = WaitForFrame((uint32_t)TimeOut, run, BitMap, bitsNeed, BmpInfo);
    return status ? Result(status) : 0;
}

template <class T>
KAMRESULT CCamera<T>::GetBitMapImageArray(int32_t TimeOut, PlatArray *BmpInfo, int32_t *BmpInfoLength,
                                          PlatArray *BitMap, int32_t *BitMapLength)
{
    if (!BmpInfoLength || !BitMapLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t run, raw, bitsNeed;
    if (uint32_t status = RunSizes(&run, &raw, &bitsNeed))
        return Result(status);
    uint32_t infoCapacity = (uint32_t)*BmpInfoLength, bitsCapacity = (uint32_t)*BitMapLength;
    *BmpInfoLength = KAM_BITMAPINFOHEADER_SIZE;
    *BitMapLength = (int32_t)bitsNeed;
    if (infoCapacity < KAM_BITMAPINFOHEADER_SIZE || bitsCapacity < bitsNeed)
        return Result(STATUSKAMA_BUFFER_SHORT);
    PlatArray *const arrays[] = {BmpInfo, BitMap};
    KamArraysHeld<2> held(arrays);
    if (!held.Held())
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (held.bytes[0] < KAM_BITMAPINFOHEADER_SIZE || held.bytes[1] < bitsNeed)
        return Result(STATUSKAMA_BUFFER_SHORT);
    uint32_t status = WaitForFrame((uint32_t)TimeOut, run, (uint8_t *)held.data[1], bitsNeed, (uint8_t *)held.data[0]);
    return status ? Result(status) : 0;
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
    m_nTempConvMode = m_nConvMode;
    return 0;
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
    if (!KamHeaderFits(bmi->bmiHeader, m_nTempConvMode, width, height))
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
                                        int32_t ImageLength, uint8_t *BmpInfo, int32_t *BmpInfoLength, uint8_t *BitMap,
                                        int32_t *BitMapLength)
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
    PlatArray *const arrays[] = {Image, BmpInfo, BitMap};
    KamArraysHeld<3> held(arrays);
    if (!held.Held())
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (held.bytes[0] < inputNeed || held.bytes[1] < KAM_BITMAPINFOHEADER_SIZE || held.bytes[2] < bitsNeed)
        return Result(STATUSKAMA_BUFFER_SHORT);
    memcpy(held.data[1], &bmi.bmiHeader, KAM_BITMAPINFOHEADER_SIZE);
    KAM_CONVEXEC exec = {(uint32_t)ColorID, (uint32_t)m_nCFilterID, 0};
    KAMColorConvExec(m_hTempConv, (uint32_t)Width, (uint32_t)Height, &exec, held.data[0], held.data[2]);
    return 0;
}

#endif
