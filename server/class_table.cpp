// The class table: the two controls, in the order registration walks them.
#include "module.h"

#include "../shell/kam_camera.h"
#include "../shell/kam_comm.h"
#include "class_factory.h"
#include "registrar.h"
#include "resource.h"

namespace {

HRESULT UpdateRegistryKamComm(BOOL bRegister) { return KamUpdateRegistryFromResource(IDR_KAMCOMM, bRegister != FALSE); }

HRESULT UpdateRegistryKamCamera(BOOL bRegister)
{
    return KamUpdateRegistryFromResource(IDR_KAMCAMERA, bRegister != FALSE);
}

} // namespace

// Neither class has a description, component categories or start-up and shut-down work, so
// an entry holds none.
KamClassEntry g_KamClassTable[] = {
    {&CLSID_KamComm, UpdateRegistryKamComm, KamCreateClassFactory, CKamComRoot<CKamComm>::CreateInstance, nullptr},
    {&CLSID_KamCamera, UpdateRegistryKamCamera, KamCreateClassFactory, CKamComRoot<CKamCamera>::CreateInstance,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
