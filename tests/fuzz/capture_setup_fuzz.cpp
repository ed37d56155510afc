// The capture run's setup and conversion with an image description from the library that
// the fuzzer makes up (size, format, lengths, position, mode kind), and random conversion
// settings: the run starts or is refused, converts the frames the library sends into the
// display image without reading or writing past a buffer, paints, and stops; nothing is
// left queued.
#include "../native/native_camera.h"
#include "camsim/convert.h"
#include "fuzz_input.h"
#include "platform/soft_surface.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "capture setup: %s\n", what);
        abort();
    }
}

struct Rig {
    CNativeCamera cam;
    KAM_IMAGEINFO real;
    Rig()
    {
        // Frames only when the input hands one over, from this thread: the run's frame comes
        // without a library thread woken in between, and none is made that nobody looks at.
        KAMSimSetClock(KAMSIM_CLOCK_ONREQUEST);
        // Conversions on the capture thread alone: the row bands have a target of their own,
        // and pools of every processor in each of a campaign's side-by-side targets would fight.
        kamsim::ConvSetThreads(1);
        Check(cam.OpenCamera() == 0, "no camera");
        // The smallest mode: the library renders its real frames whatever the control is told.
        Check(cam.SetStdMode(KAMA_QQVGA, KAMA_Fps_30) == 0, "no QQVGA");
        Check(KAMGetImageInfo(cam.m_hCamera, &real) != 0, "no image info");
    }
};

Rig &TheRig()
{
    static Rig *rig = new Rig;
    return *rig;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Rig &rig = TheRig();
    CNativeCamera &cam = rig.cam;
    FuzzInput in(data, size);
    KAM_IMAGEINFO told = rig.real;
    uint8_t flags = in.U8();
    // Large frames and long stated lengths, one input in 64 each: their buffers come from
    // fresh pages (the sanitizer's allocator maps them anew), which costs more than the rest
    // of the input together.
    const int rare = in.Rare();
    const bool largeFrame = rare == 1, longLengths = rare == 2;
    told.StdMode = flags & 1;
    told.PosX = in.U16();
    told.PosY = in.U16();
    // Sizes mostly small (every buffer of the run is allocated and cleared for each input),
    // now and then near the real ones or anything.
    told.Width = (uint16_t)(flags & 2 ? in.U16() : in.U16() % (flags & 0x40 ? 700 : 96));
    told.Height = (uint16_t)(flags & 2 ? in.U16() : in.U16() % (flags & 0x40 ? 500 : 64));
    // Large frames cost much time for nothing new: only now and then (more often than the
    // rare byte's one in 64, as the mutator keeps it), at most a UXGA frame's 2 M pixels, and
    // never so large that five frames and the display image outgrow the fuzzer's memory
    // limit (the control's own limit, 2 GiB a buffer, is the capture test's).
    uint32_t pixels = !largeFrame ? 1u << 14 : flags & 0x80 ? 1u << 21 : 1u << 19;
    if ((uint32_t)told.Width * told.Height > pixels)
        told.Height = (uint16_t)(pixels / (told.Width ? told.Width : 1));
    told.ColorID = in.Sized(12);
    // Stated lengths: mostly near a small frame's, now and then up to 4 MiB.
    const uint32_t lengths = longLengths ? 1u << 22 : 1u << 15;
    if (flags & 4)
        told.RAWLength = in.U32() % lengths;
    if (flags & 8)
        told.BufferLength = in.U32() % lengths;
    Check(cam.SetRAWFilter((int32_t)in.Sized(9), (int32_t)in.Sized(5)) == 0, "setter refused");
    Check(cam.SetShiftParam((int32_t)in.Sized(10)) == 0, "setter refused");

    KAMSimScriptAnswer(KAMOP_KAMGetImageInfo, KAM_TRUE, 0, &told, sizeof told, 1);
    KAMRESULT r = cam.StartView();
    KAMSimClearFaults();
    Check(r == 0 || r == 0x80040011u, "start gave something else");
    if (r == 0) {
        // The run queued its requests before the start returned: a frame goes at once (none
        // if the library refused them, and the run ends by itself). The count is read first:
        // the frame may be shown before this thread looks again.
        const uint32_t shown = cam.Repaints();
        KAMSimDeliverFrames(1, 0);
        // One frame converted and shown, unless the run ends first.
        cam.WaitRepaints(shown + 1, std::chrono::milliseconds(40), [&] { return !cam.m_bCapturing; });
        // Now and then a second frame: the paint and the stop then meet its conversion (not
        // of a large frame, where the second conversion takes milliseconds for nothing new).
        if ((flags & 0x10) && !largeFrame)
            KAMSimDeliverFrames(1, 0);
        SoftSurface s(32, 24);
        Check(cam.OnDraw(s.AsSurface(), PlatRect{0, 0, 32, 24}) == 0, "paint failed");
        int32_t len = 0;
        KAMRESULT g = cam.GetRawImage(0, nullptr, &len);
        // A frame of no bytes passes the size test and meets the missing buffer.
        Check(g == 0x80040002u || g == 0x80040013u || (g == 0x80040001u && cam.m_ImageInfo.RAWLength == 0),
              "size query gave something else");
        Check(g == 0x80040013u || len == (int32_t)cam.m_ImageInfo.RAWLength, "size query gave the wrong size");
        KAMRESULT st = cam.StopView();
        Check(st == 0 || st == 0x80040012u, "stop gave something else");
    } else {
        Check(!cam.m_bCapturing, "a refused start left a run");
    }
    Check(KAMSimQueuedRequests() == 0, "requests left queued");
    return 0;
}
