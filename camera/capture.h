// CCamera<T>: the capture thread, its start and stop handshake, isochronous resources and
// the software trigger.
#ifndef KAM_CAMERA_CAPTURE_H
#define KAM_CAMERA_CAPTURE_H

#include <stdlib.h>
#include <string.h>

#include <new>

enum { KAM_FRAME_BUFFERS = 5 };

// Bytes of a frame of colorId at width x height that a frame buffer or a host image must
// hold for the conversion. A format KAM_COLORID does not list (a newer library's) counts one
// byte a pixel, the least any format takes, so that its conversion is never handed less.
static inline uint64_t KamSourceBytes(uint32_t colorId, uint32_t width, uint32_t height)
{
    uint64_t bytes = KamFrameBytes(colorId, width, height);
    return bytes ? bytes : (uint64_t)width * height;
}

// Bits per pixel that a conversion mode writes into its bitmap. A mode this control does not
// know may write up to 32.
static inline uint32_t KamConvModeBits(int32_t convMode)
{
    switch (convMode) {
    case KAMA_C16bit:
    case KAMA_C15bit: return 16;
    case KAMA_C24bit:
    case KAMA_CFilter:
    case KAMA_CFilterRAW8G:
    case KAMA_CFilterRAW16:
    case KAMA_CFilterRAW16G: return 24;
    default: return 32;
    }
}

template <class T>
void CCamera<T>::ReleaseIso()
{
    if (KAMIsoRelease(m_hCamera))
        m_bIsoAllocated = false;
    else
        (void)LastStatus(); // dropped: the caller goes on either way
}

// How long a stop waits for the capture thread, aborting again every kKamAbortRetryMs, before
// it gives up on a thread that the library never lets out of a frame wait.
enum { kKamStopBoundMs = 5000, kKamAbortRetryMs = 50 };

// KAMAbortImageReqAll, noting on success which requests it gave up: those queued before it
// began. A later FALSE (many libraries answer so with nothing queued) then leaves no doubt.
template <class T>
bool CCamera<T>::AbortRequests()
{
    m_nAbortsUnderWay.fetch_add(1);
    const uint64_t queued = m_nQueuedSeq.load();
    const bool accepted = KAMAbortImageReqAll(m_hCamera) != 0;
    if (accepted) {
        uint64_t seen = m_nAbortedSeq.load();
        while (seen < queued && !m_nAbortedSeq.compare_exchange_weak(seen, queued)) {
        }
    }
    m_nAbortsUnderWay.fetch_sub(1);
    return accepted;
}

// Whether every request the capture thread queued has been given up by an accepted abort.
// The stop's abort may still be on its way back from the library (it woke the thread as it
// gave the requests up): it is waited for a moment, and counts as not accepted after that.
template <class T>
bool CCamera<T>::RequestsGivenUp()
{
    for (int i = 0; i < 200 && m_nAbortsUnderWay.load() > 0; i++)
        PlatSleep(1);
    return m_nAbortedSeq.load() >= m_nQueuedSeq.load();
}

// Ends the active run and waits for the thread to acknowledge. The abort is repeated while
// waiting, so a library that once failed to give up its requests cannot leave us hanging;
// a thread still inside the library's frame wait after kKamStopBoundMs is given up on.
template <class T>
void CCamera<T>::ForceEndRun()
{
    PlatEventSet(m_hStopEvent);
    // From here the thread queues nothing more; a request it is queueing right now is
    // waited for, so that the abort below is known to cover every request of the run.
    m_bStopAsked.store(true);
    while (m_bQueueing.load())
        PlatSleep(0);
    for (uint32_t waited = 0;; waited += kKamAbortRetryMs) {
        AbortRequests();
        if (PlatWaitOne(m_hStoppedEvent, kKamAbortRetryMs) != PLAT_WAIT_TIMEOUT)
            break;
        if (waited >= kKamStopBoundMs && GiveUpOnThread())
            break;
    }
}

// The capture thread is stuck in the library: it keeps its frame buffers (lent to the
// library for good) and ends by itself if the library ever returns. The run is over for the
// control, which goes on with a new thread.
template <class T>
bool CCamera<T>::GiveUpOnThread()
{
    if (!m_pLink || !m_pLink->Abandon())
        return false;
    m_pLink->Release();
    m_pLink = nullptr;
    {
        PlatLockHolder hold(m_cs);
        m_pLastFrame = nullptr;
        m_bRunLive = false;
    }
    m_bCapturing = false;
    PlatEventReset(m_hStartEvent);
    PlatEventSet(m_hStoppedEvent);
    if (!StartCaptureThread())
        PlatEventSet(m_hExitedEvent); // no thread: starts fail, teardown does not wait
    return true;
}

template <class T>
bool CCamera<T>::StartCaptureThread()
{
    KamCaptureLink *link = new (std::nothrow) KamCaptureLink;
    KamCaptureStart *start = new (std::nothrow) KamCaptureStart{this, link};
    if (!link || !start || !PlatThreadStart(&CCamera::CaptureThreadProc, start)) {
        delete link;
        delete start;
        return false;
    }
    m_pLink = link;
    return true;
}

template <class T>
uint32_t CCamera<T>::StartStep(bool view, uint32_t mode)
{
    if (m_bCapturing)
        return STATUSKAMA_STARTED_ERROR;
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    // A run that ended by itself left the library's transfer on; a library may refuse to
    // start what is started.
    if (m_bTransferStarted) {
        if (KAMIsoStop(m_hCamera))
            m_bTransferStarted = false;
        else
            (void)LastStatus(); // the start tells
    }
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
    m_bTransferStarted = true;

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
        if (KAMIsoStop(m_hCamera))
            m_bTransferStarted = false;
        else
            (void)LastStatus();
        if (view)
            ReleaseIso();
        return STATUSKAMA_ALLOCATE_ERROR;
    }
    return 0;
}

// A stop without a run still stops a transfer that a run ending by itself left on: else the
// camera would stream, holding its bandwidth, with nothing the host could do.
template <class T>
uint32_t CCamera<T>::StopStep(bool view)
{
    if (!m_bCapturing && !m_bTransferStarted)
        return STATUSKAMA_STARTED_ERROR;
    if (!m_hCamera)
        return STATUSKAMA_NO_OPEN;
    if (!KAMIsoStop(m_hCamera))
        return LastStatus();
    m_bTransferStarted = false;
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
    KamCaptureStart start = *static_cast<KamCaptureStart *>(arg);
    delete static_cast<KamCaptureStart *>(arg);
    static_cast<CCamera *>(start.camera)->CaptureThread(start.link);
    start.link->Release();
    return 0;
}

// Frame buffers lent for good to a handle the library would not close, or to a frame wait
// it never returned from: it may fill them at any time, so they live as long as the process,
// listed here rather than lost.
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

// A run's own buffers, kept by a thread that the control gave up on.
inline void KamAbandonRun(uint8_t *const frames[], uint32_t count)
{
    uint8_t **kept = (uint8_t **)malloc(count * sizeof(uint8_t *));
    if (!kept)
        return; // unlisted, yet still not freed
    memcpy(kept, frames, count * sizeof(uint8_t *));
    KamAbandonFrames(kept, count);
}

template <class T>
void CCamera<T>::CaptureThread(KamCaptureLink *link)
{
    for (;;) {
        // Quit is the first event, so it wins when both are set.
        if (PlatWaitTwo(m_hQuitEvent, m_hStartEvent, PLAT_INFINITE) != PLAT_WAIT_1)
            break;
        uint8_t *frames[KAM_FRAME_BUFFERS] = {};
        bool queued[KAM_FRAME_BUFFERS] = {};
        KAM_CONVEXEC exec;
        if (RunSetup(frames, &exec)) {
            for (bool &q : queued)
                q = true;
            if (!RunLoop(link, frames, queued, exec) || !RunEnd(link, frames, queued)) {
                // Given up on: the control may be gone. Touch nothing of it.
                KamAbandonRun(frames, KAM_FRAME_BUFFERS);
                return;
            }
        }
    }
    PlatEventSet(m_hExitedEvent);
}

// True when the header describes the bitmap that the conversion mode writes for width x
// height, in an image of biSizeImage bytes: its bit count at least the mode's, its width and
// height those of the frame (rows either way up), and every row within biSizeImage. The
// capture and the host-image conversion both check here; anything else would have the
// library write past the image, or a host read it with the wrong layout.
static inline bool KamHeaderFits(const KAM_BITMAPINFOHEADER &h, int32_t convMode, uint32_t width, uint32_t height)
{
    if (h.biBitCount < KamConvModeBits(convMode) || h.biSizeImage == 0)
        return false;
    if (h.biWidth <= 0 || (uint32_t)h.biWidth != width)
        return false;
    uint64_t rows = h.biHeight < 0 ? (uint64_t) - (int64_t)h.biHeight : (uint64_t)h.biHeight;
    if (rows == 0 || rows != height)
        return false;
    return KamDibStride(width, h.biBitCount) * height <= h.biSizeImage;
}

// Queues a frame request unless a stop has been asked for (then false). With the stop's
// flag and this one's both sequentially consistent, either the stop sees the queueing and
// waits for it, or the queueing sees the stop and does not happen.
template <class T>
bool CCamera<T>::QueueFrame(uint8_t *frame, uint32_t length)
{
    m_bQueueing.store(true);
    if (m_bStopAsked.load()) {
        m_bQueueing.store(false);
        return false;
    }
    KAMImageReq(m_hCamera, frame, length);
    m_nQueuedSeq.fetch_add(1); // after the call: an abort that began later gave it up
    m_bQueueing.store(false);
    return true;
}

template <class T>
bool CCamera<T>::RunSetup(uint8_t *frames[], KAM_CONVEXEC *exec)
{
    m_bCapturing = true;
    PlatEventReset(m_hStartEvent);
    PlatEventReset(m_hStopEvent);
    PlatEventReset(m_hStoppedEvent);
    m_bStopAsked.store(false);

    // Filled aside and published under the lock: retrievals and the live view read them.
    KAM_IMAGEINFO info;
    memset(&info, 0, sizeof(info));
    KAMGetImageInfo(m_hCamera, &info);
    exec->ColorID = info.ColorID;
    exec->CFilterID = (uint32_t)m_nCFilterID;
    exec->Reserved = 0;

    if (m_hConv) {
        KAMCloseConvHandle(m_hConv);
        m_hConv = 0;
    }
    KAMCreateConvHandle(&m_hConv, (uint32_t)m_nConvMode, (uint32_t)m_nShiftID, m_pConvParam);
    KAM_BITMAPINFO bmi;
    memset(&bmi, 0, sizeof(bmi));
    KAMColorConvSetBMPINFO(m_hConv, info.Width, info.Height, &bmi);

    // The conversion writes Width x Height pixels of the mode into the display image: a
    // header that cannot hold them (or no handle) would have it write past the image.
    bool ok = m_hConv != 0 && KamHeaderFits(bmi.bmiHeader, m_nConvMode, info.Width, info.Height);
    {
        PlatLockHolder hold(m_cs);
        m_nRun++;
        m_ImageInfo = info;
        m_bmi = bmi;
        free(m_pDisplayImage);
        m_pDisplayImage = ok ? (uint8_t *)calloc(1, bmi.bmiHeader.biSizeImage) : nullptr;
        ok = m_pDisplayImage != nullptr;
    }

    // A raw retrieval copies RAWLength bytes out of a buffer, and the conversion reads a
    // whole Width x Height frame of ColorID: every buffer holds both, whatever the
    // description's own lengths say.
    uint64_t bytes = info.BufferLength;
    if (bytes < info.RAWLength)
        bytes = info.RAWLength;
    uint64_t frameBytes = KamSourceBytes(info.ColorID, info.Width, info.Height);
    if (bytes < frameBytes)
        bytes = frameBytes;
    if (bytes > 0x7FFFFFFFu)
        ok = false;
    // Bytes past the library's length are read as zeros: such a buffer comes from calloc,
    // which takes a large one zeroed from the system instead of writing five of them over.
    const bool tail = bytes > info.BufferLength;
    for (int i = 0; ok && i < KAM_FRAME_BUFFERS; i++) {
        frames[i] = !bytes ? nullptr : tail ? (uint8_t *)calloc(1, (size_t)bytes) : (uint8_t *)malloc((size_t)bytes);
        if (!frames[i])
            ok = false;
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

    // A stop asked for now (teardown's) still finds the run: the five go out regardless.
    for (int i = 0; i < KAM_FRAME_BUFFERS; i++) {
        KAMImageReq(m_hCamera, frames[i], info.BufferLength);
        m_nQueuedSeq.fetch_add(1);
    }
    {
        PlatLockHolder hold(m_cs);
        m_bRunLive = true;
    }
    PlatEventSet(m_hStartedEvent);
    return true;
}

// queued[i]: false once the control knows that the library holds no request for buffer i
// (its frame came and it was not queued again). False when the control gave up on the thread.
template <class T>
bool CCamera<T>::RunLoop(KamCaptureLink *link, uint8_t *frames[], bool queued[], const KAM_CONVEXEC &exec)
{
    const KAMHANDLE hCamera = m_hCamera;
    const uint32_t width = m_ImageInfo.Width, height = m_ImageInfo.Height;
    const uint32_t length = m_ImageInfo.BufferLength;
    const uint32_t run = m_nRun; // written by this thread only
    for (int i = 0;; i = (i + 1) % KAM_FRAME_BUFFERS) {
        link->Enter();
        KAMBOOL got = KAMImageCompleteWait(hCamera, frames[i], 0, 0, 0);
        if (!link->Leave())
            return false;
        if (!got)
            break;
        queued[i] = false;
        if (PlatEventIsSet(m_hStopEvent))
            break;
        m_bImageValid = true;
        {
            PlatLockHolder hold(m_cs);
            ServeFrame(frames[i], width, height, exec, run);
        }
        static_cast<T *>(this)->RequestRepaint();
        if (!QueueFrame(frames[i], length))
            break;
        queued[i] = true;
    }
    return true;
}

// With m_cs held: converts frame and hands it to the waiters of run `run`. The first bitmap
// waiter's bitmap takes the conversion itself, the others a copy of it; the display image is
// converted once the waiters are on their way.
template <class T>
void CCamera<T>::ServeFrame(uint8_t *frame, uint32_t width, uint32_t height, const KAM_CONVEXEC &exec,
                            uint32_t run)
{
    const uint32_t bitsLength = m_bmi.bmiHeader.biSizeImage;
    uint8_t *bitmap = m_pDisplayImage;
    for (RawWaiter *w = m_pRawWaiters; w; w = w->next)
        if (w->info && w->run == run && w->length == bitsLength) {
            bitmap = w->dest;
            break;
        }
    KAMColorConvExec(m_hConv, width, height, &exec, frame, bitmap);
    m_pLastFrame = frame;
    for (RawWaiter **p = &m_pRawWaiters; *p;) {
        RawWaiter *w = *p;
        if (w->run != run) {
            p = &w->next;
            continue;
        }
        // A bitmap retrieval (info set) takes the converted image, a raw one the frame.
        if (w->info)
            memcpy(w->info, &m_bmi.bmiHeader, KAM_BITMAPINFOHEADER_SIZE);
        if (!w->info || w->dest != bitmap)
            memcpy(w->dest, w->info ? bitmap : frame, w->length);
        *p = w->next;
        w->done.store(true, std::memory_order_release); // the last touch of it
    }
    static_cast<T *>(this)->FramesHandedOut();
    PlatEventSet(m_hFrameEvent);
    if (bitmap != m_pDisplayImage)
        KAMColorConvExec(m_hConv, width, height, &exec, frame, m_pDisplayImage);
}

// A library that refuses the abort may still hold requests for the buffers and fill them
// later: those buffers are kept aside until the library has given up every request (an
// abort it accepts, or closing the camera), never freed under it. A refusal after an abort
// that was accepted once every request had been queued (the stop's) is no doubt: many
// libraries answer FALSE when there is nothing left to abort.
template <class T>
bool CCamera<T>::RunEnd(KamCaptureLink *link, uint8_t *frames[], const bool queued[])
{
    link->Enter();
    bool given = AbortRequests() || RequestsGivenUp();
    if (!link->Leave())
        return false;
    {
        PlatLockHolder hold(m_cs);
        if (given)
            FreeHeldFrames();
        for (int i = 0; i < KAM_FRAME_BUFFERS; i++) {
            if (given || !queued[i] || !HoldFrame(frames[i]))
                free(frames[i]);
            frames[i] = nullptr;
        }
        m_pLastFrame = nullptr;
        m_bRunLive = false;
    }
    m_bCapturing = false;
    PlatEventSet(m_hStoppedEvent);
    return true;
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

// Closes the camera handle, with the capture thread idle. Buffers still held for it are
// freed first if one more abort is accepted, else once the close is.
template <class T>
void CCamera<T>::CloseHandle()
{
    if (m_nHeldFrames && AbortRequests()) {
        PlatLockHolder hold(m_cs);
        FreeHeldFrames();
    }
    ReleaseHeldFrames(KAMClose(m_hCamera) != 0);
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
