#include "kam_camera.h"

CKamCamera::CKamCamera(IUnknown *outer)
    : CKamComRoot<CKamCamera>(outer), m_cpPropertyNotify(this, m_propertyNotifySinks, IID_IPropertyNotifySink)
{
}
