// Which table of row kernels a conversion uses.
#include "convert_rows.h"

#include "cpu.h"

namespace kamsim {

const RowKernels *RowKernelsFor(uint32_t cpuFlags)
{
#if KAMSIM_ROWS_X86
    if (cpuFlags & kCpuAVX512)
        return &kRowKernelsAVX512;
    if (cpuFlags & kCpuAVX2)
        return &kRowKernelsAVX2;
    if (cpuFlags & kCpuSSE2)
        return &kRowKernelsSSE2;
#else
    (void)cpuFlags;
#endif
    return &kRowKernelsC;
}

} // namespace kamsim
