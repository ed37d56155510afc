// Connection points. The container answers FindConnectionPoint and EnumConnectionPoints over
// the points its control lists; each point keeps its subscribers in a sink list (the slot
// list of CKComEvent: growable, the cookie is the slot number counted from 1) and hands
// them out in snapshots. The points are part of their control: their AddRef and Release
// are the control's, only their QueryInterface is their own.
#ifndef KAM_SHELL_CONNECTION_POINT_H
#define KAM_SHELL_CONNECTION_POINT_H

#include <ocidl.h>
#include <olectl.h>
#include <stdint.h>

#include <new>

#include "com.h"

// ---- snapshot enumerators (IEnumConnections, IEnumConnectionPoints, IEnumFORMATETC) ----

inline void KamItemAddRef(CONNECTDATA &d) { d.pUnk->AddRef(); }
inline void KamItemRelease(CONNECTDATA &d) { d.pUnk->Release(); }
inline void KamItemAddRef(IConnectionPoint *p) { p->AddRef(); }
inline void KamItemRelease(IConnectionPoint *p) { p->Release(); }
// The formats a data object lists name no target device: nothing to hold.
inline void KamItemAddRef(FORMATETC &) {}
inline void KamItemRelease(FORMATETC &) {}

// An enumerator over items it holds a reference to. A separate object with its own count,
// which holds the module like any object handed out.
template <class IEnum, class Item>
class CKamEnum final : public IEnum {
public:
    // Takes over `items` (count entries, each with a reference) whatever the outcome.
    static HRESULT Create(Item *items, ULONG count, ULONG pos, IEnum **ppEnum)
    {
        CKamEnum *e = new (std::nothrow) CKamEnum(items, count, pos);
        if (!e) {
            for (ULONG i = 0; i < count; i++)
                KamItemRelease(items[i]);
            delete[] items;
            return E_OUTOFMEMORY;
        }
        *ppEnum = e;
        return S_OK;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, __uuidof(IEnum)))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IEnum *>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&m_cRef);
        if (n == 0)
            delete this;
        return n;
    }

    STDMETHODIMP Next(ULONG celt, Item *rgelt, ULONG *pceltFetched) override
    {
        if (pceltFetched)
            *pceltFetched = 0;
        if (!rgelt)
            return E_POINTER;
        if (celt != 1 && !pceltFetched)
            return E_INVALIDARG;
        ULONG n = 0;
        while (n < celt && m_pos < m_count) {
            rgelt[n] = m_items[m_pos++];
            KamItemAddRef(rgelt[n]);
            n++;
        }
        if (pceltFetched)
            *pceltFetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override
    {
        ULONG left = m_count - m_pos;
        m_pos += celt < left ? celt : left;
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnum **ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        Item *copy = new (std::nothrow) Item[m_count ? m_count : 1];
        if (!copy)
            return E_OUTOFMEMORY;
        for (ULONG i = 0; i < m_count; i++) {
            copy[i] = m_items[i];
            KamItemAddRef(copy[i]);
        }
        return Create(copy, m_count, m_pos, ppEnum);
    }

private:
    CKamEnum(Item *items, ULONG count, ULONG pos) : m_cRef(1), m_items(items), m_count(count), m_pos(pos)
    {
        KamModuleLock();
    }
    ~CKamEnum()
    {
        for (ULONG i = 0; i < m_count; i++)
            KamItemRelease(m_items[i]);
        delete[] m_items;
        KamModuleUnlock();
    }

    LONG m_cRef;
    Item *m_items;
    ULONG m_count;
    ULONG m_pos;
};

typedef CKamEnum<IEnumConnections, CONNECTDATA> CKamEnumConnections;
typedef CKamEnum<IEnumConnectionPoints, IConnectionPoint *> CKamEnumConnectionPoints;
typedef CKamEnum<IEnumFORMATETC, FORMATETC> CKamEnumFormatEtc;

// ---- a connection point over a sink list ----

// Owner is the control (a CKamComRoot); Sinks offers Advise(Sink *, uint32_t *),
// Unadvise(uint32_t) and Connections(Sink **, uint32_t *, uint32_t), with results that
// are HRESULTs. A subscriber must answer the point's interface; that interface pointer is
// what the list keeps.
template <class Owner, class Sinks, class Sink>
class CKamConnectionPoint : public IConnectionPoint {
public:
    CKamConnectionPoint(Owner *owner, Sinks &sinks, const IID &iid) : m_owner(owner), m_sinks(sinks), m_iid(iid) {}
    CKamConnectionPoint(const CKamConnectionPoint &) = delete;
    CKamConnectionPoint &operator=(const CKamConnectionPoint &) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IConnectionPoint *>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->OuterAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->OuterRelease(); }

    STDMETHODIMP GetConnectionInterface(IID *pIID) override
    {
        if (!pIID)
            return E_POINTER;
        *pIID = m_iid;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer **ppCPC) override
    {
        if (!ppCPC)
            return E_POINTER;
        *ppCPC = nullptr;
        return m_owner->OuterQueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(ppCPC));
    }
    STDMETHODIMP Advise(IUnknown *pUnkSink, DWORD *pdwCookie) override
    {
        if (!pdwCookie)
            return E_POINTER;
        *pdwCookie = 0;
        if (!pUnkSink)
            return E_POINTER;
        Sink *sink = nullptr;
        if (FAILED(pUnkSink->QueryInterface(m_iid, reinterpret_cast<void **>(&sink))) || !sink)
            return CONNECT_E_CANNOTCONNECT;
        uint32_t cookie = 0;
        HRESULT hr = static_cast<HRESULT>(m_sinks.Advise(sink, &cookie));
        sink->Release(); // the list holds its own reference
        if (SUCCEEDED(hr))
            *pdwCookie = cookie;
        return hr;
    }
    STDMETHODIMP Unadvise(DWORD dwCookie) override { return static_cast<HRESULT>(m_sinks.Unadvise(dwCookie)); }
    STDMETHODIMP EnumConnections(IEnumConnections **ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        // The list may change between counting and copying: copy into room for what was
        // counted and hand out only what was filled.
        uint32_t n = m_sinks.Connections(nullptr, nullptr, 0);
        Sink **sinks = new (std::nothrow) Sink *[n ? n : 1];
        uint32_t *cookies = new (std::nothrow) uint32_t[n ? n : 1];
        CONNECTDATA *items = new (std::nothrow) CONNECTDATA[n ? n : 1];
        if (!sinks || !cookies || !items) {
            delete[] sinks;
            delete[] cookies;
            delete[] items;
            return E_OUTOFMEMORY;
        }
        uint32_t total = m_sinks.Connections(sinks, cookies, n);
        uint32_t got = total < n ? total : n;
        for (uint32_t i = 0; i < got; i++) {
            items[i].pUnk = sinks[i]; // the reference Connections gave
            items[i].dwCookie = cookies[i];
        }
        delete[] sinks;
        delete[] cookies;
        return CKamEnumConnections::Create(items, got, 0, ppEnum);
    }

private:
    Owner *m_owner;
    Sinks &m_sinks;
    const IID &m_iid;
};

// ---- the container ----

// T provides IConnectionPoint *ConnectionPointAt(UINT index): its points in enumeration
// order, null past the last, without a reference.
template <class T>
class CKamConnectionPointContainer : public IConnectionPointContainer {
public:
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints **ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = nullptr;
        T *self = static_cast<T *>(this);
        ULONG n = 0;
        while (self->ConnectionPointAt(n))
            n++;
        IConnectionPoint **items = new (std::nothrow) IConnectionPoint *[n ? n : 1];
        if (!items)
            return E_OUTOFMEMORY;
        for (ULONG i = 0; i < n; i++) {
            items[i] = self->ConnectionPointAt(i);
            items[i]->AddRef();
        }
        return CKamEnumConnectionPoints::Create(items, n, 0, ppEnum);
    }

    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) override
    {
        if (!ppCP)
            return E_POINTER;
        *ppCP = nullptr;
        T *self = static_cast<T *>(this);
        for (UINT i = 0; IConnectionPoint *cp = self->ConnectionPointAt(i); i++) {
            IID iid;
            if (SUCCEEDED(cp->GetConnectionInterface(&iid)) && IsEqualIID(iid, riid)) {
                cp->AddRef();
                *ppCP = cp;
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
};

#endif
