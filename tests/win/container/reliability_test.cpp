// Faults a host can cause: a retrieval waiting on another thread when the view stops or
// the control goes, a bus-reset handler that releases the host's last reference to the bus
// control, and persisted streams that are short, long, of other versions or failing.
#include "ax.h"
#include "sim.h"

#include <atomic>

namespace {

// ---- a retrieval on a thread of its own ----

// GetBitMapImage in a loop on a thread that holds its own reference, called straight
// through the vtable as an in-process C++ host calls it.
struct Retriever {
    IKamCamera *cam = nullptr; // the thread's reference
    LONG timeoutMs = 0;
    bool loop = false; // until a call fails, or `stop` is set
    std::atomic<bool> stop{false};
    std::atomic<bool> inCall{false};
    std::atomic<long> calls{0}, frames{0};
    HRESULT lastHr = S_OK;
    double lastCallSeconds = 0;
    HANDLE thread = nullptr;

    static DWORD WINAPI Run(void *p)
    {
        auto *r = static_cast<Retriever *>(p);
        std::vector<char> info(64), bits(640 * 480 * 4);
        do {
            LONG infoLen = (LONG)info.size(), bitsLen = (LONG)bits.size();
            LARGE_INTEGER f, a, b;
            QueryPerformanceFrequency(&f);
            QueryPerformanceCounter(&a);
            r->inCall = true;
            r->lastHr = r->cam->GetBitMapImage(r->timeoutMs, info.data(), &infoLen, bits.data(), &bitsLen);
            r->inCall = false;
            QueryPerformanceCounter(&b);
            r->lastCallSeconds = (double)(b.QuadPart - a.QuadPart) / (double)f.QuadPart;
            r->calls++;
            if (r->lastHr == S_OK)
                r->frames++;
        } while (r->loop && r->lastHr == S_OK && !r->stop);
        r->cam->Release(); // may be the last reference
        r->cam = nullptr;
        return 0;
    }

    bool Start(IKamCamera *c)
    {
        c->AddRef();
        cam = c;
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        return thread != nullptr;
    }
    // Pumps this thread's messages while waiting, as a host's window thread does.
    bool Join(DWORD ms)
    {
        DWORD start = GetTickCount();
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, 20, QS_ALLINPUT) != WAIT_OBJECT_0) {
            Pump(0);
            if (GetTickCount() - start > ms)
                return false;
        }
        CloseHandle(thread);
        thread = nullptr;
        return true;
    }
};

bool LibraryIdle()
{
    return sim::OpenCameraHandles() == 0 && sim::OpenConvHandles() == 0 && sim::QueuedRequests() == 0 &&
           sim::IsoAllocated() == 0;
}

bool HoldingsBack(const Holdings &base, Holdings *now)
{
    for (int i = 0; i < 250; i++) {
        Pump(20);
        *now = Count();
        if (now->windows == base.windows && now->gdiObjects == base.gdiObjects && now->threads == base.threads)
            return true;
    }
    return false;
}

// The holdings after one control has run and gone: what Wine, its control host and the
// library keep for the life of the process is there from then on.
Holdings WarmBaseline()
{
    {
        AxWindow win;
        KamComPtr<IKamCamera> cam;
        if (win.Create(320, 240) && SUCCEEDED(win.Camera(cam.Put())) && cam->OpenCamera() == S_OK &&
            cam->StartView() == S_OK) {
            // Frames converted for the view and for a host, so that the library's
            // conversion workers have started.
            std::vector<char> info(64), bits(640 * 480 * 4);
            for (int i = 0; i < 3; i++) {
                LONG infoLen = (LONG)info.size(), bitsLen = (LONG)bits.size();
                cam->GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen);
                Pump(20);
            }
            cam->StopView();
        }
    }
    Pump(200);
    return Count();
}

} // namespace

KAM_TEST(ContainerRetrievalWaitingOnAnotherThreadEndsWhenTheViewStops)
{
    sim::ResetBus();
    const Holdings base = WarmBaseline();
    sim::SetClock(sim::kClockOnRequest); // no frame comes unless asked for
    AxWindow win;
    KAM_REQUIRE(win.Create(320, 240));
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(win.Camera(cam.Put()), S_OK);
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    KAM_REQUIRE_HR(cam->StartView(), S_OK);

    Retriever r;
    r.timeoutMs = 30000;
    KAM_REQUIRE(r.Start(cam.Get()));
    Pump(300);
    KAM_EXPECT(r.inCall.load()); // still waiting for a frame
    Stage("retrieval: stop while it waits");
    KAM_EXPECT_HR(cam->StopView(), S_OK);
    // Well before its own time-out, the wait ends with no frame.
    KAM_REQUIRE(r.Join(10000));
    KAM_EXPECT_EQ((unsigned long)r.lastHr, (unsigned long)sim::kResultNotStarted);
    printf("  the waiting retrieval returned %.0f ms after it began\n", r.lastCallSeconds * 1e3);

    cam.Reset();
    win.Destroy();
    Holdings now;
    if (!HoldingsBack(base, &now))
        kamtest::Fail(__FILE__, __LINE__, "holdings " + now.Show() + " vs " + base.Show());
    KAM_EXPECT(LibraryIdle());
    sim::SetClock(sim::kClockRealTime);
}

// The host's window and references go while frames arrive and another thread retrieves;
// that thread's reference keeps the control alive until its last call, and its release
// ends the control there.
KAM_TEST(ContainerControlDestroyedWhileFramesArriveAndARetrievalWaits)
{
    sim::ResetBus();
    const Holdings base = WarmBaseline();
    int runs = 0, lastOnRetriever = 0;
    long frames = 0;
    AxWindow win;
    KAM_REQUIRE(win.Create(320, 240));
    win.DestroyHost();
    for (int run = 0; run < 40; run++) {
        Stage("retrieval: run");
        KAM_REQUIRE(win.CreateHost());
        KamComPtr<IKamCamera> cam;
        KAM_REQUIRE_HR(win.Camera(cam.Put()), S_OK);
        KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
        KAM_REQUIRE_HR(cam->StartView(), S_OK);
        Retriever r;
        r.timeoutMs = 5000;
        r.loop = true;
        KAM_REQUIRE(r.Start(cam.Get()));
        Pump(30 + 10 * (run % 5)); // frames at 30 a second meanwhile
        // Odd runs: the host stops nothing; even runs: it closes the camera first.
        if (run % 2 == 0)
            KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
        cam.Reset();
        win.DestroyHost();
        Stage("retrieval: host gone, retriever ends");
        if (WaitForSingleObject(r.thread, 0) == WAIT_TIMEOUT)
            lastOnRetriever++; // still retrieving: its release will end the control
        r.stop = true;
        KAM_REQUIRE(r.Join(15000));
        if (run % 2 == 0)
            KAM_EXPECT_EQ((unsigned long)r.lastHr, (unsigned long)sim::kResultNotStarted);
        frames += r.frames;
        runs++;
    }
    win.Destroy();
    printf("  %d runs, %ld frames retrieved on the other thread, %d controls ended by its release\n", runs, frames,
           lastOnRetriever);
    KAM_EXPECT(frames > 0);
    KAM_EXPECT(lastOnRetriever > 0);
    Holdings now;
    if (!HoldingsBack(base, &now))
        kamtest::Fail(__FILE__, __LINE__, "holdings " + now.Show() + " vs " + base.Show());
    KAM_EXPECT(LibraryIdle());
}

// ---- bus events ----

namespace {

// A sink of _IKamCommEvents that counts the events and, when told, releases the reference
// it was given to the control from inside OnBusReset.
struct Sink : IDispatch {
    std::atomic<long> refs{1};
    std::atomic<long> resets{0};
    std::atomic<IUnknown *> releaseOnReset{nullptr};
    // After the release: a new bus control made from inside the handler (its memory may be
    // the old one's), with this sink subscribed to it.
    IClassFactory *makeAfterRelease = nullptr;
    Sink *placeholder = nullptr;
    IUnknown *made = nullptr;
    DWORD madeCookie = 0;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IKamCommEvents) {
            *ppv = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; } // on the test's stack
    STDMETHODIMP GetTypeInfoCount(UINT *n) override
    {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        if (id == 1) {
            resets++;
            if (IUnknown *u = releaseOnReset.exchange(nullptr)) {
                u->Release();
                // Into its second slot, where the old walk goes on (its first slot is done).
                if (makeAfterRelease && placeholder &&
                    SUCCEEDED(
                        makeAfterRelease->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&made))) &&
                    SUCCEEDED(Subscribe(made, placeholder, &madeCookie)))
                    Subscribe(made, this, &madeCookie);
            }
        }
        return S_OK;
    }
    static HRESULT Subscribe(IUnknown *control, Sink *sink, DWORD *cookie);
};

HRESULT Sink::Subscribe(IUnknown *control, Sink *sink, DWORD *cookie)
{
    KamComPtr<IConnectionPointContainer> cpc;
    HRESULT hr = cpc.QueryFrom(control);
    if (FAILED(hr))
        return hr;
    KamComPtr<IConnectionPoint> cp;
    hr = cpc->FindConnectionPoint(DIID__IKamCommEvents, cp.Put());
    if (FAILED(hr))
        return hr;
    return cp->Advise(sink, cookie);
}

HRESULT Subscribe(IUnknown *control, Sink *sink, DWORD *cookie) { return Sink::Subscribe(control, sink, cookie); }

// The control hands the event to this thread, which fires it when it takes its messages.
void RaiseReset()
{
    sim::RaiseEvent(sim::kEventBusReset);
    sim::WaitEvents();
    Pump(20);
}

} // namespace

KAM_TEST(ContainerBusResetHandlerReleasesTheLastReference)
{
    sim::ResetBus();
    const int kRounds = 50;
    for (int round = 0; round < kRounds; round++) {
        Stage("bus: handler releases the control");
        Sink first, second;
        IUnknown *comm = nullptr;
        KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void **>(&comm)),
                       S_OK);
        DWORD c1 = 0, c2 = 0;
        KAM_REQUIRE_HR(Subscribe(comm, &first, &c1), S_OK);
        KAM_REQUIRE_HR(Subscribe(comm, &second, &c2), S_OK);
        KAM_EXPECT_EQ(first.refs.load(), 2L);
        // The handler of the first sink now holds the only reference.
        first.releaseOnReset = comm;
        RaiseReset();
        // The control ends inside the first handler and lets go of both sinks: the second,
        // no longer subscribed when the walk would reach it, does not get the event.
        KAM_EXPECT_EQ(first.resets.load(), 1L);
        KAM_EXPECT_EQ(second.resets.load(), 0L);
        KAM_EXPECT_EQ(first.refs.load(), 1L);
        KAM_EXPECT_EQ(second.refs.load(), 1L);
        // A reset after the control went reaches nobody.
        RaiseReset();
        KAM_EXPECT_EQ(first.resets.load() + second.resets.load(), 1L);
        if (kamtest::Failures())
            break;
    }
    // The handler makes a new bus control right after releasing the old one, and subscribes
    // itself: the walk of the old control's event must not go on into the new one (it would
    // if it read the freed control, whose memory the new one may take).
    KamComPtr<IClassFactory> factory;
    KAM_REQUIRE_HR(CoGetClassObject(CLSID_KamComm, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()),
                   S_OK);
    for (int round = 0; round < kRounds; round++) {
        Stage("bus: handler releases the control and makes a new one");
        Sink sink, other, placeholder;
        IUnknown *comm = nullptr;
        KAM_REQUIRE_HR(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&comm)), S_OK);
        sink.placeholder = &placeholder;
        DWORD c1 = 0, c2 = 0;
        KAM_REQUIRE_HR(Subscribe(comm, &sink, &c1), S_OK);
        KAM_REQUIRE_HR(Subscribe(comm, &other, &c2), S_OK);
        sink.makeAfterRelease = factory.Get();
        sink.releaseOnReset = comm;
        RaiseReset();
        KAM_REQUIRE(sink.made);
        KAM_EXPECT_EQ(sink.resets.load(), 1L); // not again through the new control
        KAM_EXPECT_EQ(other.resets.load(), 0L);
        // The new control is the one the library calls now.
        RaiseReset();
        KAM_EXPECT_EQ(sink.resets.load(), 2L);
        KAM_EXPECT_EQ(placeholder.resets.load(), 1L);
        sink.made->Release();
        KAM_EXPECT_EQ(sink.refs.load(), 1L);
        KAM_EXPECT_EQ(placeholder.refs.load(), 1L);
        if (kamtest::Failures())
            break;
    }

    // A new bus control gets its events again.
    Sink later;
    KamComPtr<IUnknown> comm;
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, comm.PutVoid()), S_OK);
    DWORD cookie = 0;
    KAM_REQUIRE_HR(Subscribe(comm.Get(), &later, &cookie), S_OK);
    RaiseReset();
    KAM_EXPECT_EQ(later.resets.load(), 1L);
    comm.Reset();
    KAM_EXPECT_EQ(later.refs.load(), 1L);
    printf("  %d controls released from inside their own OnBusReset\n", kRounds);
}
