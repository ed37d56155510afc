// The methods of IKamComm, as rows of platform/method_list.h: the bus logic declares them
// (kcom.h), the bus control binds them (shell/kam_comm.h). The interface with its vtable
// order and its member ids is IKamComm in typelib/KamControl.idl.
#ifndef KAM_BUS_KCOM_METHODS_H
#define KAM_BUS_KCOM_METHODS_H

#include "../platform/method_list.h"

#define KAM_COMM_METHODS(X)                                         \
    X(0x60020000, ExecReset)                                        \
    X(0x60020001, GetKAMRevision, (i4p, Ver))                       \
    X(0x60020002, GetFirstCameraUID, (i4p, UIDHigh), (i4p, UIDLow)) \
    X(0x60020003, GetNextCameraUID, (i4p, UIDHigh), (i4p, UIDLow))

#endif
