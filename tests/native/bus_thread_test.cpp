// Subscriptions and controls changing on the host's thread while the library delivers
// thousands of callbacks on its own. Meant to run under ThreadSanitizer and
// AddressSanitizer as well (there with fake stacks: tests/native/CMakeLists.txt).
#include "bus_native.h"
#include "sim_fixture.h"

#include <algorithm>
#include <memory>

namespace {

const uint32_t kCallbacks = 20000;

// Event type of the i-th callback: bus resets, wake-ups and types without an event.
uint32_t TypeOf(uint32_t i)
{
    static const uint32_t kTypes[4] = {1, 2, 1, 0};
    return kTypes[i % 4];
}

// Raises kCallbacks callbacks from a thread of its own, through the library's thread.
class Raiser {
public:
    Raiser()
        : m_thread([this] {
              for (uint32_t i = 0; i < kCallbacks; i++)
                  KAMSimRaiseEvent(TypeOf(i));
              KAMSimWaitEvents();
              m_done = true;
          })
    {
    }
    ~Raiser() { Join(); }
    bool Done() const { return m_done.load(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    static uint32_t Events()
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < kCallbacks; i++)
            n += TypeOf(i) != 0;
        return n;
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class BusThreadTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        KAMSimJournalEnable(KAM_FALSE); // thousands of calls: keep the journal out of it
    }
};

TEST_F(BusThreadTest, SubscriptionsChangeWhileTheLibraryDelivers)
{
    CNativeComm comm;
    SinkRef first("first"), last("last");
    uint32_t cookie;
    ASSERT_EQ(0u, comm.Advise(first.get(), &cookie));

    // Leaves and rejoins from inside its own handler at every event: each rejoin is too
    // late for the event being delivered and in time for the next, so it misses none.
    SinkRef rejoiner("rejoiner");
    std::atomic<uint32_t> rejoinCookie{0};
    std::atomic<uint32_t> rejoinFailures{0};
    rejoiner->onInvoke = [&](int32_t) {
        uint32_t c = 0;
        if (comm.Unadvise(rejoinCookie.load()) != 0 || comm.Advise(rejoiner.get(), &c) != 0)
            rejoinFailures++;
        rejoinCookie = c;
    };
    uint32_t c = 0;
    ASSERT_EQ(0u, comm.Advise(rejoiner.get(), &c));
    rejoinCookie = c;

    std::vector<std::unique_ptr<SinkRef>> transient;
    for (int i = 0; i < 6; i++)
        transient.push_back(std::make_unique<SinkRef>("transient"));
    uint32_t transientCookie[6] = {};
    ASSERT_EQ(0u, comm.Advise(last.get(), &cookie));

    uint32_t toggles = 0;
    {
        Raiser raiser;
        for (uint32_t i = 0; !raiser.Done(); i = (i * 5 + 3) % 6, toggles++) {
            if (transientCookie[i]) {
                ASSERT_EQ(0u, comm.Unadvise(transientCookie[i]));
                transientCookie[i] = 0;
            } else {
                ASSERT_EQ(0u, comm.Advise(transient[i]->get(), &transientCookie[i]));
            }
            if (toggles % 64 == 0)
                std::this_thread::yield();
        }
    }
    EXPECT_GT(toggles, 0u);

    const uint32_t events = Raiser::Events();
    EXPECT_EQ(events, first->Calls());
    EXPECT_EQ(events, last->Calls());
    EXPECT_EQ(events, rejoiner->Calls());
    EXPECT_EQ(0u, rejoinFailures.load());
    for (auto &t : transient)
        EXPECT_LE((*t)->Calls(), events);

    for (int i = 0; i < 6; i++) {
        if (transientCookie[i]) {
            ASSERT_EQ(0u, comm.Unadvise(transientCookie[i]));
        }
    }
    for (auto &t : transient)
        EXPECT_EQ(1, (*t)->Refs());
}

// A handler that waits for the host's thread (as one that hands the event over and waits
// for the answer would) while the host changes the subscriptions: the change must not wait
// for the handler, and a sink unsubscribed before the walk reaches it gets nothing.
TEST_F(BusThreadTest, HostChangesSubscriptionsWhileAHandlerWaitsForIt)
{
    CNativeComm comm;
    SinkRef waiter("waiter"), later("later"), added("added");
    uint32_t cookie, laterCookie, addedCookie;
    ASSERT_EQ(0u, comm.Advise(waiter.get(), &cookie));
    ASSERT_EQ(0u, comm.Advise(later.get(), &laterCookie));

    PlatEvent entered = PlatEventCreate(false), changed = PlatEventCreate(false);
    std::atomic<int> waited{-2};
    waiter->onInvoke = [&](int32_t) {
        PlatEventSet(entered);
        waited = PlatWaitOne(changed, 5000);
    };
    KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
    ASSERT_EQ(PLAT_WAIT_0, PlatWaitOne(entered, 5000));
    EXPECT_EQ(0u, comm.Unadvise(laterCookie));
    EXPECT_EQ(0u, comm.Advise(added.get(), &addedCookie));
    PlatEventSet(changed);
    KAMSimWaitEvents();

    EXPECT_EQ(PLAT_WAIT_0, waited.load());
    EXPECT_EQ(0u, later->Calls());
    EXPECT_EQ(0u, added->Calls());
    PlatEventClose(entered);
    PlatEventClose(changed);
}

// Controls come and go while callbacks arrive: none may reach a control after its
// destruction has begun, and every control's sinks are released.
TEST_F(BusThreadTest, ControlsComeAndGoWhileTheLibraryDelivers)
{
    SinkRef sink("sink");
    uint32_t controls = 0;
    {
        Raiser raiser;
        std::unique_ptr<CNativeComm> previous;
        while (!raiser.Done()) {
            auto comm = std::make_unique<CNativeComm>();
            uint32_t cookie;
            ASSERT_EQ(0u, comm->Advise(sink.get(), &cookie));
            previous = std::move(comm); // destroys the one before
            if (++controls % 2 == 0)
                previous.reset(); // and sometimes the newest, the last one alive
        }
    }
    EXPECT_GT(controls, 0u);
    EXPECT_LE(sink->Calls(), Raiser::Events());
    EXPECT_EQ(1, sink->Refs());
}

// ---- callbacks from two library threads at once ----

// Waits for flag, boundedly: a handler that waits for the other thread's handler.
bool Await(const std::atomic<bool> &flag)
{
    return EventuallyTrue([&] { return flag.load(); }, 5000);
}

class OverlapTest : public BusThreadTest {
protected:
    void SetUp() override
    {
        BusThreadTest::SetUp();
        KAMSimSetCallbackThreads(2); // resets on one library thread, wake-ups on another
    }
};

// Resets and wake-ups delivered side by side: each handler of a reset waits until a wake-up
// is being delivered too, so the two walks overlap every time; each sink gets each event
// once, on the two library threads.
TEST_F(OverlapTest, EverySinkGetsEachEventOnceWhileTwoWalksOverlap)
{
    CNativeComm comm;
    SinkRef a("a"), b("b"), c("c");
    std::atomic<bool> wakeInside{false};
    std::atomic<uint32_t> overlapped{0}, alone{0};
    std::mutex threadsMutex;
    std::vector<std::thread::id> threads;
    auto handler = [&](int32_t dispid) {
        {
            std::lock_guard<std::mutex> hold(threadsMutex);
            if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
                threads.push_back(std::this_thread::get_id());
        }
        if (dispid == KAM_DISPID_ONSYSTEMWAKEUP) {
            wakeInside = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
            (Await(wakeInside) ? overlapped : alone)++;
        }
    };
    uint32_t cookie;
    for (const SinkRef *s : {&a, &b, &c}) {
        (*s)->onInvoke = handler;
        ASSERT_EQ(0u, comm.Advise(s->get(), &cookie));
    }
    const uint32_t kRounds = 200;
    for (uint32_t i = 0; i < kRounds; i++) {
        wakeInside = false;
        KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
        KAMSimRaiseEvent(KAM_EVENT_WAKEUP);
        KAMSimWaitEvents();
    }
    for (const SinkRef *s : {&a, &b, &c})
        EXPECT_EQ(2 * kRounds, (*s)->Calls());
    EXPECT_EQ(0u, alone.load());
    EXPECT_GT(overlapped.load(), 0u);
    EXPECT_EQ(2u, threads.size());
}

// Two walks of one source, each on its own thread, the second begun while the first is in a
// handler; that handler destroys the control. The walk of the destroying thread stops where
// it is; the destruction waits for the other thread's handler to return, and that walk goes
// no further either: nothing touches the freed control (AddressSanitizer), nothing races
// on it (ThreadSanitizer). `library` says whether the library's threads deliver (through
// the module's registration) or two threads of the host fire the source directly.
TEST_F(OverlapTest, ControlDestroyedWhileAnotherThreadDelivers)
{
    for (bool library : {true, false}) {
        SCOPED_TRACE(library ? "callbacks of two library threads" : "two threads firing the source");
        CNativeComm *comm = new CNativeComm;
        SinkRef first("first"), second("second");
        std::atomic<bool> resetInside{false}, wakeInside{false}, destroyed{false};
        std::atomic<uint32_t> resets{0}, wakes{0};
        first->onInvoke = [&](int32_t dispid) {
            if (dispid == KAM_DISPID_ONBUSRESET) {
                resets++;
                resetInside = true;
                EXPECT_TRUE(Await(wakeInside));
                delete comm;
                destroyed = true;
            } else {
                wakes++;
                wakeInside = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the destruction meets it here
            }
        };
        second->onInvoke = [&](int32_t dispid) { (dispid == KAM_DISPID_ONBUSRESET ? resets : wakes)++; };
        uint32_t cookie;
        ASSERT_EQ(0u, comm->Advise(first.get(), &cookie));
        ASSERT_EQ(0u, comm->Advise(second.get(), &cookie));

        if (library) {
            KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
            ASSERT_TRUE(Await(resetInside));
            KAMSimRaiseEvent(KAM_EVENT_WAKEUP);
            KAMSimWaitEvents();
        } else {
            std::thread resetter([&] { comm->FireOnBusReset(); });
            ASSERT_TRUE(Await(resetInside));
            std::thread waker([&] { comm->FireOnSystemWakeUp(); });
            resetter.join();
            waker.join();
        }
        EXPECT_TRUE(destroyed.load());
        EXPECT_EQ(1u, resets.load()); // the second sink was let go before the reset reached it
        // Through the library the wake-up's delivery is done before the control goes; fired
        // directly, its walk stops after the handler the destruction met.
        EXPECT_EQ(library ? 2u : 1u, wakes.load());
        EXPECT_EQ(1, first->Refs());
        EXPECT_EQ(1, second->Refs());

        // No control left: the library's threads call nobody.
        KAMSimRaiseEvent(KAM_EVENT_BUSRESET);
        KAMSimRaiseEvent(KAM_EVENT_WAKEUP);
        KAMSimWaitEvents();
        EXPECT_EQ(1u, resets.load());
        EXPECT_EQ(library ? 2u : 1u, wakes.load());
    }
}

// Controls made and destroyed on the host's thread while both library threads pour in
// callbacks: every control alive hears, none after its destruction.
TEST_F(OverlapTest, ControlsComeAndGoWhileTwoThreadsDeliver)
{
    SinkRef sink("sink"), kept("kept");
    CNativeComm keeper;
    uint32_t cookie;
    ASSERT_EQ(0u, keeper.Advise(kept.get(), &cookie));
    std::atomic<bool> done{false};
    std::thread raiser([&] {
        for (uint32_t i = 0; i < kCallbacks; i++)
            KAMSimRaiseEvent(TypeOf(i));
        KAMSimWaitEvents();
        done = true;
    });
    uint32_t controls = 0;
    while (!done) {
        auto comm = std::make_unique<CNativeComm>();
        ASSERT_EQ(0u, comm->Advise(sink.get(), &cookie));
        if (++controls % 3 == 0)
            std::this_thread::yield();
    }
    raiser.join();
    EXPECT_EQ(Raiser::Events(), kept->Calls());
    EXPECT_EQ(1, sink->Refs());
}

} // namespace
