// Processor features the conversion kernels can use, detected once and cached.
#ifndef KAMSIM_CPU_H
#define KAMSIM_CPU_H

#include <stdint.h>

namespace kamsim {

enum CpuFlag : uint32_t {
    kCpuSSE2 = 1u << 0,
    kCpuSSSE3 = 1u << 1,
    kCpuAVX2 = 1u << 2, // with the operating system saving the 256-bit state
    // AVX-512 F, BW, VL and VBMI, and GFNI, with the system saving the mask and 512-bit
    // state. A processor with AVX-512 but without VBMI's byte permutes or GFNI's bit
    // transforms keeps the AVX2 kernels.
    kCpuAVX512 = 1u << 3,
};

// The detected flags, minus those turned off with CpuMaskFlags. Cheap: one atomic read.
uint32_t CpuFlags();
// Keeps only the flags in mask (all ones: everything detected again). For tests and
// benchmarks that compare the reference kernels with the vector ones.
void CpuMaskFlags(uint32_t mask);
// What the processor has, regardless of the mask.
uint32_t CpuDetectedFlags();

} // namespace kamsim

#endif
