// Conversion throughput of the simulated library, per colour format and bitmap depth, at VGA
// and UXGA, beside the memory floor of this machine: a memcpy that reads and writes as many
// bytes as the conversion does (its input plus its output). Prints one table.
//
//   convert_bench [--quick]     (--quick: shorter timing, for a smoke run)
#include "camsim/convert.h"
#include "camsim/cpu.h"
#include "camsim/kamsim.h"

#include <chrono>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

using namespace kamsim;

namespace {

double g_minSeconds = 0.08; // timing per measurement

// Best time of one call, in seconds, over repetitions that last at least g_minSeconds.
template <class Fn>
double BestTime(Fn fn)
{
    using Clock = std::chrono::steady_clock;
    fn(); // warm the caches and the page tables
    double best = 1e30, total = 0;
    int reps = 0;
    while (total < g_minSeconds || reps < 5) {
        auto t0 = Clock::now();
        fn();
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = s < best ? s : best;
        total += s;
        reps++;
    }
    return best;
}

std::string CpuName()
{
    FILE *f = fopen("/proc/cpuinfo", "r");
    std::string name = "unknown processor";
    if (!f)
        return name;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "model name", 10) == 0) {
            const char *c = strchr(line, ':');
            if (c) {
                name = c + 2;
                while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                    name.pop_back();
            }
            break;
        }
    }
    fclose(f);
    return name;
}

struct Format {
    uint32_t colorId;
    const char *name;
};
const Format kFormats[] = {{KAMA_MONO, "MONO"},       {KAMA_YUV411, "YUV411"},   {KAMA_YUV422, "YUV422"},
                           {KAMA_YUV444, "YUV444"},   {KAMA_RGB, "RGB"},         {KAMA_MONO16, "MONO16"},
                           {KAMA_RGB16, "RGB16"},     {KAMA_SMONO16, "SMONO16"}, {KAMA_SRGB16, "SRGB16"},
                           {KAMA_RAW, "RAW8 bayer"}, {KAMA_RAW16, "RAW16 bayer"}};

struct Depth {
    uint32_t mode;
    const char *name;
};
const Depth kDepths[] = {{KAMA_C24bit, "24"}, {KAMA_C32bit, "32"}, {KAMA_C16bit, "16/565"}, {KAMA_C15bit, "15/555"}};

struct Size {
    uint32_t w, h;
    const char *name;
};
const Size kSizes[] = {{640, 480, "VGA"}, {1600, 1200, "UXGA"}};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--quick") == 0)
        g_minSeconds = 0.01;
    const uint32_t detected = CpuDetectedFlags();
    printf("Colour conversion, one thread, %s\n", CpuName().c_str());
    printf("vector kernels: %s; shift setting SFT4 for 16-bit data, colour-filter pattern RGGB\n",
           RowKernelsFor(detected)->name);
    printf("floor: memcpy of (input + output) / 2 bytes, i.e. the same bytes read plus written\n\n");
    printf("%-12s %-7s %-5s %9s %9s %9s %9s %10s\n", "format", "depth", "size", "C MP/s", "MP/s", "ms", "floor ms",
           "ms/floor");

    for (const Size &sz : kSizes) {
        const uint64_t pixels = (uint64_t)sz.w * sz.h;
        std::vector<uint8_t> src(ConvSourceBytes(KAMA_RGB16, sz.w, sz.h));
        uint32_t x = 12345;
        for (auto &b : src) {
            x = x * 1664525u + 1013904223u;
            b = (uint8_t)(x >> 24);
        }
        std::vector<uint8_t> dst(KamDibStride(sz.w, 32) * sz.h);
        std::vector<uint8_t> copyFrom(src.size() + dst.size()), copyTo(copyFrom.size());
        for (const Format &f : kFormats) {
            for (const Depth &d : kDepths) {
                KAMHANDLE h = 0;
                if (!KAMCreateConvHandle(&h, d.mode, KAMA_SFT4, nullptr))
                    return 1;
                KAM_BITMAPINFO bmi;
                KAMColorConvSetBMPINFO(h, sz.w, sz.h, &bmi);
                KAM_CONVEXEC exec = {f.colorId, KAMA_FRGGB, 0};
                auto run = [&] { KAMColorConvExec(h, sz.w, sz.h, &exec, src.data(), dst.data()); };
                CpuMaskFlags(0);
                double tc = BestTime(run);
                CpuMaskFlags(0xFFFFFFFFu);
                double tv = BestTime(run);
                KAMCloseConvHandle(h);

                size_t moved = (size_t)(ConvSourceBytes(f.colorId, sz.w, sz.h) + bmi.bmiHeader.biSizeImage) / 2;
                double tm = BestTime([&] { memcpy(copyTo.data(), copyFrom.data(), moved); });
                printf("%-12s %-7s %-5s %9.0f %9.0f %9.3f %9.3f %10.2f\n", f.name, d.name, sz.name, pixels / tc / 1e6,
                       pixels / tv / 1e6, tv * 1e3, tm * 1e3, tv / tm);
                fflush(stdout);
            }
        }
    }
    return 0;
}
