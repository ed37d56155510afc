// The simulated bus: the list and its capacity, plugging and unplugging, bus resets, and
// the process-wide callback with its clearing rule.
#include "camsim_fixture.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Recorder {
    std::mutex m;
    std::vector<uint32_t> types;
    std::vector<std::thread::id> threads;
    static void KAMAPI Callback(uint32_t type, void *ctx)
    {
        Recorder *r = static_cast<Recorder *>(ctx);
        std::lock_guard<std::mutex> g(r->m);
        r->types.push_back(type);
        r->threads.push_back(std::this_thread::get_id());
    }
    std::vector<uint32_t> Types()
    {
        std::lock_guard<std::mutex> g(m);
        return types;
    }
};

class BusLibTest : public CamSimTest {
protected:
    void TearDown() override
    {
        KAMSetCallBack(nullptr, nullptr);
        CamSimTest::TearDown();
    }
};

TEST_F(BusLibTest, ListHonoursItsCapacity)
{
    KAM_CAMERALIST list;
    for (uint32_t cap : {0u, 1u, 2u, 64u, 1000u}) {
        memset(&list, 0xA5, sizeof list);
        list.Count = cap;
        ASSERT_TRUE(KAMGetList(&list));
        const uint32_t written = cap < 2 ? cap : 2;
        EXPECT_EQ(written, list.Count) << cap;
        for (uint32_t i = 0; i < written; i++)
            EXPECT_EQ(i == 0 ? KAMSIM_COLOUR_UID_LOW : KAMSIM_MONO_UID_LOW, list.Entry[i].UIDLow);
        // Not one byte past the entries written.
        const uint8_t *rest = (const uint8_t *)&list.Entry[written];
        for (size_t i = 0; i < sizeof list.Entry[0]; i++)
            ASSERT_EQ(0xA5, rest[i]) << cap;
    }
    EXPECT_FALSE(KAMGetList(nullptr));
    EXPECT_EQ((uint32_t)STATUSKAMA_PARAMETER_ERROR, Status());
}

TEST_F(BusLibTest, SixtyFourCamerasAtMost)
{
    KAMSimClearBus();
    KAM_CAMERALIST list;
    list.Count = 64;
    ASSERT_TRUE(KAMGetList(&list));
    EXPECT_EQ(0u, list.Count);
    for (uint32_t i = 0; i < 64; i++)
        ASSERT_TRUE(KAMSimAddCamera(0x80000000u | i, ~i, i % 2 ? KAMSIM_KIND_MONO : KAMSIM_KIND_COLOUR)) << i;
    EXPECT_FALSE(KAMSimAddCamera(1, 1, KAMSIM_KIND_MONO)); // full
    EXPECT_EQ(64u, KAMSimCameraCount());
    list.Count = 64;
    ASSERT_TRUE(KAMGetList(&list));
    ASSERT_EQ(64u, list.Count);
    for (uint32_t i = 0; i < 64; i++) {
        EXPECT_EQ(0x80000000u | i, list.Entry[i].UIDHigh);
        EXPECT_EQ(~i, list.Entry[i].UIDLow);
    }
    EXPECT_FALSE(KAMSimAddCamera(0x80000000u, ~0u, KAMSIM_KIND_MONO)); // already there
    EXPECT_FALSE(KAMSimRemoveCamera(5, 5));                            // never there
    ASSERT_TRUE(KAMSimRemoveCamera(0x80000003u, ~3u));
    EXPECT_TRUE(KAMSimAddCamera(0x1234, 0x5678, KAMSIM_KIND_COLOUR));
    EXPECT_FALSE(KAMSimAddCamera(0x4321, 0x8765, 7)); // no such kind
    // Every camera on the list opens by its ID.
    list.Count = 64;
    ASSERT_TRUE(KAMGetList(&list));
    for (uint32_t i = 0; i < list.Count; i++)
        EXPECT_NE(0u, Open((uint64_t)list.Entry[i].UIDHigh << 32 | list.Entry[i].UIDLow)) << i;
}

TEST_F(BusLibTest, ResetsAndEventsReachTheCallbackOnTheLibrarysThread)
{
    Recorder rec;
    const uint32_t base = KAMSimCallbacksDelivered();
    ASSERT_TRUE(KAMSetCallBack(&rec, Recorder::Callback));
    ASSERT_TRUE(KAMReset());
    KAMSimRaiseEvent(KAM_EVENT_WAKEUP);
    KAMSimRaiseEvent(0);
    KAMSimRaiseEvent(99);
    ASSERT_TRUE(KAMSimAddCamera(0x10, 0x20, KAMSIM_KIND_MONO)); // plugging resets the bus
    ASSERT_TRUE(KAMSimRemoveCamera(0x10, 0x20));
    KAMSimWaitEvents();
    const std::vector<uint32_t> want = {1, 2, 0, 99, 1, 1};
    EXPECT_EQ(want, rec.Types());
    for (auto id : rec.threads)
        EXPECT_NE(std::this_thread::get_id(), id);
    EXPECT_EQ(base + 6, KAMSimCallbacksDelivered());

    // Once cleared nothing is delivered, though events are still raised.
    ASSERT_TRUE(KAMSetCallBack(nullptr, nullptr));
    KAMReset();
    KAMSimWaitEvents();
    EXPECT_EQ(6u, rec.Types().size());
    EXPECT_EQ(base + 6, KAMSimCallbacksDelivered());

    KAMSimFailOperation(KAMOP_KAMReset, STATUSKAMA_COMMUNICATE_ERROR, 1, 0);
    EXPECT_FALSE(KAMReset());
    EXPECT_EQ((uint32_t)STATUSKAMA_COMMUNICATE_ERROR, Status());
}

// A callback that holds the library's thread until released.
struct Blocker {
    std::atomic<bool> entered{false}, release{false}, returned{false};
    static void KAMAPI Callback(uint32_t, void *ctx)
    {
        Blocker *b = static_cast<Blocker *>(ctx);
        b->entered = true;
        while (!b->release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        b->returned = true;
    }
};

TEST_F(BusLibTest, ClearingWaitsForTheRunningCallback)
{
    Blocker b;
    const uint32_t base = KAMSimCallbacksDelivered();
    ASSERT_TRUE(KAMSetCallBack(&b, Blocker::Callback));
    KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
    ASSERT_TRUE(EventuallyTrue([&] { return b.entered.load(); }));
    std::atomic<bool> cleared{false}, callbackDoneFirst{false};
    std::thread clearer([&] {
        KAMSetCallBack(nullptr, nullptr);
        callbackDoneFirst = b.returned.load();
        cleared = true;
    });
    // Other library calls go on meanwhile.
    KAM_CAMERALIST list;
    list.Count = 64;
    EXPECT_TRUE(KAMGetList(&list));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cleared.load()) << "clearing returned while a callback of the registration ran";
    b.release = true;
    clearer.join();
    EXPECT_TRUE(callbackDoneFirst.load());
    KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
    KAMSimWaitEvents();
    EXPECT_EQ(base + 1, KAMSimCallbacksDelivered());
}

struct SelfClearing {
    std::atomic<int> calls{0};
    static void KAMAPI Callback(uint32_t, void *ctx)
    {
        SelfClearing *s = static_cast<SelfClearing *>(ctx);
        s->calls++;
        KAMSimWaitEvents(); // from the library's own thread: returns at once
        KAM_CAMERALIST list;
        list.Count = 64;
        KAMGetList(&list);
        KAMSetCallBack(nullptr, nullptr);
    }
};

TEST_F(BusLibTest, ClearingFromInsideTheCallbackDoesNotDeadlock)
{
    SelfClearing s;
    ASSERT_TRUE(KAMSetCallBack(&s, SelfClearing::Callback));
    KAMSimRaiseEvent(1);
    KAMSimRaiseEvent(1);
    KAMSimRaiseEvent(2);
    KAMSimWaitEvents();
    EXPECT_EQ(1, s.calls.load()); // the events after the clearing reach nobody
}

TEST_F(BusLibTest, RegistrationChangesWhileEventsPourIn)
{
    // One thread registers and clears over and over while another raises thousands of
    // events: after each clearing nothing of the old registration may still run.
    struct Counter {
        std::atomic<bool> live{false};
        std::atomic<int> late{0}, calls{0};
        static void KAMAPI Callback(uint32_t, void *ctx)
        {
            Counter *c = static_cast<Counter *>(ctx);
            if (!c->live)
                c->late++;
            c->calls++;
        }
    } c;
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        for (int i = 0; i < 5000 && !stop; i++)
            KAMSimRaiseEvent(1 + i % 2);
    });
    for (int i = 0; i < 300; i++) {
        c.live = true;
        KAMSetCallBack(&c, Counter::Callback);
        std::this_thread::yield();
        KAMSetCallBack(nullptr, nullptr);
        c.live = false;
    }
    stop = true;
    raiser.join();
    KAMSimWaitEvents();
    EXPECT_EQ(0, c.late.load());
}

// Two library threads: resets on one, every other type on the other, each in its own order;
// a reset and a wake-up run at the same time; clearing waits for both.
TEST_F(BusLibTest, TwoCallbackThreadsOverlap)
{
    struct Overlap {
        std::mutex m;
        std::vector<uint32_t> resets, others;
        std::thread::id resetThread, otherThread;
        std::atomic<bool> otherInside{false}, sawOverlap{false};
        std::atomic<int> running{0};
        static void KAMAPI Callback(uint32_t type, void *ctx)
        {
            Overlap *o = static_cast<Overlap *>(ctx);
            o->running++;
            {
                std::lock_guard<std::mutex> g(o->m);
                (type == KAM_EVENT_BUSRESET ? o->resets : o->others).push_back(type);
                (type == KAM_EVENT_BUSRESET ? o->resetThread : o->otherThread) = std::this_thread::get_id();
            }
            if (type == KAM_EVENT_BUSRESET) {
                if (EventuallyTrue([&] { return o->otherInside.load(); }, 5000) && o->running.load() == 2)
                    o->sawOverlap = true;
            } else if (type == KAM_EVENT_WAKEUP) {
                o->otherInside = true;
                EventuallyTrue([&] { return o->sawOverlap.load(); }, 5000);
            }
            o->running--;
        }
    } o;
    KAMSimSetCallbackThreads(2);
    ASSERT_TRUE(KAMSetCallBack(&o, Overlap::Callback));
    KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
    KAMSimRaiseEvent(KAM_EVENT_WAKEUP);
    KAMSimRaiseEvent(7);
    KAMSimWaitEvents();
    EXPECT_TRUE(o.sawOverlap.load());
    EXPECT_EQ(std::vector<uint32_t>({1}), o.resets);
    EXPECT_EQ(std::vector<uint32_t>({2, 7}), o.others);
    EXPECT_NE(o.resetThread, o.otherThread);

    // Clearing from a third thread returns only once neither thread runs the old callback.
    Blocker b;
    ASSERT_TRUE(KAMSetCallBack(&b, Blocker::Callback));
    KAMSimRaiseEvent(KAM_EVENT_WAKEUP);
    ASSERT_TRUE(EventuallyTrue([&] { return b.entered.load(); }));
    std::atomic<bool> cleared{false};
    std::thread clearer([&] {
        KAMSetCallBack(nullptr, nullptr);
        cleared = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cleared.load());
    b.release = true;
    clearer.join();
    EXPECT_TRUE(b.returned.load());

    // Back to one thread with a fresh bus.
    KAMSimResetBus();
    Recorder rec;
    ASSERT_TRUE(KAMSetCallBack(&rec, Recorder::Callback));
    KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
    KAMSimRaiseEvent(KAM_EVENT_WAKEUP);
    KAMSimWaitEvents();
    ASSERT_EQ(2u, rec.threads.size());
    EXPECT_EQ(rec.threads[0], rec.threads[1]);
}

// A library that waits inside its own callback when asked to clear from there: each such
// wait is a stall, counted (and here bounded).
TEST_F(BusLibTest, ClearingFromInsideTheCallbackCanStall)
{
    SelfClearing s;
    KAMSimSetClearingWaitsInCallback(KAM_TRUE);
    const uint32_t stalls = KAMSimCallbackStalls();
    ASSERT_TRUE(KAMSetCallBack(&s, SelfClearing::Callback));
    KAMSimRaiseEvent(1);
    KAMSimWaitEvents();
    EXPECT_EQ(1, s.calls.load());
    EXPECT_EQ(stalls + 1, KAMSimCallbackStalls());
}

} // namespace
