// CKComHub: the module's one registration with the library's callback, shared by every live
// bus control. The library holds a single callback per process; were each control to
// register its own, only the one made last would hear, and destroying any would silence the
// rest. Instead the first control to join registers the hub, the last to leave clears it,
// and each callback is handed to every control that had joined when it arrived.
//
// The library may call from any thread, from two at once, and from inside a handler; a
// handler may make or destroy controls, its own included. So:
// - the hub's lock is never held across a delivery or a library call;
// - a member being delivered to is held; leaving waits until no other thread holds it, but
//   never for a delivery further up its own stack (a handler destroying its own control);
//   the member's record is freed by whoever drops it last;
// - the library is never called back from inside its own callback (a library may wait there
//   for the callback to end: with itself). A control that leaves from inside a callback
//   leaves the registration in force, delivering to nobody, until the next change made
//   outside one.
#ifndef KAM_BUS_KCOM_HUB_H
#define KAM_BUS_KCOM_HUB_H

#include "../camlib/kam.h"
#include "../platform/platform.h"

#include <stdint.h>

#include <new>

class CKComHub {
public:
    typedef void(KAMAPI *Deliver)(uint32_t type, void *control);
    struct Member;

    // From now on every callback reaches deliver(type, control). Null when out of memory.
    static Member *Join(void *control, Deliver deliver) { return Instance().DoJoin(control, deliver); }
    // No callback reaches the member once this returns, except one that this thread is
    // delivering further up its stack.
    static void Leave(Member *m) { Instance().DoLeave(m); }

    // What the library calls; context is the hub.
    static void KAMAPI CallBack(uint32_t type, void *context);

    struct Member {
        void *control;
        Deliver deliver;
        Member *prev, *next;
        uint64_t serial; // order of joining
        uint32_t holds;  // deliveries in progress
        bool leaving;
    };

private:
    // A delivery in progress on this thread, innermost first.
    struct Frame {
        Member *member;
        Frame *outer;
    };

    CKComHub()
        : m_pHead(nullptr),
          m_pTail(nullptr),
          m_nLive(0),
          m_nNextSerial(0),
          m_bRegistered(false),
          m_bSettling(false)
    {
        m_lock.Init();
        m_hReleased = PlatEventCreate(false);
        m_hSettled = PlatEventCreate(true);
    }
    ~CKComHub()
    {
        // The module goes with controls still alive (a leak of the host's): leave what they use.
        if (m_nLive || m_pHead || m_bRegistered)
            return;
        PlatEventClose(m_hReleased);
        PlatEventClose(m_hSettled);
        m_lock.Delete();
    }
    CKComHub(const CKComHub &) = delete;
    CKComHub &operator=(const CKComHub &) = delete;

    static CKComHub &Instance()
    {
        static CKComHub hub;
        return hub;
    }

    Member *DoJoin(void *control, Deliver deliver);
    void DoLeave(Member *m);
    void Distribute(uint32_t type);
    void Drop(Member *m);
    void Settle();
    void WaitOn(PlatEvent e);
    static uint32_t HeldHere(const Member *m);

    static inline thread_local Frame *t_pFrames = nullptr;
    static inline thread_local uint32_t t_nInCallBack = 0;

    PlatLock m_lock;
    Member *m_pHead, *m_pTail;
    uint32_t m_nLive; // members not leaving
    uint64_t m_nNextSerial;
    bool m_bRegistered;    // what the library was last told
    bool m_bSettling;      // a thread is telling it
    PlatEvent m_hReleased; // set when a hold is dropped
    PlatEvent m_hSettled;  // set while nobody is telling the library
};

// With the lock held: gives it up while waiting for e, which is reset first.
inline void CKComHub::WaitOn(PlatEvent e)
{
    PlatEventReset(e);
    m_lock.Leave();
    if (!e || PlatWaitOne(e, PLAT_INFINITE) != PLAT_WAIT_0)
        PlatSleep(1); // no event to wait on: look again shortly
    m_lock.Enter();
}

inline uint32_t CKComHub::HeldHere(const Member *m)
{
    uint32_t n = 0;
    for (const Frame *f = t_pFrames; f; f = f->outer)
        n += f->member == m;
    return n;
}

inline CKComHub::Member *CKComHub::DoJoin(void *control, Deliver deliver)
{
    Member *m = new (std::nothrow) Member{control, deliver, nullptr, nullptr, 0, 0, false};
    if (!m)
        return nullptr;
    PlatLockHolder hold(m_lock);
    m->serial = m_nNextSerial++;
    m->prev = m_pTail;
    (m_pTail ? m_pTail->next : m_pHead) = m;
    m_pTail = m;
    m_nLive++;
    Settle();
    return m;
}

inline void CKComHub::DoLeave(Member *m)
{
    if (!m)
        return;
    PlatLockHolder hold(m_lock);
    m->leaving = true;
    m_nLive--;
    // Held here too, so that a delivery dropping it meanwhile leaves it to this thread.
    m->holds++;
    // A delivery on another thread finishes first; one up this thread's stack cannot.
    while (m->holds - 1 > HeldHere(m))
        WaitOn(m_hReleased);
    Drop(m);
    Settle();
}

// With the lock held.
inline void CKComHub::Drop(Member *m)
{
    m->holds--;
    PlatEventSet(m_hReleased);
    if (m->holds || !m->leaving)
        return;
    (m->prev ? m->prev->next : m_pHead) = m->next;
    (m->next ? m->next->prev : m_pTail) = m->prev;
    delete m;
}

// With the lock held: brings the library's registration in line with whether anyone is
// left, unless this thread is inside the library's callback.
inline void CKComHub::Settle()
{
    for (;;) {
        if (m_bRegistered == (m_nLive > 0) || t_nInCallBack)
            return;
        if (!m_bSettling)
            break;
        WaitOn(m_hSettled); // another thread is telling the library; then look again
    }
    m_bSettling = true;
    PlatEventReset(m_hSettled);
    while (m_bRegistered != (m_nLive > 0)) {
        bool want = m_nLive > 0;
        m_lock.Leave();
        // Clearing returns once no callback of the registration runs or will come.
        if (want)
            KAMSetCallBack(this, &CKComHub::CallBack);
        else
            KAMSetCallBack(nullptr, nullptr);
        m_lock.Enter();
        m_bRegistered = want;
    }
    m_bSettling = false;
    PlatEventSet(m_hSettled);
}

inline void CKComHub::Distribute(uint32_t type)
{
    PlatLockHolder hold(m_lock);
    const uint64_t joined = m_nNextSerial; // controls made during the walk hear the next event
    Member *m = m_pHead;
    if (m)
        m->holds++;
    while (m) {
        if (!m->leaving && m->serial < joined) {
            Frame f = {m, t_pFrames};
            t_pFrames = &f;
            m_lock.Leave();
            m->deliver(type, m->control);
            m_lock.Enter();
            t_pFrames = f.outer;
        }
        Member *next = m->next;
        if (next)
            next->holds++;
        Drop(m);
        m = next;
    }
}

inline void KAMAPI CKComHub::CallBack(uint32_t type, void *context)
{
    if (!context)
        return;
    t_nInCallBack++;
    static_cast<CKComHub *>(context)->Distribute(type);
    t_nInCallBack--;
}

#endif
