// CCamera<T>: the live view. The latest frame stretched into the bounds, or the colour-bar
// test pattern while there is no frame of the current video mode.
#ifndef KAM_CAMERA_LIVE_VIEW_H
#define KAM_CAMERA_LIVE_VIEW_H

enum { KAM_COLOUR_BARS = 17 };

// Colours of the bars from the left, as 0x00BBGGRR; symmetric about bar 8.
static const uint32_t kKamColourBars[KAM_COLOUR_BARS] = {
    0x000000, // black
    0x7F7F7F, // grey
    0x0000FF, // red
    0x00FFFF, // yellow
    0x00FF00, // green
    0xFFFF00, // cyan
    0xFF0000, // blue
    0xFF00FF, // magenta
    0xC8C8C8, // light grey
    0xFF00FF, // magenta
    0xFF0000, // blue
    0xFFFF00, // cyan
    0x00FF00, // green
    0x00FFFF, // yellow
    0x0000FF, // red
    0x7F7F7F, // grey
    0x000000, // black
};

// Right edges of the bars for bounds from left to right: the width in tenths of a unit,
// rounded half up; the last bar ends at the right edge exactly.
static inline void KamColourBarEdges(int32_t left, int32_t right, int32_t edges[KAM_COLOUR_BARS])
{
    uint32_t w = (uint32_t)right - (uint32_t)left;
    uint32_t a = (10u * w) / KAM_COLOUR_BARS;
    for (uint32_t i = 0; i < KAM_COLOUR_BARS - 1; i++) {
        uint32_t t = (i + 1) * a;
        uint32_t q = t / 10, r = t % 10;
        edges[i] = (int32_t)((uint32_t)left + q + (r > 4 ? 1u : 0u));
    }
    edges[KAM_COLOUR_BARS - 1] = right;
}

template <class T>
KAMRESULT CCamera<T>::OnDraw(PlatSurface surface, const PlatRect &bounds)
{
    PlatLockHolder hold(m_cs);
    if (m_bImageValid && m_pDisplayImage) {
        PlatStretchDIB(surface, bounds, 0, 0, m_ImageInfo.Width, m_ImageInfo.Height, m_pDisplayImage,
                       m_bmi.bmiHeader.biSizeImage, &m_bmi);
        return 0;
    }
    // Inverted bounds would make the unsigned width huge and paint far outside them.
    if (bounds.right < bounds.left)
        return 0;
    int32_t edges[KAM_COLOUR_BARS];
    KamColourBarEdges(bounds.left, bounds.right, edges);
    int32_t x = bounds.left;
    for (int i = 0; i < KAM_COLOUR_BARS; i++) {
        PlatRect bar = {x, bounds.top, edges[i], bounds.bottom};
        PlatFillRect(surface, bar, kKamColourBars[i]);
        x = edges[i];
    }
    return 0;
}

#endif
