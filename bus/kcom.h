// CKCom<T>: the bus logic behind KamComm. It owns the camera list and the enumeration
// cursor, implements the four bus operations and takes part in the library's callbacks for
// its whole life, through the module's one registration (kcom_hub.h).
//
// T derives from CKComEvent<T> first and from CKCom second, so that the event source is
// ready before the control joins the callbacks here and is still whole when it leaves them,
// which happens first thing at destruction (or earlier, through ClearCallBack).
//
// Each callback reaches T::DeliverBusEvent(type). By default that fires the event at once,
// on the thread that called back: the native binding. A binding whose sinks belong to one
// thread defines its own, which hands the event to that thread.
//
// The four operations run on the host's thread; the library's callback never touches the
// list or the cursor, so nothing guards them.
#ifndef KAM_BUS_KCOM_H
#define KAM_BUS_KCOM_H

#include "../camlib/kam.h"
#include "event_sink.h"
#include "kcom_hub.h"
#include "kcom_methods.h"

#include <stdlib.h>

template <class T>
class CKCom {
public:
    CKCom();
    ~CKCom();
    CKCom(const CKCom &) = delete;
    CKCom &operator=(const CKCom &) = delete;

    // 0, or KAM_E_OUTOFMEMORY when the list could not be allocated or the control could not
    // join the callbacks: the binding must then not hand the control out.
    KAMRESULT ConstructResult() const { return m_pList && m_pMember ? 0 : KAM_E_OUTOFMEMORY; }

    // The operations of IKamComm (kcom_methods.h). ExecReset returns 0 or the library's bare
    // status (not combined with 0x80040000). GetFirstCameraUID reads the bus anew and gives
    // its first camera, (0, 0) for none; GetNextCameraUID the next camera of the last list
    // read, (0, 0) at and past the end.
    KAM_COMM_METHODS(KAM_LOGIC_DECLARE)

    // The library's callback for this control: context is the CKCom.
    static void KAMAPI CallBack(uint32_t type, void *context);
    // Type 1: OnBusReset, type 2: OnSystemWakeUp, on the calling thread; others nothing.
    void DeliverBusEvent(uint32_t type);

protected:
    // No callback reaches this control once this returns, except one this thread is in.
    // The destructor calls it; a binding calls it first when its own members take part in
    // the delivery and go before this base does.
    void ClearCallBack();

public:
    // ---- state, in declaration order ----
    KAM_CAMERALIST *m_pList;
    uint32_t m_nIndex; // entry looked at last; grows past the end of the list

private:
    CKComHub::Member *m_pMember; // this control's place in the callbacks
    void GiveEntry(uint32_t index, int32_t *UIDHigh, int32_t *UIDLow) const;
};

template <class T>
CKCom<T>::CKCom() : m_pList(nullptr),
                    m_nIndex(0),
                    m_pMember(nullptr)
{
    m_pList = (KAM_CAMERALIST *)calloc(1, sizeof(KAM_CAMERALIST));
    if (m_pList)
        m_pMember = CKComHub::Join(this, &CKCom::CallBack);
}

template <class T>
CKCom<T>::~CKCom()
{
    ClearCallBack();
    free(m_pList);
    m_pList = nullptr;
}

template <class T>
void CKCom<T>::ClearCallBack()
{
    CKComHub::Member *m = m_pMember;
    m_pMember = nullptr;
    CKComHub::Leave(m);
}

template <class T>
void KAMAPI CKCom<T>::CallBack(uint32_t type, void *context)
{
    if (!context)
        return;
    static_cast<T *>(static_cast<CKCom *>(context))->DeliverBusEvent(type);
}

template <class T>
void CKCom<T>::DeliverBusEvent(uint32_t type)
{
    T *pT = static_cast<T *>(this);
    switch (type) {
    case KAM_EVENT_BUSRESET: pT->FireOnBusReset(); break;
    case KAM_EVENT_WAKEUP: pT->FireOnSystemWakeUp(); break;
    default: break;
    }
}

template <class T>
KAMRESULT CKCom<T>::ExecReset()
{
    if (KAMReset())
        return 0;
    return KAMGetLastError();
}

template <class T>
KAMRESULT CKCom<T>::GetKAMRevision(int32_t *Ver)
{
    if (!Ver)
        return KamResultFromStatus(STATUSKAMA_PARAMETER_ERROR);
    *Ver = (int32_t)KAMGetLibraryRevision();
    return 0;
}

template <class T>
void CKCom<T>::GiveEntry(uint32_t index, int32_t *UIDHigh, int32_t *UIDLow) const
{
    if (m_pList && index < m_pList->Count) {
        *UIDHigh = (int32_t)m_pList->Entry[index].UIDHigh;
        *UIDLow = (int32_t)m_pList->Entry[index].UIDLow;
    } else {
        *UIDHigh = 0;
        *UIDLow = 0;
    }
}

template <class T>
KAMRESULT CKCom<T>::GetFirstCameraUID(int32_t *UIDHigh, int32_t *UIDLow)
{
    if (!UIDHigh || !UIDLow)
        return KamResultFromStatus(STATUSKAMA_PARAMETER_ERROR);
    m_nIndex = 0;
    if (m_pList) {
        m_pList->Count = KAM_CAMERALIST_CAPACITY;
        // A failed read leaves nothing to trust in Count: an empty bus. A library that
        // claims more than it was given room for is held to the buffer.
        if (!KAMGetList(m_pList))
            m_pList->Count = 0;
        else if (m_pList->Count > KAM_CAMERALIST_CAPACITY)
            m_pList->Count = KAM_CAMERALIST_CAPACITY;
    }
    GiveEntry(0, UIDHigh, UIDLow);
    return 0;
}

template <class T>
KAMRESULT CKCom<T>::GetNextCameraUID(int32_t *UIDHigh, int32_t *UIDLow)
{
    if (!UIDHigh || !UIDLow)
        return KamResultFromStatus(STATUSKAMA_PARAMETER_ERROR);
    // Stops one short of wrapping, so that the end of the list stays the end.
    if (m_nIndex != 0xFFFFFFFFu)
        m_nIndex++;
    GiveEntry(m_nIndex, UIDHigh, UIDLow);
    return 0;
}

#endif
