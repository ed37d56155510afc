// The module as a host's component runtime drives it: class objects, instance creation
// plain and aggregated, the lock count behind DllCanUnloadNow, and the failure codes of the
// entry points.
#include "fixture.h"

#include <vector>

namespace {

const CLSID *const kClasses[] = {&CLSID_KamComm, &CLSID_KamCamera};
const IID *const kDualIids[] = {&IID_IKamComm, &IID_IKamCamera};

HRESULT CanUnload(const KamModuleUnderTest &m = Module()) { return m.canUnloadNow(); }

// A controlling unknown for aggregation: answers IUnknown itself and passes everything else
// to the inner object it holds; counts its own references.
class Outer : public IUnknown {
public:
    LONG refs = 1;
    IUnknown *inner = nullptr;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        if (inner)
            return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }
};

} // namespace

// Between tests nothing is held, so the module may go.
KAM_TEST(ServerIdleModuleMayUnload) { KAM_EXPECT_HR(CanUnload(), S_OK); }

KAM_TEST(ServerClassObjectIsOneCachedFactoryPerClass)
{
    for (const CLSID *clsid : kClasses) {
        KamComPtr<IClassFactory> a, b;
        KamComPtr<IUnknown> c;
        KAM_REQUIRE_HR(GetFactory(*clsid, a.Put()), S_OK);
        KAM_REQUIRE_HR(GetFactory(*clsid, b.Put()), S_OK);
        KAM_REQUIRE_HR(Module().getClassObject(*clsid, IID_IUnknown, c.PutVoid()), S_OK);
        KAM_EXPECT(a.Get() == b.Get());
        KAM_EXPECT(static_cast<IUnknown *>(a.Get()) == c.Get());
        // IUnknown and IClassFactory only: no licensing interface, no other gate.
        KamComPtr<IUnknown> other;
        KAM_EXPECT_HR(a->QueryInterface(IID_IClassFactory2, other.PutVoid()), E_NOINTERFACE);
        KAM_EXPECT(other.Get() == nullptr);
        KAM_EXPECT_HR(a->QueryInterface(IID_IDispatch, other.PutVoid()), E_NOINTERFACE);
    }
    KamComPtr<IClassFactory> comm, camera;
    KAM_REQUIRE_HR(GetFactory(CLSID_KamComm, comm.Put()), S_OK);
    KAM_REQUIRE_HR(GetFactory(CLSID_KamCamera, camera.Put()), S_OK);
    KAM_EXPECT(comm.Get() != camera.Get());
}

KAM_TEST(ServerGetClassObjectFailures)
{
    // Not one of the module's classes: its interfaces (the camera interface's IID is the
    // class of its proxy/stub, below), its library, nothing at all.
    const GUID *notClasses[] = {&IID_IKamComm, &LIBID_KAMCONTROLLib, &DIID__IKamCommEvents, &GUID_NULL};
    for (const GUID *g : notClasses) {
        void *p = reinterpret_cast<void *>(1);
        KAM_EXPECT_HR(Module().getClassObject(*g, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
        KAM_EXPECT(p == nullptr);
    }
    // The proxy/stub's class object is a proxy/stub factory, not a class factory.
    void *cf = reinterpret_cast<void *>(1);
    KAM_EXPECT_HR(Module().getClassObject(IID_IKamCamera, IID_IClassFactory, &cf), E_NOINTERFACE);
    KAM_EXPECT(cf == nullptr);
    KamComPtr<IPSFactoryBuffer> ps;
    KAM_EXPECT_HR(Module().getClassObject(IID_IKamCamera, IID_IPSFactoryBuffer, ps.PutVoid()), S_OK);
    KAM_EXPECT(ps);
    // Held, it keeps the module loaded.
    KAM_EXPECT_HR(Module().canUnloadNow(), S_FALSE);
    ps.Reset();
    KAM_EXPECT_HR(Module().canUnloadNow(), S_OK);
    // A class GUID that differs in its last byte only.
    CLSID close = CLSID_KamCamera;
    close.Data4[7] ^= 1;
    void *p = reinterpret_cast<void *>(1);
    KAM_EXPECT_HR(Module().getClassObject(close, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    KAM_EXPECT(p == nullptr);

    for (const CLSID *clsid : kClasses) {
        KAM_EXPECT_HR(Module().getClassObject(*clsid, IID_IClassFactory, nullptr), E_POINTER);
        p = reinterpret_cast<void *>(1);
        KAM_EXPECT_HR(Module().getClassObject(*clsid, IID_IKamCamera, &p), E_NOINTERFACE);
        KAM_EXPECT(p == nullptr);
    }
    KAM_EXPECT_HR(CanUnload(), S_OK);
}

KAM_TEST(ServerCanUnloadNowWhileAHostHoldsAFactory)
{
    for (const CLSID *clsid : kClasses) {
        KamComPtr<IClassFactory> f;
        KAM_REQUIRE_HR(GetFactory(*clsid, f.Put()), S_OK);
        KAM_EXPECT_HR(CanUnload(), S_FALSE);
        {
            KamComPtr<IClassFactory> second;
            KAM_REQUIRE_HR(GetFactory(*clsid, second.Put()), S_OK);
            KAM_EXPECT_HR(CanUnload(), S_FALSE);
        }
        KAM_EXPECT_HR(CanUnload(), S_FALSE);
        f.Reset();
        KAM_EXPECT_HR(CanUnload(), S_OK);
    }
}

KAM_TEST(ServerCanUnloadNowWithLockServer)
{
    KamComPtr<IClassFactory> f;
    KAM_REQUIRE_HR(GetFactory(CLSID_KamCamera, f.Put()), S_OK);
    KAM_EXPECT_HR(f->LockServer(TRUE), S_OK);
    KAM_EXPECT_HR(f->LockServer(TRUE), S_OK);
    f.Reset();
    KAM_EXPECT_HR(CanUnload(), S_FALSE);
    KAM_REQUIRE_HR(GetFactory(CLSID_KamComm, f.Put()), S_OK);
    KAM_EXPECT_HR(f->LockServer(FALSE), S_OK);
    f.Reset();
    KAM_EXPECT_HR(CanUnload(), S_FALSE);
    KAM_REQUIRE_HR(GetFactory(CLSID_KamComm, f.Put()), S_OK);
    KAM_EXPECT_HR(f->LockServer(FALSE), S_OK);
    f.Reset();
    KAM_EXPECT_HR(CanUnload(), S_OK);
}

KAM_TEST(ServerCanUnloadNowWhileInstancesLive)
{
    for (size_t i = 0; i < 2; i++) {
        KamComPtr<IUnknown> a, b;
        {
            KamComPtr<IClassFactory> f;
            KAM_REQUIRE_HR(GetFactory(*kClasses[i], f.Put()), S_OK);
            KAM_REQUIRE_HR(f->CreateInstance(nullptr, *kDualIids[i], a.PutVoid()), S_OK);
            KAM_REQUIRE_HR(f->CreateInstance(nullptr, IID_IUnknown, b.PutVoid()), S_OK);
        }
        KAM_EXPECT(a.Get() != b.Get());
        KAM_EXPECT_HR(CanUnload(), S_FALSE);
        a.Reset();
        KAM_EXPECT_HR(CanUnload(), S_FALSE);
        // An interface other than the one created keeps the same instance alive.
        KamComPtr<IDispatch> d;
        KAM_REQUIRE_HR(b->QueryInterface(IID_IDispatch, d.PutVoid()), S_OK);
        b.Reset();
        KAM_EXPECT_HR(CanUnload(), S_FALSE);
        d.Reset();
        KAM_EXPECT_HR(CanUnload(), S_OK);
    }
}

KAM_TEST(ServerCreateInstancePlain)
{
    for (size_t i = 0; i < 2; i++) {
        KamComPtr<IClassFactory> f;
        KAM_REQUIRE_HR(GetFactory(*kClasses[i], f.Put()), S_OK);
        KamComPtr<IUnknown> dual, unk, unk2;
        KamComPtr<IDispatch> disp;
        KAM_REQUIRE_HR(f->CreateInstance(nullptr, *kDualIids[i], dual.PutVoid()), S_OK);
        // One identity: IUnknown from any interface is the same pointer.
        KAM_REQUIRE_HR(dual->QueryInterface(IID_IUnknown, unk.PutVoid()), S_OK);
        KAM_REQUIRE_HR(dual->QueryInterface(IID_IDispatch, disp.PutVoid()), S_OK);
        KAM_REQUIRE_HR(disp->QueryInterface(IID_IUnknown, unk2.PutVoid()), S_OK);
        KAM_EXPECT(unk.Get() == unk2.Get());
        // The dual interface answers IDispatch itself.
        KAM_EXPECT(static_cast<IUnknown *>(disp.Get()) == dual.Get());
        UINT count = 0;
        KAM_EXPECT_HR(disp->GetTypeInfoCount(&count), S_OK);
        KAM_EXPECT_EQ(count, 1u);
        // The other class's interface is not answered.
        KamComPtr<IUnknown> other;
        KAM_EXPECT_HR(dual->QueryInterface(*kDualIids[1 - i], other.PutVoid()), E_NOINTERFACE);
        KAM_EXPECT(other.Get() == nullptr);
    }
    KAM_EXPECT_HR(CanUnload(), S_OK);
}

KAM_TEST(ServerCreateInstanceFailures)
{
    for (const CLSID *clsid : kClasses) {
        KamComPtr<IClassFactory> f;
        KAM_REQUIRE_HR(GetFactory(*clsid, f.Put()), S_OK);
        KAM_EXPECT_HR(f->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);

        // Aggregation asks for the inner unknown only; the out pointer is cleared first.
        Outer outer;
        const IID *notUnknown[] = {&IID_IDispatch, &IID_IKamCamera, &IID_IKamComm, &IID_IClassFactory};
        for (const IID *iid : notUnknown) {
            void *p = reinterpret_cast<void *>(1);
            KAM_EXPECT_HR(f->CreateInstance(&outer, *iid, &p), CLASS_E_NOAGGREGATION);
            KAM_EXPECT(p == nullptr);
        }
        KAM_EXPECT_EQ(outer.refs, 1L);

        // An interface the class does not have: no instance stays behind.
        void *p = reinterpret_cast<void *>(1);
        KAM_EXPECT_HR(f->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
        KAM_EXPECT(p == nullptr);
        f.Reset();
        KAM_EXPECT_HR(CanUnload(), S_OK);
    }
}

KAM_TEST(ServerCreateInstanceAggregated)
{
    for (size_t i = 0; i < 2; i++) {
        KamComPtr<IClassFactory> f;
        KAM_REQUIRE_HR(GetFactory(*kClasses[i], f.Put()), S_OK);
        Outer outer;
        KAM_REQUIRE_HR(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&outer.inner)), S_OK);
        KAM_REQUIRE(outer.inner != nullptr);
        KAM_EXPECT(outer.inner != static_cast<IUnknown *>(&outer));
        KAM_EXPECT_HR(CanUnload(), S_FALSE);

        // The inner unknown hands out the control's interfaces; their IUnknown is the outer
        // object's, and their references are counted by it.
        IDispatch *dual = nullptr;
        KAM_REQUIRE_HR(outer.inner->QueryInterface(*kDualIids[i], reinterpret_cast<void **>(&dual)), S_OK);
        LONG before = outer.refs;
        KAM_EXPECT(before > 1);
        dual->AddRef();
        KAM_EXPECT_EQ(outer.refs, before + 1);
        dual->Release();
        KAM_EXPECT_EQ(outer.refs, before);
        IUnknown *identity = nullptr;
        KAM_REQUIRE_HR(dual->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity)), S_OK);
        KAM_EXPECT(identity == static_cast<IUnknown *>(&outer));
        identity->Release();
        // Other interfaces are found through the outer object, which passes them to the inner.
        IDispatch *disp = nullptr;
        KAM_EXPECT_HR(dual->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&disp)), S_OK);
        if (disp)
            disp->Release();
        dual->Release();
        KAM_EXPECT_EQ(outer.refs, 1L);

        // The inner unknown asked for IUnknown is itself.
        IUnknown *innerAgain = nullptr;
        KAM_REQUIRE_HR(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&innerAgain)), S_OK);
        KAM_EXPECT(innerAgain == outer.inner);
        innerAgain->Release();

        // Releasing the inner unknown destroys the instance.
        f.Reset();
        KAM_EXPECT_EQ(outer.inner->Release(), 0ul);
        outer.inner = nullptr;
        KAM_EXPECT_HR(CanUnload(), S_OK);
    }
}

// Any number of instances of both classes at once.
KAM_TEST(ServerManyInstances)
{
    std::vector<IUnknown *> objects;
    for (int n = 0; n < 8; n++) {
        for (size_t i = 0; i < 2; i++) {
            KamComPtr<IClassFactory> f;
            KAM_REQUIRE_HR(GetFactory(*kClasses[i], f.Put()), S_OK);
            IUnknown *p = nullptr;
            KAM_EXPECT_HR(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&p)), S_OK);
            if (p)
                objects.push_back(p);
        }
    }
    KAM_EXPECT_EQ(objects.size(), (size_t)16);
    for (size_t k = 0; k < objects.size(); k++) {
        KAM_EXPECT_HR(CanUnload(), S_FALSE);
        objects[k]->Release();
    }
    KAM_EXPECT_HR(CanUnload(), S_OK);
}

namespace {

struct Race {
    const KamModuleUnderTest *module;
    HANDLE go;
    IUnknown *got[2];
    HRESULT hr[2];
};

DWORD WINAPI AskBoth(LPVOID p)
{
    Race *r = static_cast<Race *>(p);
    WaitForSingleObject(r->go, INFINITE);
    for (int i = 0; i < 2; i++)
        r->hr[i] = r->module->getClassObject(*kClasses[i], IID_IUnknown, reinterpret_cast<void **>(&r->got[i]));
    return 0;
}

} // namespace

// A fresh copy of the module, asked by many threads at once for its class objects before it
// has made any: all get the same factory per class. Then the copy unloads cleanly after
// instances of both classes have lived in it.
KAM_TEST(ServerFreshModuleRaceAndUnload)
{
    KamModuleUnderTest copy;
    KAM_REQUIRE(KamLoadModuleCopy(L"fresh", &copy));
    const int kThreads = 8;
    Race races[kThreads] = {};
    HANDLE threads[kThreads];
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int t = 0; t < kThreads; t++) {
        races[t].module = &copy;
        races[t].go = go;
        threads[t] = CreateThread(nullptr, 0, AskBoth, &races[t], 0, nullptr);
        KAM_REQUIRE(threads[t] != nullptr);
    }
    SetEvent(go);
    KAM_REQUIRE_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 30000), (DWORD)WAIT_OBJECT_0);
    for (int t = 0; t < kThreads; t++) {
        CloseHandle(threads[t]);
        for (int i = 0; i < 2; i++) {
            KAM_EXPECT_HR(races[t].hr[i], S_OK);
            KAM_EXPECT(races[t].got[i] == races[0].got[i]);
        }
    }
    CloseHandle(go);
    KAM_EXPECT(races[0].got[0] != races[0].got[1]);
    KAM_EXPECT_HR(copy.canUnloadNow(), S_FALSE);

    // Instances made in the copy, used and released.
    for (int i = 0; i < 2; i++) {
        KamComPtr<IClassFactory> f;
        KAM_REQUIRE_HR(races[0].got[i]->QueryInterface(IID_IClassFactory, f.PutVoid()), S_OK);
        KamComPtr<IDispatch> d;
        KAM_EXPECT_HR(f->CreateInstance(nullptr, IID_IDispatch, d.PutVoid()), S_OK);
        if (d) {
            KamComPtr<ITypeInfo> ti;
            KAM_EXPECT_HR(d->GetTypeInfo(0, 0x409, ti.Put()), S_OK);
        }
    }
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < 2; i++)
            races[t].got[i]->Release();
    KAM_EXPECT_HR(copy.canUnloadNow(), S_OK);
    // The module of the copy goes; the process goes on (no thread of it left running in it).
    KAM_EXPECT(FreeLibrary(copy.module));
    Sleep(50);
    KAM_EXPECT(GetModuleHandleW(copy.path.c_str()) == nullptr);
}
