// The camera operations of the library. Each passes the gate (faults, scripts, journal),
// finds its handle under the library lock and leaves the work to the camera model; none
// holds the lock across a wait.
#include "behaviour.h"
#include "iso.h"
#include "kamsim.h"
#include "sim_core.h"

#include <string.h>

using namespace kamsim;

namespace {

constexpr uint32_t kSpeedMbps = 400; // every simulated camera talks S400

// The common path of an operation on an open camera: body(camera, session) gives a status.
template <class Body>
KAMBOOL OnCamera(KAM_OPERATION op, KAMHANDLE h, std::initializer_list<uint32_t> args, void *record, uint32_t length,
                 Body body)
{
    KAMBOOL r;
    // The gate comes before the lock and the handle lookup, so it sees calls with a bad handle
    // too. When it answers Done, r already holds the result and body never runs.
    if (Enter(op, args, record, length, &r) == Gate::Done)
        return r;
    uint32_t st;
    {
        Library &L = Lib();
        PlatLockHolder hold(L.lock);
        // Declared after hold and so destroyed before it: this reference to the session is dropped
        // while the lock is still held.
        std::shared_ptr<Session> s;
        // Any status but NO_ERROR keeps body from running. That covers an unknown handle and also
        // an open one whose camera has left the bus; operations that must still work in the second
        // case do their own lookup instead of using OnCamera.
        st = FindSession(h, &s);
        if (st == STATUSKAMA_NO_ERROR)
            st = body(*s->cam, *s);
    }
    // The block above has ended, so the result is reported with the lock released. A status of 0
    // becomes KAM_TRUE, anything else goes through Fail.
    return st ? Fail(op, st) : Finish(op, KAM_TRUE);
}

// Fits a pointer into the 32-bit argument list of the gate. In a 64-bit process the upper half is
// lost, 0x00007FF612345678 becoming 0x12345678, so the result must not be turned back into a
// pointer.
uint32_t Ptr32(const void *p) { return (uint32_t)(uintptr_t)p; }

// Every register operation asks this before it touches Value. The tests run left to right, so a
// null record is never dereferenced, and a Length other than 4 is refused because Value points to
// a single 32-bit word.
bool RegisterUsable(const KAM_REGISTER *reg) { return reg && reg->Value && reg->Length == 4; }

} // namespace

// Opens the camera with the given id, or the first free one when uid has all bits set. The new
// session is entered in the library's table and in the camera only after everything that can fail
// has succeeded, so a failed open leaves no half-made session behind.
KAM_EXPORT KAMBOOL KAMAPI KAMOpen(uint64_t uid, KAMHANDLE *phCamera)
{
    KAMBOOL r;
    // The id goes to the gate low half first: 0x0011223344556677 is passed as 0x44556677,
    // 0x00112233. The sizeof does not evaluate phCamera, so it is harmless on null.
    if (Enter(KAMOP_KAMOpen, {(uint32_t)uid, (uint32_t)(uid >> 32)}, phCamera, sizeof *phCamera, &r) == Gate::Done)
        return r;
    if (!phCamera)
        return Fail(KAMOP_KAMOpen, STATUSKAMA_PARAMETER_ERROR);
    Library &L = Lib();
    // Held to the end of the function: finding a free camera and marking it taken must be one
    // step, or two threads could open the same camera.
    PlatLockHolder hold(L.lock);
    Camera *cam = nullptr;
    std::shared_ptr<Camera> owner;
    if (uid == ~0ull) {
        // The first camera that nobody has open.
        for (auto &c : L.bus)
            if (!c->session) {
                owner = c;
                break;
            }
        // An empty bus means there is nothing to find; a bus with cameras that are all taken is an
        // open error.
        if (!owner)
            return Fail(KAMOP_KAMOpen, L.bus.empty() ? STATUSKAMA_CANNOT_FOUND : STATUSKAMA_OPEN_ERROR);
    } else {
        for (auto &c : L.bus)
            if (c->uidHigh == (uint32_t)(uid >> 32) && c->uidLow == (uint32_t)uid)
                owner = c;
        if (!owner)
            return Fail(KAMOP_KAMOpen, STATUSKAMA_CANNOT_FOUND);
        // A camera has at most one session, so a second open of the same id is refused until the
        // first is closed.
        if (owner->session)
            return Fail(KAMOP_KAMOpen, STATUSKAMA_OPEN_ERROR);
    }
    cam = owner.get();
    auto s = std::make_shared<Session>();
    // Created before the session is registered, so the failure return below has nothing to undo.
    s->fillIdle = PlatEventCreate(true);
    if (!s->fillIdle)
        return Fail(KAMOP_KAMOpen, STATUSKAMA_ALLOCATE_ERROR);
    // Skips 0, which means no handle, and numbers still in use. With the counter at 0 and handle 1
    // open, the loop passes over both and hands out 2.
    do {
        s->handle = L.nextHandle++;
    } while (s->handle == 0 || L.sessions.count(s->handle));
    // The session shares ownership of the camera, so the camera object outlives its removal from
    // the bus for as long as the session exists.
    s->cam = owner;
    L.sessions[s->handle] = s;
    // A plain pointer back, not an owner: the entry in L.sessions keeps the session alive. It also
    // marks the camera as taken for later opens, so it must not outlast the session.
    cam->session = s.get();
    *phCamera = s->handle;
    return Finish(KAMOP_KAMOpen, KAM_TRUE);
}

// Looks the session up under the lock, then closes it with the lock released. The shared pointer
// keeps the session valid in between, even if another thread removes it from the table.
KAM_EXPORT KAMBOOL KAMAPI KAMClose(KAMHANDLE hCamera)
{
    KAMBOOL r;
    if (Enter(KAMOP_KAMClose, {hCamera}, nullptr, 0, &r) == Gate::Done)
        return r;
    std::shared_ptr<Session> s;
    {
        Library &L = Lib();
        PlatLockHolder hold(L.lock);
        // Only an unknown handle stops here. For any other status FindSession must have filled s,
        // since the code below dereferences it.
        if (FindSession(hCamera, &s) == STATUSKAMA_NO_OPEN)
            return Fail(KAMOP_KAMClose, STATUSKAMA_NO_OPEN);
        // Asked before anything is torn down, so a refused close leaves the handle open and
        // usable.
        if (uint32_t refused = CloseAnswer(*s))
            return Fail(KAMOP_KAMClose, refused);
    }
    // Closing works on a camera that has left the bus too: the handle has to go.
    CloseSession(s, STATUSKAMA_ABORTEXEC_ERROR);
    return Finish(KAMOP_KAMClose, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMCameraInit(KAMHANDLE hCamera)
{
    return OnCamera(KAMOP_KAMCameraInit, hCamera, {hCamera}, nullptr, 0, [](Camera &c, Session &) {
        // Resetting a camera while it is started is refused; the caller has to stop it first. The
        // casts matter: all returns of a lambda must have one type, and the status names are
        // enumerators, not uint32_t.
        if (c.started)
            return (uint32_t)STATUSKAMA_STARTED_ERROR;
        c.Initialise();
        return (uint32_t)STATUSKAMA_NO_ERROR;
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMIsoAlloc(KAMHANDLE hCamera)
{
    return OnCamera(KAMOP_KAMIsoAlloc, hCamera, {hCamera}, nullptr, 0,
                    [](Camera &c, Session &) { return IsoAlloc(c); });
}

KAM_EXPORT KAMBOOL KAMAPI KAMIsoRelease(KAMHANDLE hCamera)
{
    // IsoAlloc, IsoRelease and IsoStop judge for themselves whether the camera's state allows the
    // step; their status becomes the result of the call unchanged.
    return OnCamera(KAMOP_KAMIsoRelease, hCamera, {hCamera}, nullptr, 0,
                    [](Camera &c, Session &) { return IsoRelease(c); });
}

KAM_EXPORT KAMBOOL KAMAPI KAMIsoStop(KAMHANDLE hCamera)
{
    return OnCamera(KAMOP_KAMIsoStop, hCamera, {hCamera}, nullptr, 0, [](Camera &c, Session &) { return IsoStop(c); });
}

KAM_EXPORT KAMBOOL KAMAPI KAMIsoStart(KAMHANDLE hCamera, uint32_t mode)
{
    return OnCamera(KAMOP_KAMIsoStart, hCamera, {hCamera, mode}, nullptr, 0, [mode](Camera &c, Session &) {
        // A non-zero answer replaces the start altogether: IsoStart is not called and the camera's
        // state is left to what it was.
        uint32_t refused = StartAnswer(c);
        return refused ? refused : IsoStart(c, mode);
    });
}

// Cancels the session's requests. As in KAMClose, the lock covers only the lookup and the question
// whether to refuse, and s keeps the session alive for the abort that follows.
KAM_EXPORT KAMBOOL KAMAPI KAMAbortImageReqAll(KAMHANDLE hCamera)
{
    KAMBOOL r;
    if (Enter(KAMOP_KAMAbortImageReqAll, {hCamera}, nullptr, 0, &r) == Gate::Done)
        return r;
    std::shared_ptr<Session> s;
    uint32_t st;
    {
        Library &L = Lib();
        PlatLockHolder hold(L.lock);
        st = FindSession(hCamera, &s);
        // The status of a camera that has left is kept in st rather than returned at once, because
        // its requests still have to be aborted.
        if (st == STATUSKAMA_NO_OPEN)
            return Fail(KAMOP_KAMAbortImageReqAll, st);
        if (uint32_t refused = AbortAnswer(*s))
            return Fail(KAMOP_KAMAbortImageReqAll, refused);
    }
    // Also for a camera that has left: the caller may free its buffers once this returns.
    AbortAll(s, STATUSKAMA_ABORTEXEC_ERROR);
    // For a camera that has left, the call reports failure although the abort was carried out.
    return st ? Fail(KAMOP_KAMAbortImageReqAll, st) : Finish(KAMOP_KAMAbortImageReqAll, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMSoftTrigger(KAMHANDLE hCamera, uint32_t value)
{
    return OnCamera(KAMOP_KAMSoftTrigger, hCamera, {hCamera, value}, nullptr, 0, [value](Camera &c, Session &) {
        uint32_t st = c.SoftTrigger(value);
        // Frame production is woken only when the trigger was accepted; a refused one has changed
        // nothing to wake it for.
        if (st == STATUSKAMA_NO_ERROR)
            WakeFrames();
        return st;
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMLoadMem(KAMHANDLE hCamera, uint32_t channel)
{
    // The channel is not checked here; LoadMem, like SaveMem below, decides and its status is
    // returned.
    return OnCamera(KAMOP_KAMLoadMem, hCamera, {hCamera, channel}, nullptr, 0,
                    [channel](Camera &c, Session &) { return c.LoadMem(channel); });
}

KAM_EXPORT KAMBOOL KAMAPI KAMSaveMem(KAMHANDLE hCamera, uint32_t channel)
{
    return OnCamera(KAMOP_KAMSaveMem, hCamera, {hCamera, channel}, nullptr, 0,
                    [channel](Camera &c, Session &) { return c.SaveMem(channel); });
}

// Does its own lookup instead of using OnCamera, which would fail for a camera that has left. Here
// that case is a success with 0 written, while an unknown handle fails and leaves *pConnected
// untouched.
KAM_EXPORT KAMBOOL KAMAPI KAMCamera(KAMHANDLE hCamera, uint32_t *pConnected)
{
    KAMBOOL r;
    if (Enter(KAMOP_KAMCamera, {hCamera}, pConnected, sizeof *pConnected, &r) == Gate::Done)
        return r;
    if (!pConnected)
        return Fail(KAMOP_KAMCamera, STATUSKAMA_PARAMETER_ERROR);
    Library &L = Lib();
    PlatLockHolder hold(L.lock);
    std::shared_ptr<Session> s;
    uint32_t st = FindSession(hCamera, &s);
    if (st == STATUSKAMA_NO_OPEN)
        return Fail(KAMOP_KAMCamera, st);
    // The one question a camera that has left the bus still answers.
    *pConnected = st == STATUSKAMA_NO_ERROR ? 1 : 0;
    return Finish(KAMOP_KAMCamera, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMGetDataDepth(KAMHANDLE hCamera, uint32_t *pDepth)
{
    return OnCamera(KAMOP_KAMGetDataDepth, hCamera, {hCamera}, pDepth, sizeof *pDepth, [pDepth](Camera &c, Session &) {
        // The pointer is tested inside the body, after the handle lookup. With a bad handle and a
        // null pointer together, the caller therefore gets the handle's status, not the parameter
        // error. The other operations built on OnCamera behave the same way.
        if (!pDepth)
            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
        *pDepth = c.DataDepth();
        return (uint32_t)STATUSKAMA_NO_ERROR;
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMCameraInfo(KAMHANDLE hCamera, KAM_CAMERAINFO *pInfo, uint32_t *pSpeed)
{
    return OnCamera(KAMOP_KAMCameraInfo, hCamera, {hCamera}, pInfo, sizeof *pInfo, [=](Camera &c, Session &) {
        if (!pInfo)
            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
        FillCameraInfo(c, pInfo);
        // The speed is optional: a null pSpeed is skipped, whereas a null pInfo fails the call.
        if (pSpeed)
            *pSpeed = kSpeedMbps;
        return (uint32_t)STATUSKAMA_NO_ERROR;
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMGetImageInfo(KAMHANDLE hCamera, KAM_IMAGEINFO *pInfo)
{
    return OnCamera(KAMOP_KAMGetImageInfo, hCamera, {hCamera}, pInfo, sizeof *pInfo, [pInfo](Camera &c, Session &) {
        if (!pInfo)
            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
        // The order counts: ImageInfoAnswer works on the record the camera has already filled, and
        // a fill done afterwards could overwrite its changes.
        c.FillImageInfo(pInfo);
        ImageInfoAnswer(c, pInfo);
        return (uint32_t)STATUSKAMA_NO_ERROR;
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMImageReq(KAMHANDLE hCamera, void *pBuffer, uint32_t length)
{
    // The shortened pointer is for the gate alone; QueueRequest gets the full one. The call only
    // queues the buffer, and KAMImageCompleteWait is where the caller waits for it.
    return OnCamera(KAMOP_KAMImageReq, hCamera, {hCamera, Ptr32(pBuffer), length}, nullptr, 0,
                    [=](Camera &, Session &s) { return QueueRequest(s, pBuffer, length); });
}

// Waits for a request made with KAMImageReq. The three reserved values are passed to the gate and
// have no other use.
KAM_EXPORT KAMBOOL KAMAPI KAMImageCompleteWait(KAMHANDLE hCamera, void *pBuffer, uint32_t reserved1, uint32_t reserved2,
                                               uint32_t reserved3)
{
    KAMBOOL r;
    if (Enter(KAMOP_KAMImageCompleteWait, {hCamera, Ptr32(pBuffer), reserved1, reserved2, reserved3}, nullptr, 0, &r) ==
        Gate::Done)
        return r;
    std::shared_ptr<Session> s;
    {
        Library &L = Lib();
        PlatLockHolder hold(L.lock);
        // A camera that has left does not end the call here; WaitRequest settles the outcome for
        // its session.
        if (FindSession(hCamera, &s) == STATUSKAMA_NO_OPEN)
            return Fail(KAMOP_KAMImageCompleteWait, STATUSKAMA_NO_OPEN);
    }
    // From here on the lock is free, so other threads can trigger, abort or close while this one
    // waits. The shared pointer keeps the session in existence until the wait returns, even if the
    // handle is closed meanwhile.
    HoldWait(s, pBuffer);
    uint32_t st = WaitRequest(s, pBuffer);
    return st ? Fail(KAMOP_KAMImageCompleteWait, st) : Finish(KAMOP_KAMImageCompleteWait, KAM_TRUE);
}

KAM_EXPORT KAMBOOL KAMAPI KAMCheckCameraMode(KAMHANDLE hCamera, KAM_CAMERAMODE *pMode)
{
    return OnCamera(KAMOP_KAMCheckCameraMode, hCamera, {hCamera}, pMode, sizeof *pMode, [pMode](Camera &c, Session &) {
        if (!pMode)
            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
        // Rate and ColorID share the same four bytes, so Std has to decide which meaning is read.
        // Any non-zero Std counts as standard, and CFilterID is then ignored.
        bool ok = pMode->Std ? c.StdModeOffered(pMode->Mode, pMode->Rate)
                             : c.ExtModeOffered(pMode->Mode, pMode->ColorID, pMode->CFilterID);
        return (uint32_t)(ok ? STATUSKAMA_NO_ERROR : STATUSKAMA_VMODE_ERROR);
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMSetCameraMode(KAMHANDLE hCamera, KAM_CAMERAMODE *pMode)
{
    return OnCamera(KAMOP_KAMSetCameraMode, hCamera, {hCamera}, pMode, sizeof *pMode, [pMode](Camera &c, Session &) {
        if (!pMode)
            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
        // The null test must come first because the record is dereferenced here. Whether the mode
        // is acceptable is left to SetMode.
        return c.SetMode(*pMode);
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMNowCameraMode(KAMHANDLE hCamera, KAM_CAMERAMODE *pMode)
{
    return OnCamera(KAMOP_KAMNowCameraMode, hCamera, {hCamera}, pMode, sizeof *pMode, [pMode](Camera &c, Session &) {
        if (!pMode)
            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
        // Clearing first supplies the fields that the branches leave out: Std stays 0 for an
        // extended mode, and CFilterID stays 0 for a standard one.
        memset(pMode, 0, sizeof *pMode);
        if (c.settings.standard) {
            pMode->Std = 1;
            pMode->Mode = c.settings.stdMode;
            pMode->Rate = c.settings.stdRate;
        } else {
            pMode->Mode = c.settings.extMode;
            // Colour format and filter are stored per extended mode, so they are taken from the
            // entry of the current one: with extMode 2, from extModes[2].
            pMode->ColorID = c.settings.extModes[c.settings.extMode].colorId;
            pMode->CFilterID = c.settings.extModes[c.settings.extMode].filter;
        }
        return (uint32_t)STATUSKAMA_NO_ERROR;
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMGetExtModeInfo(KAMHANDLE hCamera, KAM_EXTMODEINFO *pInfo)
{
    return OnCamera(KAMOP_KAMGetExtModeInfo, hCamera, {hCamera}, pInfo, sizeof *pInfo, [pInfo](Camera &c, Session &) {
        if (!pInfo)
            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
        c.FillExtModeInfo(pInfo);
        return (uint32_t)STATUSKAMA_NO_ERROR;
    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMCheckFeature(KAMHANDLE hCamera, KAM_CHECKFEATURE *pCheck)
{
    // The argument list is built before the body can reject a null record, hence the test here.
    // The gate then sees feature 0, the same number as KAMA_BRIGHTNESS, and the body answers with
    // a parameter error.
    return OnCamera(KAMOP_KAMCheckFeature, hCamera, {hCamera, pCheck ? pCheck->FeatureID : 0}, pCheck, sizeof *pCheck,
                    [pCheck](Camera &c, Session &) {
                        return pCheck ? c.CheckFeature(pCheck) : (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMGetFeatureValue(KAMHANDLE hCamera, KAM_GETFEATUREVALUE *pValue)
{
    return OnCamera(KAMOP_KAMGetFeatureValue, hCamera, {hCamera, pValue ? pValue->FeatureID : 0}, pValue,
                    sizeof *pValue, [pValue](Camera &c, Session &) {
                        // CheckFeature and GetFeature receive the caller's record itself and write
                        // their answer into it.
                        return pValue ? c.GetFeature(pValue) : (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMSetFeatureValue(KAMHANDLE hCamera, KAM_SETFEATUREVALUE *pValue)
{
    return OnCamera(KAMOP_KAMSetFeatureValue, hCamera, {hCamera, pValue ? pValue->FeatureID : 0}, pValue,
                    sizeof *pValue, [pValue](Camera &c, Session &) {
                        if (!pValue)
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        uint32_t st = c.SetFeature(pValue);
                        if (st == STATUSKAMA_NO_ERROR)
                            WakeFrames(); // a trigger, shot or rate may have changed
                        return st;
                    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMSetImageInfo2(KAMHANDLE hCamera, KAM_IMAGEINFO2 *pInfo, uint32_t *pPktLength,
                                           uint32_t reserved)
{
    return OnCamera(KAMOP_KAMSetImageInfo2, hCamera, {hCamera, reserved}, pInfo, sizeof *pInfo,
                    [=](Camera &c, Session &) {
                        // Option has to be 1; any other value is refused before the area is
                        // touched.
                        if (!pInfo || pInfo->Option != 1)
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        // The packet length is read after SetArea because it follows from the new
                        // geometry. On failure *pPktLength keeps its old content, and a null
                        // pointer just means the caller does not want it.
                        uint32_t st = c.SetArea(pInfo->PosX, pInfo->PosY, pInfo->Width, pInfo->Height);
                        if (st == STATUSKAMA_NO_ERROR && pPktLength)
                            *pPktLength = c.Geometry().packetBytes;
                        return st;
                    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMSetPktSize(KAMHANDLE hCamera, uint32_t count, uint32_t *pPktLength)
{
    // SetPacketCount receives pPktLength as the caller gave it and is responsible for filling it.
    return OnCamera(KAMOP_KAMSetPktSize, hCamera, {hCamera, count}, pPktLength, sizeof *pPktLength,
                    [=](Camera &c, Session &) { return c.SetPacketCount(count, pPktLength); });
}

KAM_EXPORT KAMBOOL KAMAPI KAMGetRegister(KAMHANDLE hCamera, KAM_REGISTER *pReg)
{
    return OnCamera(KAMOP_KAMGetRegister, hCamera, {hCamera, pReg ? pReg->OffSet : 0}, pReg, sizeof *pReg,
                    [pReg](Camera &c, Session &) {
                        if (!RegisterUsable(pReg))
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        // OffSet is passed on as it stands; the camera decides which offsets
                        // exist. The value goes straight to the caller's word behind Value, not
                        // into the record.
                        return c.ReadRegister(pReg->OffSet, pReg->Value);
                    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMSetRegister(KAMHANDLE hCamera, KAM_REGISTER *pReg)
{
    return OnCamera(KAMOP_KAMSetRegister, hCamera, {hCamera, pReg ? pReg->OffSet : 0}, pReg, sizeof *pReg,
                    [pReg](Camera &c, Session &) {
                        if (!RegisterUsable(pReg))
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        // The usability test above has to precede this line, which reads through
                        // Value.
                        uint32_t st = c.WriteRegister(pReg->OffSet, *pReg->Value);
                        // A register write can change what frame production depends on, so it is
                        // woken, but only after a write that was accepted.
                        if (st == STATUSKAMA_NO_ERROR)
                            WakeFrames();
                        return st;
                    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMGetExtRegister(KAMHANDLE hCamera, KAM_REGISTER *pReg)
{
    return OnCamera(KAMOP_KAMGetExtRegister, hCamera, {hCamera, pReg ? pReg->OffSet : 0}, pReg, sizeof *pReg,
                    [pReg](Camera &c, Session &) {
                        if (!RegisterUsable(pReg))
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        // Same checks as KAMGetRegister, but the offset is looked up in the
                        // extended space, so equal offsets in the two calls are separate requests
                        // to the camera.
                        return c.ReadExtRegister(pReg->OffSet, pReg->Value);
                    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMSetExtRegister(KAMHANDLE hCamera, KAM_REGISTER *pReg)
{
    return OnCamera(KAMOP_KAMSetExtRegister, hCamera, {hCamera, pReg ? pReg->OffSet : 0}, pReg, sizeof *pReg,
                    [pReg](Camera &c, Session &) {
                        if (!RegisterUsable(pReg))
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        return c.WriteExtRegister(pReg->OffSet, *pReg->Value);
                    });
}

// Writes one register on every camera on the bus, including those opened by nobody or through
// another handle. hCamera only has to be open with its camera present; it does not select the
// target.
KAM_EXPORT KAMBOOL KAMAPI KAMBroadcastPkt(KAMHANDLE hCamera, KAM_REGISTER *pReg)
{
    return OnCamera(KAMOP_KAMBroadcastPkt, hCamera, {hCamera, pReg ? pReg->OffSet : 0}, pReg, sizeof *pReg,
                    [pReg](Camera &, Session &) {
                        if (!RegisterUsable(pReg))
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        // Since the cameras' own answers are dropped below, a misaligned offset
                        // has to be caught here: 0x604 passes, 0x606 leaves remainder 2 and is
                        // refused.
                        if (pReg->OffSet % 4)
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        // A broadcast write gets no answer: every camera takes it as it can.
                        const uint32_t value = *pReg->Value;
                        // Walking the bus needs the library lock, which OnCamera holds around this
                        // body.
                        for (auto &c : Lib().bus)
                            c->WriteRegister(pReg->OffSet, value);
                        // Woken without a condition, as no status tells whether some camera took
                        // the write.
                        WakeFrames();
                        return (uint32_t)STATUSKAMA_NO_ERROR;
                    });
}

KAM_EXPORT KAMBOOL KAMAPI KAMGetConfigROM(KAMHANDLE hCamera, uint32_t *pRom)
{
    // pRom points to a whole array, so its length is spelled out: 256 quadlets of 4 bytes, 1024 in
    // all, or 0 for a null pointer.
    return OnCamera(KAMOP_KAMGetConfigROM, hCamera, {hCamera}, pRom, pRom ? KAM_CONFIGROM_QUADLETS * 4 : 0,
                    [pRom](Camera &c, Session &) {
                        if (!pRom)
                            return (uint32_t)STATUSKAMA_PARAMETER_ERROR;
                        // The length comes from the camera's array, so the caller's buffer must
                        // have room for all of it; keep that array and KAM_CONFIGROM_QUADLETS in
                        // step.
                        memcpy(pRom, c.configRom, sizeof c.configRom);
                        return (uint32_t)STATUSKAMA_NO_ERROR;
                    });
}
