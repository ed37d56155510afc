// The camera library KAM.dll: its 41 operations. Every operation but the first two returns
// a BOOL; after FALSE the caller reads KAMGetLastError at once.
#ifndef KAMLIB_KAM_H
#define KAMLIB_KAM_H

#include "kam_camera.h"
#include "kam_conv.h"
#include "kam_feature.h"
#include "kam_image.h"
#include "kam_mode.h"
#include "kam_register.h"
#include "kam_types.h"

// The operations in one list, for tables keyed by operation (fault injection, journal,
// export lists).
#define KAM_OPERATION_TABLE(X) \
    X(KAMGetLastError)         \
    X(KAMGetLibraryRevision)   \
    X(KAMOpen)                 \
    X(KAMClose)                \
    X(KAMCameraInit)           \
    X(KAMIsoAlloc)             \
    X(KAMIsoRelease)           \
    X(KAMIsoStop)              \
    X(KAMAbortImageReqAll)     \
    X(KAMIsoStart)             \
    X(KAMSoftTrigger)          \
    X(KAMLoadMem)              \
    X(KAMSaveMem)              \
    X(KAMCamera)               \
    X(KAMGetDataDepth)         \
    X(KAMCameraInfo)           \
    X(KAMGetImageInfo)         \
    X(KAMImageReq)             \
    X(KAMImageCompleteWait)    \
    X(KAMCreateConvHandle)     \
    X(KAMColorConvSetBMPINFO)  \
    X(KAMColorConvExec)        \
    X(KAMCloseConvHandle)      \
    X(KAMCheckCameraMode)      \
    X(KAMSetCameraMode)        \
    X(KAMNowCameraMode)        \
    X(KAMGetExtModeInfo)       \
    X(KAMCheckFeature)         \
    X(KAMGetFeatureValue)      \
    X(KAMSetFeatureValue)      \
    X(KAMSetImageInfo2)        \
    X(KAMSetPktSize)           \
    X(KAMGetRegister)          \
    X(KAMSetRegister)          \
    X(KAMGetExtRegister)       \
    X(KAMSetExtRegister)       \
    X(KAMBroadcastPkt)         \
    X(KAMGetConfigROM)         \
    X(KAMReset)                \
    X(KAMGetList)              \
    X(KAMSetCallBack)

// Numbers the camera library's operations and declares their signatures. The enum is generated
// from the macro list, so an operation's place there is its number: KAMGetLastError is 0, KAMOpen
// is 2 and KAMOP_COUNT is 41. Two kinds of handle run through the calls: KAMOpen yields a camera
// handle for KAMClose, KAMCreateConvHandle a conversion handle for KAMCloseConvHandle. Results
// come back through pointer arguments or caller-owned records, while the reason for a FALSE has to
// be fetched separately.
enum KAM_OPERATION {
// The prefix is pasted onto the full name, so KAMOpen becomes KAMOP_KAMOpen and cannot clash with
// the function itself.
#define KAM_OP_ENUM(name) KAMOP_##name,
    // Inserting a name in the middle of the list renumbers those after it; appending keeps the
    // existing numbers and only raises KAMOP_COUNT.
    KAM_OPERATION_TABLE(KAM_OP_ENUM)
#undef KAM_OP_ENUM
        KAMOP_COUNT
};

// The calling convention is part of this pointer type, so a function given to KAMSetCallBack must
// be declared with KAMAPI as well.
typedef void(KAMAPI *KAM_CALLBACK)(uint32_t type, void *context);

KAM_EXPORT uint32_t KAMAPI KAMGetLastError(void);
KAM_EXPORT uint32_t KAMAPI KAMGetLibraryRevision(void);
// uid: all ones asks for the first camera found.
KAM_EXPORT KAMBOOL KAMAPI KAMOpen(uint64_t uid, KAMHANDLE *phCamera);
// CCamera ends a running transfer and releases its isochronous resources before it gives up the
// handle; keep that order when adding another way to close.
KAM_EXPORT KAMBOOL KAMAPI KAMClose(KAMHANDLE hCamera);
KAM_EXPORT KAMBOOL KAMAPI KAMCameraInit(KAMHANDLE hCamera);
KAM_EXPORT KAMBOOL KAMAPI KAMIsoAlloc(KAMHANDLE hCamera);
KAM_EXPORT KAMBOOL KAMAPI KAMIsoRelease(KAMHANDLE hCamera);
KAM_EXPORT KAMBOOL KAMAPI KAMIsoStop(KAMHANDLE hCamera);
KAM_EXPORT KAMBOOL KAMAPI KAMAbortImageReqAll(KAMHANDLE hCamera);
KAM_EXPORT KAMBOOL KAMAPI KAMIsoStart(KAMHANDLE hCamera, uint32_t mode);
KAM_EXPORT KAMBOOL KAMAPI KAMSoftTrigger(KAMHANDLE hCamera, uint32_t value);
// After a successful load CCamera drops its cached extended-mode table, since the channel's
// settings may change it.
KAM_EXPORT KAMBOOL KAMAPI KAMLoadMem(KAMHANDLE hCamera, uint32_t channel);
KAM_EXPORT KAMBOOL KAMAPI KAMSaveMem(KAMHANDLE hCamera, uint32_t channel);
KAM_EXPORT KAMBOOL KAMAPI KAMCamera(KAMHANDLE hCamera, uint32_t *pConnected);
KAM_EXPORT KAMBOOL KAMAPI KAMGetDataDepth(KAMHANDLE hCamera, uint32_t *pDepth);
// One call fills both outputs. CCamera clears them beforehand and takes the names, the UID and the
// speed from this same call.
KAM_EXPORT KAMBOOL KAMAPI KAMCameraInfo(KAMHANDLE hCamera, KAM_CAMERAINFO *pInfo, uint32_t *pSpeed);
KAM_EXPORT KAMBOOL KAMAPI KAMGetImageInfo(KAMHANDLE hCamera, KAM_IMAGEINFO *pInfo);
KAM_EXPORT KAMBOOL KAMAPI KAMImageReq(KAMHANDLE hCamera, void *pBuffer, uint32_t length);
KAM_EXPORT KAMBOOL KAMAPI KAMImageCompleteWait(KAMHANDLE hCamera, void *pBuffer, uint32_t reserved1, uint32_t reserved2,
                                               uint32_t reserved3);
// The conversion handle is separate from the camera's and has to be closed on its own; closing the
// camera handle is not what CCamera relies on for it.
KAM_EXPORT KAMBOOL KAMAPI KAMCreateConvHandle(KAMHANDLE *phConv, uint32_t convMode, uint32_t shiftID,
                                              const KAM_CONVPARAM *pParam);
KAM_EXPORT KAMBOOL KAMAPI KAMColorConvSetBMPINFO(KAMHANDLE hConv, uint32_t width, uint32_t height,
                                                 KAM_BITMAPINFO *pBmi);
// Neither buffer's size is passed, so the caller must make sure that both suit the given width and
// height.
KAM_EXPORT KAMBOOL KAMAPI KAMColorConvExec(KAMHANDLE hConv, uint32_t width, uint32_t height, const KAM_CONVEXEC *pExec,
                                           const void *pSrc, void *pDst);
KAM_EXPORT KAMBOOL KAMAPI KAMCloseConvHandle(KAMHANDLE hConv);
KAM_EXPORT KAMBOOL KAMAPI KAMCheckCameraMode(KAMHANDLE hCamera, KAM_CAMERAMODE *pMode);
KAM_EXPORT KAMBOOL KAMAPI KAMSetCameraMode(KAMHANDLE hCamera, KAM_CAMERAMODE *pMode);
KAM_EXPORT KAMBOOL KAMAPI KAMNowCameraMode(KAMHANDLE hCamera, KAM_CAMERAMODE *pMode);
KAM_EXPORT KAMBOOL KAMAPI KAMGetExtModeInfo(KAMHANDLE hCamera, KAM_EXTMODEINFO *pInfo);
// The record is request and answer in one: FeatureID goes in, and it also decides how the answer
// bytes are to be read.
KAM_EXPORT KAMBOOL KAMAPI KAMCheckFeature(KAMHANDLE hCamera, KAM_CHECKFEATURE *pCheck);
KAM_EXPORT KAMBOOL KAMAPI KAMGetFeatureValue(KAMHANDLE hCamera, KAM_GETFEATUREVALUE *pValue);
// Control selects the action and FeatureID the target; the request bytes follow that feature's
// layout.
KAM_EXPORT KAMBOOL KAMAPI KAMSetFeatureValue(KAMHANDLE hCamera, KAM_SETFEATUREVALUE *pValue);
KAM_EXPORT KAMBOOL KAMAPI KAMSetImageInfo2(KAMHANDLE hCamera, KAM_IMAGEINFO2 *pInfo, uint32_t *pPktLength,
                                           uint32_t reserved);
KAM_EXPORT KAMBOOL KAMAPI KAMSetPktSize(KAMHANDLE hCamera, uint32_t count, uint32_t *pPktLength);
// This and the next four calls share one signature on purpose of use: CCamera's RegisterAccess
// takes any of them as a function pointer, so a change to one breaks that.
KAM_EXPORT KAMBOOL KAMAPI KAMGetRegister(KAMHANDLE hCamera, KAM_REGISTER *pReg);
KAM_EXPORT KAMBOOL KAMAPI KAMSetRegister(KAMHANDLE hCamera, KAM_REGISTER *pReg);
KAM_EXPORT KAMBOOL KAMAPI KAMGetExtRegister(KAMHANDLE hCamera, KAM_REGISTER *pReg);
KAM_EXPORT KAMBOOL KAMAPI KAMSetExtRegister(KAMHANDLE hCamera, KAM_REGISTER *pReg);
KAM_EXPORT KAMBOOL KAMAPI KAMBroadcastPkt(KAMHANDLE hCamera, KAM_REGISTER *pReg);
// No length is passed, so the buffer must already hold KAM_CONFIGROM_QUADLETS 32-bit words.
KAM_EXPORT KAMBOOL KAMAPI KAMGetConfigROM(KAMHANDLE hCamera, uint32_t *pRom);
KAM_EXPORT KAMBOOL KAMAPI KAMReset(void);
// Count is overwritten with the number found, so set it again, to at most 64, before every call
// that reuses the list.
KAM_EXPORT KAMBOOL KAMAPI KAMGetList(KAM_CAMERALIST *pList);
KAM_EXPORT KAMBOOL KAMAPI KAMSetCallBack(void *context, KAM_CALLBACK callback);

#endif
