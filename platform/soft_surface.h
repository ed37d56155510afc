// The software drawing surface: a 32-bit top-down pixel buffer (0x00BBGGRR per pixel) that
// stands in for a device context where there is no window system.
#ifndef KAM_PLATFORM_SOFT_SURFACE_H
#define KAM_PLATFORM_SOFT_SURFACE_H

#include "platform.h"

#include <string>
#include <vector>

class SoftSurface {
public:
    SoftSurface(int32_t width, int32_t height, uint32_t fill = 0);
    int32_t Width() const { return m_w; }
    int32_t Height() const { return m_h; }
    // Pixel as 0x00BBGGRR, the colour value the drawing calls take.
    uint32_t Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t colour);
    const std::vector<uint32_t> &Pixels() const { return m_px; }
    bool WriteBmp(const std::string &path) const;
    // The drawing calls of platform.h on this surface (what they do natively).
    void StretchDIB(const PlatRect &dst, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH, const void *bits,
                    size_t bitsBytes, const void *bitmapInfo);
    void FillRect(const PlatRect &r, uint32_t colour);
    void FrameRect(const PlatRect &r, uint32_t colour);
    void DrawCenteredText(const PlatRect &r, const char *text); // black, 3x5 built-in font
    // The surface as a drawing target.
    PlatSurface AsSurface() { return reinterpret_cast<PlatSurface>(this); }

private:
    int32_t m_w, m_h;
    std::vector<uint32_t> m_px; // 0x00BBGGRR, top-down
};

#endif
