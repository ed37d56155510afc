// A bus session through IKamComm's vtable, with the events reaching the host's IDispatch
// sinks through the control's connection point.
#include "host.h"

namespace {

// Every callback raised so far has come, and its events reached this thread's queue (the
// control posts them before the callback returns): taking the messages delivers them.
void Deliver()
{
    sim::WaitEvents();
    Pump(20);
}

} // namespace

KAM_TEST(BusListRevisionAndReset)
{
    KamComPtr<IKamComm> bus;
    KAM_REQUIRE_HR(CreateComm(bus.Put()), S_OK);

    LONG ver = 0;
    KAM_EXPECT_HR(bus->GetKAMRevision(&ver), S_OK);
    KAM_EXPECT_EQ((unsigned long)ver, (unsigned long)sim::LibraryRevision());

    // Before any read the list is empty.
    LONG hi = 5, lo = 5;
    KAM_EXPECT_HR(bus->GetNextCameraUID(&hi, &lo), S_OK);
    KAM_EXPECT_EQ(hi, 0L);
    KAM_EXPECT_EQ(lo, 0L);

    const struct {
        uint32_t hi, lo;
    } want[] = {{sim::kColourUidHigh, sim::kColourUidLow}, {sim::kMonoUidHigh, sim::kMonoUidLow}, {0, 0}, {0, 0}};
    KAM_EXPECT_HR(bus->GetFirstCameraUID(&hi, &lo), S_OK);
    for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) {
        if (i)
            KAM_EXPECT_HR(bus->GetNextCameraUID(&hi, &lo), S_OK);
        KAM_EXPECT_EQ((unsigned long)hi, (unsigned long)want[i].hi);
        KAM_EXPECT_EQ((unsigned long)lo, (unsigned long)want[i].lo);
    }

    // A camera with the top bit set in both halves comes back exactly.
    KAM_REQUIRE(sim::AddCamera(0x80000001u, 0xFFFFFFFEu, sim::kKindMono));
    sim::WaitEvents();
    KAM_EXPECT_HR(bus->GetFirstCameraUID(&hi, &lo), S_OK);
    KAM_EXPECT_HR(bus->GetNextCameraUID(&hi, &lo), S_OK);
    KAM_EXPECT_HR(bus->GetNextCameraUID(&hi, &lo), S_OK);
    KAM_EXPECT_EQ((unsigned long)hi, 0x80000001ul);
    KAM_EXPECT_EQ((unsigned long)lo, 0xFFFFFFFEul);

    // The listed ID opens that camera in a camera control.
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, cam.PutVoid()),
                   S_OK);
    KAM_REQUIRE_HR(cam->OpenUIDCamera(hi, lo), S_OK);
    Bstr model;
    KAM_EXPECT_HR(cam->ModelName(model.Put()), S_OK);
    KAM_EXPECT_EQ(model.s, L"KI-M1280 Mono");
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);

    // ExecReset gives the library's bare status, not a failure code.
    KAM_EXPECT_HR(bus->ExecReset(), S_OK);
    sim::WaitEvents();
    KAM_REQUIRE(sim::FailOperation("KAMReset", STATUSKAMA_COMMUNICATE_ERROR, 1));
    KAM_EXPECT_HR(bus->ExecReset(), 7);
    KAM_REQUIRE(sim::FailOperation("KAMReset", 0, 1));
    KAM_EXPECT_HR(bus->ExecReset(), S_OK);
    sim::ClearFaults();
}

KAM_TEST(BusEventsReachEverySink)
{
    KamComPtr<IKamComm> bus;
    KAM_REQUIRE_HR(CreateComm(bus.Put()), S_OK);
    EventSink first, second;
    first.m_hrAnswer = E_FAIL; // a failing sink does not stop the others
    {
        Connection c1(bus.Get(), &first), c2(bus.Get(), &second);
        KAM_REQUIRE_HR(c1.Result(), S_OK);
        KAM_REQUIRE_HR(c2.Result(), S_OK);

        // Plugging a camera in resets the bus.
        KAM_REQUIRE(sim::AddCamera(0x00A0B1C2u, 0x303, sim::kKindColour));
        Deliver();
        KAM_REQUIRE_EQ(first.Count(), 1u);
        KAM_REQUIRE_EQ(second.Count(), 1u);
        EventSink::Call a = first.At(0), b = second.At(0);
        KAM_EXPECT_EQ(a.id, (DISPID)1);
        KAM_EXPECT_EQ(b.id, (DISPID)1);
        KAM_EXPECT(a.order < b.order); // the lower slot first
        KAM_EXPECT(a.nullIid);
        KAM_EXPECT_EQ(a.lcid, (LCID)LOCALE_USER_DEFAULT);
        KAM_EXPECT_EQ(a.flags, (WORD)DISPATCH_METHOD);
        KAM_EXPECT_EQ(a.cArgs + a.cNamedArgs, 0u);
        KAM_EXPECT(a.noResult && a.noExcepInfo && a.noArgErr);
        KAM_EXPECT_EQ(a.thread, GetCurrentThreadId()); // on the control's thread, not the library's

        // The list is a snapshot until the host reads it again.
        LONG hi = 0, lo = 0;
        KAM_EXPECT_HR(bus->GetFirstCameraUID(&hi, &lo), S_OK);
        for (int i = 0; i < 2; i++)
            bus->GetNextCameraUID(&hi, &lo);
        KAM_EXPECT_EQ(lo, 0x303L);

        const struct {
            uint32_t type;
            DISPID want; // 0: no event
        } raised[] = {{sim::kEventWakeUp, 2}, {0, 0}, {3, 0}, {sim::kEventBusReset, 1}};
        for (const auto &r : raised) {
            first.Clear();
            second.Clear();
            sim::RaiseEvent(r.type);
            Deliver();
            KAM_EXPECT_EQ(second.Count(), r.want ? 1u : 0u);
            KAM_EXPECT_EQ(first.Count(), r.want ? 1u : 0u);
            if (r.want)
                KAM_EXPECT_EQ(second.At(0).id, r.want);
        }

        // An unsubscribed sink hears nothing more.
        first.Clear();
        second.Clear();
        KAM_EXPECT_HR(c1.Disconnect(), S_OK);
        sim::RaiseEvent(sim::kEventBusReset);
        Deliver();
        KAM_EXPECT_EQ(first.Count(), 0u);
        KAM_EXPECT_EQ(second.Count(), 1u);
        KAM_EXPECT_EQ(first.Refs(), 1L);
    }
    KAM_EXPECT_EQ(second.Refs(), 1L);

    // A released control registers no callback any more.
    second.Clear();
    Connection c(bus.Get(), &second);
    KAM_REQUIRE_HR(c.Result(), S_OK);
    c.Disconnect();
    bus.Reset();
    sim::RaiseEvent(sim::kEventBusReset);
    Deliver();
    KAM_EXPECT_EQ(second.Count(), 0u);
}

KAM_TEST(BusEventPointRefusesWhatIsNotASink)
{
    KamComPtr<IKamComm> bus;
    KAM_REQUIRE_HR(CreateComm(bus.Put()), S_OK);
    KamComPtr<IConnectionPointContainer> cpc;
    KamComPtr<IConnectionPoint> cp;
    KAM_REQUIRE_HR(bus->QueryInterface(IID_IConnectionPointContainer, cpc.PutVoid()), S_OK);
    KAM_REQUIRE_HR(cpc->FindConnectionPoint(DIID__IKamCommEvents, cp.Put()), S_OK);
    IID iid;
    KAM_EXPECT_HR(cp->GetConnectionInterface(&iid), S_OK);
    KAM_EXPECT(IsEqualIID(iid, DIID__IKamCommEvents));

    // A camera control answers IDispatch but is no sink of the bus events.
    DWORD cookie = 5;
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, cam.PutVoid()),
                   S_OK);
    KAM_EXPECT_HR(cp->Advise(cam.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
    KAM_EXPECT_EQ(cookie, 0ul);
    KAM_EXPECT_HR(cp->Unadvise(12345), CONNECT_E_NOCONNECTION);

    // The camera control has no bus events.
    KamComPtr<IConnectionPointContainer> camCpc;
    KamComPtr<IConnectionPoint> none;
    KAM_REQUIRE_HR(cam->QueryInterface(IID_IConnectionPointContainer, camCpc.PutVoid()), S_OK);
    KAM_EXPECT_HR(camCpc->FindConnectionPoint(DIID__IKamCommEvents, none.Put()), CONNECT_E_NOCONNECTION);
}

KAM_TEST(EveryBusControlHearsEveryEvent)
{
    // One registration with the library for all bus controls: each live one hears, and
    // destroying one, even a temporary one made to read the list, silences no other.
    KamComPtr<IKamComm> first, second;
    KAM_REQUIRE_HR(CreateComm(first.Put()), S_OK);
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, second.PutVoid()),
                   S_OK);
    EventSink s1, s2;
    {
        Connection c1(first.Get(), &s1), c2(second.Get(), &s2);
        KAM_REQUIRE_HR(c1.Result(), S_OK);
        KAM_REQUIRE_HR(c2.Result(), S_OK);
        sim::RaiseEvent(sim::kEventBusReset);
        Deliver();
        KAM_EXPECT_EQ(s1.Count(), 1u);
        KAM_EXPECT_EQ(s2.Count(), 1u);

        {
            KamComPtr<IKamComm> temporary;
            KAM_REQUIRE_HR(
                CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, temporary.PutVoid()),
                S_OK);
            LONG hi = 0, lo = 0;
            KAM_EXPECT_HR(temporary->GetFirstCameraUID(&hi, &lo), S_OK);
        }
        sim::RaiseEvent(sim::kEventWakeUp);
        Deliver();
        KAM_EXPECT_EQ(s1.Count(), 2u);
        KAM_EXPECT_EQ(s2.Count(), 2u);
    }
    // The newest goes: the first still hears; then the first goes and a new one hears.
    second.Reset();
    s1.Clear();
    {
        Connection c1(first.Get(), &s1);
        KAM_REQUIRE_HR(c1.Result(), S_OK);
        sim::RaiseEvent(sim::kEventWakeUp);
        Deliver();
        KAM_REQUIRE_EQ(s1.Count(), 1u);
        KAM_EXPECT_EQ(s1.At(0).id, (DISPID)2);
    }
    KamComPtr<IKamComm> third;
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, third.PutVoid()), S_OK);
    first.Reset();
    EventSink s3;
    Connection c3(third.Get(), &s3);
    KAM_REQUIRE_HR(c3.Result(), S_OK);
    sim::RaiseEvent(sim::kEventBusReset);
    Deliver();
    KAM_REQUIRE_EQ(s3.Count(), 1u);
    KAM_EXPECT_EQ(s3.At(0).id, (DISPID)1);
    KAM_EXPECT_EQ(s1.Refs(), 1L);
    KAM_EXPECT_EQ(s2.Refs(), 1L);
}
