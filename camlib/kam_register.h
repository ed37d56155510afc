// One register access: the same record for the normal, extended and broadcast spaces.
#ifndef KAMLIB_KAM_REGISTER_H
#define KAMLIB_KAM_REGISTER_H

#include "kam_types.h"

typedef struct KAM_REGISTER {
    uint32_t OffSet;
    uint32_t Length; // always 4
    uint32_t *Value; // read: written by the library; write: the value to send
} KAM_REGISTER;

#define KAM_CONFIGROM_QUADLETS 256

#ifdef __cplusplus
static_assert(offsetof(KAM_REGISTER, OffSet) == 0, "OffSet");
static_assert(offsetof(KAM_REGISTER, Length) == 4, "Length");
static_assert(offsetof(KAM_REGISTER, Value) == 8, "Value");
static_assert(sizeof(KAM_REGISTER) == 8 + sizeof(void *), "KAM_REGISTER size");
#endif

#endif
