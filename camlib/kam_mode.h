// Video-mode request and the extended-mode table.
#ifndef KAMLIB_KAM_MODE_H
#define KAMLIB_KAM_MODE_H

#include "kam_types.h"

typedef struct KAM_CAMERAMODE {
    uint32_t Std;  // 1: standard mode, 0: extended; filled by the library: non-zero is standard
    uint32_t Mode; // KAM_STDMODE or KAM_EXTMODE
    union {
        uint32_t Rate;    // standard mode: KAM_FPS
        uint32_t ColorID; // extended mode: KAM_COLORID
    };
    uint32_t CFilterID; // extended mode only
} KAM_CAMERAMODE;

typedef struct KAM_EXTMODEENTRY {
    uint16_t MaxWidth; // 0: mode not available
    uint16_t MaxHeight;
    uint16_t ColorIDMask; // bit c: colour format c offered
} KAM_EXTMODEENTRY;

typedef struct KAM_EXTMODEINFO {
    uint32_t Count;
    KAM_EXTMODEENTRY Mode[KAM_EXTMODE_COUNT]; // indexed by mode number
} KAM_EXTMODEINFO;

#ifdef __cplusplus
static_assert(sizeof(KAM_CAMERAMODE) == 16, "KAM_CAMERAMODE size");
static_assert(offsetof(KAM_CAMERAMODE, Mode) == 4, "Mode");
static_assert(offsetof(KAM_CAMERAMODE, Rate) == 8, "Rate");
static_assert(offsetof(KAM_CAMERAMODE, ColorID) == 8, "ColorID");
static_assert(offsetof(KAM_CAMERAMODE, CFilterID) == 12, "CFilterID");
static_assert(sizeof(KAM_EXTMODEENTRY) == 6, "KAM_EXTMODEENTRY size");
static_assert(sizeof(KAM_EXTMODEINFO) == 52, "KAM_EXTMODEINFO size");
static_assert(offsetof(KAM_EXTMODEINFO, Mode) == 4, "Mode[0]");
static_assert(offsetof(KAM_EXTMODEINFO, Mode[1].MaxHeight) == 12, "Mode[1].MaxHeight");
static_assert(offsetof(KAM_EXTMODEINFO, Mode[7].ColorIDMask) == 50, "Mode[7].ColorIDMask");
#endif

#endif
