// Image description of the current video mode and the image-area request.
#ifndef KAMLIB_KAM_IMAGE_H
#define KAMLIB_KAM_IMAGE_H

#include "kam_types.h"

typedef struct KAM_IMAGEINFO {
    uint32_t StdMode; // non-zero: standard mode; 0: extended mode
    uint16_t PosX;
    uint16_t PosY;
    uint16_t Width;
    uint16_t Height;
    uint32_t ColorID;
    uint32_t RAWLength;    // image bytes in one frame
    uint32_t BufferLength; // bytes of one frame request
    uint16_t MaxImageX;
    uint16_t MaxImageY;
    uint16_t UnitSizeX;
    uint16_t UnitSizeY;
    uint16_t UnitPosX;
    uint16_t UnitPosY;
} KAM_IMAGEINFO;

typedef struct KAM_IMAGEINFO2 {
    uint16_t PosX;
    uint16_t PosY;
    uint16_t Width;
    uint16_t Height;
    uint32_t Option; // always 1
} KAM_IMAGEINFO2;

// Bytes of image data in one frame of colorId at width x height, in 64 bits so that no
// product wraps; 0 for a colour format not listed in KAM_COLORID.
static inline uint64_t KamFrameBytes(uint32_t colorId, uint32_t width, uint32_t height)
{
    uint64_t n = (uint64_t)width * height;
    switch (colorId) {
    case KAMA_MONO:
    case KAMA_RAW: return n;
    case KAMA_YUV411: return n + n / 2;
    case KAMA_YUV422:
    case KAMA_MONO16:
    case KAMA_SMONO16:
    case KAMA_RAW16: return 2 * n;
    case KAMA_YUV444:
    case KAMA_RGB: return 3 * n;
    case KAMA_RGB16:
    case KAMA_SRGB16: return 6 * n;
    default: return 0;
    }
}

#ifdef __cplusplus
static_assert(sizeof(KAM_IMAGEINFO) == 36, "KAM_IMAGEINFO size");
static_assert(offsetof(KAM_IMAGEINFO, PosX) == 4, "PosX");
static_assert(offsetof(KAM_IMAGEINFO, PosY) == 6, "PosY");
static_assert(offsetof(KAM_IMAGEINFO, Width) == 8, "Width");
static_assert(offsetof(KAM_IMAGEINFO, Height) == 10, "Height");
static_assert(offsetof(KAM_IMAGEINFO, ColorID) == 12, "ColorID");
static_assert(offsetof(KAM_IMAGEINFO, RAWLength) == 16, "RAWLength");
static_assert(offsetof(KAM_IMAGEINFO, BufferLength) == 20, "BufferLength");
static_assert(offsetof(KAM_IMAGEINFO, MaxImageX) == 24, "MaxImageX");
static_assert(offsetof(KAM_IMAGEINFO, MaxImageY) == 26, "MaxImageY");
static_assert(offsetof(KAM_IMAGEINFO, UnitSizeX) == 28, "UnitSizeX");
static_assert(offsetof(KAM_IMAGEINFO, UnitSizeY) == 30, "UnitSizeY");
static_assert(offsetof(KAM_IMAGEINFO, UnitPosX) == 32, "UnitPosX");
static_assert(offsetof(KAM_IMAGEINFO, UnitPosY) == 34, "UnitPosY");
static_assert(sizeof(KAM_IMAGEINFO2) == 12, "KAM_IMAGEINFO2 size");
static_assert(offsetof(KAM_IMAGEINFO2, PosY) == 2, "PosY");
static_assert(offsetof(KAM_IMAGEINFO2, Width) == 4, "Width");
static_assert(offsetof(KAM_IMAGEINFO2, Height) == 6, "Height");
static_assert(offsetof(KAM_IMAGEINFO2, Option) == 8, "Option");
#endif

#endif
