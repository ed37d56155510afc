// The native platform layer: events and waits, lock, threads, counters, text, arrays and the
// software drawing surface.
#include "platform/native_array.h"
#include "platform/platform.h"
#include "platform/soft_surface.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

namespace {

// Long enough never to fire on a loaded machine; a wait that reaches it is a lost wake-up.
constexpr uint32_t kHangGuardMs = 30000;

struct Events {
    PlatEvent a = PlatEventCreate(false);
    PlatEvent b = PlatEventCreate(false);
    ~Events()
    {
        PlatEventClose(a);
        PlatEventClose(b);
    }
};

// Runs fn on a detached platform thread and lets the test wait for its end.
template <typename Fn>
class Worker {
public:
    explicit Worker(Fn fn) : m_fn(fn), m_done(PlatEventCreate(false)) { m_started = PlatThreadStart(&Main, this); }
    ~Worker()
    {
        Join();
        PlatEventClose(m_done);
    }
    bool Started() const { return m_started; }
    bool Join() { return !m_started || PlatWaitOne(m_done, kHangGuardMs) == PLAT_WAIT_0; }

private:
    static unsigned Main(void *p)
    {
        Worker *w = static_cast<Worker *>(p);
        w->m_fn();
        PlatEventSet(w->m_done); // the last touch of w, as the capture thread's exit is
        return 0;
    }
    Fn m_fn;
    PlatEvent m_done;
    bool m_started = false;
};
template <typename Fn>
Worker(Fn) -> Worker<Fn>;

TEST(PlatEvent, ManualResetStateAndZeroTimeoutPoll)
{
    PlatEvent clear = PlatEventCreate(false), set = PlatEventCreate(true);
    ASSERT_NE(clear, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(PlatWaitOne(clear, 0), PLAT_WAIT_TIMEOUT);
    EXPECT_FALSE(PlatEventIsSet(clear));
    // Manual reset: a satisfied wait leaves the event set.
    EXPECT_EQ(PlatWaitOne(set, 0), PLAT_WAIT_0);
    EXPECT_EQ(PlatWaitOne(set, PLAT_INFINITE), PLAT_WAIT_0);
    EXPECT_TRUE(PlatEventIsSet(set));
    PlatEventReset(set);
    EXPECT_EQ(PlatWaitOne(set, 0), PLAT_WAIT_TIMEOUT);
    PlatEventSet(clear);
    PlatEventSet(clear);
    EXPECT_TRUE(PlatEventIsSet(clear));
    PlatEventClose(clear);
    PlatEventClose(set);
}

TEST(PlatEvent, NullEventsFailTheWait)
{
    Events ev;
    EXPECT_EQ(PlatWaitOne(nullptr, 0), PLAT_WAIT_FAILED);
    EXPECT_EQ(PlatWaitTwo(nullptr, ev.b, 0), PLAT_WAIT_FAILED);
    EXPECT_EQ(PlatWaitTwo(ev.a, nullptr, PLAT_INFINITE), PLAT_WAIT_FAILED);
    PlatEventSet(nullptr);
    PlatEventReset(nullptr);
    PlatEventClose(nullptr);
}

TEST(PlatEvent, TimeOutsExpireNoEarlierThanAsked)
{
    Events ev;
    for (uint32_t ms : {1u, 30u}) {
        SCOPED_TRACE(ms);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(PlatWaitOne(ev.a, ms), PLAT_WAIT_TIMEOUT);
        auto t1 = std::chrono::steady_clock::now();
        EXPECT_EQ(PlatWaitTwo(ev.a, ev.b, ms), PLAT_WAIT_TIMEOUT);
        auto t2 = std::chrono::steady_clock::now();
        EXPECT_GE(t1 - t0, std::chrono::milliseconds(ms));
        EXPECT_GE(t2 - t1, std::chrono::milliseconds(ms));
    }
}

TEST(PlatEvent, TheFirstOfTwoWinsWhenBothAreSet)
{
    struct Case {
        bool first, second;
        int expected;
    } cases[] = {
        {false, false, PLAT_WAIT_TIMEOUT},
        {true, false, PLAT_WAIT_0},
        {false, true, PLAT_WAIT_1},
        {true, true, PLAT_WAIT_0},
    };
    for (const Case &c : cases) {
        for (uint32_t timeout : {0u, 5u}) {
            SCOPED_TRACE(testing::Message() << c.first << c.second << " timeout " << timeout);
            Events ev;
            if (c.first)
                PlatEventSet(ev.a);
            if (c.second)
                PlatEventSet(ev.b);
            EXPECT_EQ(PlatWaitTwo(ev.a, ev.b, timeout), c.expected);
        }
    }
}

TEST(PlatEvent, SetFromAnotherThreadWakesBlockedWaits)
{
    // Which event is set from the worker, and what the waits on (a) and on (a, b) give.
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        Events ev;
        PlatEvent target = which == 0 ? ev.a : ev.b;
        Worker w([&] {
            PlatSleep(20);
            PlatEventSet(target);
        });
        ASSERT_TRUE(w.Started());
        EXPECT_EQ(PlatWaitTwo(ev.a, ev.b, PLAT_INFINITE), which == 0 ? PLAT_WAIT_0 : PLAT_WAIT_1);
        EXPECT_EQ(PlatWaitOne(target, kHangGuardMs), PLAT_WAIT_0);
        EXPECT_TRUE(w.Join());
    }
}

TEST(PlatEvent, OneSetReleasesEveryWaiter)
{
    Events ev;
    PlatEvent all = PlatEventCreate(false);
    volatile int32_t released = 0, remaining = 8;
    struct Arg {
        Events *ev;
        PlatEvent all;
        volatile int32_t *released, *remaining;
        int index;
    };
    std::vector<Arg> args;
    for (int i = 0; i < 8; ++i)
        args.push_back({&ev, all, &released, &remaining, i});
    for (Arg &arg : args) {
        ASSERT_TRUE(PlatThreadStart(
            [](void *p) -> unsigned {
                Arg *a = static_cast<Arg *>(p);
                // Half wait on the event alone, half on it as the second of two.
                int r =
                    a->index % 2 ? PlatWaitOne(a->ev->b, kHangGuardMs) : PlatWaitTwo(a->ev->a, a->ev->b, kHangGuardMs);
                if (r == (a->index % 2 ? PLAT_WAIT_0 : PLAT_WAIT_1))
                    PlatInterlockedIncrement(a->released);
                if (PlatInterlockedDecrement(a->remaining) == 0)
                    PlatEventSet(a->all);
                return 0;
            },
            &arg));
    }
    PlatSleep(20);
    PlatEventSet(ev.b);
    ASSERT_EQ(PlatWaitOne(all, kHangGuardMs), PLAT_WAIT_0);
    EXPECT_EQ(released, 8);
    PlatEventClose(all);
}

// The start/started and stop/stopped handshake of a worker and its owner, many times over:
// a lost wake-up shows as a hang guard time-out, a race as a sanitizer report.
TEST(PlatEvent, HandshakeRoundTripsLoseNoWakeUp)
{
    PlatEvent start = PlatEventCreate(false), started = PlatEventCreate(false);
    PlatEvent stop = PlatEventCreate(true), stopped = PlatEventCreate(true);
    PlatEvent quit = PlatEventCreate(false), exited = PlatEventCreate(false);
    const int kRounds = 2000;
    int runs = 0; // written by the worker, read by the owner after each handshake
    struct Ctx {
        PlatEvent start, started, stop, stopped, quit, exited;
        int *runs;
    } ctx{start, started, stop, stopped, quit, exited, &runs};
    ASSERT_TRUE(PlatThreadStart(
        [](void *p) -> unsigned {
            Ctx *c = static_cast<Ctx *>(p);
            while (PlatWaitTwo(c->quit, c->start, PLAT_INFINITE) == PLAT_WAIT_1) {
                PlatEventReset(c->start);
                PlatEventReset(c->stop);
                PlatEventReset(c->stopped);
                ++*c->runs;
                PlatEventSet(c->started);
                while (PlatWaitOne(c->stop, 0) == PLAT_WAIT_TIMEOUT) // the per-frame poll
                    PlatWaitOne(c->stop, 1);
                PlatEventSet(c->stopped);
            }
            PlatEventSet(c->exited);
            return 0;
        },
        &ctx));
    for (int i = 0; i < kRounds; ++i) {
        PlatEventReset(started);
        PlatEventSet(start);
        ASSERT_EQ(PlatWaitOne(started, kHangGuardMs), PLAT_WAIT_0) << "round " << i;
        ASSERT_EQ(runs, i + 1);
        PlatEventSet(stop);
        ASSERT_EQ(PlatWaitOne(stopped, kHangGuardMs), PLAT_WAIT_0) << "round " << i;
    }
    PlatEventSet(quit);
    ASSERT_EQ(PlatWaitOne(exited, kHangGuardMs), PLAT_WAIT_0);
    // Closed at once after the worker's last set, as teardown does.
    for (PlatEvent e : {start, started, stop, stopped, quit, exited})
        PlatEventClose(e);
}

TEST(PlatLock, IsRecursiveAndExcludesOtherThreads)
{
    PlatLock lock;
    lock.Init();
    lock.Enter();
    lock.Enter(); // a second entry from the holder does not deadlock
    Events ev;
    bool otherGotIn = false;
    Worker w([&] {
        PlatEventSet(ev.a);
        PlatLockHolder hold(lock);
        otherGotIn = true;
    });
    ASSERT_TRUE(w.Started());
    ASSERT_EQ(PlatWaitOne(ev.a, kHangGuardMs), PLAT_WAIT_0);
    lock.Leave();
    EXPECT_EQ(PlatWaitOne(ev.b, 20), PLAT_WAIT_TIMEOUT); // time for the worker to try
    {
        PlatLockHolder hold(lock);
        EXPECT_FALSE(otherGotIn); // still held once
    }
    lock.Leave();
    EXPECT_TRUE(w.Join());
    EXPECT_TRUE(otherGotIn);
    lock.Delete();
    lock.Delete(); // a second delete is harmless
}

TEST(PlatThreads, CountersAndLockHoldUnderContention)
{
    constexpr int kThreads = 8, kIterations = 20000;
    struct Shared {
        PlatLock lock;
        int64_t guarded = 0;
        volatile int32_t counter = 0;
        volatile int32_t remaining = kThreads;
        PlatEvent done = PlatEventCreate(false);
    } sh;
    sh.lock.Init();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_TRUE(PlatThreadStart(
            [](void *p) -> unsigned {
                Shared *s = static_cast<Shared *>(p);
                for (int i = 0; i < kIterations; ++i) {
                    PlatInterlockedIncrement(&s->counter);
                    PlatLockHolder hold(s->lock);
                    ++s->guarded;
                }
                if (PlatInterlockedDecrement(&s->remaining) == 0)
                    PlatEventSet(s->done);
                return 0;
            },
            &sh));
    }
    ASSERT_EQ(PlatWaitOne(sh.done, kHangGuardMs), PLAT_WAIT_0);
    EXPECT_EQ(sh.counter, kThreads * kIterations);
    {
        PlatLockHolder hold(sh.lock);
        EXPECT_EQ(sh.guarded, int64_t(kThreads) * kIterations);
    }
    sh.lock.Delete();
    PlatEventClose(sh.done);
}

TEST(PlatThreads, InterlockedGivesTheNewValue)
{
    volatile int32_t v = 0;
    EXPECT_EQ(PlatInterlockedIncrement(&v), 1);
    EXPECT_EQ(PlatInterlockedIncrement(&v), 2);
    EXPECT_EQ(PlatInterlockedDecrement(&v), 1);
    EXPECT_EQ(PlatInterlockedDecrement(&v), 0);
    EXPECT_EQ(PlatInterlockedDecrement(&v), -1);
}

TEST(PlatScreen, DepthDefaultsTo32AndFollowsTheHook)
{
    EXPECT_EQ(PlatScreenBitsPerPixel(), 32);
    for (int bpp : {8, 16, 24, 32}) {
        PlatSetScreenBitsPerPixel(bpp);
        EXPECT_EQ(PlatScreenBitsPerPixel(), bpp);
    }
}

TEST(PlatString, AnsiTextWidensAsWindows1252)
{
    struct Case {
        const char *text;
        size_t maxBytes;
        std::u16string expected;
    } cases[] = {
        {"Camera 1", 64, u"Camera 1"},
        {"Camera 1", 3, u"Cam"}, // fixed-size fields need not end in a 0
        {"ab\0cd", 5, u"ab"},    // the first 0 ends the text
        {"\x80\x8A\x9F\xE9\xFF", 16, u"\u20AC\u0160\u0178\u00E9\u00FF"},
        {"\x81\x8D\x8F\x90\x9D", 16, u"\u0081\u008D\u008F\u0090\u009D"}, // unassigned bytes
        {"", 16, u""},
        {nullptr, 16, u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        PlatString s = PlatStringFromAnsi(c.text, c.maxBytes);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(PlatStringLength(s), c.expected.size());
        EXPECT_EQ(std::u16string(s, PlatStringLength(s)), c.expected);
        EXPECT_EQ(s[c.expected.size()], 0); // ends in a 0 like a BSTR
        PlatStringFree(s);
    }
    EXPECT_EQ(PlatStringLength(nullptr), 0u);
    PlatStringFree(nullptr);
}

TEST(PlatArray, LockGivesDataAndCapacityAndCountsLocks)
{
    NativeByteArray arr(37);
    void *data = nullptr;
    uint32_t cap = 0;
    ASSERT_TRUE(PlatArrayLock(arr.Get(), &data, &cap));
    EXPECT_EQ(data, arr.Bytes().data());
    EXPECT_EQ(cap, 37u);
    ASSERT_TRUE(PlatArrayLock(arr.Get(), &data, &cap));
    EXPECT_EQ(arr.Object().lockCount, 2);
    PlatArrayUnlock(arr.Get());
    PlatArrayUnlock(arr.Get());
    PlatArrayUnlock(arr.Get()); // an extra unlock does not underflow
    EXPECT_EQ(arr.Object().lockCount, 0);

    arr.Object().failLock = true;
    data = &cap;
    cap = 99;
    EXPECT_FALSE(PlatArrayLock(arr.Get(), &data, &cap));
    EXPECT_EQ(data, nullptr); // a refused lock hands out nothing usable
    EXPECT_EQ(cap, 0u);
    EXPECT_EQ(arr.Object().lockCount, 0);
    EXPECT_FALSE(PlatArrayLock(nullptr, &data, &cap));

    NativeByteArray empty(0);
    ASSERT_TRUE(PlatArrayLock(empty.Get(), &data, &cap));
    EXPECT_EQ(cap, 0u);
    PlatArrayUnlock(empty.Get());
}

// ---- the software surface ----

struct Rgb {
    uint8_t r, g, b;
    uint32_t Value() const { return PlatRGB(r, g, b); }
};

// 3 x 2 pixels, every one distinct, every channel 0 or 255 (exact in every depth). Row 0 is the top.
const Rgb kImage[2][3] = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
    {{255, 255, 0}, {0, 255, 255}, {255, 255, 255}},
};

enum Depth { k555, k565, k24, k32 };
const char *DepthName(Depth d) { return d == k555 ? "555" : d == k565 ? "565" : d == k24 ? "24" : "32"; }

void PutPixel(Depth d, uint8_t *p, Rgb c)
{
    uint16_t v;
    switch (d) {
    case k555:
        v = static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        break;
    case k565:
        v = static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        break;
    case k24:
    case k32:
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        if (d == k32)
            p[3] = 0x5A; // the fourth byte carries no colour
        break;
    }
}

struct Dib {
    std::vector<uint8_t> info = std::vector<uint8_t>(44, 0);
    std::vector<uint8_t> bits;
    uint32_t stride = 0;
};

void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// kImage with every pixel as a block x block square, in depth d, bottom-up or top-down.
Dib MakeDib(Depth d, bool bottomUp, int block)
{
    const int w = 3 * block, h = 2 * block;
    const int bpp = d == k24 ? 24 : d == k32 ? 32 : 16;
    Dib dib;
    dib.stride = ((w * bpp + 31) / 32) * 4;
    dib.bits.assign(size_t(dib.stride) * h, 0xAB); // padding stays garbage
    for (int y = 0; y < h; ++y) {
        int memRow = bottomUp ? h - 1 - y : y;
        for (int x = 0; x < w; ++x)
            PutPixel(d, &dib.bits[size_t(memRow) * dib.stride + x * (bpp / 8)], kImage[y / block][x / block]);
    }
    Put32(dib.info, 0, 40);
    Put32(dib.info, 4, uint32_t(w));
    Put32(dib.info, 8, uint32_t(bottomUp ? h : -h));
    dib.info[12] = 1;
    dib.info[14] = uint8_t(bpp);
    Put32(dib.info, 16, d == k565 ? 3u : 0u);
    Put32(dib.info, 20, uint32_t(dib.bits.size()));
    if (d == k565)
        Put32(dib.info, 40, 0xF800);
    return dib;
}

void Stretch(SoftSurface &s, PlatRect dst, int32_t sx, int32_t sy, int32_t sw, int32_t sh, const Dib &dib,
             size_t bytes = SIZE_MAX)
{
    PlatStretchDIB(s.AsSurface(), dst, sx, sy, sw, sh, dib.bits.data(), std::min(bytes, dib.bits.size()),
                   dib.info.data());
}

constexpr uint32_t kBackground = 0x404040;

TEST(SoftSurface, StretchesEveryDepthAndOrientation)
{
    // Source block size -> destination block size: up, down, and both by non-integer factors.
    const int scales[][2] = {{1, 2}, {2, 1}, {3, 2}, {2, 3}};
    for (Depth d : {k555, k565, k24, k32})
        for (bool bottomUp : {true, false})
            for (auto &sc : scales) {
                SCOPED_TRACE(testing::Message()
                             << DepthName(d) << (bottomUp ? " bottom-up " : " top-down ") << sc[0] << "->" << sc[1]);
                Dib dib = MakeDib(d, bottomUp, sc[0]);
                const int dw = 3 * sc[1], dh = 2 * sc[1];
                SoftSurface s(dw + 3, dh + 2, kBackground);
                Stretch(s, {1, 1, 1 + dw, 1 + dh}, 0, 0, 3 * sc[0], 2 * sc[0], dib);
                for (int y = 0; y < s.Height(); ++y)
                    for (int x = 0; x < s.Width(); ++x) {
                        bool inside = x >= 1 && x < 1 + dw && y >= 1 && y < 1 + dh;
                        uint32_t want = inside ? kImage[(y - 1) / sc[1]][(x - 1) / sc[1]].Value() : kBackground;
                        ASSERT_EQ(s.Pixel(x, y), want) << "at " << x << "," << y;
                    }
            }
}

TEST(SoftSurface, SixteenBitChannelsWidenToFullScale)
{
    struct Case {
        Depth d;
        uint16_t raw;
        uint32_t expected; // 0x00BBGGRR
    } cases[] = {
        {k555, 0x7FFF, 0xFFFFFF}, {k555, 0x4210, 0x848484}, {k555, 0x7C00, 0x0000FF}, {k555, 0x001F, 0xFF0000},
        {k555, 0x8000, 0x000000}, // the top bit of 555 is no colour
        {k565, 0xFFFF, 0xFFFFFF}, {k565, 0x0400, 0x008200}, {k565, 0xF800, 0x0000FF}, {k565, 0x07E0, 0x00FF00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << DepthName(c.d) << " " << std::hex << c.raw);
        Dib dib = MakeDib(c.d, false, 1);
        dib.bits[0] = uint8_t(c.raw);
        dib.bits[1] = uint8_t(c.raw >> 8);
        SoftSurface s(1, 1, kBackground);
        Stretch(s, {0, 0, 1, 1}, 0, 0, 1, 1, dib);
        EXPECT_EQ(s.Pixel(0, 0), c.expected);
    }
}

TEST(SoftSurface, SourceRectanglesCountRowsAsStretchDIBitsDoes)
{
    // The source's y counts from the image's bottom, in top-down DIBs too, except in an
    // unstretched copy from the origin, where a top-down DIB counts from its top.
    struct Case {
        bool bottomUp;
        int32_t sx, sy, sw, sh, dw;
        int row; // the image row (0 = top) that shows
    } cases[] = {
        {true, 1, 0, 2, 1, 2, 1},  {false, 1, 0, 2, 1, 2, 1}, {true, 0, 0, 3, 1, 3, 1},
        {false, 0, 0, 3, 1, 3, 0}, {false, 0, 1, 3, 1, 3, 0}, {true, 0, 1, 3, 1, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.bottomUp ? "bottom-up " : "top-down ") << c.sx << "," << c.sy << " "
                                        << c.sw << "x" << c.sh << " -> " << c.dw << "x1");
        Dib dib = MakeDib(k24, c.bottomUp, 1);
        SoftSurface s(c.dw, 1, kBackground);
        Stretch(s, {0, 0, c.dw, 1}, c.sx, c.sy, c.sw, c.sh, dib);
        for (int x = 0; x < c.dw; ++x)
            EXPECT_EQ(s.Pixel(x, 0), kImage[c.row][c.sx + x].Value()) << x;
    }
}

// A DIB one row of w pixels, pixel x the grey level x (exact in 24 bits), or its transpose.
Dib GreyRamp(int n, bool vertical)
{
    Dib dib;
    const int w = vertical ? 1 : n, h = vertical ? n : 1;
    dib.stride = ((w * 24 + 31) / 32) * 4;
    dib.bits.assign(size_t(dib.stride) * h, 0);
    for (int i = 0; i < n; ++i) {
        uint8_t *p = vertical ? &dib.bits[size_t(i) * dib.stride] : &dib.bits[3 * i]; // top-down
        p[0] = p[1] = p[2] = uint8_t(i);
    }
    Put32(dib.info, 0, 40);
    Put32(dib.info, 4, uint32_t(w));
    Put32(dib.info, 8, uint32_t(-h));
    dib.info[12] = 1;
    dib.info[14] = 24;
    return dib;
}

TEST(SoftSurface, NonIntegerScalesPickPixelsAsTheWindowSystemDoes)
{
    // Which source pixel each destination pixel shows, as GDI's COLORONCOLOR stretch gives it:
    // stretching, the one under the pixel's centre (ties to the lower); shrinking, the last of
    // each group across a row and the first down the rows.
    struct Case {
        bool vertical;
        int src, dst;
        std::vector<int> picks;
    } cases[] = {
        {false, 5, 7, {0, 1, 1, 2, 3, 3, 4}},
        {false, 4, 7, {0, 0, 1, 1, 2, 3, 3}},
        {false, 5, 3, {1, 2, 4}},
        {false, 7, 2, {3, 6}},
        {true, 5, 7, {0, 1, 1, 2, 3, 3, 4}},
        {true, 5, 3, {0, 2, 3}},
        {true, 7, 2, {0, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.vertical ? "rows " : "columns ") << c.src << " -> " << c.dst);
        Dib dib = GreyRamp(c.src, c.vertical);
        SoftSurface s(c.vertical ? 1 : c.dst, c.vertical ? c.dst : 1, kBackground);
        if (c.vertical)
            Stretch(s, {0, 0, 1, c.dst}, 0, 0, 1, c.src, dib);
        else
            Stretch(s, {0, 0, c.dst, 1}, 0, 0, c.src, 1, dib);
        for (int i = 0; i < c.dst; ++i) {
            uint32_t p = c.vertical ? s.Pixel(0, i) : s.Pixel(i, 0);
            EXPECT_EQ(p, PlatRGB(c.picks[i], c.picks[i], c.picks[i])) << "pixel " << i;
        }
    }
}

TEST(SoftSurface, ReversedRectanglesMirror)
{
    // A reversed side covers (origin + extent, origin]. Reversed destination: columns 1..3, rows
    // 1..2. Reversed source (3, 2, -3, -2): columns 1..3 of the image, the last of which is not
    // there, and, as the window system places it, rows 0..1.
    Dib dib = MakeDib(k32, true, 1);
    SoftSurface d(4, 3, kBackground);
    Stretch(d, {3, 2, 0, 0}, 0, 0, 3, 2, dib);
    SoftSurface r(3, 2, kBackground);
    Stretch(r, {0, 0, 3, 2}, 3, 2, -3, -2, dib);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t want = x >= 1 && y >= 1 ? kImage[2 - y][3 - x].Value() : kBackground;
            EXPECT_EQ(d.Pixel(x, y), want) << "reversed destination " << x << "," << y;
        }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint32_t want = x >= 1 ? kImage[1 - y][3 - x].Value() : kBackground;
            EXPECT_EQ(r.Pixel(x, y), want) << "reversed source " << x << "," << y;
        }
}

TEST(SoftSurface, StretchClipsToTheSurface)
{
    Dib dib = MakeDib(k24, true, 1);
    SoftSurface s(3, 4, kBackground);
    // 6 x 4 destination at (-2, -1): only its lower-right part lies on the surface.
    Stretch(s, {-2, -1, 4, 3}, 0, 0, 3, 2, dib);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            int dx = x + 2, dy = y + 1;
            uint32_t want = dy < 4 ? kImage[dy / 2][dx / 2].Value() : kBackground;
            EXPECT_EQ(s.Pixel(x, y), want) << x << "," << y;
        }
}

TEST(SoftSurface, StretchReadsNoFurtherThanBitsBytes)
{
    // The buffer is cut to exactly what is given, so any read past it trips AddressSanitizer.
    // Only whole rows are drawn: the first memory row shows, the one begun after it does not.
    for (bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp);
        Dib cut = MakeDib(k24, bottomUp, 1);
        cut.bits.resize(cut.stride + 3);
        cut.bits.shrink_to_fit();
        SoftSurface s(3, 2, kBackground);
        Stretch(s, {0, 0, 3, 2}, 0, 0, 3, 2, cut);
        int firstRow = bottomUp ? 1 : 0, secondRow = 1 - firstRow;
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(s.Pixel(x, firstRow), kImage[firstRow][x].Value());
            EXPECT_EQ(s.Pixel(x, secondRow), kBackground);
        }
    }
}

TEST(SoftSurface, SourceOutsideTheDibPaintsNothing)
{
    Dib dib = MakeDib(k24, false, 1);
    SoftSurface s(4, 2, kBackground);
    Stretch(s, {0, 0, 4, 2}, 1, 0, 4, 2, dib); // columns 1, 2 exist, 3 and 4 do not
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(s.Pixel(0, y), kImage[y][1].Value());
        EXPECT_EQ(s.Pixel(1, y), kImage[y][2].Value());
        EXPECT_EQ(s.Pixel(2, y), kBackground);
        EXPECT_EQ(s.Pixel(3, y), kBackground);
    }
}

TEST(SoftSurface, UnsupportedOrBrokenHeadersPaintNothing)
{
    struct Case {
        const char *name;
        size_t offset;
        uint32_t value;
        int width; // bytes written at offset
    } cases[] = {
        {"8 bpp", 14, 8, 2},
        {"RLE", 16, 1, 4},
        {"24 bpp bit fields", 16, 3, 4},
        {"zero width", 4, 0, 4},
        {"negative width", 4, 0xFFFFFFFDu, 4},
        {"zero height", 8, 0, 4},
        {"short header", 0, 12, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Dib dib = MakeDib(k24, true, 1);
        for (int i = 0; i < c.width; ++i)
            dib.info[c.offset + i] = uint8_t(c.value >> (8 * i));
        SoftSurface s(3, 2, kBackground);
        Stretch(s, {0, 0, 3, 2}, 0, 0, 3, 2, dib);
        for (uint32_t p : s.Pixels())
            ASSERT_EQ(p, kBackground);
    }
    Dib dib = MakeDib(k24, true, 1);
    SoftSurface s(3, 2, kBackground);
    PlatStretchDIB(s.AsSurface(), {0, 0, 3, 2}, 0, 0, 3, 2, nullptr, 100, dib.info.data());
    PlatStretchDIB(s.AsSurface(), {0, 0, 3, 2}, 0, 0, 3, 2, dib.bits.data(), dib.bits.size(), nullptr);
    Stretch(s, {0, 0, 3, 2}, 0, 0, 0, 2, dib);
    PlatStretchDIB(nullptr, {0, 0, 3, 2}, 0, 0, 3, 2, dib.bits.data(), dib.bits.size(), dib.info.data());
    for (uint32_t p : s.Pixels())
        ASSERT_EQ(p, kBackground);
}

// The painted pixels must be exactly those of `expected` (empty: none).
void ExpectPainted(const SoftSurface &s, const PlatRect &expected, uint32_t colour)
{
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            bool in = x >= expected.left && x < expected.right && y >= expected.top && y < expected.bottom;
            ASSERT_EQ(s.Pixel(x, y), in ? colour : kBackground) << "at " << x << "," << y;
        }
}

TEST(SoftSurface, FillClipsAndSkipsEmptyOrInvertedRectangles)
{
    struct Case {
        PlatRect r, painted;
    } cases[] = {
        {{2, 3, 5, 6}, {2, 3, 5, 6}},    {{-5, -5, 3, 2}, {0, 0, 3, 2}},
        {{8, 6, 20, 20}, {8, 6, 10, 8}}, {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 10, 8}},
        {{4, 4, 4, 8}, {0, 0, 0, 0}},   // empty
        {{6, 2, 3, 5}, {0, 0, 0, 0}},   // inverted
        {{10, 0, 12, 8}, {0, 0, 0, 0}}, // beyond the right edge
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom);
        SoftSurface s(10, 8, kBackground);
        PlatFillRect(s.AsSurface(), c.r, PlatRGB(255, 0, 0));
        ExpectPainted(s, c.painted, 0x0000FF);
    }
}

TEST(SoftSurface, FrameIsOnePixelInsideTheRectangle)
{
    SoftSurface s(7, 6, kBackground);
    PlatFrameRect(s.AsSurface(), {1, 1, 6, 5}, 0x00FF00);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
            bool edge = inside && (x == 1 || x == 5 || y == 1 || y == 4);
            EXPECT_EQ(s.Pixel(x, y), edge ? 0x00FF00u : kBackground) << x << "," << y;
        }
    SoftSurface t(4, 4, kBackground);
    PlatFrameRect(t.AsSurface(), {3, 1, 1, 3}, 0x00FF00);
    ExpectPainted(t, {0, 0, 0, 0}, 0);
}

// Bounding box of the black pixels.
PlatRect InkBox(const SoftSurface &s)
{
    PlatRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) == 0) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

TEST(SoftSurface, TextIsCentredAndClippedToItsRectangle)
{
    SoftSurface s(20, 12, kBackground);
    // "II": two 3 x 5 glyphs one pixel apart, 7 wide, in an 11 x 9 rectangle at (4, 2).
    PlatDrawCenteredText(s.AsSurface(), {4, 2, 15, 11}, "II");
    PlatRect box = InkBox(s);
    EXPECT_EQ(box.left, 4 + 2);
    EXPECT_EQ(box.right, 4 + 2 + 7);
    EXPECT_EQ(box.top, 2 + 2);
    EXPECT_EQ(box.bottom, 2 + 2 + 5);

    SoftSurface t(20, 12, kBackground);
    PlatDrawCenteredText(t.AsSurface(), {8, 2, 12, 11}, "ABCDEFGHIJKLMNOP");
    box = InkBox(t);
    EXPECT_GE(box.left, 8);
    EXPECT_LE(box.right, 12);
    EXPECT_LT(box.left, box.right); // something shows
}

TEST(SoftSurface, WritesA24BitBmpThatReadsBack)
{
    SoftSurface s(3, 2, kBackground); // 9 bytes a row, padded to 12
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            s.SetPixel(x, y, kImage[y][x].Value());
    s.SetPixel(1, 1, PlatRGB(0x12, 0x34, 0x56));
    char path[] = "/tmp/kam_platform_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(s.WriteBmp(path));

    FILE *f = fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> file(1024);
    file.resize(fread(file.data(), 1, file.size(), f));
    fclose(f);
    remove(path);

    auto u16 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(2), file.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 3u);
    EXPECT_EQ(u32(22), 2u); // bottom-up
    EXPECT_EQ(u16(26), 1u);
    EXPECT_EQ(u16(28), 24u);
    EXPECT_EQ(u32(30), 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t *p = &file[54 + (1 - y) * 12 + 3 * x];
            EXPECT_EQ(PlatRGB(p[2], p[1], p[0]), s.Pixel(x, y)) << x << "," << y;
        }
    EXPECT_EQ(file[54 + 3], 0x56); // (1, 1) is in the file's first row, blue first
    EXPECT_FALSE(s.WriteBmp("/nonexistent-dir/x.bmp"));
}

} // namespace
