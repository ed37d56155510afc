// Feature detection with cpuid, and the operating system's consent for AVX state (xgetbv).
#include "cpu.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kamsim {
namespace {

uint32_t Detect()
{
    uint32_t flags = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    if (d & bit_SSE2)
        flags |= kCpuSSE2;
    if (c & bit_SSSE3)
        flags |= kCpuSSSE3;
    bool osxsave = (c & bit_OSXSAVE) != 0;
    bool avx = (c & bit_AVX) != 0;
    if (osxsave && avx) {
        unsigned lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        bool ymmSaved = (lo & 0x6u) == 0x6u; // SSE and AVX state
        unsigned a7, b7, c7, d7;
        if (ymmSaved && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7)) {
            if (b7 & bit_AVX2)
                flags |= kCpuAVX2;
            const unsigned need7b = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
            bool zmmSaved = (lo & 0xE6u) == 0xE6u; // and the mask registers and all 512 bits
            const unsigned need7c = bit_AVX512VBMI | bit_GFNI;
            if (zmmSaved && (b7 & need7b) == need7b && (c7 & need7c) == need7c)
                flags |= kCpuAVX512;
        }
    }
#endif
    return flags;
}

std::atomic<uint32_t> g_mask{0xFFFFFFFFu};

} // namespace

uint32_t CpuDetectedFlags()
{
    static const uint32_t detected = Detect();
    return detected;
}

uint32_t CpuFlags() { return CpuDetectedFlags() & g_mask.load(std::memory_order_relaxed); }

void CpuMaskFlags(uint32_t mask) { g_mask.store(mask, std::memory_order_relaxed); }

} // namespace kamsim
