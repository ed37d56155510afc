// Little-endian field access for records whose layout depends on one of their fields.
#ifndef KAMLIB_KAM_RECORD_H
#define KAMLIB_KAM_RECORD_H

#include <stdint.h>
#include <string.h>

// Going byte by byte, these helpers work at odd offsets and on hosts of either byte order. None
// checks bounds: the caller keeps off plus the width inside the record.
static inline uint8_t KamRd8(const void *rec, size_t off) { return ((const uint8_t *)rec)[off]; }
static inline uint16_t KamRd16(const void *rec, size_t off)
{
    const uint8_t *p = (const uint8_t *)rec + off;
    // Bytes 34 12 give 0x1234.
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline uint32_t KamRd32(const void *rec, size_t off)
{
    const uint8_t *p = (const uint8_t *)rec + off;
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // overflow at << 24.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline float KamRdF32(const void *rec, size_t off)
{
    uint32_t bits = KamRd32(rec, off);
    float f;
    // Copies the bit pattern, 0x3F800000 to 1.0f; a cast would convert the number instead.
    memcpy(&f, &bits, 4);
    return f;
}
static inline void KamWr8(void *rec, size_t off, uint32_t v) { ((uint8_t *)rec)[off] = (uint8_t)v; }
// Higher bits of v are dropped: 0x12345 is stored as 45 23.
static inline void KamWr16(void *rec, size_t off, uint32_t v)
{
    uint8_t *p = (uint8_t *)rec + off;
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void KamWr32(void *rec, size_t off, uint32_t v)
{
    uint8_t *p = (uint8_t *)rec + off;
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
static inline void KamWrF32(void *rec, size_t off, float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    KamWr32(rec, off, bits);
}

// A field of such a record: offset from the record's start and width in bytes (1, 2 or 4;
// 0: the layout has no such field).
typedef struct KAM_RECORDFIELD {
    uint8_t Offset;
    uint8_t Width;
} KAM_RECORDFIELD;

// A missing field reads as 0, the same as a stored 0.
static inline uint32_t KamRdField(const void *rec, KAM_RECORDFIELD f)
{
    return f.Width == 1   ? KamRd8(rec, f.Offset)
           : f.Width == 2 ? KamRd16(rec, f.Offset)
           : f.Width == 4 ? KamRd32(rec, f.Offset)
                          : 0u;
}
static inline void KamWrField(void *rec, KAM_RECORDFIELD f, uint32_t v)
{
    // Any other width leaves the record untouched.
    if (f.Width == 1)
        KamWr8(rec, f.Offset, v);
    else if (f.Width == 2)
        KamWr16(rec, f.Offset, v);
    else if (f.Width == 4)
        KamWr32(rec, f.Offset, v);
}

#endif
