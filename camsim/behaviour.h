// Inside the simulated library: the behaviours of makers' libraries (kamsim_behaviour.h),
// asked at the few places where an operation answers differently under one.
#ifndef KAMSIM_BEHAVIOUR_H
#define KAMSIM_BEHAVIOUR_H

#include "library.h"

namespace kamsim {

bool BehaviourOn(uint32_t behaviour, const Camera *cam); // cam null: the library's setting only

// ---- with the library lock held ----
// KAMAbortImageReqAll: 0 to abort as usual, else the status to fail with, aborting nothing.
uint32_t AbortAnswer(const Session &s);
// KAMClose: 0 to close as usual, else the status to fail with, closing nothing.
uint32_t CloseAnswer(const Session &s);
// KAMIsoStart: 0 to start as usual, else the status to fail with.
uint32_t StartAnswer(const Camera &cam);
// KAMGetImageInfo: distorts the description the camera filled.
void ImageInfoAnswer(const Camera &cam, KAM_IMAGEINFO *info);

// ---- without the lock ----
// KAMImageCompleteWait, before the usual wait: holds the caller as the behaviours say.
void HoldWait(const std::shared_ptr<Session> &s, void *buffer);
// KAMColorConvSetBMPINFO: distorts the header the conversion filled.
void BitmapInfoAnswer(KAM_BITMAPINFO *bmi);
void ClearBehaviours();

} // namespace kamsim

#endif
