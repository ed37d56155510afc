#define KAM_TEST_MAIN
#include "host.h"
#include "program.h"

#include <string.h>

int kam_test_setup() { return StartRegisteredHost() ? 0 : 1; }

void kam_test_teardown() { EndRegisteredHost(); }

HRESULT CreateCamera(IKamCamera **pp)
{
    sim::ResetBus();
    return CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera,
                            reinterpret_cast<void **>(pp));
}

HRESULT CreateComm(IKamComm **pp)
{
    sim::ResetBus();
    return CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, reinterpret_cast<void **>(pp));
}

SAFEARRAY *MakeArray(VARTYPE vt, ULONG count, LONG lbound, BYTE fill)
{
    SAFEARRAYBOUND b = {count, lbound};
    SAFEARRAY *sa = SafeArrayCreate(vt, 1, &b);
    if (sa && sa->pvData && vt != VT_BSTR)
        memset(sa->pvData, fill, (size_t)count * sa->cbElements);
    return sa;
}

bool ArrayAll(SAFEARRAY *sa, BYTE fill)
{
    size_t n = sa->cbElements;
    for (USHORT d = 0; d < sa->cDims; d++)
        n *= sa->rgsabound[d].cElements;
    const BYTE *p = static_cast<const BYTE *>(sa->pvData);
    for (size_t i = 0; i < n; i++)
        if (p[i] != fill)
            return false;
    return true;
}

// ---- event sink ----

static LONG g_eventOrder;
static thread_local LONG t_handlerDepth;

EventSink::EventSink() { InitializeCriticalSection(&m_cs); }
EventSink::~EventSink() { DeleteCriticalSection(&m_cs); }

STDMETHODIMP EventSink::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) && !IsEqualIID(riid, DIID__IKamCommEvents))
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IDispatch *>(this);
    return S_OK;
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT *n)
{
    if (n)
        *n = 0;
    return S_OK;
}
STDMETHODIMP EventSink::GetTypeInfo(UINT, LCID, ITypeInfo **) { return E_NOTIMPL; }
STDMETHODIMP EventSink::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) { return E_NOTIMPL; }

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS *dp, VARIANT *result,
                               EXCEPINFO *ei, UINT *argErr)
{
    Call c = {id,
              IsEqualIID(riid, IID_NULL) != 0,
              lcid,
              flags,
              dp ? dp->cArgs : 99,
              dp ? dp->cNamedArgs : 99,
              result == nullptr,
              ei == nullptr,
              argErr == nullptr,
              GetCurrentThreadId(),
              InterlockedIncrement(&g_eventOrder),
              ++t_handlerDepth};
    EnterCriticalSection(&m_cs);
    if (m_nCalls < kMaxCalls)
        m_calls[m_nCalls++] = c;
    LeaveCriticalSection(&m_cs);
    HRESULT hr = m_hrAnswer; // the handler may end the sink's owner
    if (m_onInvoke)
        m_onInvoke(m_onInvokeContext, id);
    --t_handlerDepth;
    return hr;
}

UINT EventSink::Count()
{
    EnterCriticalSection(&m_cs);
    UINT n = m_nCalls;
    LeaveCriticalSection(&m_cs);
    return n;
}

EventSink::Call EventSink::At(UINT i)
{
    EnterCriticalSection(&m_cs);
    Call c = i < m_nCalls ? m_calls[i] : Call{};
    LeaveCriticalSection(&m_cs);
    return c;
}

void EventSink::Clear()
{
    EnterCriticalSection(&m_cs);
    m_nCalls = 0;
    LeaveCriticalSection(&m_cs);
}

Connection::Connection(IUnknown *control, IUnknown *sink)
{
    KamComPtr<IConnectionPointContainer> cpc;
    m_hr = control->QueryInterface(IID_IConnectionPointContainer, cpc.PutVoid());
    if (SUCCEEDED(m_hr))
        m_hr = cpc->FindConnectionPoint(DIID__IKamCommEvents, m_cp.Put());
    if (SUCCEEDED(m_hr))
        m_hr = m_cp->Advise(sink, &m_cookie);
}

HRESULT Connection::Disconnect()
{
    if (!m_cookie)
        return S_FALSE;
    HRESULT hr = m_cp->Unadvise(m_cookie);
    m_cookie = 0;
    return hr;
}

// ---- message pump ----

bool PumpUntilCalls(EventSink &sink, UINT count)
{
    return PumpUntil([&] { return sink.Count() >= count; }, 5000);
}
