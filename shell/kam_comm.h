// CKamComm: the bus control. The bus logic (CKCom, its camera list and cursor) and the event
// source (CKComEvent, the sinks of _IKamCommEvents) carry all state and results; this class
// makes them a component: its interfaces, its two connection points and the methods of
// IKamComm, bound from their list. The event source comes before the bus logic, so that it
// is ready when the control joins the library's callbacks and still whole when it leaves
// them.
//
// The control is apartment-threaded: its sinks belong to the thread that made it. The
// library calls back on a thread of its own, so each event is queued there and handed to
// the control's thread through a message-only window, which fires it when that thread next
// takes its messages: in order, each once, to the sinks subscribed when the event came and
// still subscribed then. Nothing is fired after the control's last release.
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
                       public CKCom<CKamComm> {
public:
    typedef CKCom<CKamComm> Logic;
    typedef CKComEvent<CKamComm, IDispatch> Events;
    typedef KamControlInterfaces<IKamComm> Interfaces;

    KAM_DELEGATING_IUNKNOWN

    // No instance without the camera list, its place in the callbacks or the window that
    // brings the events to this thread.
    HRESULT FinalConstruct();

    // The library's callback, on its thread: queues the event for the control's thread.
    void DeliverBusEvent(uint32_t type);

    // Property changes first, then the bus events.
    IConnectionPoint *ConnectionPointAt(UINT index)
    {
        switch (index) {
        case 0: return &m_cpPropertyNotify;
        case 1: return &m_cpEvents;
        default: return nullptr;
        }
    }

    // What the control machinery asks of its control (control.h): the class, the default
    // source, and the picture, which stays as drawn until the host repaints.
    static const CLSID &Clsid() { return CLSID_KamComm; }
    static const IID &DefaultSource() { return DIID__IKamCommEvents; }
    static constexpr bool kLiveView = false;
    HRESULT DrawContent(HDC hdc, const RECT &bounds);

    // ---- IKamComm (kcom_methods.h) ----
    KAM_COMM_METHODS(KAM_BIND)

private:
    friend class CKamComRoot<CKamComm>;
    explicit CKamComm(IUnknown *outer);
    ~CKamComm();

    // An event on its way to the control's thread.
    struct Pending {
        int32_t nDispid;
        uint64_t nMark; // the subscriptions when it came
    };
    bool Push(const Pending &e); // with m_lockQueue held
    static void DrainThunk(void *self);
    void Drain();

    // The queue, shared with the library's thread; m_bPosted: a notification is on its way.
    SRWLOCK m_lockQueue;
    Pending *m_pQueue;
    uint32_t m_nQueueFirst, m_nQueueCount, m_nQueueCapacity;
    bool m_bPosted;
    HWND m_hWndNotify;
    // The running drain's "control gone" flag, on its stack; set by the destructor.
    bool *m_pDrainGone;

    CKComEvent<CKamComm, IPropertyNotifySink> m_propertyNotifySinks;
    CKamConnectionPoint<CKamComm, CKComEvent<CKamComm, IPropertyNotifySink>, IPropertyNotifySink> m_cpPropertyNotify;
    CKamConnectionPoint<CKamComm, Events, IDispatch> m_cpEvents;
};

#endif
