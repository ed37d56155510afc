// Camera identity records: what KAMCameraInfo fills and the bus list of KAMGetList.
#ifndef KAMLIB_KAM_CAMERA_H
#define KAMLIB_KAM_CAMERA_H

#include "kam_types.h"

typedef struct KAM_CAMERAINFO {
    uint32_t UIDLow;
    uint32_t UIDHigh;
    char Vender[256]; // 8-bit text, NUL-terminated within the field
    char Model[256];
} KAM_CAMERAINFO;

#define KAM_CAMERALIST_CAPACITY 64

typedef struct KAM_CAMERALIST {
    uint32_t Count; // in: capacity in entries; out: cameras found
    KAM_CAMERAINFO Entry[KAM_CAMERALIST_CAPACITY];
} KAM_CAMERALIST;

#ifdef __cplusplus
static_assert(sizeof(KAM_CAMERAINFO) == 520, "KAM_CAMERAINFO size");
static_assert(offsetof(KAM_CAMERAINFO, UIDLow) == 0, "UIDLow");
static_assert(offsetof(KAM_CAMERAINFO, UIDHigh) == 4, "UIDHigh");
static_assert(offsetof(KAM_CAMERAINFO, Vender) == 8, "Vender");
static_assert(offsetof(KAM_CAMERAINFO, Model) == 264, "Model");
static_assert(sizeof(KAM_CAMERALIST) == 33284, "KAM_CAMERALIST size");
static_assert(offsetof(KAM_CAMERALIST, Entry) == 4, "Entry");
#endif

#endif
