// The persisted record of a control, read field by field: three little-endian 32-bit
// fields (format version, extent width, extent height in HIMETRIC). No platform types, so
// that it builds natively for fuzzing; persist.h reads it from an IStream.
#ifndef KAM_SHELL_PERSIST_RECORD_H
#define KAM_SHELL_PERSIST_RECORD_H

#include <stdint.h>

// Format version of the record; a newer one is refused.
enum : uint32_t { kKamPersistVersion = 0x0800 };
// The record: version, extent width, extent height.
enum : uint32_t { kKamPersistBytes = 12 };
// The status of a field that the stream ends inside, or of a refused version (E_FAIL).
constexpr int32_t kKamPersistFailed = static_cast<int32_t>(0x80004005u);

// Reads the record through `read(void *buffer, uint32_t bytes, uint32_t *got)`, which gives
// a status (negative on failure) as IStream::Read does. Each field is asked for whole, once,
// in order; a field is taken only when the read succeeded with all its bytes, and the first
// one that is not ends the reading with the read's failure, or kKamPersistFailed for a short
// one. The version is taken before the extent and a newer one refused; then each extent
// field is stored as soon as it is read, so a failure leaves the extent as far as it was
// read. Gives 0 when the whole record was read and accepted.
template <class Field, class Read>
int32_t KamReadPersistRecord(Read &&read, Field *cx, Field *cy)
{
    Field *const targets[3] = {nullptr, cx, cy};
    for (int i = 0; i < 3; i++) {
        uint8_t bytes[4] = {0, 0, 0, 0};
        uint32_t got = 0;
        int32_t status = read(static_cast<void *>(bytes), static_cast<uint32_t>(sizeof bytes), &got);
        if (status < 0)
            return status;
        if (got != sizeof bytes)
            return kKamPersistFailed;
        const uint32_t value =
            uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        if (i == 0) {
            if (value > kKamPersistVersion)
                return kKamPersistFailed;
        } else {
            *targets[i] = static_cast<Field>(static_cast<int32_t>(value));
        }
    }
    return 0;
}

#endif
