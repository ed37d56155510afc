// Lists the cameras on the bus, opens each one by its unique ID, and lists again whenever
// the bus is reset: by plugging a camera in, by a reset the program asks for, by
// unplugging. Runs on the simulated library, whose control API stands in for the hands
// that plug cables.
#include "bus/kcom.h"
#include "bus/kcom_event.h"
#include "camera/camera.h"
#include "camsim/kamsim.h"

#include <stdio.h>

namespace {

// The program's own bindings of the two control objects.
class CDemoCamera : public CCamera<CDemoCamera> {
public:
    void RequestRepaint() {} // no window to repaint
};

class CDemoComm : public CKComEvent<CDemoComm>, public CKCom<CDemoComm> {};

// Subscribes to the bus events. The handlers run on the library's thread: they only note
// what happened, and the program reacts on its own thread.
class CBusListener : public IKamEventSink {
public:
    CBusListener() : m_hReset(PlatEventCreate(false)) {}
    ~CBusListener() { PlatEventClose(m_hReset); }

    uint32_t AddRef() override { return (uint32_t)PlatInterlockedIncrement(&m_nRefs); }
    uint32_t Release() override { return (uint32_t)PlatInterlockedDecrement(&m_nRefs); } // lives on main's stack
    int32_t Invoke(int32_t dispIdMember, const KamIID &, uint32_t, uint16_t, KamDispParams *, void *, void *,
                   uint32_t *) override
    {
        if (dispIdMember == KAM_DISPID_ONBUSRESET) {
            printf("  event: OnBusReset\n");
            PlatEventSet(m_hReset);
        } else if (dispIdMember == KAM_DISPID_ONSYSTEMWAKEUP) {
            printf("  event: OnSystemWakeUp\n");
        }
        return 0;
    }

    // Waits for the next bus reset; true if one came in time.
    bool WaitReset()
    {
        bool came = PlatWaitOne(m_hReset, 5000) == PLAT_WAIT_0;
        PlatEventReset(m_hReset);
        return came;
    }

private:
    PlatEvent m_hReset;
    volatile int32_t m_nRefs = 1;
};

void PrintText(const char *label, PlatString s)
{
    printf("%s \"", label);
    for (size_t i = 0, n = PlatStringLength(s); i < n; i++)
        putchar(s[i] < 0x80 ? (char)s[i] : '?');
    printf("\"");
    PlatStringFree(s);
}

// Enumerates the bus and opens every camera on it by its unique ID.
void ListAndOpen(CDemoComm &comm)
{
    int32_t hi = 0, lo = 0;
    int n = 0;
    printf("cameras on the bus:\n");
    for (comm.GetFirstCameraUID(&hi, &lo); hi || lo; comm.GetNextCameraUID(&hi, &lo)) {
        printf("  %d: UID %08X:%08X  ", n++, (uint32_t)hi, (uint32_t)lo);
        CDemoCamera cam;
        KAMRESULT r = cam.OpenUIDCamera(hi, lo);
        if (r != 0) {
            printf("cannot open: result 0x%08X\n", r);
            continue;
        }
        PlatString vender = nullptr, model = nullptr;
        int32_t speed = 0;
        if (cam.VenderName(&vender) == 0)
            PrintText("vendor", vender);
        if (cam.ModelName(&model) == 0)
            PrintText(" model", model);
        if (cam.Speed(&speed) == 0)
            printf(" speed %d", speed);
        printf("\n");
        cam.CloseCamera();
    }
    if (n == 0)
        printf("  (none)\n");
}

void AfterReset(CDemoComm &comm, CBusListener &listener)
{
    if (listener.WaitReset())
        ListAndOpen(comm);
    else
        printf("  no bus reset came\n");
}

} // namespace

int main()
{
    CDemoComm comm;
    if (comm.ConstructResult() != 0) {
        printf("the bus control could not be created\n");
        return 1;
    }
    CBusListener listener;
    uint32_t cookie = 0;
    comm.Advise(&listener, &cookie);

    int32_t ver = 0;
    comm.GetKAMRevision(&ver);
    printf("camera library revision 0x%08X\n", (uint32_t)ver);
    ListAndOpen(comm);

    printf("\nplugging in a third camera\n");
    KAMSimAddCamera(0x00A0B1C2u, 0x00000303u, KAMSIM_KIND_MONO);
    AfterReset(comm, listener);

    printf("\nresetting the bus\n");
    KAMRESULT r = comm.ExecReset();
    printf("  ExecReset: %u\n", r);
    if (r == 0)
        AfterReset(comm, listener);

    printf("\nunplugging the colour camera\n");
    KAMSimRemoveCamera(KAMSIM_COLOUR_UID_HIGH, KAMSIM_COLOUR_UID_LOW);
    AfterReset(comm, listener);

    printf("\nthe system wakes up\n");
    KAMSimRaiseEvent(KAM_EVENT_WAKEUP);
    KAMSimWaitEvents();

    comm.Unadvise(cookie);
    return 0;
}
