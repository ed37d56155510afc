// Inside the simulated library: the one gate every operation passes through (faults,
// scripted answers, the journal) and the last error.
#ifndef KAMSIM_SIM_CORE_H
#define KAMSIM_SIM_CORE_H

#include "../camlib/kam.h"

#include <initializer_list>

namespace kamsim {

enum class Gate {
    Proceed, // act normally, then call Finish
    Done,    // a fault or a script answered; return *result at once (already journalled)
};

// args: the scalar arguments (at most six); record: the caller's record (may be null),
// which a script overwrites; recordLen: its size in bytes.
Gate Enter(KAM_OPERATION op, std::initializer_list<uint32_t> args, void *record, uint32_t recordLen, KAMBOOL *result);
// Journals the result of a call that proceeded; returns it.
KAMBOOL Finish(KAM_OPERATION op, KAMBOOL result);
// Finish(op, FALSE) with status as the last error.
KAMBOOL Fail(KAM_OPERATION op, uint32_t status);
void SetLastError(uint32_t status);

} // namespace kamsim

#endif
