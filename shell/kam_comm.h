// CKamComm: the bus control. The bus logic (CKCom, its camera list and cursor) and the event
// source (CKComEvent, the sinks of _IKamCommEvents) carry all state and results; this class
// makes them a component: its interfaces, its two connection points and one line per method
// of IKamComm. The event source comes before the bus logic, so that it is ready when the
// library callback is registered and still whole when the registration is cleared.
#ifndef KAM_SHELL_KAM_COMM_H
#define KAM_SHELL_KAM_COMM_H

#include "../bus/kcom.h"
#include "../bus/kcom_event.h"
#include "bind.h"
#include "com.h"
#include "connection_point.h"
#include "control.h"
#include "dispatch.h"
#include "event_sink_win.h"

class CKamComm final : public CKamComRoot<CKamComm>,
                 public CKamDispatch<IKamComm, KAM_TID_IKamComm>,
                 public CKamControl<CKamComm>,
                 public CKamConnectionPointContainer<CKamComm>,
                 public CKComEvent<CKamComm, IDispatch>,
                 public CKCom<CKamComm, IKamComm, &IID_IKamComm> {
public:
    typedef CKCom<CKamComm, IKamComm, &IID_IKamComm> Bus;
    typedef CKComEvent<CKamComm, IDispatch> Events;
    typedef KamControlInterfaces<IKamComm> Interfaces;

    KAM_DELEGATING_IUNKNOWN

    // The camera list could not be allocated: no instance.
    HRESULT FinalConstruct() { return KamHr(Bus::ConstructResult()); }

    // Property changes first, then the bus events.
    IConnectionPoint *ConnectionPointAt(UINT index)
    {
        switch (index) {
        case 0: return &m_cpPropertyNotify;
        case 1: return &m_cpEvents;
        default: return nullptr;
        }
    }

    // ---- IKamComm, in vtable order ----
    STDMETHODIMP ExecReset() override { return KamHr(Bus::ExecReset()); }
    STDMETHODIMP GetKAMRevision(LONG *Ver) override { return KamHr(Bus::GetKAMRevision(KamArg(Ver))); }
    STDMETHODIMP GetFirstCameraUID(LONG *UIDHigh, LONG *UIDLow) override { return KamHr(Bus::GetFirstCameraUID(KamArg(UIDHigh), KamArg(UIDLow))); }
    STDMETHODIMP GetNextCameraUID(LONG *UIDHigh, LONG *UIDLow) override { return KamHr(Bus::GetNextCameraUID(KamArg(UIDHigh), KamArg(UIDLow))); }

private:
    friend class CKamComRoot<CKamComm>;
    explicit CKamComm(IUnknown *outer);
    ~CKamComm() = default;

    CKComEvent<CKamComm, IPropertyNotifySink> m_propertyNotifySinks;
    CKamConnectionPoint<CKamComm, CKComEvent<CKamComm, IPropertyNotifySink>, IPropertyNotifySink> m_cpPropertyNotify;
    CKamConnectionPoint<CKamComm, Events, IDispatch> m_cpEvents;
};

#endif
