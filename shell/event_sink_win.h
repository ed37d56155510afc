// On Windows an event sink is the host's IDispatch: the bus control's event source calls
// IDispatch::Invoke on it with the arguments of a method call without parameters.
#ifndef KAM_SHELL_EVENT_SINK_WIN_H
#define KAM_SHELL_EVENT_SINK_WIN_H

#include <windows.h>
#include <oaidl.h>

#include "../bus/event_sink.h"

template <>
struct KamSinkTraits<IDispatch> {
    typedef DISPPARAMS Params;
    static const IID &NullIID() { return IID_NULL; }
};

#endif
