#include "kam_comm.h"

CKamComm::CKamComm(IUnknown *outer)
    : CKamComRoot<CKamComm>(outer), m_cpPropertyNotify(this, m_propertyNotifySinks, IID_IPropertyNotifySink),
      m_cpEvents(this, *this, DIID__IKamCommEvents)
{
}
