// The component machinery both controls share: the object root (apartment reference count,
// aggregation, the module lock), the interface table behind one QueryInterface, and a small
// no-throw interface pointer. Nothing here throws; every failure is an HRESULT.
//
// A control class T lists its interfaces as the template arguments of KamInterfaceTable, in
// the order QueryInterface searches them; the first entry also answers IID_IUnknown. An
// entry KamIface<I, Via> answers I's identity with the Via base of T seen as I (so
// IDispatch is answered by the dual interface, IPersist by IPersistStreamInit).
#ifndef KAM_SHELL_COM_H
#define KAM_SHELL_COM_H

#include <windows.h>
#include <ole2.h>

#include <new>

#include "module.h"

// ---- interface table ----

template <class I, class Via = I>
struct KamIface {
    static const IID &Iid() { return __uuidof(I); }
    template <class T>
    static IUnknown *Cast(T *p)
    {
        return static_cast<I *>(static_cast<Via *>(p));
    }
};

template <class... Entries>
struct KamInterfaceTable {
    static_assert(sizeof...(Entries) > 0, "an object answers at least one interface");

    // The interface of T that answers riid, without a reference; null for none.
    template <class T>
    static IUnknown *Find(T *p, REFIID riid)
    {
        IUnknown *found = nullptr;
        // In table order; the first match wins.
        ((found || !IsEqualIID(riid, Entries::Iid()) ? void() : void(found = Entries::template Cast<T>(p))), ...);
        return found;
    }

    template <class T>
    static IUnknown *First(T *p)
    {
        return FirstOf<Entries...>::template Cast<T>(p);
    }

private:
    template <class E, class...>
    struct FirstOf {
        template <class T>
        static IUnknown *Cast(T *p)
        {
            return E::template Cast<T>(p);
        }
    };
};

// ---- object root ----

// T derives from CKamComRoot<T> and from its interfaces, declares
//   typedef KamInterfaceTable<...> Interfaces;
// and puts KAM_DELEGATING_IUNKNOWN in its body so that every interface's IUnknown goes to
// the controlling unknown: the outer object when aggregated, the object's own otherwise.
//
// The count is interlocked: an apartment object is called on its own thread, but hosts
// release it from workers and proxies, and its own posted work holds it from the window's
// thread. Construction takes the module lock and destruction gives it back.
template <class T>
class CKamComRoot {
public:
    CKamComRoot(const CKamComRoot &) = delete;
    CKamComRoot &operator=(const CKamComRoot &) = delete;

    // Creates an instance, plain (outer null) or aggregated, and asks it for riid. T has a
    // constructor taking the outer unknown and may define
    //   HRESULT FinalConstruct()
    // to report a failure of its construction (the instance is then destroyed).
    static HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer && !IsEqualIID(riid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        T *p = new (std::nothrow) T(outer);
        if (!p)
            return E_OUTOFMEMORY;
        // One reference for the construction, so that a failed query frees the object.
        p->m_inner.AddRef();
        HRESULT hr = p->FinalConstruct();
        if (SUCCEEDED(hr))
            hr = p->m_inner.QueryInterface(riid, ppv);
        p->m_inner.Release();
        return hr;
    }

    // The controlling unknown's methods, for the interfaces of T.
    HRESULT OuterQueryInterface(REFIID riid, void **ppv) { return m_pOuter->QueryInterface(riid, ppv); }
    ULONG OuterAddRef() { return m_pOuter->AddRef(); }
    ULONG OuterRelease() { return m_pOuter->Release(); }
    IUnknown *ControllingUnknown() const { return m_pOuter; }
    bool IsAggregated() const { return m_pOuter != &m_inner; }

    // Nothing to add by default.
    HRESULT FinalConstruct() { return S_OK; }

protected:
    explicit CKamComRoot(IUnknown *outer) : m_inner(this), m_pOuter(outer ? outer : &m_inner) { KamModuleLock(); }
    ~CKamComRoot() { KamModuleUnlock(); }

private:
    // The object's own unknown. When aggregated it is what the outer object holds; when not,
    // the interfaces' IUnknown methods come here and it stays out of the host's sight.
    class Inner : public IUnknown {
    public:
        explicit Inner(CKamComRoot *root) : m_root(root), m_cRef(0) {}

        STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
        {
            if (!ppv)
                return E_POINTER;
            *ppv = nullptr;
            T *self = static_cast<T *>(m_root);
            IUnknown *p;
            if (IsEqualIID(riid, IID_IUnknown))
                p = m_root->IsAggregated() ? static_cast<IUnknown *>(this) : T::Interfaces::First(self);
            else
                p = T::Interfaces::Find(self, riid);
            if (!p)
                return E_NOINTERFACE;
            p->AddRef();
            *ppv = p;
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_cRef)); }
        STDMETHODIMP_(ULONG) Release() override
        {
            LONG n = InterlockedDecrement(&m_cRef);
            if (n == 0) {
                // Held up during destruction: a Release made by the teardown itself (an
                // interface it hands back) must not start a second one.
                InterlockedExchange(&m_cRef, 1);
                delete static_cast<T *>(m_root);
            }
            return ULONG(n);
        }

    private:
        CKamComRoot *m_root;
        LONG volatile m_cRef;
    };

    Inner m_inner;
    IUnknown *m_pOuter;
};

#define KAM_DELEGATING_IUNKNOWN                                                                              \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override { return OuterQueryInterface(riid, ppv); } \
    STDMETHODIMP_(ULONG) AddRef() override { return OuterAddRef(); }                                         \
    STDMETHODIMP_(ULONG) Release() override { return OuterRelease(); }

// ---- a no-throw interface pointer ----

template <class I>
class KamComPtr {
public:
    KamComPtr() = default;
    // Takes over the reference that p comes with.
    explicit KamComPtr(I *p) : m_p(p) {}
    KamComPtr(const KamComPtr &) = delete;
    KamComPtr &operator=(const KamComPtr &) = delete;
    ~KamComPtr() { Reset(); }

    I *Get() const { return m_p; }
    I *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Releases what it holds and hands out its address for an out-parameter.
    I **Put()
    {
        Reset();
        return &m_p;
    }
    // The same, for the void ** of QueryInterface-shaped calls.
    void **PutVoid() { return reinterpret_cast<void **>(Put()); }
    void Reset()
    {
        if (m_p) {
            I *p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }
    I *Detach()
    {
        I *p = m_p;
        m_p = nullptr;
        return p;
    }
    // Holds p with a reference of its own (null: holds nothing).
    void Set(I *p)
    {
        if (p)
            p->AddRef();
        Reset();
        m_p = p;
    }
    // Holds what `from` answers for I's interface ID; nothing when it answers nothing.
    HRESULT QueryFrom(IUnknown *from)
    {
        Reset();
        if (!from)
            return E_NOINTERFACE;
        return from->QueryInterface(__uuidof(I), reinterpret_cast<void **>(&m_p));
    }

private:
    I *m_p = nullptr;
};

#endif
