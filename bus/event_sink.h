// The event sink of the bus control, natively. It has the shape of a dispatch interface
// (reference counting and one Invoke with the eight dispatch arguments), so that the
// Windows binding puts the host's IDispatch in its place: it specialises KamSinkTraits for
// IDispatch and instantiates CKComEvent with it, and the delivery code stays as it is.
#ifndef KAM_BUS_EVENT_SINK_H
#define KAM_BUS_EVENT_SINK_H

#include "../camlib/kam_types.h"

#include <stdint.h>

// Result codes of the event source's own operations (the connection-point codes), beside
// KAM_E_OUTOFMEMORY.
#define KAM_E_POINTER 0x80004003u
#define KAM_E_NOCONNECTION 0x80040200u

// What every event call passes.
#define KAM_LOCALE_USER_DEFAULT 0x0400u
#define KAM_DISPATCH_METHOD 1u

// Dispatch ids of _IKamCommEvents.
enum KAM_COMM_EVENT_DISPID { KAM_DISPID_ONBUSRESET = 1, KAM_DISPID_ONSYSTEMWAKEUP = 2 };

// An interface identity, laid out like the platform's GUID.
struct KamIID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// The argument block of a dispatch call, laid out like the platform's DISPPARAMS. Events
// of the bus control carry no arguments: always all zeros.
struct KamDispParams {
    void *rgvarg;
    int32_t *rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
};

class IKamEventSink {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // The result is the sink's own; the event source ignores it.
    virtual int32_t Invoke(int32_t dispIdMember, const KamIID &riid, uint32_t lcid, uint16_t wFlags,
                           KamDispParams *pDispParams, void *pVarResult, void *pExcepInfo, uint32_t *puArgErr) = 0;

protected:
    ~IKamEventSink() = default; // lifetime goes through Release only
};

// Per sink type: the argument block type and the null interface identity that an event
// call passes.
template <class Sink>
struct KamSinkTraits;

template <>
struct KamSinkTraits<IKamEventSink> {
    typedef KamDispParams Params;
    static const KamIID &NullIID()
    {
        static const KamIID kNull = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return kNull;
    }
};

#endif
