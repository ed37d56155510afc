// The controls' persisted record as IPersistStreamInit::Load (and IPersistStorage::Load,
// through its "Contents" stream) reads it: the record reader of the shell, natively, over a
// stream made of the fuzzer's bytes that answers each read as the input plans it: honestly,
// with a failure (having written some bytes or not, with any count), or short of what it
// has. What a host would see is checked after every load: a failed or short read ends the
// load with that read's failure or E_FAIL; a field not read whole keeps the value it had;
// nothing is asked for after the read that ended it, nor past the 12 bytes of the record;
// and only a whole record of a version the control accepts loads.
#include "shell/persist_record.h"

#include "fuzz_input.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "persist_record: %s\n", what);
        abort();
    }
}

const int32_t kReadFailures[4] = {
    static_cast<int32_t>(0x80004005u), // E_FAIL
    static_cast<int32_t>(0x8003001Eu), // STG_E_READFAULT
    static_cast<int32_t>(0x80030102u), // STG_E_REVERTED
    static_cast<int32_t>(0x8000000Au), // E_PENDING
};

// A plan byte that answers honestly.
bool Honest(uint8_t b) { return (b & 3) == 0 || (b & 3) == 3; }

uint32_t LittleEndian(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A stream over `data`, each read answered by one byte of the plan:
//   bits 0-1  0 or 3: honest (what is left, up to what is asked; S_FALSE when short)
//             1: fails with one of kReadFailures (bits 2-3), having copied bits 4-6 bytes
//                of what it has and reporting that count, or the whole field (bit 7)
//             2: gives fewer bytes than asked (bits 2-3, less than asked) though it may
//                have more, as S_OK or S_FALSE (bit 4), reporting that count or more than
//                asked (bit 5)
struct PlannedStream {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    uint8_t plan[3];

    int calls = 0;
    int32_t status[3] = {};
    bool whole[3] = {};     // succeeded with every byte asked for
    uint32_t value[3] = {}; // the field, when whole

    int32_t Read(void *buffer, uint32_t bytes, uint32_t *got)
    {
        Check(calls < 3, "more than three fields asked for");
        Check(buffer != nullptr && got != nullptr, "a read without a buffer or a count");
        Check(bytes == 4, "a field asked for is not 32 bits");
        for (int i = 0; i < calls; i++)
            Check(whole[i], "a read after one that failed or came short");
        if (calls == 1)
            Check(value[0] <= kKamPersistVersion, "the extent read after a refused version");
        const int i = calls++;
        const uint8_t b = plan[i];
        const size_t left = size - pos;
        uint8_t *out = static_cast<uint8_t *>(buffer);
        uint32_t copied = 0;
        switch (b & 3) {
        case 1: {
            copied = (b & 0x80) ? bytes : (b >> 4) & 7;
            if (copied > bytes)
                copied = bytes;
            if (copied > left)
                copied = uint32_t(left);
            *got = copied;
            status[i] = kReadFailures[(b >> 2) & 3];
            break;
        }
        case 2: {
            copied = ((b >> 2) & 3) % bytes;
            if (copied > left)
                copied = uint32_t(left);
            *got = (b & 0x20) ? bytes + 1 + copied : copied;
            status[i] = (b & 0x10) ? 1 : 0;
            break;
        }
        default:
            copied = left < bytes ? uint32_t(left) : bytes;
            *got = copied;
            status[i] = copied == bytes ? 0 : 1;
            break;
        }
        // The rest of the buffer as garbage: a field not read whole must not be taken.
        memcpy(out, data + pos, copied);
        memset(out + copied, 0xA5, bytes - copied);
        pos += copied;
        whole[i] = status[i] >= 0 && *got == bytes;
        if (whole[i])
            value[i] = LittleEndian(out);
        return status[i];
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Plan of three reads, the extent the control had, then the stream's bytes.
    FuzzInput in(data, size);
    PlannedStream stm;
    for (uint8_t &b : stm.plan)
        b = in.U8();
    const int32_t cx0 = static_cast<int32_t>(in.U32());
    const int32_t cy0 = static_cast<int32_t>(in.U32());
    size_t rest = 0;
    const uint8_t *bytes = in.Rest(&rest);
    // Exactly as long as the stream: a read past its end shows.
    uint8_t *copy = static_cast<uint8_t *>(malloc(rest ? rest : 1));
    if (rest)
        memcpy(copy, bytes, rest);
    stm.data = copy;
    stm.size = rest;

    int32_t cx = cx0, cy = cy0;
    const int32_t hr = KamReadPersistRecord(
        [&stm](void *buffer, uint32_t n, uint32_t *got) { return stm.Read(buffer, n, got); }, &cx, &cy);

    Check(stm.calls >= 1, "nothing asked of the stream");
    Check(stm.pos <= kKamPersistBytes, "read past the record");
    const bool all = stm.calls == 3 && stm.whole[0] && stm.whole[1] && stm.whole[2];
    if (hr >= 0) {
        Check(hr == 0, "a load that succeeded gives other than S_OK");
        Check(all, "loaded without reading the whole record");
        Check(stm.value[0] <= kKamPersistVersion, "a newer version loaded");
        Check(cx == static_cast<int32_t>(stm.value[1]) && cy == static_cast<int32_t>(stm.value[2]),
              "the extent is not the one read");
        if (Honest(stm.plan[0]) && Honest(stm.plan[1]) && Honest(stm.plan[2]))
            Check(stm.pos == kKamPersistBytes && LittleEndian(copy + 4) == uint32_t(cx) &&
                      LittleEndian(copy + 8) == uint32_t(cy),
                  "an honest stream's extent differs from its bytes");
    } else {
        const int last = stm.calls - 1;
        if (stm.status[last] < 0)
            Check(hr == stm.status[last], "a failing read's failure not passed on");
        else
            Check(hr == kKamPersistFailed, "a short read or a refused version does not fail as E_FAIL");
        if (stm.whole[last])
            Check(last == 0 && stm.value[0] > kKamPersistVersion, "failed after a whole field it accepts");
        Check(!all || stm.value[0] > kKamPersistVersion, "a whole accepted record failed to load");
        Check(cx == (stm.calls >= 2 && stm.whole[1] ? static_cast<int32_t>(stm.value[1]) : cx0),
              "the width is not as far as it was read");
        Check(cy == cy0, "a failed load changed the height");
        // An honest stream fails only for being short or of a newer version.
        if (Honest(stm.plan[0]) && Honest(stm.plan[1]) && Honest(stm.plan[2]))
            Check(rest < kKamPersistBytes || LittleEndian(copy) > kKamPersistVersion,
                  "an honest whole record of an accepted version failed");
    }
    free(copy);
    return 0;
}
