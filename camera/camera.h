// CCamera<T>: the camera-control object behind KamCamera. T is the control class; the
// capture thread calls T::RequestRepaint() after each frame, and T::FramesHandedOut(), which
// T may leave to the default below, as it wakes the retrievals a frame served.
// Every operation returns a result code (0, or a status OR 0x80040000) and writes its
// out-values through pointers. The operations of IKamCamera are declared from their list
// (camera_methods.h), a family at a time.
#ifndef KAM_CAMERA_CAMERA_H
#define KAM_CAMERA_CAMERA_H

#include "../camlib/kam.h"
#include "../platform/platform.h"
#include "camera_methods.h"
#include "capture_link.h"

#include <atomic>

template <class T>
class CCamera {
public:
    CCamera();
    ~CCamera();
    CCamera(const CCamera &) = delete;
    CCamera &operator=(const CCamera &) = delete;

    // ---- session (session.h) ----
    KAM_CAMERA_SESSION(KAM_LOGIC_DECLARE)

    // ---- capture (capture.h) ----
    KAM_CAMERA_CAPTURE(KAM_LOGIC_DECLARE)

    // ---- conversion and retrieval (conversion.h) ----
    KAM_CAMERA_CONVERSION(KAM_LOGIC_DECLARE)

    // The capture thread is about to wake the retrievals a frame served (m_cs held).
    void FramesHandedOut() {}

    // ---- live view (live_view.h) ----
    KAMRESULT OnDraw(PlatSurface surface, const PlatRect &bounds);

    // ---- video modes (modes.h) ----
    KAM_CAMERA_MODES(KAM_LOGIC_DECLARE)

    // ---- features (features.h) ----
    KAM_CAMERA_FEATURES(KAM_LOGIC_DECLARE)

    // ---- trigger and special features (trigger.h) ----
    KAM_CAMERA_TRIGGER(KAM_LOGIC_DECLARE)

    // ---- image geometry (geometry.h) ----
    KAM_CAMERA_GEOMETRY(KAM_LOGIC_DECLARE)

    // ---- registers and configuration ROM (registers.h) ----
    KAM_CAMERA_REGISTERS(KAM_LOGIC_DECLARE)

    // ---- state, in declaration order ----
    PlatEvent m_hStartEvent;
    PlatEvent m_hStartedEvent;
    PlatEvent m_hStopEvent;
    PlatEvent m_hStoppedEvent;
    PlatEvent m_hQuitEvent;
    PlatEvent m_hExitedEvent;
    PlatEvent m_hFrameEvent;
    KAMHANDLE m_hCamera;
    KAM_EXTMODEINFO m_ExtModeInfo;
    KAMHANDLE m_hConv;
    int32_t m_nDisplayConvMode;
    int32_t m_nConvMode;
    int32_t m_nCFilterID;
    int32_t m_nShiftID;
    KAM_IMAGEINFO m_ImageInfo;
    KAM_CONVPARAM *m_pConvParam;
    KAM_CONVPARAM m_ConvParam;
    KAM_BITMAPINFO m_bmi;
    uint8_t *m_pDisplayImage;
    uint8_t *m_pLastFrame;
    PlatLock m_cs;
    // Both threads read these two; atomics keep them 8-bit flags without a data race.
    std::atomic<bool> m_bCapturing;
    bool m_bIsoAllocated;
    std::atomic<bool> m_bImageValid;
    KAMHANDLE m_hTempConv;

private:
    // A library call failed but its status reads 0: the operation returns 0 and writes no
    // out-value. Internal steps carry it as this non-zero marker, which Result maps to 0.
    enum : uint32_t { kFailedWithoutStatus = 0x10000 };
    // Result of a failed library call: its status, read at once.
    static uint32_t LastStatus()
    {
        uint32_t status = KAMGetLastError();
        return status ? status : kFailedWithoutStatus;
    }
    static KAMRESULT Result(uint32_t status)
    {
        return status == kFailedWithoutStatus ? 0 : KamResultFromStatus(status);
    }

    // Internal steps; those that return a uint32_t return a bare status.

    // ---- session steps (session.h) ----
    uint32_t IdentityStep(KAM_CAMERAINFO *info, uint32_t *speed);
    KAMRESULT IdentityText(PlatString *out, bool model);

    // ---- retrieval steps (conversion.h) ----
    uint32_t RunSizes(uint32_t *run, uint32_t *rawLength, uint32_t *bitsLength);
    uint32_t WaitForFrame(uint32_t timeout, uint32_t run, uint8_t *raw = nullptr, uint32_t rawLength = 0,
                          uint8_t *info = nullptr);
    uint32_t TempConvStep(uint32_t colorId, uint32_t width, uint32_t height, uint32_t imageLength,
                          int32_t *BmpInfoLength, int32_t *BitMapLength, KAM_BITMAPINFO *bmi);

    // ---- capture steps and the capture thread (capture.h) ----
    uint32_t StartStep(bool view, uint32_t mode);
    uint32_t StopStep(bool view);
    void ForceEndRun();
    bool GiveUpOnThread();
    bool StartCaptureThread();
    bool AbortRequests();
    bool RequestsGivenUp();
    void CloseHandle();
    void ReleaseIso();
    static unsigned CaptureThreadProc(void *arg);
    void CaptureThread(KamCaptureLink *link);
    bool RunSetup(uint8_t *frames[], KAM_CONVEXEC *exec);
    bool RunLoop(KamCaptureLink *link, uint8_t *frames[], bool queued[], const KAM_CONVEXEC &exec);
    void ServeFrame(uint8_t *frame, uint32_t width, uint32_t height, const KAM_CONVEXEC &exec, uint32_t run);
    bool RunEnd(KamCaptureLink *link, uint8_t *frames[], const bool queued[]);
    bool QueueFrame(uint8_t *frame, uint32_t length);
    bool HoldFrame(uint8_t *frame);
    void FreeHeldFrames();
    void ReleaseHeldFrames(bool closed);

    // ---- run and retrieval state ----

    // Retrievals waiting for the next frame, each on its caller's stack. The capture thread
    // copies the frame into a raw one before the buffer goes back to the library, which may
    // fill it again before a late host would have copied it out; a bitmap one gets the
    // header, and the conversion is made straight into its bitmap, so that the host waits
    // for no copy. A served waiter is unlinked by the capture thread, which touches it no
    // more once done is set: the woken host returns without the lock.
    struct RawWaiter {
        uint8_t *dest;
        uint32_t length;
        uint32_t run; // served only by frames of this run
        std::atomic<bool> done;
        RawWaiter *next;
        uint8_t *info; // a bitmap retrieval's header (dest then takes the bitmap)
    };
    RawWaiter *m_pRawWaiters = nullptr;

    // Runs are numbered; a retrieval takes its sizes and its frame from one run. Both under
    // m_cs: m_nRun changes at a run's setup, m_bRunLive holds while its frames can come.
    uint32_t m_nRun = 0;
    bool m_bRunLive = false;

    // The library's transfer was started by this control and not yet stopped: a run that
    // ended by itself leaves it on, and the next stop (or start) has to stop it.
    bool m_bTransferStarted = false;

    // Requests the capture thread has had queued, and the count up to which an accepted
    // abort gave them up: an abort refused later ("nothing to abort") leaves none behind.
    std::atomic<uint64_t> m_nQueuedSeq{0};
    std::atomic<uint64_t> m_nAbortedSeq{0};
    std::atomic<uint32_t> m_nAbortsUnderWay{0};
    // A stop has been asked for this run / the capture thread is queueing a request.
    std::atomic<bool> m_bStopAsked{false};
    std::atomic<bool> m_bQueueing{false};

    // The current capture thread's side of the link; replaced when the control gives up on
    // a thread the library never lets go.
    KamCaptureLink *m_pLink = nullptr;

    // Conversion mode m_hTempConv was made with: what its conversions write.
    int32_t m_nTempConvMode = 0;

    // Frame buffers of ended runs that the library may still fill (its abort was refused):
    // freed once it has given up every request. Capture thread, or the host's while it idles.
    uint8_t **m_ppHeldFrames = nullptr;
    uint32_t m_nHeldFrames = 0;

    // ---- video mode steps (modes.h) ----
    uint32_t ImageInfoStep(KAM_IMAGEINFO *info);
    KAMRESULT ModeQuery(uint32_t std, uint32_t mode, uint32_t rateOrColor, KAMVBOOL *Val);
    KAMRESULT ModeChange(uint32_t std, uint32_t mode, uint32_t rateOrColor, uint32_t cfilter);
    uint32_t ExtModeTableStep();

    // ---- feature steps (features.h), shared by the feature and trigger operations ----
    uint32_t CheckFeatureStep(uint32_t featureID, KAM_CHECKFEATURE *rec);
    uint32_t CheckPresentStep(uint32_t featureID, KAM_CHECKFEATURE *rec);
    uint32_t GetFeatureStep(uint32_t featureID, KAM_GETFEATUREVALUE *rec);
    uint32_t SetFeatureStep(uint32_t control, uint32_t featureID, KAM_SETFEATUREVALUE *rec);
    KAMRESULT CapabilityBit(int32_t FeatureID, uint32_t capability, KAMVBOOL *Val);
    KAMRESULT StateFlag(int32_t FeatureID, uint32_t flag, KAMVBOOL *Val);
    KAMRESULT FeatureControl(int32_t FeatureID, uint32_t control);

    // ---- trigger steps (trigger.h) ----
    KAMRESULT BasicPresence(uint32_t featureID, KAMVBOOL *Val);
    KAMRESULT TriggerCapability(uint32_t capability, KAMVBOOL *Val);
    KAMRESULT TriggerState(unsigned offset, unsigned width, uint32_t *value);

    // ---- register access (registers.h) ----
    KAMRESULT RegisterAccess(KAMBOOL(KAMAPI *op)(KAMHANDLE, KAM_REGISTER *), int32_t OffSet, uint32_t *value);
};

#include "session.h"
#include "capture.h"
#include "conversion.h"
#include "live_view.h"
#include "modes.h"
#include "features.h"
#include "trigger.h"
#include "geometry.h"
#include "registers.h"

#endif
