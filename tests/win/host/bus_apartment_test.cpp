// The bus events on the thread that made the control and subscribed: the library calls back on
// a thread of its own, the control hands each event to its own thread, which fires it when it
// takes its messages, in order, each once, and never after an Unadvise or the last release.
#include "host.h"

namespace {

// Subscribes sink without keeping the connection point (which would hold the control);
// the cookie, 0 on failure.
DWORD Subscribe(IUnknown *control, IDispatch *sink)
{
    KamComPtr<IConnectionPointContainer> cpc;
    KamComPtr<IConnectionPoint> cp;
    DWORD cookie = 0;
    if (SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer, cpc.PutVoid())) &&
        SUCCEEDED(cpc->FindConnectionPoint(DIID__IKamCommEvents, cp.Put())) && FAILED(cp->Advise(sink, &cookie)))
        cookie = 0;
    return cookie;
}

// Raises the events and waits until the library has called back for each; the control's
// thread has not taken its messages yet.
void RaiseAll(const uint32_t *types, size_t n)
{
    for (size_t i = 0; i < n; i++)
        sim::RaiseEvent(types[i]);
    sim::WaitEvents();
}

const uint32_t kMixed[] = {1, 2, 1, 1, 2, 0, 3, 2}; // 0 and 3: no event
const DISPID kMixedIds[] = {1, 2, 1, 1, 2, 2};

// The calls of sink are kMixedIds, in order, each on thread and outside any other handler.
void ExpectMixed(EventSink &sink, DWORD thread)
{
    const UINT n = sizeof kMixedIds / sizeof kMixedIds[0];
    KAM_REQUIRE_EQ(sink.Count(), n);
    for (UINT i = 0; i < n; i++) {
        EventSink::Call c = sink.At(i);
        KAM_EXPECT_EQ(c.id, kMixedIds[i]);
        KAM_EXPECT_EQ(c.thread, thread);
        KAM_EXPECT_EQ(c.depth, 1L);
        if (i)
            KAM_EXPECT(sink.At(i - 1).order < c.order);
    }
}

} // namespace

// An STA that takes its messages: every event on that thread, in the order raised.
KAM_TEST(BusEventsArriveOnTheSubscribingThreadInOrder)
{
    KamComPtr<IKamComm> bus;
    KAM_REQUIRE_HR(CreateComm(bus.Put()), S_OK);
    EventSink sink;
    Connection c(bus.Get(), &sink);
    KAM_REQUIRE_HR(c.Result(), S_OK);
    for (uint32_t t : kMixed)
        sim::RaiseEvent(t);
    KAM_EXPECT(PumpUntilCalls(sink, 6));
    Pump(50); // and nothing more comes
    ExpectMixed(sink, GetCurrentThreadId());
}

// An STA that takes its messages late: nothing reaches its sinks on the library's thread;
// everything arrives, in order, once it pumps. What was unsubscribed or released meanwhile
// hears nothing.
KAM_TEST(BusEventsWaitForAHostThatPumpsLate)
{
    KamComPtr<IKamComm> bus, released;
    KAM_REQUIRE_HR(CreateComm(bus.Put()), S_OK);
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, released.PutVoid()),
                   S_OK);
    EventSink sink, unsubscribed, ofReleased;
    Connection c(bus.Get(), &sink), u(bus.Get(), &unsubscribed);
    KAM_REQUIRE_HR(c.Result(), S_OK);
    KAM_REQUIRE_HR(u.Result(), S_OK);
    KAM_REQUIRE(Subscribe(released.Get(), &ofReleased));

    RaiseAll(kMixed, sizeof kMixed / sizeof kMixed[0]);
    Sleep(50);
    KAM_EXPECT_EQ(sink.Count(), 0u); // not on the library's thread
    KAM_EXPECT_EQ(unsubscribed.Count(), 0u);
    KAM_EXPECT_EQ(ofReleased.Count(), 0u);

    KAM_EXPECT_HR(u.Disconnect(), S_OK);
    // The last reference goes with events still queued for it.
    released.Reset();
    KAM_EXPECT_EQ(ofReleased.Refs(), 1L);

    Pump(100);
    ExpectMixed(sink, GetCurrentThreadId());
    KAM_EXPECT_EQ(unsubscribed.Count(), 0u);
    KAM_EXPECT_EQ(ofReleased.Count(), 0u);
}

namespace {

// A second STA thread that makes its own bus control, subscribes and takes its messages
// until told to stop; the sink records the thread of each call.
struct Worker {
    EventSink sink;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD thread = 0;
    HRESULT hr = E_FAIL;

    static DWORD WINAPI Main(void *p)
    {
        Worker *w = static_cast<Worker *>(p);
        w->thread = GetCurrentThreadId();
        if (FAILED(CoInitialize(nullptr))) {
            SetEvent(w->ready);
            return 1;
        }
        {
            KamComPtr<IKamComm> bus;
            w->hr = CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, bus.PutVoid());
            if (SUCCEEDED(w->hr)) {
                Connection c(bus.Get(), &w->sink);
                w->hr = c.Result();
                SetEvent(w->ready);
                while (MsgWaitForMultipleObjects(1, &w->stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
                    MSG msg;
                    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                        DispatchMessageW(&msg);
                }
            } else {
                SetEvent(w->ready);
            }
        }
        CoUninitialize();
        return 0;
    }
    ~Worker()
    {
        CloseHandle(ready);
        CloseHandle(stop);
    }
};

} // namespace

// Controls on two STA threads: each thread's sink hears on that thread, neither on the
// library's nor on the other's.
KAM_TEST(BusEventsOfAControlOnAWorkerThreadStayOnIt)
{
    KamComPtr<IKamComm> bus;
    KAM_REQUIRE_HR(CreateComm(bus.Put()), S_OK);
    EventSink here;
    Connection c(bus.Get(), &here);
    KAM_REQUIRE_HR(c.Result(), S_OK);

    Worker w;
    HANDLE t = CreateThread(nullptr, 0, &Worker::Main, &w, 0, nullptr);
    KAM_REQUIRE(t);
    KAM_REQUIRE_EQ(WaitForSingleObject(w.ready, 5000), (DWORD)WAIT_OBJECT_0);
    KAM_REQUIRE_HR(w.hr, S_OK);

    RaiseAll(kMixed, sizeof kMixed / sizeof kMixed[0]);
    for (int i = 0; i < 500 && w.sink.Count() < 6; i++)
        Sleep(10);
    KAM_EXPECT(PumpUntilCalls(here, 6));
    SetEvent(w.stop);
    KAM_EXPECT_EQ(WaitForSingleObject(t, 5000), (DWORD)WAIT_OBJECT_0);
    CloseHandle(t);

    ExpectMixed(here, GetCurrentThreadId());
    ExpectMixed(w.sink, w.thread);
    KAM_EXPECT_EQ(w.sink.Refs(), 1L);
}

namespace {

// What a handler does with its control.
struct HandlerAct {
    IKamComm *bus = nullptr; // the control, with a reference the handler may drop
    bool release = false;    // drop it at the first bus reset
    int resets = 0;          // ExecReset calls still to make from the handler
    HRESULT resetResult = S_OK;

    static void OnInvoke(void *p, DISPID id)
    {
        HandlerAct *a = static_cast<HandlerAct *>(p);
        if (id != 1 || !a->bus)
            return;
        if (a->resets > 0) {
            a->resets--;
            a->resetResult = a->bus->ExecReset();
        }
        if (a->release) {
            IKamComm *b = a->bus;
            a->bus = nullptr;
            b->Release();
        }
    }
};

} // namespace

// A handler resets the bus: the reset it causes comes after the handler has returned, as
// the next event, not inside it.
KAM_TEST(BusEventHandlerResetsTheBus)
{
    KamComPtr<IKamComm> bus;
    KAM_REQUIRE_HR(CreateComm(bus.Put()), S_OK);
    EventSink sink;
    HandlerAct act;
    act.bus = bus.Get();
    act.resets = 2;
    sink.m_onInvoke = &HandlerAct::OnInvoke;
    sink.m_onInvokeContext = &act;
    Connection c(bus.Get(), &sink);
    KAM_REQUIRE_HR(c.Result(), S_OK);
    sim::RaiseEvent(sim::kEventBusReset);
    KAM_EXPECT(PumpUntilCalls(sink, 3));
    Pump(100);
    KAM_EXPECT_HR(act.resetResult, S_OK);
    KAM_REQUIRE_EQ(sink.Count(), 3u);
    for (UINT i = 0; i < 3; i++) {
        KAM_EXPECT_EQ(sink.At(i).id, (DISPID)1);
        KAM_EXPECT_EQ(sink.At(i).depth, 1L);
        KAM_EXPECT_EQ(sink.At(i).thread, GetCurrentThreadId());
    }
}

// A handler releases the last reference to its own control, with more events queued for
// it and another control listening: the control ends there without waiting for anything,
// its other sink and its queued events reach nobody, the other control hears them all.
KAM_TEST(BusEventHandlerReleasesItsControl)
{
    KamComPtr<IKamComm> other;
    KAM_REQUIRE_HR(CreateComm(other.Put()), S_OK);
    IKamComm *own = nullptr;
    KAM_REQUIRE_HR(
        CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, reinterpret_cast<void **>(&own)),
        S_OK);
    EventSink killer, afterKiller, listener;
    HandlerAct act;
    act.bus = own;
    act.release = true;
    killer.m_onInvoke = &HandlerAct::OnInvoke;
    killer.m_onInvokeContext = &act;
    KAM_REQUIRE(Subscribe(own, &killer));
    KAM_REQUIRE(Subscribe(own, &afterKiller));
    Connection l(other.Get(), &listener);
    KAM_REQUIRE_HR(l.Result(), S_OK);

    sim::ClearingWaitsInCallback(true);
    const uint32_t stalls = sim::CallbackStalls();
    const uint32_t types[] = {1, 2, 1};
    RaiseAll(types, 3);
    KAM_EXPECT(PumpUntilCalls(listener, 3));
    Pump(50);
    KAM_EXPECT_EQ(sim::CallbackStalls(), stalls); // the teardown waited for no callback
    KAM_EXPECT(act.bus == nullptr);
    KAM_EXPECT_EQ(killer.Count(), 1u);
    KAM_EXPECT_EQ(afterKiller.Count(), 0u);
    KAM_EXPECT_EQ(killer.Refs(), 1L);
    KAM_EXPECT_EQ(afterKiller.Refs(), 1L);
    KAM_EXPECT_EQ(listener.Count(), 3u);
}

namespace {

// A sink that lives in a second STA, handed to this thread as a proxy.
struct SinkApartment {
    EventSink sink;
    IStream *stream = nullptr;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD thread = 0;
    HRESULT hr = E_FAIL;

    static DWORD WINAPI Main(void *p)
    {
        SinkApartment *a = static_cast<SinkApartment *>(p);
        a->thread = GetCurrentThreadId();
        if (FAILED(a->hr = CoInitialize(nullptr))) {
            SetEvent(a->ready);
            return 1;
        }
        a->hr = CoMarshalInterThreadInterfaceInStream(IID_IDispatch, &a->sink, &a->stream);
        SetEvent(a->ready);
        while (MsgWaitForMultipleObjects(1, &a->stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        }
        CoUninitialize();
        return 0;
    }
    ~SinkApartment()
    {
        CloseHandle(ready);
        CloseHandle(stop);
    }
};

} // namespace

// The host's sink is a proxy (its object lives in another apartment): called from the
// control's thread, the proxy carries each event to the sink's own thread; called from the
// library's, it could only fail.
KAM_TEST(BusEventsReachASinkOfAnotherApartmentThroughItsProxy)
{
    SinkApartment a;
    HANDLE t = CreateThread(nullptr, 0, &SinkApartment::Main, &a, 0, nullptr);
    KAM_REQUIRE(t);
    KAM_REQUIRE_EQ(WaitForSingleObject(a.ready, 5000), (DWORD)WAIT_OBJECT_0);
    {
        KAM_REQUIRE_HR(a.hr, S_OK);
        KamComPtr<IDispatch> proxy;
        KAM_REQUIRE_HR(CoGetInterfaceAndReleaseStream(a.stream, IID_IDispatch, proxy.PutVoid()), S_OK);
        // The proxy must answer the event interface, which needs its registration as the
        // platform's marshaler reads it (the type library for the neutral locale).
        KamComPtr<IDispatch> events;
        HRESULT qi = proxy->QueryInterface(DIID__IKamCommEvents, events.PutVoid());
        if (FAILED(qi)) {
            printf("  skipped: the proxy cannot answer _IKamCommEvents here (0x%08lX)\n", (unsigned long)qi);
            SetEvent(a.stop);
            WaitForSingleObject(t, 5000);
            CloseHandle(t);
            return;
        }
        KamComPtr<IKamComm> bus;
        KAM_REQUIRE_HR(CreateComm(bus.Put()), S_OK);
        Connection c(bus.Get(), proxy.Get());
        KAM_REQUIRE_HR(c.Result(), S_OK);
        const uint32_t types[] = {1, 2};
        RaiseAll(types, 2);
        Pump(100);
        // The proxy's calls are made from this thread and wait for the sink's thread.
        KAM_REQUIRE_EQ(a.sink.Count(), 2u);
        for (UINT i = 0; i < 2; i++) {
            EventSink::Call call = a.sink.At(i);
            KAM_EXPECT_EQ(call.id, (DISPID)(i + 1));
            KAM_EXPECT_EQ(call.thread, a.thread);
            KAM_EXPECT_EQ(call.cArgs + call.cNamedArgs, 0u);
        }
    }
    SetEvent(a.stop);
    KAM_EXPECT_EQ(WaitForSingleObject(t, 5000), (DWORD)WAIT_OBJECT_0);
    CloseHandle(t);
}
