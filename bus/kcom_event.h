// CKComEvent<T>: the event source of the bus control. It keeps the subscribed sinks in
// slots and delivers OnBusReset and OnSystemWakeUp to them, synchronously, on the thread
// that fires: natively the camera library's callback thread, in the Windows binding the
// control's own thread.
//
// Subscriptions change on the host's thread while a delivery may walk the slots on another
// (natively the library's, from more than one thread at once with some libraries). A lock
// guards each read or change of a slot and is never held across a sink's Invoke: the walk
// takes a reference to the sink under the lock, calls it outside, then drops the reference. So a handler may subscribe
// or unsubscribe any sink, itself included, without deadlock, and a sink unsubscribed mid-delivery stays alive until
// the walk is done with it.
//
// A handler may also end the source itself (a host releasing its last reference from inside
// the event): the walk then stops without touching the freed object; the sinks it had still
// to reach were unsubscribed by the teardown. Every walk keeps its own record, linked into
// the source, whichever thread it runs on: the teardown marks the walks of its own thread
// (further up its stack, they must not touch the source again) and waits until the walks of
// other threads have let go, which they do at their next step.
//
// Which sinks an event reaches: those subscribed when its delivery began that are still
// subscribed when the walk comes to their slot. Every subscription carries a serial number,
// and a walk skips serials it did not see at its start; a sink that subscribes from inside a
// handler (even into a slot the walk has still to reach) therefore gets only later events.
// A binding that fires later than the event came (on another thread) takes the mark of the
// subscriptions when it came, so that the rule holds from that moment.
#ifndef KAM_BUS_KCOM_EVENT_H
#define KAM_BUS_KCOM_EVENT_H

#include "../platform/platform.h"
#include "event_sink.h"

#include <stdlib.h>

#include <atomic>

template <class T, class Sink = IKamEventSink, class Traits = KamSinkTraits<Sink>>
class CKComEvent {
public:
    CKComEvent();
    ~CKComEvent();
    CKComEvent(const CKComEvent &) = delete;
    CKComEvent &operator=(const CKComEvent &) = delete;

    // Takes the first empty slot (the list grows when none is free) and a reference to
    // the sink. The cookie is the slot number plus one, never 0; it is 0 after a failure.
    KAMRESULT Advise(Sink *pSink, uint32_t *pdwCookie);
    // Empties the cookie's slot without moving the others and drops the reference.
    KAMRESULT Unadvise(uint32_t dwCookie);
    // Subscribed sinks now, for enumerating connections: returns how many there are and
    // fills up to `capacity` of them in slot order, each with a reference for the caller.
    uint32_t Connections(Sink **ppSinks, uint32_t *pdwCookies, uint32_t capacity);

    void FireOnBusReset() { Fire(KAM_DISPID_ONBUSRESET, SubscriptionMark()); }
    void FireOnSystemWakeUp() { Fire(KAM_DISPID_ONSYSTEMWAKEUP, SubscriptionMark()); }
    // The subscriptions in force now; fired with it, an event reaches only those of them
    // still subscribed when the walk comes to their slot.
    uint64_t SubscriptionMark();
    void FireOnBusReset(uint64_t mark) { Fire(KAM_DISPID_ONBUSRESET, mark); }
    void FireOnSystemWakeUp(uint64_t mark) { Fire(KAM_DISPID_ONSYSTEMWAKEUP, mark); }

private:
    struct Slot {
        Sink *pSink;      // null: empty
        uint64_t nSerial; // order of subscription, over the life of the source
    };

    // A walk in progress, on its thread's stack, linked into the source while it may touch
    // it. The teardown sets its state: kGone (this thread, further up: the source is freed,
    // touch nothing) or kLetGo (another thread: unlink yourself, the teardown waits).
    enum WalkState { kWalking = 0, kGone = 1, kLetGo = 2 };
    struct Walk {
        std::atomic<int> state;
        const void *thread;
        Walk *next;
    };

    void Fire(int32_t dispid, uint64_t mark);
    bool Grow();
    void Unlink(Walk *w); // with the lock held
    // Any address that differs between live threads.
    static const void *ThisThread()
    {
        static thread_local char tag;
        return &tag;
    }

    PlatLock m_lock;
    Slot *m_pSlots;
    uint32_t m_nSlots;
    uint64_t m_nNextSerial;
    Walk *m_pWalks;
    PlatEvent m_hWalkLeft; // the teardown's, while it waits for other threads' walks
};

template <class T, class Sink, class Traits>
CKComEvent<T, Sink, Traits>::CKComEvent()
    : m_pSlots(nullptr),
      m_nSlots(0),
      m_nNextSerial(0),
      m_pWalks(nullptr),
      m_hWalkLeft(nullptr)
{
    m_lock.Init();
}

template <class T, class Sink, class Traits>
void CKComEvent<T, Sink, Traits>::Unlink(Walk *w)
{
    for (Walk **pp = &m_pWalks; *pp; pp = &(*pp)->next) {
        if (*pp == w) {
            *pp = w->next;
            break;
        }
    }
}

template <class T, class Sink, class Traits>
CKComEvent<T, Sink, Traits>::~CKComEvent()
{
    Slot *slots;
    uint32_t n;
    {
        PlatLockHolder hold(m_lock);
        // This thread's walks are further up its stack: they stop where they are.
        for (Walk **pp = &m_pWalks; *pp;) {
            Walk *w = *pp;
            if (w->thread == ThisThread()) {
                *pp = w->next;
                w->state.store(kGone);
            } else {
                w->state.store(kLetGo);
                pp = &w->next;
            }
        }
        // Another thread's walk lets go at its next step, inside a sink's handler at most
        // after that handler returns.
        if (m_pWalks)
            m_hWalkLeft = PlatEventCreate(false);
        while (m_pWalks) {
            PlatEvent left = m_hWalkLeft;
            if (left)
                PlatEventReset(left);
            m_lock.Leave();
            if (!left || PlatWaitOne(left, PLAT_INFINITE) != PLAT_WAIT_0)
                PlatSleep(1);
            m_lock.Enter();
        }
        if (m_hWalkLeft) {
            PlatEventClose(m_hWalkLeft);
            m_hWalkLeft = nullptr;
        }
        slots = m_pSlots;
        n = m_nSlots;
        m_pSlots = nullptr;
        m_nSlots = 0;
    }
    // Outside the lock: a sink's last Release may run host code.
    for (uint32_t i = 0; i < n; i++)
        if (slots[i].pSink)
            slots[i].pSink->Release();
    free(slots);
    m_lock.Delete();
}

template <class T, class Sink, class Traits>
bool CKComEvent<T, Sink, Traits>::Grow()
{
    const uint32_t kMaxSlots = 0x10000000u; // far beyond any host; keeps sizes and cookies in range
    uint32_t n = m_nSlots ? m_nSlots * 2 : 4;
    if (n > kMaxSlots)
        return false;
    Slot *p = (Slot *)realloc(m_pSlots, (size_t)n * sizeof(Slot));
    if (!p)
        return false;
    for (uint32_t i = m_nSlots; i < n; i++) {
        p[i].pSink = nullptr;
        p[i].nSerial = 0;
    }
    m_pSlots = p;
    m_nSlots = n;
    return true;
}

template <class T, class Sink, class Traits>
KAMRESULT CKComEvent<T, Sink, Traits>::Advise(Sink *pSink, uint32_t *pdwCookie)
{
    if (!pdwCookie)
        return KAM_E_POINTER;
    *pdwCookie = 0;
    if (!pSink)
        return KAM_E_POINTER;
    PlatLockHolder hold(m_lock);
    uint32_t i = 0;
    while (i < m_nSlots && m_pSlots[i].pSink)
        i++;
    if (i == m_nSlots && !Grow())
        return KAM_E_OUTOFMEMORY;
    pSink->AddRef();
    m_pSlots[i].pSink = pSink;
    m_pSlots[i].nSerial = m_nNextSerial++;
    *pdwCookie = i + 1;
    return 0;
}

template <class T, class Sink, class Traits>
KAMRESULT CKComEvent<T, Sink, Traits>::Unadvise(uint32_t dwCookie)
{
    Sink *p;
    {
        PlatLockHolder hold(m_lock);
        if (dwCookie == 0 || dwCookie > m_nSlots || !m_pSlots[dwCookie - 1].pSink)
            return KAM_E_NOCONNECTION;
        p = m_pSlots[dwCookie - 1].pSink;
        m_pSlots[dwCookie - 1].pSink = nullptr;
    }
    p->Release();
    return 0;
}

template <class T, class Sink, class Traits>
uint32_t CKComEvent<T, Sink, Traits>::Connections(Sink **ppSinks, uint32_t *pdwCookies, uint32_t capacity)
{
    PlatLockHolder hold(m_lock);
    uint32_t found = 0;
    for (uint32_t i = 0; i < m_nSlots; i++) {
        Sink *p = m_pSlots[i].pSink;
        if (!p)
            continue;
        if (found < capacity) {
            if (ppSinks) {
                p->AddRef();
                ppSinks[found] = p;
            }
            if (pdwCookies)
                pdwCookies[found] = i + 1;
        }
        found++;
    }
    return found;
}

template <class T, class Sink, class Traits>
uint64_t CKComEvent<T, Sink, Traits>::SubscriptionMark()
{
    PlatLockHolder hold(m_lock);
    return m_nNextSerial;
}

template <class T, class Sink, class Traits>
void CKComEvent<T, Sink, Traits>::Fire(int32_t dispid, uint64_t mark)
{
    Walk walk;
    walk.state.store(kWalking);
    walk.thread = ThisThread();
    uint32_t n;
    {
        PlatLockHolder hold(m_lock);
        n = m_nSlots; // slots added later hold only later subscriptions
        walk.next = m_pWalks;
        m_pWalks = &walk;
    }
    for (uint32_t i = 0; i < n; i++) {
        Sink *p = nullptr;
        {
            PlatLockHolder hold(m_lock);
            if (walk.state.load() == kLetGo)
                break;
            if (i < m_nSlots && m_pSlots[i].pSink && m_pSlots[i].nSerial < mark) {
                p = m_pSlots[i].pSink;
                p->AddRef();
            }
        }
        if (!p)
            continue;
        typename Traits::Params params = {};
        // A failing sink does not stop delivery to the others.
        p->Invoke(dispid, Traits::NullIID(), KAM_LOCALE_USER_DEFAULT, KAM_DISPATCH_METHOD, &params, nullptr, nullptr,
                  nullptr);
        p->Release();
        // Only this thread's handler can have freed the source, and then it said so; a
        // teardown on another thread waits for this walk.
        if (walk.state.load() == kGone)
            return;
    }
    PlatLockHolder hold(m_lock);
    Unlink(&walk);
    if (walk.state.load() == kLetGo && m_hWalkLeft)
        PlatEventSet(m_hWalkLeft);
}

#endif
