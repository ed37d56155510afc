// Test fixture over the simulated library: a fresh bus per test, helpers over the journal.
#ifndef KAM_TESTS_SIM_FIXTURE_H
#define KAM_TESTS_SIM_FIXTURE_H

#include "camsim/kamsim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

// Polls until cond holds; false if it never did within a generous bound (a hang, not a speed).
template <class Cond>
bool EventuallyTrue(Cond cond, int boundMs = 20000)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAMSimResetBus();
        KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
        KAMSimJournalEnable(KAM_TRUE);
        KAMSimJournalClear();
    }
    void TearDown() override
    {
        KAMSimJournalEnable(KAM_FALSE);
        KAMSimClearFaults();
    }

    static std::vector<KAMSIM_JOURNAL_ENTRY> CallsOf(uint32_t op)
    {
        std::vector<KAMSIM_JOURNAL_ENTRY> out;
        uint32_t n = KAMSimJournalCount();
        for (uint32_t i = 0; i < n; i++) {
            KAMSIM_JOURNAL_ENTRY e;
            if (KAMSimJournalGet(i, &e) && e.Op == op)
                out.push_back(e);
        }
        return out;
    }
    static uint32_t CountOf(uint32_t op) { return KAMSimJournalCountOf(op); }
};

#endif
