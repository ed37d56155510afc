// CCamera<T>: single camera registers (normal, extended, broadcast), the configuration ROM
// and the data depth.
#ifndef KAM_CAMERA_REGISTERS_H
#define KAM_CAMERA_REGISTERS_H

#include <string.h>

// One register of four bytes; value: where the library reads or writes it.
template <class T>
KAMRESULT CCamera<T>::RegisterAccess(KAMBOOL(KAMAPI *op)(KAMHANDLE, KAM_REGISTER *), int32_t OffSet, uint32_t *value)
{
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    KAM_REGISTER rec;
    memset(&rec, 0, sizeof(rec));
    rec.OffSet = (uint32_t)OffSet;
    rec.Length = 4;
    rec.Value = value;
    if (!op(m_hCamera, &rec))
        return Result(LastStatus());
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetRegisterValue(int32_t OffSet, int32_t *Value)
{
    if (!Value)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    return RegisterAccess(&KAMGetRegister, OffSet, reinterpret_cast<uint32_t *>(Value));
}

template <class T>
KAMRESULT CCamera<T>::SetRegisterValue(int32_t OffSet, int32_t Value)
{
    uint32_t v = (uint32_t)Value;
    return RegisterAccess(&KAMSetRegister, OffSet, &v);
}

template <class T>
KAMRESULT CCamera<T>::GetExtRegisterValue(int32_t OffSet, int32_t *Value)
{
    if (!Value)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    return RegisterAccess(&KAMGetExtRegister, OffSet, reinterpret_cast<uint32_t *>(Value));
}

template <class T>
KAMRESULT CCamera<T>::SetExtRegisterValue(int32_t OffSet, int32_t Value)
{
    uint32_t v = (uint32_t)Value;
    return RegisterAccess(&KAMSetExtRegister, OffSet, &v);
}

// The broadcast leaves through the open camera's handle, so it needs one too.
template <class T>
KAMRESULT CCamera<T>::SetBroadcastRegisterValue(int32_t OffSet, int32_t Value)
{
    uint32_t v = (uint32_t)Value;
    return RegisterAccess(&KAMBroadcastPkt, OffSet, &v);
}

// KAMGetConfigROM takes no length and writes the whole ROM. ROMLength always comes back as
// the size needed; a buffer below it is refused before the library is called. A null ROM has
// no room at all, so it serves as a size query.
template <class T>
KAMRESULT CCamera<T>::GetConfigROM(int32_t *ROM, int32_t *ROMLength)
{
    if (!ROMLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    uint32_t capacity = ROM ? (uint32_t)*ROMLength : 0;
    *ROMLength = KAM_CONFIGROM_QUADLETS;
    if (capacity < KAM_CONFIGROM_QUADLETS)
        return Result(STATUSKAMA_BUFFER_SHORT);
    if (!KAMGetConfigROM(m_hCamera, reinterpret_cast<uint32_t *>(ROM)))
        return Result(LastStatus());
    return 0;
}

// The array's own size bounds the write as well as ROMLength: a host may state more than
// the array holds. An array that cannot be locked (none given, or not aligned for 32-bit
// elements) never reaches the library.
template <class T>
KAMRESULT CCamera<T>::GetConfigROMArray(PlatArray *ROM, int32_t *ROMLength)
{
    if (!ROMLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    uint32_t stated = (uint32_t)*ROMLength;
    *ROMLength = KAM_CONFIGROM_QUADLETS;
    if (stated < KAM_CONFIGROM_QUADLETS)
        return Result(STATUSKAMA_BUFFER_SHORT);
    void *data = nullptr;
    uint32_t capacityBytes = 0;
    if (!ROM || !*ROM || !PlatArrayLock(*ROM, &data, &capacityBytes))
        return Result(STATUSKAMA_PARAMETER_ERROR);
    uint32_t status = 0;
    if (!data || (reinterpret_cast<uintptr_t>(data) & 3) != 0)
        status = STATUSKAMA_PARAMETER_ERROR;
    else if (capacityBytes / sizeof(uint32_t) < KAM_CONFIGROM_QUADLETS)
        status = STATUSKAMA_BUFFER_SHORT;
    else if (!KAMGetConfigROM(m_hCamera, static_cast<uint32_t *>(data)))
        status = LastStatus();
    PlatArrayUnlock(*ROM);
    return Result(status);
}

template <class T>
KAMRESULT CCamera<T>::GetDataDepth(int32_t *DataDepth)
{
    if (!DataDepth)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    if (!KAMGetDataDepth(m_hCamera, reinterpret_cast<uint32_t *>(DataDepth)))
        return Result(LastStatus());
    return 0;
}

#endif
