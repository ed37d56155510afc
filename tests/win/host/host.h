// The early- and late-bound host under test: it creates both controls through the component
// runtime, as a host program does, after registering KamControl.DLL in this build's prefix.
#ifndef KAM_TESTS_WIN_HOST_HOST_H
#define KAM_TESTS_WIN_HOST_HOST_H

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <string>

// A host takes the enumerations from the type library's header.
#define KAMCONTROL_TYPELIB_ENUMS
#include "KamControl_h.h"
#include "late_bound.h"
#include "pump.h"
#include "shell/com.h"
#include "sim.h"
#include "win_test.h"

// A BSTR freed at scope end.
struct Bstr {
    BSTR s = nullptr;
    Bstr() = default;
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    ~Bstr() { SysFreeString(s); }
    BSTR *Put()
    {
        SysFreeString(s);
        s = nullptr;
        return &s;
    }
};

// A fresh simulated bus (two cameras, real-time clock) and a control of each kind.
HRESULT CreateCamera(IKamCamera **pp);
HRESULT CreateComm(IKamComm **pp);

// A one-dimensional automation array of vt with count elements from lower bound lbound,
// every byte set to fill.
SAFEARRAY *MakeArray(VARTYPE vt, ULONG count, LONG lbound = 0, BYTE fill = 0xAB);
// True if every byte of the array's data equals fill.
bool ArrayAll(SAFEARRAY *sa, BYTE fill);

// An event sink of _IKamCommEvents: counts what reaches it and how. Lives on the test's
// stack; its count tells whether the control keeps references it should not.
class EventSink final : public IDispatch {
public:
    struct Call {
        DISPID id;
        bool nullIid;
        LCID lcid;
        WORD flags;
        UINT cArgs, cNamedArgs;
        bool noResult, noExcepInfo, noArgErr;
        DWORD thread;
        LONG order; // across all sinks, from 1
        LONG depth; // handlers of any sink running on this thread at the call, this one included
    };

    EventSink();
    ~EventSink();
    EventSink(const EventSink &) = delete;
    EventSink &operator=(const EventSink &) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&m_cRef); }
    STDMETHODIMP GetTypeInfoCount(UINT *n) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS *dp, VARIANT *result, EXCEPINFO *ei,
                        UINT *argErr) override;

    LONG Refs() const { return m_cRef; }
    UINT Count();
    Call At(UINT i);
    void Clear();
    HRESULT m_hrAnswer = S_OK; // what Invoke returns
    // Runs inside the handler, after the call is recorded.
    void (*m_onInvoke)(void *context, DISPID id) = nullptr;
    void *m_onInvokeContext = nullptr;

private:
    enum { kMaxCalls = 64 };
    LONG m_cRef = 1;
    CRITICAL_SECTION m_cs;
    Call m_calls[kMaxCalls];
    UINT m_nCalls = 0;
};

// A connection to the bus control's event point, undone at scope end.
class Connection {
public:
    Connection(IUnknown *control, IUnknown *sink);
    ~Connection() { Disconnect(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    HRESULT Result() const { return m_hr; }
    HRESULT Disconnect();

private:
    KamComPtr<IConnectionPoint> m_cp;
    DWORD m_cookie = 0;
    HRESULT m_hr;
};

// Pumps until the sink has count calls (5 s at most); true if it got there.
bool PumpUntilCalls(EventSink &sink, UINT count);

#endif
