// The native stand-in for an automation array: a byte block the caller owns, with the lock
// count and a switch that makes locking fail, so that tests can show how hosts' arrays behave.
#ifndef KAM_PLATFORM_NATIVE_ARRAY_H
#define KAM_PLATFORM_NATIVE_ARRAY_H

#include "platform.h"

#include <vector>

struct PlatArrayObject {
    void *data = nullptr;
    uint32_t capacityBytes = 0;
    int32_t lockCount = 0; // held locks; PlatArrayUnlock never takes it below 0
    bool failLock = false; // true: PlatArrayLock refuses, as a fixed or invalid array would
};

// An array with its own bytes, for tests: NativeByteArray a(100); PlatArray p = a.Get();
class NativeByteArray {
public:
    explicit NativeByteArray(size_t bytes, uint8_t fill = 0) : m_bytes(bytes, fill)
    {
        m_obj.data = m_bytes.empty() ? nullptr : m_bytes.data();
        m_obj.capacityBytes = static_cast<uint32_t>(m_bytes.size());
    }
    NativeByteArray(const NativeByteArray &) = delete;
    NativeByteArray &operator=(const NativeByteArray &) = delete;

    PlatArray Get() { return &m_obj; }
    PlatArrayObject &Object() { return m_obj; }
    std::vector<uint8_t> &Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    PlatArrayObject m_obj;
};

#endif
