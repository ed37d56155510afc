#include "kam_comm.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Far more bus events than a host that takes its messages ever leaves waiting; beyond this
// a host that never does loses the newest ones rather than the process's memory.
const uint32_t kMaxPending = 65536;

} // namespace

CKamComm::CKamComm(IUnknown *outer)
    : CKamComRoot<CKamComm>(outer),
      m_lockQueue(SRWLOCK_INIT),
      m_pQueue(nullptr),
      m_nQueueFirst(0),
      m_nQueueCount(0),
      m_nQueueCapacity(0),
      m_bPosted(false),
      m_hWndNotify(nullptr),
      m_pDrainGone(nullptr),
      m_cpPropertyNotify(this, m_propertyNotifySinks, IID_IPropertyNotifySink),
      m_cpEvents(this, *this, DIID__IKamCommEvents)
{
}

HRESULT CKamComm::FinalConstruct()
{
    HRESULT hr = KamHr(Logic::ConstructResult());
    if (FAILED(hr))
        return hr;
    // On the thread that made the control, which is the one its sinks belong to.
    HWND notify = KamCreateNotifyWindow(&DrainThunk, this);
    if (!notify)
        return E_OUTOFMEMORY;
    AcquireSRWLockExclusive(&m_lockQueue);
    m_hWndNotify = notify;
    ReleaseSRWLockExclusive(&m_lockQueue);
    return S_OK;
}

CKamComm::~CKamComm()
{
    // First no callback may reach the queue or the window any more.
    Logic::ClearCallBack();
    if (m_pDrainGone)
        *m_pDrainGone = true; // released from inside a handler: the drain stops there
    // Notifications still queued for the window find no target.
    KamDestroyNotifyWindow(m_hWndNotify);
    m_hWndNotify = nullptr;
    free(m_pQueue);
    m_pQueue = nullptr;
}

bool CKamComm::Push(const Pending &e)
{
    if (m_nQueueFirst + m_nQueueCount == m_nQueueCapacity) {
        if (m_nQueueFirst) {
            memmove(m_pQueue, m_pQueue + m_nQueueFirst, m_nQueueCount * sizeof(Pending));
            m_nQueueFirst = 0;
        } else {
            if (m_nQueueCapacity >= kMaxPending)
                return false;
            uint32_t n = m_nQueueCapacity ? m_nQueueCapacity * 2 : 8;
            Pending *p = static_cast<Pending *>(realloc(m_pQueue, n * sizeof(Pending)));
            if (!p)
                return false;
            m_pQueue = p;
            m_nQueueCapacity = n;
        }
    }
    m_pQueue[m_nQueueFirst + m_nQueueCount++] = e;
    return true;
}

void CKamComm::DeliverBusEvent(uint32_t type)
{
    Pending e;
    switch (type) {
    case KAM_EVENT_BUSRESET: e.nDispid = KAM_DISPID_ONBUSRESET; break;
    case KAM_EVENT_WAKEUP: e.nDispid = KAM_DISPID_ONSYSTEMWAKEUP; break;
    default: return;
    }
    e.nMark = Events::SubscriptionMark();
    HWND post = nullptr;
    AcquireSRWLockExclusive(&m_lockQueue);
    // Before FinalConstruct has made the window nobody can have subscribed yet.
    if (m_hWndNotify && Push(e) && !m_bPosted) {
        m_bPosted = true;
        post = m_hWndNotify;
    }
    ReleaseSRWLockExclusive(&m_lockQueue);
    // The window lives until the destructor has left the callbacks, which waits for this.
    if (post && !KamPostNotify(post)) {
        AcquireSRWLockExclusive(&m_lockQueue);
        m_bPosted = false; // the next event tries again; this one stays queued
        ReleaseSRWLockExclusive(&m_lockQueue);
    }
}

// A frame over the whole bounds with the context's pen and brush, and the control's name
// centred on its middle. The text alignment is left as set.
HRESULT CKamComm::DrawContent(HDC hdc, const RECT &bounds)
{
    static const char kName[] = "KamControl 1.00";
    Rectangle(hdc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    SetTextAlign(hdc, TA_CENTER | TA_BASELINE);
    TextOutA(hdc, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, kName,
             static_cast<int>(sizeof kName - 1));
    return S_OK;
}

void CKamComm::DrainThunk(void *self) { static_cast<CKamComm *>(self)->Drain(); }

// On the control's thread, from its notification window.
void CKamComm::Drain()
{
    // A handler that takes messages: the drain further up goes on with the queue once the
    // handler returns, so events stay in order and none runs inside another's handler.
    if (m_pDrainGone)
        return;
    bool gone = false;
    m_pDrainGone = &gone;
    for (;;) {
        Pending e;
        AcquireSRWLockExclusive(&m_lockQueue);
        bool any = m_nQueueCount != 0;
        if (any) {
            e = m_pQueue[m_nQueueFirst++];
            if (--m_nQueueCount == 0)
                m_nQueueFirst = 0;
        } else {
            m_bPosted = false; // an event from here on posts again
        }
        ReleaseSRWLockExclusive(&m_lockQueue);
        if (!any)
            break;
        if (e.nDispid == KAM_DISPID_ONBUSRESET)
            Events::FireOnBusReset(e.nMark);
        else
            Events::FireOnSystemWakeUp(e.nMark);
        // A handler released the control's last reference: it is gone, touch nothing.
        if (gone)
            return;
    }
    m_pDrainGone = nullptr;
}
