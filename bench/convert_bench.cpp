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
//   convert_bench [--quick] [--rounds N] [--compare] [--only TEXT] [--one-thread]
//                     --quick: shorter timing, for a smoke run; --compare: side by side only;
//                     --only: only the rows whose format or conversion contains TEXT;
//                     --one-thread: side by side, the one-thread table only
//   valgrind --tool=callgrind --collect-atstart=no convert_bench --count
//                                           (instruction counts of one call of each contender)
//   convert_bench --steps                   (instructions per pixel of every format and depth, for
//                                            each kernel table, counted by single-stepping: callgrind
//                                            cannot run AVX-512)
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

#ifdef __linux__
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#define KAM_BENCH_STEPS 1
#else
#define KAM_BENCH_STEPS 0
#endif

using namespace kamsim;

namespace {

struct Options {
    int rounds = 7;
    double batch = 0.012; // seconds of calls per contender and round
    bool count = false;
    bool steps = false;
    bool formats = true;        // the table of every format and depth
    const char *only = nullptr; // only the rows whose format or conversion names this
    bool oneThread = false;     // side by side: one thread only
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
const Format kFormats[] = {{KAMA_MONO, "MONO"},      {KAMA_YUV411, "YUV411"},    {KAMA_YUV422, "YUV422"},
                           {KAMA_YUV444, "YUV444"},  {KAMA_RGB, "RGB"},          {KAMA_MONO16, "MONO16"},
                           {KAMA_RGB16, "RGB16"},    {KAMA_SMONO16, "SMONO16"},  {KAMA_SRGB16, "SRGB16"},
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

// The kernel tables a run can pick by masking the processor flags, slowest first.
struct KernelMask {
    const char *name;
    uint32_t mask;
    uint32_t needs; // detected flag the table needs (0: always there)
};
const KernelMask kMasks[] = {{"C", 0, 0},
                             {"SSE2", kCpuSSE2 | kCpuSSSE3, kCpuSSE2},
                             {"AVX2", ~(uint32_t)kCpuAVX512, kCpuAVX2},
                             {"AVX-512", 0xFFFFFFFFu, kCpuAVX512}};
const int kMaskCount = sizeof kMasks / sizeof kMasks[0];
// What a machine without AVX-512 runs: everything but it.
const uint32_t kNoAvx512 = ~(uint32_t)kCpuAVX512;

bool Available(const KernelMask &m) { return m.needs == 0 || (CpuDetectedFlags() & m.needs) != 0; }

// ---- every format and depth: reference C kernels and each vector table the processor has ----

void FormatTable()
{
    printf("Every format and depth, one thread (ms per frame; floor: memcpy moving input + output bytes)\n");
    printf("%-12s %-7s %-5s", "format", "depth", "size");
    for (const KernelMask &m : kMasks)
        printf(" %8s", Available(m) ? m.name : "-");
    printf(" %9s %8s %8s %-8s\n", "MP/s", "floor", "x floor", "<= 2.0x");
    LoadMeter load;
    ConvSetThreads(1);
    for (const Size &sz : kSizes) {
        const uint64_t pixels = (uint64_t)sz.w * sz.h;
        std::vector<uint8_t> src = NoiseFrame(ConvSourceBytes(KAMA_RGB16, sz.w, sz.h), 12345);
        std::vector<uint8_t> dst(KamDibStride(sz.w, 32) * sz.h);
        Floor floor(src.size() + dst.size());
        for (const Format &f : kFormats) {
            if (g_opt.only && !strstr(f.name, g_opt.only))
                continue;
            for (const Depth &d : kDepths) {
                Project p(d.mode, f.colorId, sz.w, sz.h);
                auto run = [&] { p.Run(src.data(), dst.data()); };
                std::vector<Contender> cs = {floor.Of(ConvSourceBytes(f.colorId, sz.w, sz.h) + p.outBytes)};
                std::vector<int> column; // contender of each table column, -1 for none
                for (const KernelMask &m : kMasks) {
                    column.push_back(Available(m) ? (int)cs.size() : -1);
                    if (Available(m)) {
                        const uint32_t mask = m.mask;
                        cs.push_back({m.name, [mask] { CpuMaskFlags(mask); }, run});
                    }
                }
                auto t = TimeRounds(cs);
                CpuMaskFlags(0xFFFFFFFFu);
                const std::vector<double> &best = t.back();
                double x = MedianRatio(best, t[0]);
                printf("%-12s %-7s %-5s", f.name, d.name, sz.name);
                for (int c : column) {
                    if (c < 0)
                        printf(" %8s", "-");
                    else
                        printf(" %8.3f", Median(t[c]) * 1e3);
                }
                printf(" %9.0f %8.3f %8.2f %-8s\n", pixels / Median(best) / 1e6, Median(t[0]) * 1e3, x,
                       Verdict(x <= 2.0));
                fflush(stdout);
            }
        }
    }
    ConvSetThreads(0);
    PrintLoad(load);
    printf("x floor: median over the rounds of (fastest kernels' time / floor time); MP/s of the fastest\n\n");
}

#if KAM_BENCH_STEPS

// Instructions that `call` runs, counted by single-stepping a forked copy of this process
// between two stops; the stops' own instructions are measured with an empty call and taken off.
long StepCount(const std::function<void()> &call)
{
    fflush(stdout);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        call(); // warm: first-call set-up is not what a frame costs
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        call();
        raise(SIGSTOP);
        _exit(0);
    }
    int status = 0;
    long steps = 0;
    waitpid(child, &status, 0);
    while (WIFSTOPPED(status)) {
        if (ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr) != 0) {
            steps = -1;
            break;
        }
        waitpid(child, &status, 0);
        if (WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP)
            break;
        steps++;
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return steps;
}

// Every format and depth at 1600 x 4 pixels (UXGA rows), one thread, with each vector table.
// floor: one 64-byte load or store per 64 bytes of input and output, the fewest instructions
// that can move the bytes at all with this register width.
void Steps()
{
    const uint32_t w = 1600, h = 4;
    const double pixels = (double)w * h;
    ConvSetThreads(1);
    const long overhead = StepCount([] {});
    printf("Instructions per pixel, %ux%u frames (UXGA rows), one thread, counted by single-stepping\n", w, h);
    printf("(less %ld instructions of the stops themselves); floor: 64-byte loads and stores only\n", overhead);
    printf("%-12s %-7s", "format", "depth");
    for (int m = 2; m < kMaskCount; m++)
        printf(" %8s", Available(kMasks[m]) ? kMasks[m].name : "-");
    printf(" %8s %9s %9s\n", "floor", "x floor", "AVX2/512");
    std::vector<uint8_t> src = NoiseFrame(ConvSourceBytes(KAMA_RGB16, w, h), 4321);
    std::vector<uint8_t> dst(KamDibStride(w, 32) * h);
    for (const Format &f : kFormats) {
        for (const Depth &d : kDepths) {
            Project p(d.mode, f.colorId, w, h);
            double per[kMaskCount] = {};
            printf("%-12s %-7s", f.name, d.name);
            for (int m = 2; m < kMaskCount; m++) { // SSE2 and C: see --count
                if (!Available(kMasks[m])) {
                    printf(" %8s", "-");
                    continue;
                }
                CpuMaskFlags(kMasks[m].mask);
                long n = StepCount([&] { p.Run(src.data(), dst.data()); });
                CpuMaskFlags(0xFFFFFFFFu);
                per[m] = (double)(n - overhead) / pixels;
                printf(" %8.3f", per[m]);
            }
            double floor = (double)(ConvSourceBytes(f.colorId, w, h) + p.outBytes) / 64.0 / pixels;
            double best = per[kMaskCount - 1] > 0 ? per[kMaskCount - 1] : per[2];
            printf(" %8.3f %9.2f", floor, best / floor);
            if (per[2] > 0 && per[3] > 0)
                printf(" %9.2f", per[2] / per[3]);
            printf("\n");
            fflush(stdout);
        }
    }
    ConvSetThreads(0);
}

#endif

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

// The project is timed twice where the processor has AVX-512: as it runs, and with AVX-512
// masked off, as on a machine without it. A reference's target must hold for both.
void PrintRow(const Row &row, const Size &sz, int threads, Floor &floor)
{
    const bool both = (CpuDetectedFlags() & kCpuAVX512) != 0;
    std::vector<Contender> cs = {{"project", [] { CpuMaskFlags(0xFFFFFFFFu); }, row.project}, floor.Of(row.floorBytes)};
    for (const Reference &r : row.refs)
        cs.push_back({r.name, nullptr, r.call});
    if (both)
        cs.push_back({"project without AVX-512", [] { CpuMaskFlags(kNoAvx512); }, row.project});
    auto t = TimeRounds(cs);
    CpuMaskFlags(0xFFFFFFFFu);
    const bool mt = threads > 1;
    const std::vector<double> *masked = both ? &t.back() : nullptr;
    double px = MedianRatio(t[0], t[1]);
    printf("%-26s %-5s %3d %-31s %8.3f %8.2f %8s %8s %-9s %s\n", row.conversion.c_str(), sz.name, threads,
           both ? "project (AVX-512)" : "project", Median(t[0]) * 1e3, px, "", "", mt ? "" : "<= 2.0x fl",
           mt ? "" : Verdict(px <= 2.0));
    if (masked)
        printf("%-26s %-5s %3s %-31s %8.3f %8.2f\n", "", "", "", "project without AVX-512 (AVX2)",
               Median(*masked) * 1e3, MedianRatio(*masked, t[1]));
    for (size_t i = 0; i < row.refs.size(); i++) {
        const Reference &r = row.refs[i];
        const std::vector<double> &rt = t[2 + i];
        double ratio = MedianRatio(rt, t[0]);
        double ratioMasked = masked ? MedianRatio(rt, *masked) : ratio;
        char target[32] = "", second[16] = "";
        if (r.target != 0)
            snprintf(target, sizeof target, ">= %.1fx", r.target);
        if (masked)
            snprintf(second, sizeof second, "%7.2fx", ratioMasked);
        printf("%-26s %-5s %3s %-31s %8.3f %8.2f %7.2fx %8s %-9s %s\n", "", "", "", r.name.c_str(), Median(rt) * 1e3,
               MedianRatio(rt, t[1]), ratio, second, target,
               r.target == 0 ? "" : Verdict(std::min(ratio, ratioMasked) >= r.target));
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
            r.refs.push_back(
                {"libyuv UYVYToARGB (top-down)", [=] { libyuv::UYVYToARGB(s, 2 * w, d, 4 * w, w, h); }, 0});
        }
        r.refs.push_back(
            {"OpenCV YUV2BGRA_UYVY", [&] { cv::cvtColor(uyvy, cvOut, cv::COLOR_YUV2BGRA_UYVY); }, mt ? 1.0 : 0});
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
            r.refs.push_back(
                {"libdc1394 convert_to_RGB8",
                 [=] { dc1394_convert_to_RGB8(s, d, w, h, DC1394_BYTE_ORDER_UYVY, DC1394_COLOR_CODING_YUV422, 8); },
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
        : src(NoiseFrame(ConvSourceBytes(KAMA_RGB16, sz.w, sz.h), 99)),
          dst(KamDibStride(sz.w, 32) * sz.h),
          tmp(4 * (size_t)sz.w * sz.h),
          uyvy((int)sz.h, (int)sz.w, CV_8UC2, src.data()),
          bayer((int)sz.h, (int)sz.w, CV_8UC1, src.data())
    {
    }
};

void Compare()
{
    const int cpus = CpuCount();
    printf("Side by side, same frames, same process, rounds alternating between the contenders.\n"
           "ms: median per frame; x floor: time / memcpy floor; ratio: reference time / project time\n"
           "(above 1: the project is faster; no-512: against the project with AVX-512 masked off).\n"
           "Targets: one thread: >= 3x libdc1394, >= 1x libyuv (UYVY) and OpenCV (colour filter),\n"
           "project <= 2x floor; %d threads: >= 1x OpenCV on as many. A target holds for both kernels.\n\n",
           cpus);
    printf("%-26s %-5s %3s %-31s %8s %8s %8s %8s %-9s %s\n", "conversion", "size", "thr", "contender", "ms", "x floor",
           "ratio", "no-512", "target", "");
    for (int threads : {1, cpus}) {
        if (threads > 1 && g_opt.oneThread)
            break;
        LoadMeter load;
        ConvSetThreads(threads);
        cv::setNumThreads(threads);
        for (const Size &sz : kSizes) {
            Frames fr(sz);
            Floor floor(fr.src.size() + fr.dst.size());
            std::vector<std::unique_ptr<Project>> keep;
            for (const Row &row :
                 Rows(sz, threads > 1, fr.src.data(), fr.dst.data(), fr.tmp.data(), fr.uyvy, fr.bayer, fr.out, keep))
                if (!g_opt.only || row.conversion.find(g_opt.only) != std::string::npos)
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
    for (const Row &row :
         Rows(sz, false, fr.src.data(), fr.dst.data(), fr.tmp.data(), fr.uyvy, fr.bayer, fr.out, keep)) {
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
        } else if (strcmp(argv[i], "--steps") == 0) {
            g_opt.steps = true;
        } else if (strcmp(argv[i], "--compare") == 0) {
            g_opt.formats = false;
        } else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            g_opt.only = argv[++i];
        } else if (strcmp(argv[i], "--one-thread") == 0) {
            g_opt.oneThread = true;
        } else {
            fprintf(stderr,
                    "usage: %s [--quick] [--rounds N] [--compare] [--only TEXT] [--one-thread] [--count] [--steps]\n",
                    argv[0]);
            return 2;
        }
    }
    if (g_opt.steps) {
#if KAM_BENCH_STEPS
        Steps();
        return 0;
#else
        fprintf(stderr, "single-stepping needs Linux's ptrace\n");
        return 1;
#endif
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
