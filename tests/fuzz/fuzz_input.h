// Reads a fuzzer's bytes as the arguments of one call: fixed-width values first, the rest
// as data. Past the end every value reads 0.
#ifndef KAM_TESTS_FUZZ_INPUT_H
#define KAM_TESTS_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_p(data), m_n(size) {}

    uint8_t U8() { return (uint8_t)Take(1); }
    uint16_t U16() { return (uint16_t)Take(2); }
    uint32_t U32() { return (uint32_t)Take(4); }
    // A value mostly below `small`, sometimes any 32-bit value (one byte chooses).
    uint32_t Sized(uint32_t small)
    {
        uint8_t how = U8();
        uint32_t v = U32();
        return how < 224 ? v % small : v;
    }
    // Which of two rare cases one byte chooses, each for one value in 64 (none of them 0 or
    // 0xFF, so that zero-filled seeds and inputs read past their end take the common path):
    // 1 or 2, else 0.
    int Rare()
    {
        const uint8_t b = U8() & 0x3F;
        return b == 0x15 ? 1 : b == 0x2A ? 2 : 0;
    }
    double F64()
    {
        uint64_t bits = Take(4) | (Take(4) << 32);
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }
    const uint8_t *Rest(size_t *size)
    {
        *size = m_n;
        return m_p;
    }

private:
    uint64_t Take(size_t bytes)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes && m_n; i++, m_n--)
            v |= (uint64_t)*m_p++ << (8 * i);
        return v;
    }
    const uint8_t *m_p;
    size_t m_n;
};

#endif
