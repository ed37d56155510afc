// Conversion throughput of the simulated library, per colour format and bitmap depth, at VGA
// and UXGA, beside the memory floor of this machine: a memcpy that reads and writes as many
// bytes as the conversion does (its input plus its output). Prints one table.
//
// Built with the reference libraries (libyuv, OpenCV, libdc1394) when they are installed, it
// then also runs the same frames through them in the same process and prints the ratios.
//
//   convert_bench [--quick]     (--quick: shorter timing, for a smoke run)
#include "camsim/convert.h"
#include "camsim/cpu.h"
#include "camsim/kamsim.h"

#ifdef KAM_BENCH_REFERENCES
#include <dc1394/conversions.h>
#include <libyuv.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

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

// One conversion through the library's operations, as a host would call them.
struct Project {
    KAMHANDLE h = 0;
    KAM_CONVEXEC exec;
    uint32_t w, h_;
    uint32_t outBytes = 0;
    Project(uint32_t mode, uint32_t colorId, uint32_t w, uint32_t h) : w(w), h_(h)
    {
        KAMCreateConvHandle(&this->h, mode, KAMA_SFT4, nullptr);
        KAM_BITMAPINFO bmi;
        KAMColorConvSetBMPINFO(this->h, w, h, &bmi);
        outBytes = bmi.bmiHeader.biSizeImage;
        exec = {colorId, KAMA_FRGGB, 0};
    }
    ~Project() { KAMCloseConvHandle(h); }
    void Run(const uint8_t *src, uint8_t *dst) { KAMColorConvExec(h, w, h_, &exec, src, dst); }
};

#ifdef KAM_BENCH_REFERENCES

struct Reference {
    std::string name;
    double ms;
    double target; // the reference's time over the project's must reach this (0: no target)
};

void PrintComparison(const char *conversion, const Size &sz, double projectMs, double floorMs,
                     const std::vector<Reference> &refs, int threads)
{
    bool first = true;
    for (const Reference &r : refs) {
        double ratio = r.ms / projectMs;
        const char *verdict = r.target == 0 ? "" : ratio >= r.target ? "met" : "NOT MET";
        char target[32] = "";
        if (r.target != 0)
            snprintf(target, sizeof target, ">= %.1fx", r.target);
        printf("%-26s %-5s %3d %9.3f %-32s %9.3f %8.2fx %-9s %s\n", first ? conversion : "", first ? sz.name : "",
               threads, projectMs, r.name.c_str(), r.ms, ratio, target, verdict);
        first = false;
    }
    double f = projectMs / floorMs;
    printf("%-26s %-5s %3s %9s %-32s %9.3f %8.2fx %-9s %s\n", "", "", "", "", "memcpy floor (in + out)", floorMs,
           1.0 / f, "<= 2.0x", threads > 1 ? "" : f <= 2.0 ? "met" : "NOT MET");
}

void Compare()
{
    printf("\nSide by side, same frames, same process. ratio = reference time / project time (above 1: the\n"
           "project is faster); the floor line gives project time / memcpy time as its target.\n\n");
    printf("%-26s %-5s %3s %9s %-32s %9s %9s %-9s %s\n", "conversion", "size", "thr", "proj ms", "reference", "ref ms",
           "ratio", "target", "");
    const int cpus = cv::getNumberOfCPUs();
    for (const Size &sz : kSizes) {
        const uint32_t w = sz.w, h = sz.h;
        std::vector<uint8_t> src(ConvSourceBytes(KAMA_RGB16, w, h));
        uint32_t x = 99;
        for (auto &b : src) {
            x = x * 1664525u + 1013904223u;
            b = (uint8_t)(x >> 24);
        }
        std::vector<uint8_t> dst(KamDibStride(w, 32) * h), tmp(4 * (size_t)w * h), scratch(src.size() + dst.size());
        std::vector<uint8_t> scratch2(scratch.size());
        uint8_t *s = src.data(), *d = dst.data();
        auto ms = [](double sec) { return sec * 1e3; };
        auto floorOf = [&](size_t in, size_t out) {
            return ms(BestTime([&] { memcpy(scratch2.data(), scratch.data(), (in + out) / 2); }));
        };
        cv::Mat uyvy((int)h, (int)w, CV_8UC2, s), bayer((int)h, (int)w, CV_8UC1, s), cvOut;
        const size_t n = (size_t)w * h;

        for (int threads : {1, cpus}) {
            ConvSetThreads(threads);
            cv::setNumThreads(threads);
            const bool mt = threads > 1;
            {
                Project p(KAMA_C32bit, KAMA_YUV422, w, h);
                double t = ms(BestTime([&] { p.Run(s, d); }));
                std::vector<Reference> refs;
                if (!mt)
                    refs.push_back({"libyuv UYVYToARGB", ms(BestTime([&] {
                                        libyuv::UYVYToARGB(s, 2 * w, d, 4 * w, w, h);
                                    })),
                                    1.0});
                refs.push_back({"OpenCV YUV2BGRA_UYVY", ms(BestTime([&] {
                                    cv::cvtColor(uyvy, cvOut, cv::COLOR_YUV2BGRA_UYVY);
                                })),
                                mt ? 1.0 : 0});
                PrintComparison("YUV422 (UYVY) -> 32", sz, t, floorOf(2 * n, p.outBytes), refs, threads);
            }
            {
                Project p(KAMA_C24bit, KAMA_YUV422, w, h);
                double t = ms(BestTime([&] { p.Run(s, d); }));
                std::vector<Reference> refs;
                if (!mt) {
                    refs.push_back({"libyuv UYVYToARGB+ARGBToRGB24", ms(BestTime([&] {
                                        libyuv::UYVYToARGB(s, 2 * w, tmp.data(), 4 * w, w, h);
                                        libyuv::ARGBToRGB24(tmp.data(), 4 * w, d, 3 * w, w, h);
                                    })),
                                    1.0});
                    refs.push_back({"libdc1394 convert_to_RGB8", ms(BestTime([&] {
                                        dc1394_convert_to_RGB8(s, d, w, h, DC1394_BYTE_ORDER_UYVY,
                                                               DC1394_COLOR_CODING_YUV422, 8);
                                    })),
                                    3.0});
                }
                refs.push_back({"OpenCV YUV2BGR_UYVY", ms(BestTime([&] {
                                    cv::cvtColor(uyvy, cvOut, cv::COLOR_YUV2BGR_UYVY);
                                })),
                                mt ? 1.0 : 0});
                PrintComparison("YUV422 (UYVY) -> 24", sz, t, floorOf(2 * n, p.outBytes), refs, threads);
            }
            {
                Project p(KAMA_CFilter, KAMA_RAW, w, h);
                double t = ms(BestTime([&] { p.Run(s, d); }));
                std::vector<Reference> refs;
                refs.push_back({"OpenCV BayerBG2BGR (bilinear)", ms(BestTime([&] {
                                    cv::cvtColor(bayer, cvOut, cv::COLOR_BayerBG2BGR);
                                })),
                                1.0});
                if (!mt)
                    refs.push_back({"libdc1394 bayer bilinear", ms(BestTime([&] {
                                        dc1394_bayer_decoding_8bit(s, d, w, h, DC1394_COLOR_FILTER_RGGB,
                                                                   DC1394_BAYER_METHOD_BILINEAR);
                                    })),
                                    3.0});
                PrintComparison("RAW8 colour filter -> 24", sz, t, floorOf(n, p.outBytes), refs, threads);
            }
            if (mt)
                continue;
            struct Dc {
                const char *name;
                uint32_t colorId;
                dc1394color_coding_t coding;
                uint32_t order, bits;
                size_t inBytes;
            } dcs[] = {{"YUV411 -> 24", KAMA_YUV411, DC1394_COLOR_CODING_YUV411, DC1394_BYTE_ORDER_UYVY, 8, n + n / 2},
                       {"YUV444 -> 24", KAMA_YUV444, DC1394_COLOR_CODING_YUV444, DC1394_BYTE_ORDER_UYVY, 8, 3 * n},
                       {"MONO16 >> 4 -> 24", KAMA_MONO16, DC1394_COLOR_CODING_MONO16, DC1394_BYTE_ORDER_UYVY, 12,
                        2 * n}};
            for (const Dc &c : dcs) {
                Project p(KAMA_C24bit, c.colorId, w, h);
                double t = ms(BestTime([&] { p.Run(s, d); }));
                std::vector<Reference> refs = {
                    {"libdc1394 convert_to_RGB8", ms(BestTime([&] {
                         dc1394_convert_to_RGB8(s, d, w, h, c.order, c.coding, c.bits);
                     })),
                     3.0}};
                PrintComparison(c.name, sz, t, floorOf(c.inBytes, p.outBytes), refs, threads);
            }
            {
                Project p(KAMA_C24bit, KAMA_RGB, w, h);
                double t = ms(BestTime([&] { p.Run(s, d); }));
                std::vector<Reference> refs = {
                    {"libyuv RAWToRGB24", ms(BestTime([&] { libyuv::RAWToRGB24(s, 3 * w, d, 3 * w, w, h); })), 0},
                    {"memcpy of the same bytes", ms(BestTime([&] { memcpy(d, s, 3 * n); })), 0}};
                PrintComparison("RGB -> 24 (BGR)", sz, t, floorOf(3 * n, p.outBytes), refs, threads);
            }
            for (uint32_t mode : {KAMA_C24bit, KAMA_C32bit}) {
                Project p(mode, KAMA_MONO, w, h);
                double t = ms(BestTime([&] { p.Run(s, d); }));
                std::vector<Reference> refs;
                if (mode == KAMA_C32bit)
                    refs.push_back({"libyuv J400ToARGB",
                                    ms(BestTime([&] { libyuv::J400ToARGB(s, w, d, 4 * w, w, h); })), 0});
                refs.push_back({"memcpy of the same bytes", ms(BestTime([&] { memcpy(d, s, p.outBytes); })), 0});
                PrintComparison(mode == KAMA_C32bit ? "MONO -> 32" : "MONO -> 24", sz, t, floorOf(n, p.outBytes),
                                refs, threads);
            }
        }
        ConvSetThreads(0);
    }
}

#endif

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
    ConvSetThreads(1);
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
    ConvSetThreads(0);
#ifdef KAM_BENCH_REFERENCES
    Compare();
#else
    printf("\n(built without libyuv, OpenCV and libdc1394: no side-by-side comparison)\n");
#endif
    return 0;
}
