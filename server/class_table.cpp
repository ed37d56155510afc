// The class table: the two controls, in the order registration walks them.
#include "module.h"

#include "../shell/kam_camera.h"
#include "../shell/kam_comm.h"
#include "class_factory.h"
#include "registrar.h"
#include "resource.h"

namespace {

HRESULT UpdateRegistryKamComm(BOOL bRegister)
{
    return KamUpdateRegistryFromResource(IDR_KAMCOMM, bRegister != FALSE);
}

HRESULT UpdateRegistryKamCamera(BOOL bRegister)
{
    return KamUpdateRegistryFromResource(IDR_KAMCAMERA, bRegister != FALSE);
}

const wchar_t *NoDescription()
{
    return nullptr;
}

// Neither class implements or requires component categories.
const void *NoCategories()
{
    return nullptr;
}

void NoClassHook(bool) {}

} // namespace

KamClassEntry g_KamClassTable[] = {
    {&CLSID_KamComm, UpdateRegistryKamComm, KamCreateClassFactory, CKamComRoot<CKamComm>::CreateInstance, nullptr, 0,
     NoDescription, NoCategories, NoClassHook},
    {&CLSID_KamCamera, UpdateRegistryKamCamera, KamCreateClassFactory, CKamComRoot<CKamCamera>::CreateInstance,
     nullptr, 0, NoDescription, NoCategories, NoClassHook},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};
