// The gate every simulated operation passes through: injected faults, scripted answers,
// the call journal, and the last error (held per thread).
#include "sim_core.h"

#include "kamsim.h"
#include "../platform/platform.h"

#include <atomic>
#include <string.h>
#include <vector>

namespace kamsim {
namespace {

// Calls go in through Enter and, when it lets them proceed, come out through Finish or Fail; the
// exported KAMSim functions set what Enter will do. One GateState, guarded by its lock, holds the
// faults, scripts and journal, while the last error and the pending journal entry belong to the
// calling thread. Enter tries the fault counted over calls first, then the fault of the operation,
// then its script, and the first that applies answers the call. With nothing armed, a single
// atomic load lets the call through.
thread_local uint32_t t_lastError = STATUSKAMA_NO_ERROR;

// The journal entry of the call this thread is in, so that Finish can add its result.
struct PendingEntry {
    // Copy of journalEpoch when the entry was made. A mismatch in Finish means the journal was
    // cleared meanwhile, so the index may now belong to another call.
    uint64_t epoch = 0;
    uint32_t index = 0;
    bool valid = false;
};
thread_local PendingEntry t_pending;

struct OpFault {
    bool armed = false;
    uint32_t status = 0;
    uint32_t times = 0; // 0xFFFFFFFF: every call
    // Calls let through before the fault starts. With skip 2 and times 1, calls one and two pass,
    // the third fails and disarms the fault, and the fourth passes.
    uint32_t skip = 0;
};

// Active while times is not 0. Unlike a fault, a script has no endless setting: each answer counts
// times down.
struct OpScript {
    uint32_t times = 0;
    KAMBOOL result = KAM_FALSE;
    uint32_t status = 0;
    std::vector<uint8_t> record;
};

// The journal keeps this many calls; later calls are not recorded.
constexpr size_t kJournalLimit = 1u << 18;

struct GateState {
    PlatLock lock;
    OpFault faults[KAMOP_COUNT];
    OpScript scripts[KAMOP_COUNT];
    uint32_t atCall = 0; // 0: none armed
    uint32_t atCallStatus = 0;
    bool journalOn = false;
    uint64_t journalEpoch = 1;
    std::vector<KAMSIM_JOURNAL_ENTRY> journal;
    // Goes on counting after the journal is full, so it can exceed the number of entries kept.
    uint32_t countOf[KAMOP_COUNT] = {};
    // Any fault, script or journal armed: without one the gate takes no lock.
    std::atomic<bool> armed{false};

    GateState() { lock.Init(); }

    // Call with the lock held after any change to what is armed, or Enter's shortcut would work
    // from a stale flag.
    void Rearm()
    {
        bool any = journalOn || atCall != 0;
        for (uint32_t i = 0; i < KAMOP_COUNT && !any; i++)
            any = faults[i].armed || scripts[i].times != 0;
        armed.store(any, std::memory_order_release);
    }
};

GateState &Gate_()
{
    static GateState *s = new GateState; // never destroyed: library threads may outlive main
    return *s;
}

bool IsRegisterWrite(KAM_OPERATION op)
{
    return op == KAMOP_KAMSetRegister || op == KAMOP_KAMSetExtRegister || op == KAMOP_KAMBroadcastPkt;
}

bool IsRegisterRead(KAM_OPERATION op) { return op == KAMOP_KAMGetRegister || op == KAMOP_KAMGetExtRegister; }

// Operations that KAMSimFailAtCall does not count.
bool Uncounted(KAM_OPERATION op) { return op == KAMOP_KAMGetLastError || op == KAMOP_KAMGetLibraryRevision; }

// With the gate lock held.
void Record(GateState &g, KAM_OPERATION op, std::initializer_list<uint32_t> args, const void *record,
            uint32_t recordLen, bool done, KAMBOOL result)
{
    // Cleared before the early returns, so a call that gets no entry leaves nothing for Finish to
    // write to.
    t_pending.valid = false;
    if (!g.journalOn)
        return;
    g.countOf[op]++;
    if (g.journal.size() >= kJournalLimit)
        return;
    KAMSIM_JOURNAL_ENTRY e;
    // Unused arguments and record bytes then read as zero.
    memset(&e, 0, sizeof e);
    e.Op = op;
    uint32_t i = 0;
    for (uint32_t a : args) {
        if (i == 6)
            break;
        e.Args[i++] = a;
    }
    if (record && recordLen) {
        // A longer record is cut to the entry's size; RecordLength gives the bytes kept, not the
        // caller's length.
        e.RecordLength = recordLen < sizeof e.Record ? recordLen : (uint32_t)sizeof e.Record;
        memcpy(e.Record, record, e.RecordLength);
        if (IsRegisterWrite(op) && recordLen >= sizeof(KAM_REGISTER)) {
            // The record holds only the address of the value, so the value itself is saved now,
            // while the caller's variable is at hand.
            const KAM_REGISTER *reg = (const KAM_REGISTER *)record;
            if (reg->Value)
                e.Value = *reg->Value;
        }
    }
    e.Result = (uint32_t)result;
    g.journal.push_back(e);
    // The result stored so far is a placeholder. Remembering the entry's place lets Finish replace
    // it.
    if (!done) {
        t_pending.epoch = g.journalEpoch;
        t_pending.index = (uint32_t)(g.journal.size() - 1);
        t_pending.valid = true;
    }
}

} // namespace

Gate Enter(KAM_OPERATION op, std::initializer_list<uint32_t> args, void *record, uint32_t recordLen, KAMBOOL *result)
{
    GateState &g = Gate_();
    t_pending.valid = false;
    if (!g.armed.load(std::memory_order_acquire) || (unsigned)op >= KAMOP_COUNT)
        return Gate::Proceed;

    PlatLockHolder hold(g.lock);
    // Fault at the k-th call.
    if (g.atCall != 0 && !Uncounted(op)) {
        // Counts down over all counted operations together: armed with 3, it goes to 2, then 1,
        // and the third call fails. Reaching 0 also disarms it.
        if (--g.atCall == 0) {
            uint32_t status = g.atCallStatus;
            g.Rearm();
            Record(g, op, args, record, recordLen, true, KAM_FALSE);
            t_lastError = status;
            *result = KAM_FALSE;
            return Gate::Done;
        }
    }
    // Fault of this operation.
    OpFault &f = g.faults[op];
    if (f.armed) {
        // A skipped call is not yet answered: it goes on to the script below.
        if (f.skip > 0) {
            f.skip--;
        } else {
            uint32_t status = f.status;
            if (f.times != 0xFFFFFFFFu && --f.times == 0) {
                f.armed = false;
                g.Rearm();
            }
            Record(g, op, args, record, recordLen, true, KAM_FALSE);
            t_lastError = status;
            *result = KAM_FALSE;
            return Gate::Done;
        }
    }
    // Scripted answer.
    OpScript &s = g.scripts[op];
    if (s.times != 0) {
        // Journalled before the script's bytes are copied, so the entry shows what the caller
        // passed in.
        Record(g, op, args, record, recordLen, true, s.result);
        if (record && !s.record.empty()) {
            if (IsRegisterRead(op)) {
                // A register read answers through the address in the record, not over it.
                KAM_REGISTER *reg = (KAM_REGISTER *)record;
                if (recordLen >= sizeof(KAM_REGISTER) && reg->Value) {
                    // Starts at zero because a script shorter than four bytes fills only part of
                    // the value.
                    uint32_t v = 0;
                    memcpy(&v, s.record.data(), s.record.size() < 4 ? s.record.size() : 4);
                    *reg->Value = v;
                }
            } else {
                // The shorter length wins: the caller's buffer is not overrun, and bytes beyond a
                // short script keep their contents.
                size_t n = s.record.size() < recordLen ? s.record.size() : recordLen;
                memcpy(record, s.record.data(), n);
            }
        }
        // A scripted success leaves the thread's earlier error in place.
        if (!s.result)
            t_lastError = s.status;
        *result = s.result;
        if (--s.times == 0) {
            s.record.clear();
            g.Rearm();
        }
        return Gate::Done;
    }
    Record(g, op, args, record, recordLen, false, KAM_FALSE);
    return Gate::Proceed;
}

KAMBOOL Finish(KAM_OPERATION op, KAMBOOL result)
{
    (void)op;
    if (!t_pending.valid)
        return result;
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    // The lock was free between Enter and Finish, so another thread may have cleared the journal;
    // the result is then dropped.
    if (t_pending.valid && t_pending.epoch == g.journalEpoch && t_pending.index < g.journal.size())
        g.journal[t_pending.index].Result = (uint32_t)result;
    t_pending.valid = false;
    return result;
}

KAMBOOL Fail(KAM_OPERATION op, uint32_t status)
{
    SetLastError(status);
    return Finish(op, KAM_FALSE);
}

void SetLastError(uint32_t status) { t_lastError = status; }

void ResetGate()
{
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    for (auto &f : g.faults)
        f = OpFault();
    for (auto &s : g.scripts)
        s = OpScript();
    g.atCall = 0;
    g.journalOn = false;
    g.journal.clear();
    // Entries still pending in any thread become stale, as their threads cannot be reached from
    // here.
    g.journalEpoch++;
    memset(g.countOf, 0, sizeof g.countOf);
    g.Rearm();
}

} // namespace kamsim

using namespace kamsim;

KAM_EXPORT uint32_t KAMAPI KAMGetLastError(void) { return t_lastError; }

KAM_EXPORT void KAMAPI KAMSimFailOperation(uint32_t op, uint32_t status, uint32_t times, uint32_t skip)
{
    if (op >= KAMOP_COUNT)
        return;
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    OpFault &f = g.faults[op];
    // Zero times disarms the fault, which also keeps the countdown in Enter from wrapping below
    // zero.
    f.armed = times != 0;
    f.status = status;
    f.times = times;
    f.skip = skip;
    g.Rearm();
}

// With k 1 the next counted call fails; 0 disarms. A new call replaces the earlier countdown.
KAM_EXPORT void KAMAPI KAMSimFailAtCall(uint32_t k, uint32_t status)
{
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    g.atCall = k;
    g.atCallStatus = status;
    g.Rearm();
}

// Replaces the operation's earlier script. The bytes are copied, so the caller's buffer need not
// outlive this call.
KAM_EXPORT void KAMAPI KAMSimScriptAnswer(uint32_t op, KAMBOOL result, uint32_t status, const void *record,
                                          uint32_t length, uint32_t times)
{
    if (op >= KAMOP_COUNT)
        return;
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    OpScript &s = g.scripts[op];
    s.times = times;
    s.result = result;
    s.status = status;
    s.record.clear();
    if (record && length)
        s.record.assign((const uint8_t *)record, (const uint8_t *)record + length);
    g.Rearm();
}

// Leaves the journal, its counts and its on/off state alone, unlike ResetGate.
KAM_EXPORT void KAMAPI KAMSimClearFaults(void)
{
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    for (auto &f : g.faults)
        f = OpFault();
    for (auto &s : g.scripts)
        s = OpScript();
    g.atCall = 0;
    g.Rearm();
}

// Switching off keeps the entries and counts, so they can still be read.
KAM_EXPORT void KAMAPI KAMSimJournalEnable(KAMBOOL on)
{
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    g.journalOn = on != KAM_FALSE;
    g.Rearm();
}

KAM_EXPORT void KAMAPI KAMSimJournalClear(void)
{
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    g.journal.clear();
    g.journalEpoch++;
    // Whether journalling is on does not change, so no Rearm is needed.
    memset(g.countOf, 0, sizeof g.countOf);
}

KAM_EXPORT uint32_t KAMAPI KAMSimJournalCount(void)
{
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    return (uint32_t)g.journal.size();
}

KAM_EXPORT KAMBOOL KAMAPI KAMSimJournalGet(uint32_t index, KAMSIM_JOURNAL_ENTRY *pEntry)
{
    if (!pEntry)
        return KAM_FALSE;
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    if (index >= g.journal.size())
        return KAM_FALSE;
    *pEntry = g.journal[index];
    return KAM_TRUE;
}

KAM_EXPORT uint32_t KAMAPI KAMSimJournalCountOf(uint32_t op)
{
    if (op >= KAMOP_COUNT)
        return 0;
    GateState &g = Gate_();
    PlatLockHolder hold(g.lock);
    return g.countOf[op];
}
