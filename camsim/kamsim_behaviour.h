// Control API of the simulated library, continued: behaviours of camera makers' libraries
// where the interface leaves the answer to the library. Each is off by default; each can be
// switched on for one camera (by its unique ID) or for the whole library.
#ifndef KAMSIM_KAMSIM_BEHAVIOUR_H
#define KAMSIM_KAMSIM_BEHAVIOUR_H

#include "../camlib/kam.h"

enum KAMSIM_BEHAVIOUR {
    // KAMAbortImageReqAll answers FALSE (STATUSKAMA_ABORTEXEC_ERROR) when the handle has no
    // request queued: "nothing to abort" reported as a failure.
    KAMSIM_ABORT_FALSE_WHEN_EMPTY = 0,
    // KAMAbortImageReqAll answers FALSE and gives up nothing: the queued requests stay and
    // are still filled while the transfer runs.
    KAMSIM_ABORT_REFUSED = 1,
    // KAMClose answers FALSE and the handle stays open as it was (transfer, requests).
    KAMSIM_CLOSE_FALSE = 2,
    // KAMIsoStart answers FALSE (STATUSKAMA_STARTED_ERROR) while the transfer is started.
    KAMSIM_START_REFUSED_WHILE_STARTED = 3,
    // KAMImageCompleteWait does not return for a filled frame: only once its request is
    // given up (abort, close).
    KAMSIM_WAIT_UNTIL_ABORT = 4,
    // KAMImageCompleteWait does not return at all while the behaviour is on; switching it
    // off lets the waits go on as usual.
    KAMSIM_WAIT_FOREVER = 5,
    // KAMColorConvSetBMPINFO (library-wide only): an 8-bit header whatever the conversion
    // writes, its biSizeImage consistent with the 8 bits.
    KAMSIM_HEADER_LOW_DEPTH = 6,
    // KAMColorConvSetBMPINFO: biSizeImage one row short of what the header describes.
    KAMSIM_HEADER_SHORT_IMAGE = 7,
    // KAMColorConvSetBMPINFO: biWidth negative.
    KAMSIM_HEADER_NEGATIVE_WIDTH = 8,
    // KAMColorConvSetBMPINFO: biHeight 0.
    KAMSIM_HEADER_ZERO_HEIGHT = 9,
    // KAMGetImageInfo: Width and Height 0.
    KAMSIM_IMAGEINFO_ZERO_SIZE = 10,
    KAMSIM_BEHAVIOUR_COUNT
};

// Unique ID of "every camera": the library's own setting.
#define KAMSIM_ALL_CAMERAS 0xFFFFFFFFu

// Switches a behaviour for the camera uidHigh:uidLow (present or not yet), or for every
// camera with both halves KAMSIM_ALL_CAMERAS. FALSE: no such behaviour, or one of the
// conversion handles (they belong to no camera) asked for one camera.
KAM_EXPORT KAMBOOL KAMAPI KAMSimSetBehaviour(uint32_t uidHigh, uint32_t uidLow, uint32_t behaviour, KAMBOOL on);
// Every behaviour off (KAMSimResetBus does this too).
KAM_EXPORT void KAMAPI KAMSimClearBehaviours(void);
// Frame waits held by KAMSIM_WAIT_FOREVER or KAMSIM_WAIT_UNTIL_ABORT right now.
KAM_EXPORT uint32_t KAMAPI KAMSimHeldWaits(void);

#endif
