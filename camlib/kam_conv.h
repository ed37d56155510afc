// Colour conversion records and the device-independent bitmap header the library fills.
#ifndef KAMLIB_KAM_CONV_H
#define KAMLIB_KAM_CONV_H

#include "kam_types.h"

// Defines the records exchanged with the colour conversion calls and computes the size of a bitmap
// row. KAM_CONVPARAM goes in when a conversion handle is created, KAM_CONVEXEC with each
// conversion, and KAMColorConvSetBMPINFO takes the bitmap header. The assertions pin sizes and
// offsets, because both sides must agree on the memory layout.
typedef struct KAM_CONVPARAM {
    double RV;
    double GV;
    double GU;
    double BU;
} KAM_CONVPARAM;

typedef struct KAM_CONVEXEC {
    uint32_t ColorID;
    uint32_t CFilterID;
    uint32_t Reserved; // always 0
} KAM_CONVEXEC;

// Same layout as the platform's BITMAPINFOHEADER and BITMAPINFO.
typedef struct KAM_BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; // positive: bottom-up rows
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} KAM_BITMAPINFOHEADER;

typedef struct KAM_BITMAPINFO {
    KAM_BITMAPINFOHEADER bmiHeader;
    // One entry only, which makes the struct 44 bytes; the three masks of a BI_BITFIELDS bitmap
    // would not fit.
    uint32_t bmiColors[1];
} KAM_BITMAPINFO;

#define KAM_BI_RGB 0u
#define KAM_BI_BITFIELDS 3u
#define KAM_BITMAPINFOHEADER_SIZE 40u

// Bytes of one DIB row: rows are padded to 32 bits.
static inline uint64_t KamDibStride(uint32_t width, uint32_t bitCount)
{
    // Five pixels of 24 bits are 120 bits: (120 + 31) / 32 = 4 words, so 16 bytes. The 64-bit cast
    // keeps a large width from overflowing.
    return (((uint64_t)width * bitCount + 31u) / 32u) * 4u;
}

#ifdef __cplusplus
static_assert(sizeof(KAM_CONVPARAM) == 32, "KAM_CONVPARAM size");
static_assert(offsetof(KAM_CONVPARAM, GV) == 8, "GV");
static_assert(offsetof(KAM_CONVPARAM, GU) == 16, "GU");
static_assert(offsetof(KAM_CONVPARAM, BU) == 24, "BU");
static_assert(sizeof(KAM_CONVEXEC) == 12, "KAM_CONVEXEC size");
static_assert(offsetof(KAM_CONVEXEC, CFilterID) == 4, "CFilterID");
static_assert(offsetof(KAM_CONVEXEC, Reserved) == 8, "Reserved");
static_assert(sizeof(KAM_BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER size");
static_assert(offsetof(KAM_BITMAPINFOHEADER, biBitCount) == 14, "biBitCount");
static_assert(offsetof(KAM_BITMAPINFOHEADER, biSizeImage) == 20, "biSizeImage");
static_assert(offsetof(KAM_BITMAPINFOHEADER, biClrImportant) == 36, "biClrImportant");
static_assert(sizeof(KAM_BITMAPINFO) == 44, "BITMAPINFO size");
#endif

#endif
