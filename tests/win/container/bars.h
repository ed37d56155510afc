// The control's colour-bar test pattern as the product defines it (one table in the
// product's code), for checking a window's pixels against it.
#ifndef KAM_TESTS_WIN_CONTAINER_BARS_H
#define KAM_TESTS_WIN_CONTAINER_BARS_H

#include <stdint.h>

namespace bars {

int Count();
// Colour of bar i as 0x00RRGGBB (the order a 32-bit DIB's pixels read in).
uint32_t Rgb(int i);
// Right edges of the bars for a client area from left to right.
void Edges(int32_t left, int32_t right, int32_t *edges);

} // namespace bars

#endif
