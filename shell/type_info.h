// The type information of the module's own type library, loaded once per process and shared
// by every instance: the dual interfaces' IDispatch implementations and, later, the coclass
// descriptions. The list of interfaces is data: one line each.
#ifndef KAM_SHELL_TYPE_INFO_H
#define KAM_SHELL_TYPE_INFO_H

#include <windows.h>
#include <oaidl.h>

#include "KamControl_h.h"

#define KAM_TID_LIST(X) \
    X(IKamCamera)       \
    X(IKamComm)

enum KamTid {
#define KAM_TID_ENUM(name) KAM_TID_##name,
    KAM_TID_LIST(KAM_TID_ENUM)
#undef KAM_TID_ENUM
        KAM_TID_COUNT
};

// The dispatch view of an interface (what IDispatch::GetTypeInfo hands out), with a
// reference for the caller.
HRESULT KamGetTypeInfo(KamTid tid, ITypeInfo **ppti);
// The vtable view of a dual interface, through which calls are invoked; with a reference.
HRESULT KamGetInvokeTypeInfo(KamTid tid, ITypeInfo **ppti);
// Drops the cached library; the next request loads it again. For module unload only.
void KamReleaseTypeInfos();

#endif
