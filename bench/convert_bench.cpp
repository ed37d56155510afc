// Conversion throughput of the simulated library, per colour format and bitmap depth, at VGA
// and UXGA, beside the memory floor of this machine: a memcpy that moves as many bytes as the
// conversion does (its input read plus its output written, i.e. a memcpy of half their sum).
//
// Built with the reference libraries (libyuv, OpenCV, libdc1394) when they are installed, it
// then also runs the same frames through them in the same process and prints the ratios.
//
// The machine may be shared: every row is measured in rounds, each round timing every
// contender once in a rotating order, and the medians of the rounds are shown; the load that
// other processes put on the processors meanwhile is printed under each table.
//
//   convert_bench [--quick] [--rounds N] [--compare]
//                     --quick: shorter timing, for a smoke run; --compare: side by side only
//   valgrind --tool=callgrind --collect-atstart=no convert_bench --count
//                                           (instruction counts of one call of each contender)
#include "bench_common.h"
#include "camsim/convert.h"
#include "camsim/cpu.h"
#include "camsim/cpu_pool.h"
#include "camsim/kamsim.h"

#ifdef KAM_BENCH_REFERENCES
#include <dc1394/conversions.h>
#include <libyuv.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KAM_BENCH_CALLGRIND 1
#endif
#endif
#ifndef KAM_BENCH_CALLGRIND
#define KAM_BENCH_CALLGRIND 0
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace kamsim;

namespace {

struct Options {
    int rounds = 7;
    double batch = 0.012; // seconds of calls per contender and round
    bool count = false;
    bool formats = true; // the table of every format and depth
} g_opt;

// How many processors other processes kept busy between two points of this program.
struct LoadMeter {
    double wall = WallNow(), cpu = CpuNow(), busy = SystemBusySeconds();
    double OtherCores() const
    {
        double dw = WallNow() - wall;
        double others = (SystemBusySeconds() - busy) - (CpuNow() - cpu);
        return dw > 0 && others > 0 ? others / dw : 0;
    }
};

void PrintLoad(const LoadMeter &m)
{
    printf("load: other processes kept about %.1f of the %d processors busy during this table\n", m.OtherCores(),
           CpuCount());
}

// One thing to time: a setup (kernel table, thread count) and the call.
struct Contender {
    std::string name;
    std::function<void()> setup, call;
};

// Seconds of one call of each contender: in every round each contender is timed once, as the
// best call of a short batch, in a rotating order; the result holds the rounds' times.
std::vector<std::vector<double>> TimeRounds(const std::vector<Contender> &cs)
{
    const size_t n = cs.size();
    std::vector<int> reps(n);
    for (size_t i = 0; i < n; i++) { // calls per batch, from one warm-up call
        if (cs[i].setup)
            cs[i].setup();
        cs[i].call();
        double t0 = WallNow();
        cs[i].call();
        double one = std::max(WallNow() - t0, 1e-7);
        reps[i] = (int)std::min(1000.0, std::max(3.0, g_opt.batch / one));
    }
    std::vector<std::vector<double>> t(n);
    for (int r = 0; r < g_opt.rounds; r++) {
        for (size_t k = 0; k < n; k++) {
            size_t i = (k + (size_t)r) % n;
            if (cs[i].setup)
                cs[i].setup();
            double best = 1e30;
            for (int j = 0; j < reps[i]; j++) {
                double t0 = WallNow();
                cs[i].call();
                best = std::min(best, WallNow() - t0);
            }
            t[i].push_back(best);
        }
    }
    return t;
}

// Median over the rounds of a[i] / b[i].
double MedianRatio(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        r.push_back(a[i] / b[i]);
    return Median(r);
}

// A memcpy that moves `bytes` in all (bytes / 2 read, bytes / 2 written).
struct Floor {
    std::vector<uint8_t> from, to;
    explicit Floor(size_t maxBytes) : from(maxBytes / 2 + 64, 1), to(maxBytes / 2 + 64, 2) {}
    Contender Of(size_t bytes)
    {
        return {"memcpy floor (in + out)", nullptr, [this, bytes] { memcpy(to.data(), from.data(), bytes / 2); }};
    }
};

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
    Project(uint32_t mode, uint32_t colorId, uint32_t w, uint32_t h, uint32_t cfilterID = KAMA_FRGGB) : w(w), h_(h)
    {
        KAMCreateConvHandle(&this->h, mode, KAMA_SFT4, nullptr);
        KAM_BITMAPINFO bmi;
        KAMColorConvSetBMPINFO(this->h, w, h, &bmi);
        outBytes = bmi.bmiHeader.biSizeImage;
        exec = {colorId, cfilterID, 0};
    }
    ~Project() { KAMCloseConvHandle(h); }
    Project(const Project &) = delete;
    Project &operator=(const Project &) = delete;
    void Run(const uint8_t *src, uint8_t *dst) { KAMColorConvExec(h, w, h_, &exec, src, dst); }
};

std::vector<uint8_t> NoiseFrame(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> v(bytes);
    for (auto &b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = (uint8_t)(seed >> 24);
    }
    return v;
}

const char *Verdict(bool met) { return met ? "met" : "NOT MET"; }

// ---- every format and depth: reference C kernels, SSE2, AVX2 (where the processor has it) ----

void FormatTable()
{
    const uint32_t detected = CpuDetectedFlags();
    const bool avx2 = (detected & kCpuAVX2) != 0;
    printf("Every format and depth, one thread (ms per frame; floor: memcpy moving input + output bytes)\n");
    printf("%-12s %-7s %-5s %8s %8s %8s %9s %8s %8s %-8s\n", "format", "depth", "size", "C", "SSE2", avx2 ? "AVX2" : "-",
           "MP/s", "floor", "x floor", "<= 2.0x");
    LoadMeter load;
    ConvSetThreads(1);
    for (const Size &sz : kSizes) {
        const uint64_t pixels = (uint64_t)sz.w * sz.h;
        std::vector<uint8_t> src = NoiseFrame(ConvSourceBytes(KAMA_RGB16, sz.w, sz.h), 12345);
        std::vector<uint8_t> dst(KamDibStride(sz.w, 32) * sz.h);
        Floor floor(src.size() + dst.size());
        for (const Format &f : kFormats) {
            for (const Depth &d : kDepths) {
                Project p(d.mode, f.colorId, sz.w, sz.h);
                auto run = [&] { p.Run(src.data(), dst.data()); };
                std::vector<Contender> cs = {
                    {"C", [] { CpuMaskFlags(0); }, run},
                    {"SSE2", [] { CpuMaskFlags(kCpuSSE2 | kCpuSSSE3); }, run},
                    floor.Of(ConvSourceBytes(f.colorId, sz.w, sz.h) + p.outBytes),
                };
                if (avx2)
                    cs.push_back({"AVX2", [] { CpuMaskFlags(0xFFFFFFFFu); }, run});
                auto t = TimeRounds(cs);
                CpuMaskFlags(0xFFFFFFFFu);
                const std::vector<double> &best = avx2 ? t[3] : t[1];
                double x = MedianRatio(best, t[2]);
                char avx2ms[16] = "-";
                if (avx2)
                    snprintf(avx2ms, sizeof avx2ms, "%.3f", Median(t[3]) * 1e3);
                printf("%-12s %-7s %-5s %8.3f %8.3f %8s %9.0f %8.3f %8.2f %-8s\n", f.name, d.name, sz.name,
                       Median(t[0]) * 1e3, Median(t[1]) * 1e3, avx2ms, pixels / Median(best) / 1e6,
                       Median(t[2]) * 1e3, x, Verdict(x <= 2.0));
                fflush(stdout);
            }
        }
    }
    ConvSetThreads(0);
    PrintLoad(load);
    printf("x floor: median over the rounds of (vector time / floor time); MP/s of the vector kernels\n\n");
}

#ifdef KAM_BENCH_REFERENCES

// One row of the side-by-side table: the project's call, the references, the floor bytes.
struct Reference {
    std::string name;
    std::function<void()> call;
    double target; // reference time / project time must reach this (0: shown only)
};

struct Row {
    std::string conversion;
    std::function<void()> project;
    std::vector<Reference> refs;
    size_t floorBytes;
};

void PrintRow(const Row &row, const Size &sz, int threads, Floor &floor)
{
    std::vector<Contender> cs = {{"project", nullptr, row.project}, floor.Of(row.floorBytes)};
    for (const Reference &r : row.refs)
        cs.push_back({r.name, nullptr, r.call});
    auto t = TimeRounds(cs);
    const bool mt = threads > 1;
    double px = MedianRatio(t[0], t[1]);
    printf("%-26s %-5s %3d %-31s %8.3f %8.2f %8s %-9s %s\n", row.conversion.c_str(), sz.name, threads, "project",
           Median(t[0]) * 1e3, px, "", mt ? "" : "<= 2.0x fl", mt ? "" : Verdict(px <= 2.0));
    for (size_t i = 0; i < row.refs.size(); i++) {
        const Reference &r = row.refs[i];
        const std::vector<double> &rt = t[2 + i];
        double ratio = MedianRatio(rt, t[0]);
        char target[32] = "";
        if (r.target != 0)
            snprintf(target, sizeof target, ">= %.1fx", r.target);
        printf("%-26s %-5s %3s %-31s %8.3f %8.2f %7.2fx %-9s %s\n", "", "", "", r.name.c_str(), Median(rt) * 1e3,
               MedianRatio(rt, t[1]), ratio, target, r.target == 0 ? "" : Verdict(ratio >= r.target));
    }
    printf("%-26s %-5s %3s %-31s %8.3f\n", "", "", "", "memcpy floor (in + out)", Median(t[1]) * 1e3);
    fflush(stdout);
}

// The rows for one size and thread count. Buffers are the caller's; `count` runs each call
// once between callgrind dumps instead of timing it.
std::vector<Row> Rows(const Size &sz, bool mt, uint8_t *s, uint8_t *d, uint8_t *tmp, cv::Mat &uyvy, cv::Mat &bayer,
                      cv::Mat &cvOut, std::vector<std::unique_ptr<Project>> &keep)
{
    const uint32_t w = sz.w, h = sz.h;
    const size_t n = (size_t)w * h;
    std::vector<Row> rows;
    auto project = [&](uint32_t mode, uint32_t colorId) {
        keep.emplace_back(new Project(mode, colorId, w, h));
        Project *p = keep.back().get();
        return p;
    };
    {
        Project *p = project(KAMA_C32bit, KAMA_YUV422);
        Row r{"YUV422 (UYVY) -> 32", [=] { p->Run(s, d); }, {}, 2 * n + p->outBytes};
        // libyuv makes the bitmap's bottom-up row order itself when given a negative height,
        // as a host making a DIB would call it: the same image as the project's. Top-down
        // (another image, the rows in frame order) for comparison.
        if (!mt) {
            r.refs.push_back(
                {"libyuv UYVYToARGB (bottom-up)", [=] { libyuv::UYVYToARGB(s, 2 * w, d, 4 * w, w, -(int)h); }, 1.0});
            r.refs.push_back({"libyuv UYVYToARGB (top-down)", [=] { libyuv::UYVYToARGB(s, 2 * w, d, 4 * w, w, h); }, 0});
        }
        r.refs.push_back({"OpenCV YUV2BGRA_UYVY", [&] { cv::cvtColor(uyvy, cvOut, cv::COLOR_YUV2BGRA_UYVY); },
                          mt ? 1.0 : 0});
        rows.push_back(r);
    }
    {
        Project *p = project(KAMA_C24bit, KAMA_YUV422);
        Row r{"YUV422 (UYVY) -> 24", [=] { p->Run(s, d); }, {}, 2 * n + p->outBytes};
        if (!mt) {
            r.refs.push_back({"libyuv UYVYToARGB+ARGBToRGB24",
                              [=] {
                                  libyuv::UYVYToARGB(s, 2 * w, tmp, 4 * w, w, -(int)h);
                                  libyuv::ARGBToRGB24(tmp, 4 * w, d, 3 * w, w, h);
                              },
                              1.0});
            r.refs.push_back({"libdc1394 convert_to_RGB8",
                              [=] {
                                  dc1394_convert_to_RGB8(s, d, w, h, DC1394_BYTE_ORDER_UYVY,
                                                         DC1394_COLOR_CODING_YUV422, 8);
                              },
                              3.0});
        }
        r.refs.push_back(
            {"OpenCV YUV2BGR_UYVY", [&] { cv::cvtColor(uyvy, cvOut, cv::COLOR_YUV2BGR_UYVY); }, mt ? 1.0 : 0});
        rows.push_back(r);
    }
    // The four filter patterns; OpenCV names each by the second row's second and third
    // pixels, so its BayerBG is this RGGB.
    struct Pattern {
        uint32_t cfilterID;
        const char *name;
        int cvCode;
        const char *cvName;
        dc1394color_filter_t dc;
    } patterns[] = {
        {KAMA_FRGGB, "RGGB", cv::COLOR_BayerBG2BGR, "OpenCV BayerBG2BGR (bilinear)", DC1394_COLOR_FILTER_RGGB},
        {KAMA_FGBRG, "GBRG", cv::COLOR_BayerGR2BGR, "OpenCV BayerGR2BGR (bilinear)", DC1394_COLOR_FILTER_GBRG},
        {KAMA_FBGGR, "BGGR", cv::COLOR_BayerRG2BGR, "OpenCV BayerRG2BGR (bilinear)", DC1394_COLOR_FILTER_BGGR},
        {KAMA_FGRBG, "GRBG", cv::COLOR_BayerGB2BGR, "OpenCV BayerGB2BGR (bilinear)", DC1394_COLOR_FILTER_GRBG},
    };
    for (const Pattern &pt : patterns) {
        keep.emplace_back(new Project(KAMA_CFilter, KAMA_RAW, w, h, pt.cfilterID));
        Project *p = keep.back().get();
        const int code = pt.cvCode;
        const dc1394color_filter_t dc = pt.dc;
        Row r{std::string("RAW8 ") + pt.name + " filter -> 24", [=] { p->Run(s, d); }, {}, n + p->outBytes};
        r.refs.push_back({pt.cvName, [&, code] { cv::cvtColor(bayer, cvOut, code); }, 1.0});
        if (!mt)
            r.refs.push_back({"libdc1394 bayer bilinear",
                              [=] { dc1394_bayer_decoding_8bit(s, d, w, h, dc, DC1394_BAYER_METHOD_BILINEAR); }, 3.0});
        rows.push_back(r);
        if (mt)
            break; // one pattern is enough for the threads
    }
    if (mt)
        return rows;
    struct Dc {
        const char *name;
        uint32_t colorId;
        dc1394color_coding_t coding;
        uint32_t bits;
        size_t inBytes;
    } dcs[] = {{"YUV411 -> 24", KAMA_YUV411, DC1394_COLOR_CODING_YUV411, 8, n + n / 2},
               {"YUV444 -> 24", KAMA_YUV444, DC1394_COLOR_CODING_YUV444, 8, 3 * n},
               {"MONO16 >> 4 -> 24", KAMA_MONO16, DC1394_COLOR_CODING_MONO16, 12, 2 * n}};
    for (const Dc &c : dcs) {
        Project *p = project(KAMA_C24bit, c.colorId);
        const dc1394color_coding_t coding = c.coding;
        const uint32_t bits = c.bits;
        rows.push_back({c.name,
                        [=] { p->Run(s, d); },
                        {{"libdc1394 convert_to_RGB8",
                          [=] { dc1394_convert_to_RGB8(s, d, w, h, DC1394_BYTE_ORDER_UYVY, coding, bits); }, 3.0}},
                        c.inBytes + p->outBytes});
    }
    {
        Project *p = project(KAMA_C24bit, KAMA_RGB);
        rows.push_back({"RGB -> 24 (BGR)",
                        [=] { p->Run(s, d); },
                        {{"libyuv RAWToRGB24", [=] { libyuv::RAWToRGB24(s, 3 * w, d, 3 * w, w, h); }, 0},
                         {"memcpy of the same bytes", [=] { memcpy(d, s, 3 * n); }, 0}},
                        3 * n + p->outBytes});
    }
    for (uint32_t mode : {KAMA_C24bit, KAMA_C32bit}) {
        Project *p = project(mode, KAMA_MONO);
        Row r{mode == KAMA_C32bit ? "MONO -> 32" : "MONO -> 24", [=] { p->Run(s, d); }, {}, n + p->outBytes};
        if (mode == KAMA_C32bit)
            r.refs.push_back({"libyuv J400ToARGB", [=] { libyuv::J400ToARGB(s, w, d, 4 * w, w, h); }, 0});
        const size_t out = p->outBytes;
        r.refs.push_back({"memcpy of the same bytes", [=] { memcpy(d, s, out); }, 0});
        rows.push_back(r);
    }
    return rows;
}

struct Frames {
    std::vector<uint8_t> src, dst, tmp;
    cv::Mat uyvy, bayer, out;
    explicit Frames(const Size &sz)
        : src(NoiseFrame(ConvSourceBytes(KAMA_RGB16, sz.w, sz.h), 99)), dst(KamDibStride(sz.w, 32) * sz.h),
          tmp(4 * (size_t)sz.w * sz.h), uyvy((int)sz.h, (int)sz.w, CV_8UC2, src.data()),
          bayer((int)sz.h, (int)sz.w, CV_8UC1, src.data())
    {
    }
};

void Compare()
{
    const int cpus = CpuCount();
    printf("Side by side, same frames, same process, rounds alternating between the contenders.\n"
           "ms: median per frame; x floor: time / memcpy floor; ratio: reference time / project time\n"
           "(above 1: the project is faster). Targets: one thread: >= 3x libdc1394, >= 1x libyuv (UYVY)\n"
           "and OpenCV (colour filter), project <= 2x floor; %d threads: >= 1x OpenCV on as many.\n\n",
           cpus);
    printf("%-26s %-5s %3s %-31s %8s %8s %8s %-9s %s\n", "conversion", "size", "thr", "contender", "ms", "x floor",
           "ratio", "target", "");
    for (int threads : {1, cpus}) {
        LoadMeter load;
        ConvSetThreads(threads);
        cv::setNumThreads(threads);
        for (const Size &sz : kSizes) {
            Frames fr(sz);
            Floor floor(fr.src.size() + fr.dst.size());
            std::vector<std::unique_ptr<Project>> keep;
            for (const Row &row : Rows(sz, threads > 1, fr.src.data(), fr.dst.data(), fr.tmp.data(), fr.uyvy,
                                       fr.bayer, fr.out, keep))
                PrintRow(row, sz, threads, floor);
        }
        PrintLoad(load);
        printf("\n");
    }
    ConvSetThreads(0);
}

// One call of each contender at UXGA, one thread, each between callgrind's counter reset and
// a dump named after it: run under valgrind --tool=callgrind --collect-atstart=no.
void Count()
{
    printf("vector kernels in use: %s\n", RowKernelsFor(CpuFlags())->name);
    ConvSetThreads(1);
    cv::setNumThreads(1);
    const Size &sz = kSizes[1];
    Frames fr(sz);
    Floor floor(fr.src.size() + fr.dst.size());
    std::vector<std::unique_ptr<Project>> keep;
    for (const Row &row : Rows(sz, false, fr.src.data(), fr.dst.data(), fr.tmp.data(), fr.uyvy, fr.bayer, fr.out,
                               keep)) {
        std::vector<Contender> cs = {{"project", nullptr, row.project}, floor.Of(row.floorBytes)};
        for (const Reference &r : row.refs)
            cs.push_back({r.name, nullptr, r.call});
        for (const Contender &c : cs) {
            c.call(); // warm: first-call set-up is not what a frame costs
            std::string label = row.conversion + " | " + c.name;
#if KAM_BENCH_CALLGRIND
            CALLGRIND_ZERO_STATS;
            CALLGRIND_TOGGLE_COLLECT;
            c.call();
            CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS_AT(label.c_str());
#else
            c.call();
#endif
            printf("counted: %s\n", label.c_str());
        }
    }
}

#endif

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--quick") == 0) {
            g_opt.rounds = 3;
            g_opt.batch = 0.002;
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            g_opt.rounds = std::max(1, atoi(argv[++i]));
        } else if (strcmp(argv[i], "--count") == 0) {
            g_opt.count = true;
        } else if (strcmp(argv[i], "--compare") == 0) {
            g_opt.formats = false;
        } else {
            fprintf(stderr, "usage: %s [--quick] [--rounds N] [--compare] [--count]\n", argv[0]);
            return 2;
        }
    }
    if (g_opt.count) {
#ifdef KAM_BENCH_REFERENCES
        Count();
        return 0;
#else
        fprintf(stderr, "built without the reference libraries: nothing to count\n");
        return 1;
#endif
    }
    const uint32_t detected = CpuDetectedFlags();
    printf("Colour conversion, %s, %d processors\n", CpuName().c_str(), CpuCount());
    printf("vector kernels in use: %s; shift setting SFT4 for 16-bit data, colour-filter pattern RGGB\n",
           RowKernelsFor(detected)->name);
    printf("%d rounds per row, each contender timed once a round (best of a %.0f ms batch); medians shown\n\n",
           g_opt.rounds, g_opt.batch * 1e3);
    if (g_opt.formats)
        FormatTable();
#ifdef KAM_BENCH_REFERENCES
    Compare();
#else
    printf("(built without libyuv, OpenCV and libdc1394: no side-by-side comparison)\n");
#endif
    return 0;
}
