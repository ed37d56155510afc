// CKCom<T, I, piid>: the bus logic behind KamComm. It owns the camera list and the
// enumeration cursor, implements the four bus operations and holds the library callback
// registration for its whole life. I and piid (the interface and its identity) serve only
// the component binding.
//
// T derives from CKComEvent<T> first and from CKCom second, so that the event source is
// ready before the callback is registered here and is still whole when the registration
// is cleared, which happens first thing at destruction.
//
// The four operations run on the host's thread; the library's callback never touches the
// list or the cursor, so nothing guards them.
#ifndef KAM_BUS_KCOM_H
#define KAM_BUS_KCOM_H

#include "../camlib/kam.h"
#include "event_sink.h"

#include <stdlib.h>

template <class T, class I, auto piid>
class CKCom {
public:
    typedef I Interface;

    CKCom();
    ~CKCom();
    CKCom(const CKCom &) = delete;
    CKCom &operator=(const CKCom &) = delete;

    // 0, or KAM_E_OUTOFMEMORY when the list could not be allocated: the binding must then
    // not hand the control out (no callback was registered).
    KAMRESULT ConstructResult() const { return m_pList ? 0 : KAM_E_OUTOFMEMORY; }

    // 0, or the library's bare status (not combined with 0x80040000).
    KAMRESULT ExecReset();
    KAMRESULT GetKAMRevision(int32_t *Ver);
    // Reads the bus anew and gives its first camera; (0, 0) for none.
    KAMRESULT GetFirstCameraUID(int32_t *UIDHigh, int32_t *UIDLow);
    // The next camera of the last list read; (0, 0) at and past the end.
    KAMRESULT GetNextCameraUID(int32_t *UIDHigh, int32_t *UIDLow);

    // The library's callback: context is the CKCom that registered it.
    static void KAMAPI CallBack(uint32_t type, void *context);

    // ---- state, in declaration order ----
    KAM_CAMERALIST *m_pList;
    uint32_t m_nIndex; // entry looked at last; grows past the end of the list

private:
    void GiveEntry(uint32_t index, int32_t *UIDHigh, int32_t *UIDLow) const;
};

template <class T, class I, auto piid>
CKCom<T, I, piid>::CKCom() : m_pList(nullptr), m_nIndex(0)
{
    m_pList = (KAM_CAMERALIST *)calloc(1, sizeof(KAM_CAMERALIST));
    if (m_pList)
        KAMSetCallBack(this, &CKCom::CallBack);
}

template <class T, class I, auto piid>
CKCom<T, I, piid>::~CKCom()
{
    // Clearing returns only once no callback of this registration runs or will come.
    if (m_pList)
        KAMSetCallBack(nullptr, nullptr);
    free(m_pList);
    m_pList = nullptr;
}

template <class T, class I, auto piid>
void KAMAPI CKCom<T, I, piid>::CallBack(uint32_t type, void *context)
{
    if (!context)
        return;
    T *pT = static_cast<T *>(static_cast<CKCom *>(context));
    switch (type) {
    case KAM_EVENT_BUSRESET: pT->FireOnBusReset(); break;
    case KAM_EVENT_WAKEUP: pT->FireOnSystemWakeUp(); break;
    default: break;
    }
}

template <class T, class I, auto piid>
KAMRESULT CKCom<T, I, piid>::ExecReset()
{
    if (KAMReset())
        return 0;
    return KAMGetLastError();
}

template <class T, class I, auto piid>
KAMRESULT CKCom<T, I, piid>::GetKAMRevision(int32_t *Ver)
{
    if (!Ver)
        return KamResultFromStatus(STATUSKAMA_PARAMETER_ERROR);
    *Ver = (int32_t)KAMGetLibraryRevision();
    return 0;
}

template <class T, class I, auto piid>
void CKCom<T, I, piid>::GiveEntry(uint32_t index, int32_t *UIDHigh, int32_t *UIDLow) const
{
    if (m_pList && index < m_pList->Count) {
        *UIDHigh = (int32_t)m_pList->Entry[index].UIDHigh;
        *UIDLow = (int32_t)m_pList->Entry[index].UIDLow;
    } else {
        *UIDHigh = 0;
        *UIDLow = 0;
    }
}

template <class T, class I, auto piid>
KAMRESULT CKCom<T, I, piid>::GetFirstCameraUID(int32_t *UIDHigh, int32_t *UIDLow)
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

template <class T, class I, auto piid>
KAMRESULT CKCom<T, I, piid>::GetNextCameraUID(int32_t *UIDHigh, int32_t *UIDLow)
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
