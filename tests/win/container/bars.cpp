/*
 * Passes on the camera code's bar pattern, swapping red and blue.
 */
#include "bars.h"

#include "camera/camera.h"

namespace bars {

int Count() { return KAM_COLOUR_BARS; }

uint32_t Rgb(int i)
{
    uint32_t bgr = kKamColourBars[i]; // 0x00BBGGRR
    // 0x00112233 becomes 0x00332211; green stays put.
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

void Edges(int32_t left, int32_t right, int32_t *edges) { KamColourBarEdges(left, right, edges); }

} // namespace bars
