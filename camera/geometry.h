// CCamera<T>: the image description of the current mode, and the image area and packet size
// of an extended mode.
#ifndef KAM_CAMERA_GEOMETRY_H
#define KAM_CAMERA_GEOMETRY_H

#include <string.h>

template <class T>
KAMRESULT CCamera<T>::GetRawImageInfo(int32_t *Width, int32_t *Height, int32_t *ColorID, int32_t *RAWLength,
                                      int32_t *BufferLength)
{
    // All five outputs are required. They are filled together after the last test, so a failed
    // call leaves the caller's variables as they were.
    if (!Width || !Height || !ColorID || !RAWLength || !BufferLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_IMAGEINFO info;
    uint32_t status = ImageInfoStep(&info);
    if (status)
        return Result(status);
    // Answers for standard modes only. In an extended mode the result is
    // STATUSKAMA_DATA_INACCURACY, and GetExtRawImageInfo is the method to call; the two tests are
    // exact opposites, so one mode never satisfies both.
    if (!info.StdMode)
        return Result(STATUSKAMA_DATA_INACCURACY);
    *Width = info.Width;
    *Height = info.Height;
    *ColorID = (int32_t)info.ColorID;
    *RAWLength = (int32_t)info.RAWLength;
    *BufferLength = (int32_t)info.BufferLength;
    return 0;
}

template <class T>
KAMRESULT CCamera<T>::GetExtRawImageInfo(int32_t *PosX, int32_t *PosY, int32_t *Width, int32_t *Height,
                                         int32_t *ColorID, int32_t *RAWLength, int32_t *BufferLength,
                                         int32_t *MaxImageX, int32_t *MaxImageY, int32_t *UnitSizeX, int32_t *UnitSizeY,
                                         int32_t *UnitPosX, int32_t *UnitPosY)
{
    if (!PosX || !PosY || !Width || !Height || !ColorID || !RAWLength || !BufferLength || !MaxImageX || !MaxImageY ||
        !UnitSizeX || !UnitSizeY || !UnitPosX || !UnitPosY)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    KAM_IMAGEINFO info;
    uint32_t status = ImageInfoStep(&info);
    if (status)
        return Result(status);
    // An extended mode has a position, a maximum size and step units that a standard mode lacks,
    // hence the refusal when StdMode is set.
    if (info.StdMode)
        return Result(STATUSKAMA_DATA_INACCURACY);
    *PosX = info.PosX;
    *PosY = info.PosY;
    *Width = info.Width;
    *Height = info.Height;
    *ColorID = (int32_t)info.ColorID;
    *RAWLength = (int32_t)info.RAWLength;
    *BufferLength = (int32_t)info.BufferLength;
    *MaxImageX = info.MaxImageX;
    *MaxImageY = info.MaxImageY;
    *UnitSizeX = info.UnitSizeX;
    *UnitSizeY = info.UnitSizeY;
    *UnitPosX = info.UnitPosX;
    *UnitPosY = info.UnitPosY;
    return 0;
}

// The library writes the packet length straight into the caller's variable. The packet-size
// search goes down from PktSizeCount by one; the library's reason for refusing is not kept.
template <class T>
KAMRESULT CCamera<T>::SetExtRawImageInfo(int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                                         int32_t PktSizeCount, int32_t *pPktLength)
{
    if (!pPktLength)
        return Result(STATUSKAMA_PARAMETER_ERROR);
    if (!m_hCamera)
        return Result(STATUSKAMA_NO_OPEN);
    KAM_IMAGEINFO2 area;
    memset(&area, 0, sizeof(area));
    // The record's fields are 16 bits wide, so callers must keep all four numbers within 0 to
    // 65535. The cast keeps only the low bits: 66176 would arrive as 640.
    area.PosX = (uint16_t)PosX;
    area.PosY = (uint16_t)PosY;
    area.Width = (uint16_t)Width;
    area.Height = (uint16_t)Height;
    area.Option = 1;
    uint32_t *pktLength = reinterpret_cast<uint32_t *>(pPktLength);
    // The area has to be accepted before a packet size is tried. If it is refused, the search
    // below never starts and the library's reason is returned.
    if (!KAMSetImageInfo2(m_hCamera, &area, pktLength, 0))
        return Result(LastStatus());
    // A negative count asks for no packet-size change: the call succeeds with the area alone.
    if (PktSizeCount < 0)
        return 0;
    // The first size accepted wins: a count of 3 tries 3, 2, then 1. A count of 0 tries nothing
    // and falls through to the error.
    for (int32_t n = PktSizeCount; n > 0; n--) {
        if (KAMSetPktSize(m_hCamera, (uint32_t)n, pktLength))
            return 0;
    }
    // By now the area has already been accepted, and nothing here undoes it, so this error does
    // not mean that the old area is back.
    return Result(STATUSKAMA_UNDEF_ERROR);
}

#endif
