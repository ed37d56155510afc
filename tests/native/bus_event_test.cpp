// Delivery of OnBusReset and OnSystemWakeUp from the library's callback to the sinks.
#include "bus_native.h"
#include "sim_fixture.h"

#include <chrono>
#include <memory>

namespace {

class BusEventTest : public SimTest {
protected:
    // Raises a callback of `type` on the library's thread and waits until it is delivered.
    static void Raise(uint32_t type)
    {
        KAMSimRaiseEvent(type);
        KAMSimWaitEvents();
    }
    static uint32_t Advise(CNativeComm &comm, const SinkRef &sink)
    {
        uint32_t cookie = 0;
        EXPECT_EQ(0u, comm.Advise(sink.get(), &cookie));
        EXPECT_NE(0u, cookie);
        return cookie;
    }

    EventLog log;
};

TEST_F(BusEventTest, EachTypeReachesEverySinkInSlotOrderOnTheLibrarysThread)
{
    CNativeComm comm;
    SinkRef a("a", &log), b("b", &log);
    a->result = (int32_t)0x80020009; // a failing sink does not stop the walk
    Advise(comm, a);
    Advise(comm, b);

    Raise(KAM_EVENT_BUSRESET);
    Raise(KAM_EVENT_WAKEUP);
    for (uint32_t other : {0u, 3u, 0xFFFFFFFFu})
        Raise(other); // no event defined

    EXPECT_EQ("a:1 b:1 a:2 b:2", log.Summary());
    for (const EventLog::Entry &e : log.Entries()) {
        EXPECT_TRUE(e.wellFormed) << e.sink << ":" << e.dispid;
        EXPECT_NE(std::this_thread::get_id(), e.thread);
    }
}

TEST_F(BusEventTest, ResetRaisesOnBusResetOnlyThroughTheCallback)
{
    CNativeComm comm;
    SinkRef a("a", &log);
    Advise(comm, a);

    EXPECT_EQ(0u, comm.ExecReset());
    KAMSimWaitEvents();
    EXPECT_EQ("a:1", log.Summary());

    log.Clear();
    KAMSimFailOperation(KAMOP_KAMReset, STATUSKAMA_COMMUNICATE_ERROR, 1, 0);
    EXPECT_EQ(7u, comm.ExecReset());
    KAMSimWaitEvents();
    EXPECT_EQ("", log.Summary());
}

TEST_F(BusEventTest, DeliveryIsCompleteWhenTheCallbackReturns)
{
    CNativeComm comm;
    SinkRef slow("slow");
    std::atomic<bool> done{false};
    slow->onInvoke = [&](int32_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    };
    Advise(comm, slow);
    Raise(KAM_EVENT_BUSRESET);
    EXPECT_TRUE(done.load());
}

TEST_F(BusEventTest, OnlySinksSubscribedAtTheEventGetIt)
{
    CNativeComm comm;
    Raise(KAM_EVENT_BUSRESET); // nobody listens: lost

    SinkRef early("early", &log), late("late", &log);
    uint32_t cookie = Advise(comm, early);
    Raise(KAM_EVENT_BUSRESET);
    EXPECT_EQ(0u, comm.Unadvise(cookie));
    Advise(comm, late);
    Raise(KAM_EVENT_WAKEUP);
    EXPECT_EQ("early:1 late:2", log.Summary());
}

TEST_F(BusEventTest, AdviseAndUnadviseRules)
{
    CNativeComm comm;
    SinkRef s[6] = {{"s0", &log}, {"s1", &log}, {"s2", &log}, {"s3", &log}, {"s4", &log}, {"s5", &log}};
    uint32_t cookie = 7;
    EXPECT_EQ(KAM_E_POINTER, comm.Advise(nullptr, &cookie));
    EXPECT_EQ(0u, cookie);
    EXPECT_EQ(KAM_E_POINTER, comm.Advise(s[0].get(), nullptr));
    EXPECT_EQ(1, s[0]->Refs());

    // Past the first growth of the list, then a hole that the next subscription fills.
    uint32_t cookies[6];
    for (int i = 0; i < 6; i++) {
        cookies[i] = Advise(comm, s[i]);
        EXPECT_EQ(2, s[i]->Refs());
    }
    EXPECT_EQ(0u, comm.Unadvise(cookies[1]));
    EXPECT_EQ(1, s[1]->Refs());
    EXPECT_EQ(KAM_E_NOCONNECTION, comm.Unadvise(cookies[1]));
    EXPECT_EQ(KAM_E_NOCONNECTION, comm.Unadvise(0));
    EXPECT_EQ(KAM_E_NOCONNECTION, comm.Unadvise(1000));
    SinkRef refill("refill", &log);
    EXPECT_EQ(cookies[1], Advise(comm, refill));

    Raise(KAM_EVENT_BUSRESET);
    EXPECT_EQ("s0:1 refill:1 s2:1 s3:1 s4:1 s5:1", log.Summary());

    IKamEventSink *listed[8] = {};
    uint32_t listedCookies[8] = {};
    ASSERT_EQ(6u, comm.Connections(listed, listedCookies, 2)); // all counted, two handed out
    EXPECT_EQ(refill.get(), listed[1]);
    EXPECT_EQ(cookies[1], listedCookies[1]);
    EXPECT_EQ(nullptr, listed[2]);
    listed[0]->Release();
    listed[1]->Release();
}

TEST_F(BusEventTest, DestroyedControlReleasesItsSinks)
{
    SinkRef a("a"), b("b");
    {
        CNativeComm comm;
        Advise(comm, a);
        Advise(comm, b);
        Advise(comm, b); // twice: two slots, two references
        EXPECT_EQ(3, b->Refs());
    }
    EXPECT_EQ(1, a->Refs());
    EXPECT_EQ(1, b->Refs());
}

// One registration with the library for all bus controls: each live control hears every
// event, whichever was made first and whichever goes first, a temporary one made to read
// the list included; once the last goes, the library calls nobody.
TEST_F(BusEventTest, EveryLiveControlHearsThroughOneRegistration)
{
    for (bool destroyNewest : {false, true}) {
        SCOPED_TRACE(destroyNewest ? "newest destroyed" : "oldest destroyed");
        log.Clear();
        SinkRef first("first", &log), second("second", &log);
        const uint32_t calls = KAMSimJournalCountOf(KAMOP_KAMSetCallBack);
        auto older = std::make_unique<CNativeComm>();
        auto newer = std::make_unique<CNativeComm>();
        EXPECT_LE(KAMSimJournalCountOf(KAMOP_KAMSetCallBack), calls + 1); // the second only joins
        Advise(*older, first);
        Advise(*newer, second);
        Raise(KAM_EVENT_BUSRESET);
        EXPECT_EQ("first:1 second:1", log.Summary());

        {
            CNativeComm temporary; // made and gone to read the list
            int32_t hi, lo;
            EXPECT_EQ(0u, temporary.GetFirstCameraUID(&hi, &lo));
        }
        log.Clear();
        Raise(KAM_EVENT_WAKEUP);
        EXPECT_EQ("first:2 second:2", log.Summary());

        (destroyNewest ? newer : older).reset();
        log.Clear();
        Raise(KAM_EVENT_BUSRESET);
        EXPECT_EQ(destroyNewest ? "first:1" : "second:1", log.Summary());

        (destroyNewest ? older : newer).reset();
        uint32_t delivered = KAMSimCallbacksDelivered();
        Raise(KAM_EVENT_BUSRESET);
        EXPECT_EQ(delivered, KAMSimCallbacksDelivered()); // the library holds no registration
        EXPECT_EQ(1, first->Refs());
        EXPECT_EQ(1, second->Refs());
    }
}

// A handler destroys its own control while another one listens: the other hears this event
// and the next ones, and the destruction does not wait for the callback it runs in.
TEST_F(BusEventTest, HandlerDestroysItsOwnControlWhileAnotherListens)
{
    for (bool ownMadeFirst : {true, false}) {
        SCOPED_TRACE(ownMadeFirst ? "own made first" : "own made last");
        log.Clear();
        std::unique_ptr<CNativeComm> own, other;
        if (ownMadeFirst) {
            own = std::make_unique<CNativeComm>();
            other = std::make_unique<CNativeComm>();
        } else {
            other = std::make_unique<CNativeComm>();
            own = std::make_unique<CNativeComm>();
        }
        SinkRef killer("killer", &log), listener("listener", &log);
        Advise(*own, killer);
        Advise(*other, listener);
        killer->onInvoke = [&](int32_t) { own.reset(); };
        KAMSimSetClearingWaitsInCallback(KAM_TRUE);
        const uint32_t stalls = KAMSimCallbackStalls();
        Raise(KAM_EVENT_BUSRESET);
        EXPECT_EQ(nullptr, own);
        EXPECT_EQ(stalls, KAMSimCallbackStalls());
        EXPECT_EQ(1, killer->Refs());
        Raise(KAM_EVENT_WAKEUP);
        std::string want = ownMadeFirst ? "killer:1 listener:1 listener:2" : "listener:1 killer:1 listener:2";
        EXPECT_EQ(want, log.Summary());
    }
}

// A handler may change the subscriptions of the control that is delivering to it.
TEST_F(BusEventTest, HandlersChangeSubscriptionsDuringDelivery)
{
    CNativeComm comm;
    SinkRef a("a", &log), gone("gone", &log), b("b", &log), self("self", &log), c("c", &log);
    Advise(comm, a);
    uint32_t cgone = Advise(comm, gone);
    Advise(comm, b);
    uint32_t cself = Advise(comm, self);
    Advise(comm, c);
    EXPECT_EQ(0u, comm.Unadvise(cgone)); // slot 2 is now a hole the walk has still to reach

    SinkRef joiner("joiner", &log);
    uint32_t cjoiner = 0;
    a->onInvoke = [&](int32_t) {
        if (!cjoiner) {
            EXPECT_EQ(0u, comm.Advise(joiner.get(), &cjoiner)); // fills the hole: too late for this event
        }
    };
    b->onInvoke = [&](int32_t dispid) {
        if (dispid == KAM_DISPID_ONBUSRESET) {
            EXPECT_EQ(0u, comm.Unadvise(5)); // c, later in the walk: it must not get this event
        }
    };
    self->onInvoke = [&](int32_t) { EXPECT_EQ(0u, comm.Unadvise(cself)); };

    Raise(KAM_EVENT_BUSRESET);
    EXPECT_EQ(cgone, cjoiner);
    EXPECT_EQ("a:1 b:1 self:1", log.Summary());
    EXPECT_EQ(1, c->Refs());
    EXPECT_EQ(1, self->Refs());

    log.Clear();
    Raise(KAM_EVENT_WAKEUP);
    EXPECT_EQ("a:2 joiner:2 b:2", log.Summary());
}

// The last reference of a sink may go while the walk is inside it: it lives until the
// walk lets go (AddressSanitizer would see the use after free otherwise).
TEST_F(BusEventTest, SinkDroppedInsideItsHandlerOutlivesTheCall)
{
    CNativeComm comm;
    CTestSink *sink = new CTestSink("sink", &log);
    uint32_t cookie = 0;
    ASSERT_EQ(0u, comm.Advise(sink, &cookie));
    sink->Release(); // the control holds the only reference now
    sink->onInvoke = [&](int32_t) {
        EXPECT_EQ(0u, comm.Unadvise(cookie));
        EXPECT_EQ(1, sink->Refs()); // the walk's own reference
    };
    Raise(KAM_EVENT_BUSRESET);
    Raise(KAM_EVENT_BUSRESET);
    EXPECT_EQ("sink:1", log.Summary());
}

// A host may end the control itself from inside a handler: the walk stops there, without
// reading the freed control (AddressSanitizer would see it), and the sinks it had still to
// reach, released by the teardown, get nothing.
TEST_F(BusEventTest, ControlDestroyedInsideAHandlerEndsTheWalk)
{
    CNativeComm *comm = new CNativeComm;
    SinkRef first("first", &log), second("second", &log);
    Advise(*comm, first);
    Advise(*comm, second);
    first->onInvoke = [&](int32_t) {
        delete comm;
        comm = nullptr;
    };
    KAMSimSetClearingWaitsInCallback(KAM_TRUE); // the library is not called from its callback
    const uint32_t stalls = KAMSimCallbackStalls();
    Raise(KAM_EVENT_BUSRESET);
    EXPECT_EQ(stalls, KAMSimCallbackStalls());
    EXPECT_EQ(nullptr, comm);
    EXPECT_EQ("first:1", log.Summary());
    EXPECT_EQ(1, first->Refs());
    EXPECT_EQ(1, second->Refs());
    Raise(KAM_EVENT_BUSRESET); // no control hears it
    EXPECT_EQ("first:1", log.Summary());
}

// An event raised from inside a handler (a library that calls back from within its own
// callback) whose handler ends the control: both walks stop, the outer one included.
TEST_F(BusEventTest, ControlDestroyedInsideANestedWalkEndsBothWalks)
{
    CNativeComm *comm = new CNativeComm;
    SinkRef first("first", &log), second("second", &log);
    Advise(*comm, first);
    Advise(*comm, second);
    first->onInvoke = [&](int32_t dispid) {
        if (dispid == KAM_DISPID_ONBUSRESET)
            comm->FireOnSystemWakeUp();
        else {
            delete comm;
            comm = nullptr;
        }
    };
    Raise(KAM_EVENT_BUSRESET);
    EXPECT_EQ(nullptr, comm);
    EXPECT_EQ("first:1 first:2", log.Summary());
    EXPECT_EQ(1, first->Refs());
    EXPECT_EQ(1, second->Refs());
}

TEST_F(BusEventTest, HandlerRereadsTheBusAfterAReset)
{
    CNativeComm comm;
    std::vector<uint32_t> lows;
    SinkRef host("host");
    host->onInvoke = [&](int32_t dispid) {
        if (dispid != KAM_DISPID_ONBUSRESET)
            return;
        lows.clear();
        int32_t hi, lo;
        for (comm.GetFirstCameraUID(&hi, &lo); hi || lo; comm.GetNextCameraUID(&hi, &lo))
            lows.push_back((uint32_t)lo);
    };
    Advise(comm, host);
    ASSERT_TRUE(KAMSimAddCamera(0x1234u, 0x5678u, KAMSIM_KIND_COLOUR)); // plugging resets the bus
    KAMSimWaitEvents();
    std::vector<uint32_t> expected = {KAMSIM_COLOUR_UID_LOW, KAMSIM_MONO_UID_LOW, 0x5678u};
    EXPECT_EQ(expected, lows);
}

} // namespace
