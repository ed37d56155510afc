// The drawing calls over the software surface; a PlatSurface is a SoftSurface here.
#include "platform.h"
#include "soft_surface.h"

// Each drawing call casts its opaque handle to a SoftSurface and forwards the arguments unchanged;
// a null surface makes the call a no-op.
static SoftSurface *Soft(PlatSurface s) { return reinterpret_cast<SoftSurface *>(s); }

void PlatStretchDIB(PlatSurface s, const PlatRect &dst, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH,
                    const void *bits, size_t bitsBytes, const void *bitmapInfo)
{
    // Only the surface is tested here; SoftSurface::StretchDIB itself returns on null bits or
    // header.
    if (s)
        Soft(s)->StretchDIB(dst, srcX, srcY, srcW, srcH, bits, bitsBytes, bitmapInfo);
}

void PlatFillRect(PlatSurface s, const PlatRect &r, uint32_t colour)
{
    if (s)
        Soft(s)->FillRect(r, colour);
}

void PlatFrameRect(PlatSurface s, const PlatRect &r, uint32_t colour)
{
    if (s)
        Soft(s)->FrameRect(r, colour);
}

void PlatDrawCenteredText(PlatSurface s, const PlatRect &r, const char *text)
{
    // Null or empty text draws nothing: SoftSurface::DrawCenteredText returns early.
    if (s)
        Soft(s)->DrawCenteredText(r, text);
}
