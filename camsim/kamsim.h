// Control API of the simulated camera library: the bus, the clocks, faults and the call
// journal. Exported from KAM.dll beside the 41 operations; the controls never import it.
#ifndef KAMSIM_KAMSIM_H
#define KAMSIM_KAMSIM_H

#include "../camlib/kam.h"

// Camera kinds of the simulated bus.
enum KAMSIM_KIND {
    KAMSIM_KIND_COLOUR = 0,      // VGA YUV 4:2:2 at 30 frames/s by default, colour features
    KAMSIM_KIND_MONO = 1,        // VGA MONO by default, no white balance
    KAMSIM_KIND_COLOUR_UXGA = 2, // the colour camera with a 1600x1200 sensor and the UXGA modes
};

// Unique IDs of the default bus.
#define KAMSIM_COLOUR_UID_HIGH 0x00A0B1C2u
#define KAMSIM_COLOUR_UID_LOW 0x00000101u
#define KAMSIM_MONO_UID_HIGH 0x00A0B1C2u
#define KAMSIM_MONO_UID_LOW 0x00000202u

// Frame clocks.
enum KAMSIM_CLOCK {
    KAMSIM_CLOCK_REALTIME = 0,  // frames at the mode's frame rate (the default)
    KAMSIM_CLOCK_ONREQUEST = 1, // a frame only when KAMSimDeliverFrames asks for it
    KAMSIM_CLOCK_ASFAST = 2,    // a queued request is filled as soon as a wait asks for it (or a later one):
                                // frames as fast as the consumer takes them
};

typedef struct KAMSIM_JOURNAL_ENTRY {
    uint32_t Op;           // KAM_OPERATION
    uint32_t Result;       // what the operation returned
    uint32_t Args[6];      // scalar arguments as given (handles, values, lengths), 0 if none
    uint32_t RecordLength; // bytes of Record that hold the record given at entry
    uint8_t Record[64];    // copy of the record as the caller gave it
    uint32_t Value;        // register writes: the value behind KAM_REGISTER.Value
} KAMSIM_JOURNAL_ENTRY;

// ---- bus ----
// Back to the default bus of two cameras with fresh state; closes every handle; clears
// faults, scripts, the journal (and turns it off) and the clock (real time); drops the
// callbacks raised but not yet delivered. Does not touch the callback registration.
KAM_EXPORT void KAMAPI KAMSimResetBus(void);
KAM_EXPORT void KAMAPI KAMSimClearBus(void); // no camera at all
// Plugging or unplugging resets the bus (callback type 1). FALSE: ID present / absent, or
// the bus is full (64 nodes).
KAM_EXPORT KAMBOOL KAMAPI KAMSimAddCamera(uint32_t uidHigh, uint32_t uidLow, uint32_t kind);
KAM_EXPORT KAMBOOL KAMAPI KAMSimRemoveCamera(uint32_t uidHigh, uint32_t uidLow);
KAM_EXPORT uint32_t KAMAPI KAMSimCameraCount(void);
// Raise a callback of any type on the library's own thread; returns at once.
KAM_EXPORT void KAMAPI KAMSimRaiseEvent(uint32_t type);
// Returns once every callback raised so far has been delivered.
KAM_EXPORT void KAMAPI KAMSimWaitEvents(void);
// Callbacks delivered so far (counts every call made to a registered callback).
KAM_EXPORT uint32_t KAMAPI KAMSimCallbacksDelivered(void);
// 1 (the default): every callback comes from one library thread, in the order raised.
// 2: bus resets come from one library thread and every other type from a second, each in
// its own order, so that a reset and a wake-up can run at the same time. Back to 1 with
// KAMSimResetBus.
KAM_EXPORT void KAMAPI KAMSimSetCallbackThreads(uint32_t threads);
// TRUE: KAMSetCallBack called from inside a callback waits for the callbacks running, its
// own included, as a library may that does not look whose thread asks. That would never
// end; here it ends after a second and counts a stall. Back to FALSE with KAMSimResetBus.
KAM_EXPORT void KAMAPI KAMSimSetClearingWaitsInCallback(KAMBOOL on);
// Stalls counted so far.
KAM_EXPORT uint32_t KAMAPI KAMSimCallbackStalls(void);

// ---- clocks and frames ----
KAM_EXPORT void KAMAPI KAMSimSetClock(uint32_t clock);
// ONREQUEST clock: fill up to n requests of the transferring cameras, waiting up to
// timeoutMs for each to be queued. Returns the frames filled.
KAM_EXPORT uint32_t KAMAPI KAMSimDeliverFrames(uint32_t n, uint32_t timeoutMs);
// Number of the newest frame whose bytes the length bytes at frame hold: a request buffer
// the library filled or a copy of it. The number is kept beside the frame, never in its
// pixels; 0 if no recent frame matches.
KAM_EXPORT uint32_t KAMAPI KAMSimFrameNumber(const void *frame, uint32_t length);
// Frames filled since the bus was reset, over all cameras.
KAM_EXPORT uint32_t KAMAPI KAMSimFramesFilled(void);

// ---- faults ----
// The next calls of op fail with status: after `skip` calls that pass, `times` calls fail
// (0xFFFFFFFF: every call). A failing call does nothing else.
KAM_EXPORT void KAMAPI KAMSimFailOperation(uint32_t op, uint32_t status, uint32_t times, uint32_t skip);
// The k-th library call from now (1 = the next, any operation but KAMGetLastError and
// KAMGetLibraryRevision) fails with status.
KAM_EXPORT void KAMAPI KAMSimFailAtCall(uint32_t k, uint32_t status);
// The next `times` calls of op copy `length` bytes of `record` over the caller's record
// and return `result` (setting status as the last error if result is FALSE), instead of
// acting. For answers a real camera would not give.
KAM_EXPORT void KAMAPI KAMSimScriptAnswer(uint32_t op, KAMBOOL result, uint32_t status, const void *record,
                                          uint32_t length, uint32_t times);
KAM_EXPORT void KAMAPI KAMSimClearFaults(void); // faults and scripts

// ---- journal ----
KAM_EXPORT void KAMAPI KAMSimJournalEnable(KAMBOOL on);
KAM_EXPORT void KAMAPI KAMSimJournalClear(void);
KAM_EXPORT uint32_t KAMAPI KAMSimJournalCount(void);
KAM_EXPORT KAMBOOL KAMAPI KAMSimJournalGet(uint32_t index, KAMSIM_JOURNAL_ENTRY *pEntry);
// Calls of op in the journal.
KAM_EXPORT uint32_t KAMAPI KAMSimJournalCountOf(uint32_t op);

// ---- accounting, for leak checks ----
KAM_EXPORT uint32_t KAMAPI KAMSimOpenCameraHandles(void);
KAM_EXPORT uint32_t KAMAPI KAMSimOpenConvHandles(void);
KAM_EXPORT uint32_t KAMAPI KAMSimQueuedRequests(void);
KAM_EXPORT uint32_t KAMAPI KAMSimIsoAllocated(void); // cameras holding isochronous resources

#include "kamsim_behaviour.h"

#endif
