// A C++ host of the bus control: lists the cameras, subscribes to _IKamCommEvents through the
// control's connection point and resets the bus. The events arrive on the thread that made
// the control, when it takes its messages, as a form's events do: the program waits in a
// message loop.
//
//   bus_events
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <stdio.h>

#include "KamControl_h.h"

// The host's event sink: a dispatch interface answering _IKamCommEvents.
class BusEvents final : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
            !IsEqualIID(riid, DIID__IKamCommEvents))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IDispatch *>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&m_cRef); } // lives on main's stack
    STDMETHODIMP GetTypeInfoCount(UINT *n) override
    {
        if (n)
            *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        switch (id) {
        case 1: // OnBusReset
            InterlockedIncrement(&m_resets);
            SetEvent(m_event);
            return S_OK;
        case 2: // OnSystemWakeUp
            InterlockedIncrement(&m_wakeUps);
            SetEvent(m_event);
            return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
        }
    }

    HANDLE m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    LONG m_resets = 0, m_wakeUps = 0;

private:
    LONG m_cRef = 1;
};

static void ListCameras(IKamComm *bus)
{
    LONG hi = 0, lo = 0;
    int n = 0;
    // The list is read anew by GetFirstCameraUID and ends with (0, 0).
    for (bus->GetFirstCameraUID(&hi, &lo); hi || lo; bus->GetNextCameraUID(&hi, &lo))
        printf("  camera %d: %08lX%08lX\n", ++n, (unsigned long)hi, (unsigned long)lo);
    printf("  %d camera(s)\n", n);
}

static int Run(IKamComm *bus)
{
    LONG ver = 0;
    bus->GetKAMRevision(&ver);
    printf("camera library revision %lX\n", (unsigned long)ver);
    ListCameras(bus);

    BusEvents sink;
    IConnectionPointContainer *cpc = nullptr;
    IConnectionPoint *cp = nullptr;
    DWORD cookie = 0;
    HRESULT hr = bus->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(&cpc));
    if (SUCCEEDED(hr))
        hr = cpc->FindConnectionPoint(DIID__IKamCommEvents, &cp);
    if (SUCCEEDED(hr))
        hr = cp->Advise(&sink, &cookie);
    if (FAILED(hr)) {
        fprintf(stderr, "subscribing to the bus events failed: 0x%08lX\n", (unsigned long)hr);
        if (cp)
            cp->Release();
        if (cpc)
            cpc->Release();
        return 1;
    }

    // ExecReset returns the library's bare status (0 on success), not a failure code.
    hr = bus->ExecReset();
    printf("ExecReset: %ld\n", (long)hr);
    bool heard = false;
    for (DWORD start = GetTickCount(); !heard && GetTickCount() - start < 5000;) {
        DWORD w = MsgWaitForMultipleObjects(1, &sink.m_event, FALSE, 100, QS_ALLINPUT);
        if (w == WAIT_OBJECT_0) {
            heard = true;
        } else if (w == WAIT_OBJECT_0 + 1) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        }
    }
    printf("OnBusReset %s (%ld reset(s), %ld wake-up(s))\n", heard ? "received" : "not received", sink.m_resets,
           sink.m_wakeUps);
    // After a reset a host reads the list again.
    ListCameras(bus);

    cp->Unadvise(cookie);
    cp->Release();
    cpc->Release();
    CloseHandle(sink.m_event);
    return heard && hr == S_OK ? 0 : 1;
}

int main()
{
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    IKamComm *bus = nullptr;
    HRESULT hr =
        CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, reinterpret_cast<void **>(&bus));
    int rc = 1;
    if (FAILED(hr))
        fprintf(stderr, "creating KamControl.KamComm failed (is KamControl.DLL registered?): 0x%08lX\n",
                (unsigned long)hr);
    else
        rc = Run(bus);
    if (bus)
        bus->Release();
    CoUninitialize();
    return rc;
}
