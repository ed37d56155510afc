// The capture pipeline of the camera control against a bare loop over the camera library, on
// the simulated colour camera at VGA and UXGA. Prints three tables:
//   throughput   as-fast clock: frames per second and process CPU time per frame of the
//                control (frames counted by its repaint requests) and of a bare loop that
//                drives the library itself on the same camera; rounds alternate, medians shown
//   latency      StartView and StopView against one frame period plus the library calls they
//                make, timed on their own; GetBitMapImage from a frame's completion to its
//                return against one conversion plus one copy of the bitmap
//   allocations  heap blocks the retrieval operations take on the host's thread, and heap
//                blocks per captured frame (all threads), control beside bare loop
//
//   scripts/bench.sh builds it in release mode and runs it;
//   capture_bench [--quick] [--rounds N] [--window MS]
#include "bench_common.h"
#include "camera/camera.h"
#include "camsim/kamsim.h"
#include "platform/native_array.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <sys/resource.h>

// ---- heap counter: malloc and its kin, replaced for this program (glibc) ----

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
#define KAM_BENCH_COUNTS_HEAP 0
#else
#define KAM_BENCH_COUNTS_HEAP 1
#endif

namespace {
std::atomic<uint64_t> g_heapBlocks{0}; // every thread
__thread uint64_t t_heapBlocks;        // this thread; static TLS, so no allocation of its own
} // namespace

#if KAM_BENCH_COUNTS_HEAP
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

static inline void CountBlock()
{
    g_heapBlocks.fetch_add(1, std::memory_order_relaxed);
    t_heapBlocks++;
}

void *malloc(size_t n)
{
    CountBlock();
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size)
{
    CountBlock();
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n)
{
    CountBlock();
    return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
void *memalign(size_t align, size_t n)
{
    CountBlock();
    return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n)
{
    CountBlock();
    return __libc_memalign(align, n);
}
int posix_memalign(void **out, size_t align, size_t n)
{
    if (align < sizeof(void *) || (align & (align - 1)) != 0)
        return 22; // EINVAL
    CountBlock();
    void *p = __libc_memalign(align, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace {

// ---- clocks and statistics ----

void SleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

double Max(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Times reps calls; with idle > 0 the thread sleeps that long before each, as a capture
// thread does between frames.
template <class Fn>
std::vector<double> TimeEach(int reps, Fn fn, double idle = 0)
{
    std::vector<double> t;
    fn(); // warm caches and page tables
    for (int i = 0; i < reps; i++) {
        if (idle > 0)
            SleepSeconds(idle);
        double t0 = WallNow();
        fn();
        t.push_back(WallNow() - t0);
    }
    return t;
}

// ---- the control's host binding: counts repaint requests, the frames it shows ----

class CBenchCamera : public CCamera<CBenchCamera> {
public:
    // Called by the capture thread after each frame.
    void RequestRepaint() { m_nRepaints.fetch_add(1, std::memory_order_release); }
    // ... and as it wakes the retrievals that the frame served.
    void FramesHandedOut() { m_lastHandOut.store(WallNow(), std::memory_order_relaxed); }
    uint64_t Repaints() const { return m_nRepaints.load(std::memory_order_acquire); }
    double LastHandOut() const { return m_lastHandOut.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_nRepaints{0};
    std::atomic<double> m_lastHandOut{0};
};

struct Mode {
    const char *name;
    int32_t mode;
};
const Mode kModes[] = {{"VGA", KAMA_VGA_YUV2}, {"SXGA", KAMA_SXGA_YUV}, {"UXGA", KAMA_UXGA_YUV}};
// Frame rates tried, fastest first: the bus may not carry the larger modes at 30 or 15.
const int32_t kRates[] = {KAMA_Fps_30, KAMA_Fps_15, KAMA_Fps_75, KAMA_Fps_375, KAMA_Fps_1875};

double FramesPerSecond(int32_t rate)
{
    static const double fps[KAM_FPS_COUNT] = {1.875, 3.75, 7.5, 15, 30, 60, 120, 240};
    return rate >= 0 && rate < KAM_FPS_COUNT ? fps[rate] : 0;
}

struct Options {
    // Many short rounds: the machine's speed drifts over hundreds of milliseconds, and each
    // ratio compares two windows taken back to back.
    int rounds = 45;
    double window = 0.1; // seconds measured per round and side
    int latencyReps = 25;
};

// ---- throughput ----

struct Sample {
    double wall, cpu;
    uint64_t frames, heap;
};

template <class Count>
Sample Take(Count frames)
{
    Sample s;
    s.wall = WallNow();
    s.cpu = CpuNow();
    s.frames = frames();
    s.heap = g_heapBlocks.load(std::memory_order_relaxed);
    return s;
}

struct Rate {
    double fps = 0, cpuPerFrame = 0, heapPerFrame = 0;
};

Rate RateOf(const Sample &a, const Sample &b)
{
    Rate r;
    double n = (double)(b.frames - a.frames);
    if (n <= 0)
        return r;
    r.fps = n / (b.wall - a.wall);
    r.cpuPerFrame = (b.cpu - a.cpu) / n;
    r.heapPerFrame = (double)(b.heap - a.heap) / n;
    return r;
}

// Waits until count() has moved `frames` past where it stood, for at most 5 s.
template <class Count>
bool WaitFrames(Count count, uint64_t frames)
{
    uint64_t start = count();
    double limit = WallNow() + 5;
    while (count() < start + frames) {
        if (WallNow() > limit)
            return false;
        SleepSeconds(0.001);
    }
    return true;
}

// Measures a window of a running capture after it has run a while; the host's thread sleeps
// meanwhile, as a host's idle message loop would.
template <class Count>
bool MeasureWindow(Count count, const Options &o, Rate *out)
{
    if (!WaitFrames(count, 10))
        return false;
    SleepSeconds(o.window / 5);
    Sample a = Take(count);
    SleepSeconds(o.window);
    Sample b = Take(count);
    *out = RateOf(a, b);
    return out->fps > 0;
}

bool ControlRound(CBenchCamera &cam, const Options &o, Rate *out)
{
    if (cam.StartView() != 0)
        return false;
    bool ok = MeasureWindow([&] { return cam.Repaints(); }, o, out);
    return cam.StopView() == 0 && ok;
}

// What the capture thread does, with nothing of the control around it: the same library
// calls on the same camera session, conversion settings and buffers.
struct BareLoop {
    KAMHANDLE hCamera;
    uint32_t convMode, shiftID, cfilterID;
    std::atomic<bool> started{false}, stop{false};
    std::atomic<uint64_t> frames{0};

    void Run()
    {
        KAM_IMAGEINFO info;
        memset(&info, 0, sizeof(info));
        KAMGetImageInfo(hCamera, &info);
        KAMHANDLE hConv = 0;
        KAMCreateConvHandle(&hConv, convMode, shiftID, nullptr);
        KAM_BITMAPINFO bmi;
        memset(&bmi, 0, sizeof(bmi));
        KAMColorConvSetBMPINFO(hConv, info.Width, info.Height, &bmi);
        uint8_t *display = (uint8_t *)calloc(1, bmi.bmiHeader.biSizeImage);
        uint8_t *buffers[KAM_FRAME_BUFFERS];
        for (auto &b : buffers)
            b = (uint8_t *)malloc(info.BufferLength);
        const KAM_CONVEXEC exec = {info.ColorID, cfilterID, 0};
        for (auto &b : buffers)
            KAMImageReq(hCamera, b, info.BufferLength);
        started = true;
        for (int i = 0;; i = (i + 1) % KAM_FRAME_BUFFERS) {
            if (!KAMImageCompleteWait(hCamera, buffers[i], 0, 0, 0))
                break;
            if (stop.load(std::memory_order_relaxed))
                break;
            KAMColorConvExec(hConv, info.Width, info.Height, &exec, buffers[i], display);
            frames.fetch_add(1, std::memory_order_relaxed);
            KAMImageReq(hCamera, buffers[i], info.BufferLength);
        }
        KAMAbortImageReqAll(hCamera);
        for (auto &b : buffers)
            free(b);
        free(display);
        KAMCloseConvHandle(hConv);
    }
};

// Runs bare loops on one thread for the whole benchmark, as the control's capture thread
// lives for the whole control: a thread made afresh for each round would meet the system's
// scheduler differently.
class BareThread {
public:
    BareThread() : m_thread([this] { Main(); }) {}
    ~BareThread()
    {
        {
            std::lock_guard<std::mutex> g(m_m);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    // Runs loop->Run() on the thread and returns once it has started capturing.
    void Start(BareLoop *loop)
    {
        {
            std::lock_guard<std::mutex> g(m_m);
            m_loop = loop;
            m_done = false;
        }
        m_cv.notify_all();
        while (!loop->started)
            SleepSeconds(0.0005);
    }
    void Join()
    {
        std::unique_lock<std::mutex> g(m_m);
        m_cv.wait(g, [this] { return m_done; });
    }

private:
    void Main()
    {
        std::unique_lock<std::mutex> g(m_m);
        for (;;) {
            m_cv.wait(g, [this] { return m_quit || m_loop; });
            if (m_quit)
                return;
            BareLoop *loop = m_loop;
            g.unlock();
            loop->Run();
            g.lock();
            m_loop = nullptr;
            m_done = true;
            m_cv.notify_all();
        }
    }

    std::mutex m_m;
    std::condition_variable m_cv;
    BareLoop *m_loop = nullptr;
    bool m_done = false, m_quit = false;
    std::thread m_thread;
};

// The bare loop uses the control's camera session while the control is idle, so both read
// the same camera in the same mode.
bool BareRound(CBenchCamera &cam, BareThread &thread, const Options &o, Rate *out)
{
    BareLoop loop;
    loop.hCamera = cam.m_hCamera;
    loop.convMode = (uint32_t)cam.m_nConvMode;
    loop.shiftID = (uint32_t)cam.m_nShiftID;
    loop.cfilterID = (uint32_t)cam.m_nCFilterID;
    if (!KAMIsoAlloc(loop.hCamera) || !KAMIsoStart(loop.hCamera, 0))
        return false;
    thread.Start(&loop);
    bool ok = MeasureWindow([&] { return loop.frames.load(std::memory_order_relaxed); }, o, out);
    loop.stop = true;
    KAMIsoStop(loop.hCamera);
    KAMAbortImageReqAll(loop.hCamera);
    thread.Join();
    KAMIsoRelease(loop.hCamera);
    return ok;
}

struct Throughput {
    std::vector<double> ctlFps, bareFps, ctlCpu, bareCpu, fpsRatio, cpuRatio, ctlHeap, bareHeap;
};

bool RunThroughput(CBenchCamera &cam, const Options &o, Throughput *t)
{
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    BareThread bare;
    for (int r = 0; r < o.rounds; r++) {
        Rate c, b;
        // Alternate which side goes first, so that a drift of the machine hits both alike.
        bool ok = r % 2 ? BareRound(cam, bare, o, &b) && ControlRound(cam, o, &c)
                        : ControlRound(cam, o, &c) && BareRound(cam, bare, o, &b);
        if (!ok)
            return false;
        t->ctlFps.push_back(c.fps);
        t->bareFps.push_back(b.fps);
        t->ctlCpu.push_back(c.cpuPerFrame);
        t->bareCpu.push_back(b.cpuPerFrame);
        t->fpsRatio.push_back(c.fps / b.fps);
        t->cpuRatio.push_back(c.cpuPerFrame / b.cpuPerFrame);
        t->ctlHeap.push_back(c.heapPerFrame);
        t->bareHeap.push_back(b.heapPerFrame);
    }
    return true;
}

// ---- latency ----

struct StartStop {
    std::vector<double> start, stop, libStart, libStop;
};

// StartView and StopView as the host sees them, then the library calls they make (alloc and
// start; stop, abort and release) timed alone on the same session.
bool RunStartStop(CBenchCamera &cam, uint32_t clock, double period, const Options &o, StartStop *s)
{
    KAMSimSetClock(clock);
    for (int i = 0; i < o.latencyReps; i++) {
        double t0 = WallNow();
        if (cam.StartView() != 0)
            return false;
        s->start.push_back(WallNow() - t0);
        SleepSeconds(std::max(0.01, 2 * period)); // frames come meanwhile, in the real-time clock
        t0 = WallNow();
        if (cam.StopView() != 0)
            return false;
        s->stop.push_back(WallNow() - t0);
        SleepSeconds(0.002);
    }
    const KAMHANDLE h = cam.m_hCamera;
    for (int i = 0; i < o.latencyReps; i++) {
        double t0 = WallNow();
        if (!KAMIsoAlloc(h) || !KAMIsoStart(h, 0))
            return false;
        s->libStart.push_back(WallNow() - t0);
        SleepSeconds(std::max(0.01, 2 * period));
        t0 = WallNow();
        KAMIsoStop(h);
        KAMAbortImageReqAll(h);
        KAMIsoRelease(h);
        s->libStop.push_back(WallNow() - t0);
        SleepSeconds(0.002);
    }
    return true;
}

// Minor and major page faults of the whole process so far.
long PageFaults()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

struct Retrieval {
    std::vector<double> latency, captureLeg, hostLeg, conv, convIdle, copy, copyIdle, copyOther, wake;
    uint32_t bitmapBytes = 0;
    double faults = 0; // page faults of the process per retrieval
};

// A host thread wakes from an event set by another thread: the retrieval path has two such
// hand-overs (library to capture thread, capture thread to host), which no conversion or
// copy time includes.
std::vector<double> WakeTimes(int reps)
{
    PlatEvent go = PlatEventCreate(false), back = PlatEventCreate(false);
    std::atomic<double> setAt{0};
    std::vector<double> t;
    std::thread waiter([&] {
        for (int i = 0; i < reps; i++) {
            PlatWaitOne(go, PLAT_INFINITE);
            double woke = WallNow();
            PlatEventReset(go);
            t.push_back(woke - setAt.load());
            PlatEventSet(back);
        }
    });
    for (int i = 0; i < reps; i++) {
        SleepSeconds(0.002); // let the waiter block, as the host's thread does
        PlatEventReset(back);
        setAt = WallNow();
        PlatEventSet(go);
        PlatWaitOne(back, PLAT_INFINITE);
    }
    waiter.join();
    PlatEventClose(go);
    PlatEventClose(back);
    return t;
}

// GetBitMapImage from the completion of the frame it returns to its return, in the
// on-request clock: a second thread completes one frame once the host's thread waits, and
// notes the time the library reports the frame done.
bool RunRetrieval(CBenchCamera &cam, const Options &o, Retrieval *r)
{
    KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
    if (cam.StartView() != 0)
        return false;
    // The first frames of a run fault the display image's pages in: not what a host waits for.
    KAMSimDeliverFrames(KAM_FRAME_BUFFERS + 2, 1000);
    SleepSeconds(0.01);
    r->bitmapBytes = cam.m_bmi.bmiHeader.biSizeImage;
    std::vector<uint8_t> info(64), bits(r->bitmapBytes);

    std::atomic<int> armed{-1}, returned{-1}, finished{-1};
    std::atomic<double> doneAt{0};
    std::atomic<int> deliveries{0};
    std::thread deliverer([&] {
        for (int k = 0; k < o.latencyReps; k++) {
            while (armed.load() != k)
                SleepSeconds(0.0001);
            int n = 0;
            do {
                SleepSeconds(0.002); // the host is in its wait by then
                if (KAMSimDeliverFrames(1, 1000) == 1) {
                    doneAt = WallNow();
                    n++;
                }
                // A frame that came before the host's reset is not the one it waits for.
                double limit = WallNow() + 0.05;
                while (returned.load() != k && WallNow() < limit)
                    SleepSeconds(0.0001);
            } while (returned.load() != k);
            deliveries = n;
            finished = k;
        }
    });
    bool ok = true;
    const long faultsBefore = PageFaults();
    for (int k = 0; k < o.latencyReps; k++) {
        int32_t infoLength = (int32_t)info.size(), bitsLength = (int32_t)bits.size();
        armed = k;
        KAMRESULT res = cam.GetBitMapImage(-1, info.data(), &infoLength, bits.data(), &bitsLength);
        double back = WallNow();
        double handedOut = cam.LastHandOut();
        returned = k;
        while (finished.load() != k)
            SleepSeconds(0.0001);
        if (res != 0) {
            ok = false;
        } else if (deliveries.load() == 1) { // else the frame's time is not known: dropped
            r->latency.push_back(back - doneAt.load());
            r->captureLeg.push_back(handedOut - doneAt.load());
            r->hostLeg.push_back(back - handedOut);
        }
    }
    deliverer.join();
    r->faults = (double)(PageFaults() - faultsBefore) / o.latencyReps;
    if (cam.StopView() != 0)
        ok = false;

    // One conversion and one copy of this mode, alone.
    KAM_IMAGEINFO ii;
    KAMGetImageInfo(cam.m_hCamera, &ii);
    std::vector<uint8_t> frame(ii.BufferLength);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = (uint8_t)(i * 131 + (i >> 11));
    KAMHANDLE hConv = 0;
    KAMCreateConvHandle(&hConv, (uint32_t)cam.m_nConvMode, (uint32_t)cam.m_nShiftID, nullptr);
    KAM_BITMAPINFO bmi;
    memset(&bmi, 0, sizeof(bmi));
    KAMColorConvSetBMPINFO(hConv, ii.Width, ii.Height, &bmi);
    std::vector<uint8_t> display(bmi.bmiHeader.biSizeImage);
    const KAM_CONVEXEC exec = {ii.ColorID, (uint32_t)cam.m_nCFilterID, 0};
    auto convert = [&] { KAMColorConvExec(hConv, ii.Width, ii.Height, &exec, frame.data(), display.data()); };
    auto copy = [&] { memcpy(bits.data(), display.data(), display.size()); };
    // Back to back; then as the retrieval meets them: after 2 ms idle (the pool's workers
    // asleep), a conversion and right after it the copy of what its bands just wrote.
    r->conv = TimeEach(o.latencyReps, convert);
    r->copy = TimeEach(o.latencyReps, copy);
    convert();
    copy();
    for (int i = 0; i < o.latencyReps; i++) {
        SleepSeconds(0.002);
        double t0 = WallNow();
        convert();
        double t1 = WallNow();
        copy();
        r->convIdle.push_back(t1 - t0);
        r->copyIdle.push_back(WallNow() - t1);
    }
    // The copy as the host meets it: woken from an event wait, of a bitmap that another
    // thread's conversion has just written (the wake-up itself left out of the time).
    {
        PlatEvent written = PlatEventCreate(false), taken = PlatEventCreate(false);
        std::thread converter([&] {
            for (int i = 0; i < o.latencyReps; i++) {
                SleepSeconds(0.002);
                convert();
                PlatEventSet(written);
                PlatWaitOne(taken, PLAT_INFINITE);
                PlatEventReset(taken);
            }
        });
        for (int i = 0; i < o.latencyReps; i++) {
            PlatWaitOne(written, PLAT_INFINITE);
            double t0 = WallNow();
            PlatEventReset(written);
            copy();
            r->copyOther.push_back(WallNow() - t0);
            PlatEventSet(taken);
        }
        converter.join();
        PlatEventClose(written);
        PlatEventClose(taken);
    }
    KAMCloseConvHandle(hConv);
    r->wake = WakeTimes(o.latencyReps);
    return ok && !r->latency.empty();
}

// ---- allocations of the retrieval operations ----

struct Allocs {
    const char *op;
    uint64_t blocks;
    int calls, failures;
};

std::vector<Allocs> RunRetrievalAllocs(CBenchCamera &cam, int calls)
{
    std::vector<Allocs> out;
    KAMSimSetClock(KAMSIM_CLOCK_ASFAST);
    if (cam.StartView() != 0)
        return out;
    WaitFrames([&] { return cam.Repaints(); }, 10);
    const uint32_t raw = cam.m_ImageInfo.RAWLength, bitmap = cam.m_bmi.bmiHeader.biSizeImage;
    std::vector<uint8_t> image(raw), info(64), bits(bitmap);
    NativeByteArray aImage(raw), aInfo(64), aBits(bitmap);
    PlatArray pImage = aImage.Get(), pInfo = aInfo.Get(), pBits = aBits.Get();

    struct Op {
        const char *name;
        std::function<bool()> call;
    };
    const Op ops[] = {
        {"GetRawImage",
         [&] {
             int32_t n = (int32_t)image.size();
             return cam.GetRawImage(1000, image.data(), &n) == 0 && (uint32_t)n == raw;
         }},
        {"GetBitMapImage",
         [&] {
             int32_t ni = (int32_t)info.size(), nb = (int32_t)bits.size();
             return cam.GetBitMapImage(1000, info.data(), &ni, bits.data(), &nb) == 0 && (uint32_t)nb == bitmap;
         }},
        {"GetRawImageArray",
         [&] {
             int32_t n = (int32_t)raw;
             return cam.GetRawImageArray(1000, &pImage, &n) == 0 && (uint32_t)n == raw;
         }},
        {"GetBitMapImageArray",
         [&] {
             int32_t ni = 64, nb = (int32_t)bitmap;
             return cam.GetBitMapImageArray(1000, &pInfo, &ni, &pBits, &nb) == 0 && (uint32_t)nb == bitmap;
         }},
    };
    for (const Op &op : ops) {
        Allocs a = {op.name, 0, calls, 0};
        uint64_t before = t_heapBlocks;
        for (int i = 0; i < calls; i++)
            if (!op.call())
                a.failures++;
        a.blocks = t_heapBlocks - before;
        out.push_back(a);
    }
    cam.StopView();
    return out;
}

// ---- printing ----

double Us(double s) { return s * 1e6; }
const char *Verdict(bool met) { return met ? "met" : "MISSED"; }

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--quick") == 0) {
            o.rounds = 3;
            o.window = 0.15;
            o.latencyReps = 9;
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            o.rounds = std::max(1, atoi(argv[++i]));
        } else if (strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
            o.window = std::max(10, atoi(argv[++i])) / 1000.0;
        } else {
            fprintf(stderr, "usage: %s [--quick] [--rounds N] [--window MS]\n", argv[0]);
            return 2;
        }
    }

    // A true-colour screen: the control converts to 32-bit bitmaps, the bare loop likewise.
    PlatSetScreenBitsPerPixel(32);
    // The colour camera with the UXGA sensor, plugged in beside the default bus.
    KAMSimResetBus();
    const uint32_t uidHigh = KAMSIM_COLOUR_UID_HIGH, uidLow = 0x00000303u;
    KAMSimAddCamera(uidHigh, uidLow, KAMSIM_KIND_COLOUR_UXGA);
    KAMSimWaitEvents();
    CBenchCamera cam;
    if (cam.OpenUIDCamera((int32_t)uidHigh, (int32_t)uidLow) != 0) {
        fprintf(stderr, "the UXGA colour camera could not be opened\n");
        return 1;
    }

    printf("Capture pipeline of the camera control, simulated UXGA colour camera, %s\n", CpuName().c_str());
    printf("%d rounds of %.0f ms per side, control and bare loop alternating; medians; display bitmaps of %d bits\n",
           o.rounds, o.window * 1000, PlatScreenBitsPerPixel());
    printf("heap counter: %s\n\n", KAM_BENCH_COUNTS_HEAP ? "on" : "off (sanitizer build)");

    struct ModeResult {
        const Mode *mode;
        double rate, period;
        KAM_IMAGEINFO info;
        Throughput tp;
        StartStop realtime, asfast;
        Retrieval retrieval;
        std::vector<Allocs> allocs;
    };
    std::vector<ModeResult> results;
    const double wall0 = WallNow(), cpu0 = CpuNow(), busy0 = SystemBusySeconds();
    for (const Mode &m : kModes) {
        ModeResult r;
        r.mode = &m;
        int32_t rate = -1;
        for (int32_t candidate : kRates) {
            KAMVBOOL val = 0;
            if (cam.StdMode(m.mode, candidate, &val) == 0 && val) {
                rate = candidate;
                break;
            }
        }
        if (rate < 0) {
            printf("%-5s not offered by the camera at any frame rate: skipped\n", m.name);
            continue;
        }
        if (cam.SetStdMode(m.mode, rate) != 0) {
            fprintf(stderr, "%s: the camera refused a mode it offers\n", m.name);
            return 1;
        }
        r.rate = FramesPerSecond(rate);
        r.period = 1 / r.rate;
        memset(&r.info, 0, sizeof(r.info));
        KAMGetImageInfo(cam.m_hCamera, &r.info);
        if (!RunThroughput(cam, o, &r.tp) || !RunStartStop(cam, KAMSIM_CLOCK_REALTIME, r.period, o, &r.realtime) ||
            !RunStartStop(cam, KAMSIM_CLOCK_ASFAST, r.period, o, &r.asfast) || !RunRetrieval(cam, o, &r.retrieval)) {
            fprintf(stderr, "%s: a capture run failed\n", m.name);
            return 1;
        }
        r.allocs = RunRetrievalAllocs(cam, 20);
        results.push_back(std::move(r));
    }

    const double others = (SystemBusySeconds() - busy0) - (CpuNow() - cpu0);
    printf("load: other processes kept about %.1f of the %u processors busy during the measurements\n",
           others > 0 ? others / (WallNow() - wall0) : 0.0, std::thread::hardware_concurrency());
    for (const ModeResult &r : results)
        printf("%-5s %ux%u, colour format %u, %u bytes a frame, %g frames/s (frame period %.0f us)\n", r.mode->name,
               r.info.Width, r.info.Height, r.info.ColorID, r.info.RAWLength, r.rate, Us(r.period));
    printf("\n");

    printf("Throughput, as-fast clock (goals: fps ratio >= 0.97, CPU ratio <= 1.03)\n");
    printf("%-5s %10s %10s %8s %13s %12s %12s %8s %13s %8s %8s\n", "mode", "ctl fps", "bare fps", "ratio", "95%",
           "ctl us/fr", "bare us/fr", "ratio", "95%", "fps", "CPU");
    for (const ModeResult &r : results) {
        double fr = Median(r.tp.fpsRatio), cr = Median(r.tp.cpuRatio), flo, fhi, clo, chi;
        MedianInterval(r.tp.fpsRatio, &flo, &fhi);
        MedianInterval(r.tp.cpuRatio, &clo, &chi);
        printf("%-5s %10.0f %10.0f %8.3f  %5.3f-%5.3f %12.1f %12.1f %8.3f  %5.3f-%5.3f %8s %8s\n", r.mode->name,
               Median(r.tp.ctlFps), Median(r.tp.bareFps), fr, flo, fhi, Us(Median(r.tp.ctlCpu)),
               Us(Median(r.tp.bareCpu)), cr, clo, chi, Verdict(fr >= 0.97), Verdict(cr <= 1.03));
    }
    for (const ModeResult &r : results) {
        std::vector<double> f = r.tp.fpsRatio, c = r.tp.cpuRatio;
        std::sort(f.begin(), f.end());
        std::sort(c.begin(), c.end());
        printf("%-5s rounds' ratios, sorted: fps", r.mode->name);
        for (double v : f)
            printf(" %.3f", v);
        printf("; CPU");
        for (double v : c)
            printf(" %.3f", v);
        printf("\n");
    }
    printf("ratios: median of the rounds' control/bare ratios, 95%%: where the true median lies with 95%%\n"
           "confidence (order statistics of the rounds); CPU: process time (all threads) per frame\n\n");

    printf("StartView / StopView, us (goal: max below one frame period + the library calls alone)\n");
    printf("%-5s %-9s %-9s %9s %9s %9s %9s %9s %8s\n", "mode", "clock", "op", "median", "max", "lib med", "period",
           "bound", "");
    for (const ModeResult &r : results) {
        const std::pair<const char *, const StartStop *> clocks[] = {{"realtime", &r.realtime}, {"as-fast", &r.asfast}};
        for (auto &c : clocks) {
            const StartStop &s = *c.second;
            double startBound = r.period + Median(s.libStart), stopBound = r.period + Median(s.libStop);
            printf("%-5s %-9s %-9s %9.0f %9.0f %9.1f %9.0f %9.0f %8s\n", r.mode->name, c.first, "StartView",
                   Us(Median(s.start)), Us(Max(s.start)), Us(Median(s.libStart)), Us(r.period), Us(startBound),
                   Verdict(Max(s.start) < startBound));
            printf("%-5s %-9s %-9s %9.0f %9.0f %9.1f %9.0f %9.0f %8s\n", r.mode->name, c.first, "StopView",
                   Us(Median(s.stop)), Us(Max(s.stop)), Us(Median(s.libStop)), Us(r.period), Us(stopBound),
                   Verdict(Max(s.stop) < stopBound));
        }
    }
    printf("lib: KAMIsoAlloc + KAMIsoStart for the start; KAMIsoStop + KAMAbortImageReqAll + KAMIsoRelease for\n"
           "the stop, timed alone on the same camera\n\n");

    printf("GetBitMapImage after a frame completes, us, on-request clock (goal: median within one conversion\n"
           "+ one copy of the bitmap)\n");
    printf("%-5s %8s %7s %7s %8s %8s %7s %7s %7s %7s %7s %7s %7s %6s %8s\n", "mode", "bytes", "median", "max",
           "capture", "host", "conv", "idle", "copy", "idle", "other", "bound", "wake", "faults", "");
    for (const ModeResult &r : results) {
        const Retrieval &q = r.retrieval;
        double bound = Median(q.convIdle) + Median(q.copyIdle);
        printf("%-5s %8u %7.0f %7.0f %8.0f %8.0f %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %6.1f %8s\n", r.mode->name,
               q.bitmapBytes, Us(Median(q.latency)), Us(Max(q.latency)), Us(Median(q.captureLeg)),
               Us(Median(q.hostLeg)), Us(Median(q.conv)), Us(Median(q.convIdle)), Us(Median(q.copy)),
               Us(Median(q.copyIdle)), Us(Median(q.copyOther)), Us(bound), Us(Median(q.wake)), q.faults,
               Verdict(Median(q.latency) <= bound));
    }
    printf("completion: the library reports the frame done. capture: from there to the capture thread's\n"
           "hand-over to the waiting host (one wake-up + the conversion, made into the host's bitmap); host: from\n"
           "there to GetBitMapImage's return (one wake-up). conv, copy: alone on one thread, back to back, and (idle) "
           "a conversion after\n"
           "2 ms idle followed at once by the copy of its bitmap, as a frame meets them; other: the copy of a\n"
           "bitmap that a conversion on another thread has just written, as the host meets it; bound: idle conv\n"
           "+ idle copy; wake: one event hand-over between two threads, which the path holds twice and the\n"
           "bound leaves out; faults: page faults of the process per retrieval\n\n");

    printf("Heap blocks (allocations)\n");
    printf("%-5s %-20s %7s %9s %9s\n", "mode", "operation", "calls", "blocks", "failed");
    for (const ModeResult &r : results)
        for (const Allocs &a : r.allocs)
            printf("%-5s %-20s %7d %9llu %9d\n", r.mode->name, a.op, a.calls, (unsigned long long)a.blocks, a.failures);
    for (const ModeResult &r : results)
        printf("%-5s per frame, all threads: control %.2f, bare loop %.2f (the library's own per request)\n",
               r.mode->name, Median(r.tp.ctlHeap), Median(r.tp.bareHeap));
    return 0;
}
