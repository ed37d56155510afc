// CCamera<T>: the capture thread, its start and stop handshake, isochronous resources and
// the software trigger.
#ifndef KAM_CAMERA_CAPTURE_H
#define KAM_CAMERA_CAPTURE_H

#include <stdlib.h>
#include <string.h>

enum { KAM_FRAME_BUFFERS = 5 };

// Bytes of a frame of colorId at width x height (conversion.h).
static inline uint64_t KamSourceBytes(uint32_t colorId, uint32_t width, uint32_t height);

template <class T>
void CCamera<T>::ReleaseIso()
{
    if (KAMIsoRelease(m_hCamera))
        m_bIsoAllocated = false;
    else
        (void)LastStatus(); // dropped: the caller goes on either way
}

// Ends the active run and waits for the thread to acknowledge. The abort is repeated while
// waiting, so a library that once failed to give up its requests cannot leave us hanging.
template <class T>
void CCamera<T>::ForceEndRun()
{
    PlatEventSet(m_hStopEvent);
    for (;;) {
        KAMAbortImageReqAll(m_hCamera);
        if (PlatWaitOne(m_hStoppedEvent, 50) != PLAT_WAIT_TIMEOUT)
            break;
    }
}

template <class T>
uint32_t CCamera<T>::StartStep(bool view, uint32_t mode)
{
    if (m_bCapturing)
        return STATUSKAMA_STARTED_ERROR;
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    if (view && !m_bIsoAllocated) {
        if (KAMIsoAlloc(m_hCamera))
            m_bIsoAllocated = true;
        else
            (void)LastStatus(); // not reported: the start tells
    }
    if (!KAMIsoStart(m_hCamera, mode)) {
        uint32_t status = LastStatus();
        if (view)
            ReleaseIso();
        return status;
    }

    bool started = false;
    if (!PlatEventIsSet(m_hExitedEvent)) {
        PlatEventReset(m_hStartedEvent);
        PlatEventSet(m_hStartEvent);
        PlatWaitOne(m_hStartedEvent, PLAT_INFINITE);
        // A run whose buffers could not be set up acknowledges without a display image.
        PlatLockHolder hold(m_cs);
        started = m_pDisplayImage != nullptr;
    }
    if (!started) {
        if (!KAMIsoStop(m_hCamera))
            (void)LastStatus();
        if (view)
            ReleaseIso();
        return STATUSKAMA_ALLOCATE_ERROR;
    }
    return 0;
}

template <class T>
uint32_t CCamera<T>::StopStep(bool view)
{
    if (!m_bCapturing)
        return STATUSKAMA_STARTED_ERROR;
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    if (!KAMIsoStop(m_hCamera))
        return LastStatus();
    ForceEndRun();
    if (view)
        ReleaseIso();
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::StartView()
{
    return Result(StartStep(true, 0));
}

template <class T>
KAMRESULT CCamera<T>::IsoStart(int32_t Mode)
{
    return Result(StartStep(false, (uint32_t)Mode));
}

template <class T>
KAMRESULT CCamera<T>::StopView()
{
    return Result(StopStep(true));
}

template <class T>
KAMRESULT CCamera<T>::IsoStop()
{
    return Result(StopStep(false));
}

template <class T>
KAMRESULT CCamera<T>::IsoAlloc()
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    if (!KAMIsoAlloc(m_hCamera))
        return Result(LastStatus());
    m_bIsoAllocated = true;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::IsoRelease()
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    if (!KAMIsoRelease(m_hCamera))
        return Result(LastStatus());
    m_bIsoAllocated = false;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::SoftTrigger(KAMVBOOL On)
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    if (!KAMSoftTrigger(m_hCamera, (uint32_t)(int32_t)On)) // true (-1) goes as 0xFFFFFFFF
        return Result(LastStatus());
    return 0;
}

// ---- the capture thread ----

template <class T>
unsigned CCamera<T>::CaptureThreadProc(void *arg)
{
    static_cast<CCamera *>(arg)->CaptureThread();
    return 0;
}

template <class T>
void CCamera<T>::CaptureThread()
{
    for (;;) {
        // Quit is the first event, so it wins when both are set.
        if (PlatWaitTwo(m_hQuitEvent, m_hStartEvent, PLAT_INFINITE) != PLAT_WAIT_1)
            break;
        uint8_t *frames[KAM_FRAME_BUFFERS] = {};
        KAM_CONVEXEC exec;
        if (RunSetup(frames, &exec)) {
            RunLoop(frames, exec);
            RunEnd(frames);
        }
    }
    PlatEventSet(m_hExitedEvent);
}

// True when the header describes a bitmap the display image of biSizeImage bytes can hold.
static inline bool KamHeaderFits(const KAM_BITMAPINFOHEADER &h, uint32_t width, uint32_t height)
{
    if (h.biBitCount == 0 || h.biSizeImage == 0)
        return false;
    return KamDibStride(width, h.biBitCount) * height <= h.biSizeImage;
}

template <class T>
bool CCamera<T>::RunSetup(uint8_t *frames[], KAM_CONVEXEC *exec)
{
    m_bCapturing = true;
    PlatEventReset(m_hStartEvent);
    PlatEventReset(m_hStopEvent);
    PlatEventReset(m_hStoppedEvent);

    KAMGetImageInfo(m_hCamera, &m_ImageInfo);
    exec->ColorID = m_ImageInfo.ColorID;
    exec->CFilterID = (uint32_t)m_nCFilterID;
    exec->Reserved = 0;

    if (m_hConv) {
        KAMCloseConvHandle(m_hConv);
        m_hConv = 0;
    }
    KAMCreateConvHandle(&m_hConv, (uint32_t)m_nConvMode, (uint32_t)m_nShiftID, m_pConvParam);
    memset(&m_bmi, 0, sizeof(m_bmi));
    KAMColorConvSetBMPINFO(m_hConv, m_ImageInfo.Width, m_ImageInfo.Height, &m_bmi);

    // The conversion writes Width x Height pixels of biBitCount into the display image: a
    // header that cannot hold them (or no handle) would have it write past the image.
    bool ok = m_hConv != 0 && KamHeaderFits(m_bmi.bmiHeader, m_ImageInfo.Width, m_ImageInfo.Height);
    {
        PlatLockHolder hold(m_cs);
        free(m_pDisplayImage);
        m_pDisplayImage = ok ? (uint8_t *)calloc(1, m_bmi.bmiHeader.biSizeImage) : nullptr;
        ok = m_pDisplayImage != nullptr;
    }

    // A raw retrieval copies RAWLength bytes out of a buffer, and the conversion reads a
    // whole Width x Height frame of ColorID: every buffer holds both, whatever the
    // description's own lengths say.
    uint64_t bytes = m_ImageInfo.BufferLength;
    if (bytes < m_ImageInfo.RAWLength)
        bytes = m_ImageInfo.RAWLength;
    uint64_t frameBytes = KamSourceBytes(m_ImageInfo.ColorID, m_ImageInfo.Width, m_ImageInfo.Height);
    if (bytes < frameBytes)
        bytes = frameBytes;
    if (bytes > 0x7FFFFFFFu)
        ok = false;
    for (int i = 0; ok && i < KAM_FRAME_BUFFERS; i++) {
        frames[i] = bytes ? (uint8_t *)malloc((size_t)bytes) : nullptr;
        if (!frames[i])
            ok = false;
        else if (bytes > m_ImageInfo.BufferLength)
            memset(frames[i] + m_ImageInfo.BufferLength, 0, (size_t)(bytes - m_ImageInfo.BufferLength));
    }

    if (!ok) {
        for (int i = 0; i < KAM_FRAME_BUFFERS; i++) {
            free(frames[i]);
            frames[i] = nullptr;
        }
        {
            PlatLockHolder hold(m_cs);
            free(m_pDisplayImage);
            m_pDisplayImage = nullptr; // tells the starting operation that the run failed
        }
        m_bImageValid = false;
        m_bCapturing = false;
        PlatEventSet(m_hStoppedEvent);
        PlatEventSet(m_hStartedEvent);
        return false;
    }

    for (int i = 0; i < KAM_FRAME_BUFFERS; i++)
        KAMImageReq(m_hCamera, frames[i], m_ImageInfo.BufferLength);
    PlatEventSet(m_hStartedEvent);
    return true;
}

template <class T>
void CCamera<T>::RunLoop(uint8_t *frames[], const KAM_CONVEXEC &exec)
{
    const KAMHANDLE hCamera = m_hCamera;
    const uint32_t width = m_ImageInfo.Width, height = m_ImageInfo.Height;
    const uint32_t length = m_ImageInfo.BufferLength;
    for (int i = 0;; i = (i + 1) % KAM_FRAME_BUFFERS) {
        if (!KAMImageCompleteWait(hCamera, frames[i], 0, 0, 0))
            break;
        if (PlatEventIsSet(m_hStopEvent))
            break;
        m_bImageValid = true;
        {
            PlatLockHolder hold(m_cs);
            KAMColorConvExec(m_hConv, width, height, &exec, frames[i], m_pDisplayImage);
            m_pLastFrame = frames[i];
            for (RawWaiter *w = m_pRawWaiters; w; w = w->next) {
                // A bitmap retrieval measured an earlier run's image: not this one's to fill.
                if (!w->done && (!w->info || w->length == m_bmi.bmiHeader.biSizeImage)) {
                    if (w->info)
                        memcpy(w->info, &m_bmi.bmiHeader, KAM_BITMAPINFOHEADER_SIZE);
                    memcpy(w->dest, w->info ? m_pDisplayImage : frames[i], w->length);
                    w->done = true;
                }
            }
            PlatEventSet(m_hFrameEvent);
        }
        static_cast<T *>(this)->RequestRepaint();
        KAMImageReq(hCamera, frames[i], length);
    }
}

// A library that refuses the abort may still hold requests for the buffers and fill them
// later: those buffers are kept aside until the library has given up every request (the next
// abort it accepts, or closing the camera), never freed under it.
template <class T>
void CCamera<T>::RunEnd(uint8_t *frames[])
{
    bool aborted = KAMAbortImageReqAll(m_hCamera) != 0;
    {
        PlatLockHolder hold(m_cs);
        if (aborted)
            FreeHeldFrames();
        for (int i = 0; i < KAM_FRAME_BUFFERS; i++) {
            if (aborted || !HoldFrame(frames[i]))
                free(frames[i]);
            frames[i] = nullptr;
        }
        m_pLastFrame = nullptr;
    }
    m_bCapturing = false;
    PlatEventSet(m_hStoppedEvent);
}

template <class T>
bool CCamera<T>::HoldFrame(uint8_t *frame)
{
    if (!frame)
        return true;
    uint8_t **grown = (uint8_t **)realloc(m_ppHeldFrames, (m_nHeldFrames + 1) * sizeof(uint8_t *));
    if (!grown)
        return false; // nowhere to note it: freeing is then the lesser harm than losing track
    m_ppHeldFrames = grown;
    m_ppHeldFrames[m_nHeldFrames++] = frame;
    return true;
}

// Frame buffers lent for good to a handle the library would not close: it may fill them
// at any time, so they live as long as the process, listed here rather than lost.
struct KamAbandonedFrames {
    KamAbandonedFrames *next;
    uint8_t **frames;
    uint32_t count;
};

inline void KamAbandonFrames(uint8_t **frames, uint32_t count)
{
    static std::atomic<KamAbandonedFrames *> s_head{nullptr};
    KamAbandonedFrames *node = (KamAbandonedFrames *)malloc(sizeof(KamAbandonedFrames));
    if (!node)
        return; // unlisted, yet still not freed
    node->frames = frames;
    node->count = count;
    node->next = s_head.load();
    while (!s_head.compare_exchange_weak(node->next, node)) {
    }
}

// At close, with the capture thread idle. closed: the library accepted KAMClose, which gives
// up every request of the handle. Otherwise the held buffers stay with that handle: an abort
// the next handle's run gets accepted says nothing about the old one's requests.
template <class T>
void CCamera<T>::ReleaseHeldFrames(bool closed)
{
    if (!m_nHeldFrames)
        return;
    PlatLockHolder hold(m_cs);
    if (closed) {
        FreeHeldFrames();
        return;
    }
    KamAbandonFrames(m_ppHeldFrames, m_nHeldFrames);
    m_ppHeldFrames = nullptr;
    m_nHeldFrames = 0;
}

template <class T>
void CCamera<T>::FreeHeldFrames()
{
    for (uint32_t i = 0; i < m_nHeldFrames; i++)
        free(m_ppHeldFrames[i]);
    free(m_ppHeldFrames);
    m_ppHeldFrames = nullptr;
    m_nHeldFrames = 0;
}

#endif
