// Worker threads of the library for conversions split into row bands: one pass per frame,
// the bands spread over the processors. Started on first use, never stopped.
#ifndef KAMSIM_CPU_POOL_H
#define KAMSIM_CPU_POOL_H

#include <stdint.h>

namespace kamsim {

// Logical processors of this machine (at least 1).
int CpuCount();

typedef void (*BandFn)(void *context, int band);
// Runs fn(context, 0 .. bands-1) on up to `threads` threads, the caller's among them, and
// returns when every band is done. While another call has the workers, this one runs all of
// its bands on the calling thread.
void RunBands(BandFn fn, void *context, int bands, int threads);

} // namespace kamsim

#endif
