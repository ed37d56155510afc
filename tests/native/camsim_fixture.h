// Fixture for tests of the simulated library itself: a fresh bus, the library's own calls.
#ifndef KAM_TESTS_CAMSIM_FIXTURE_H
#define KAM_TESTS_CAMSIM_FIXTURE_H

#include "sim_fixture.h"

#include <string.h>

#include <ios>

class CamSimTest : public SimTest {
protected:
    void TearDown() override
    {
        for (KAMHANDLE h : m_open)
            KAMClose(h);
        m_open.clear();
        SimTest::TearDown();
    }

    // Opens a camera by unique ID (all ones: the first free one); 0 on failure.
    KAMHANDLE Open(uint64_t uid = ~0ull)
    {
        KAMHANDLE h = 0;
        if (!KAMOpen(uid, &h))
            return 0;
        m_open.push_back(h);
        return h;
    }
    KAMHANDLE OpenColour() { return Open((uint64_t)KAMSIM_COLOUR_UID_HIGH << 32 | KAMSIM_COLOUR_UID_LOW); }
    KAMHANDLE OpenMono() { return Open((uint64_t)KAMSIM_MONO_UID_HIGH << 32 | KAMSIM_MONO_UID_LOW); }

    // One quadlet of the camera's register space through the library, as a host tool reads
    // and writes it.
    static uint32_t Reg(KAMHANDLE h, uint32_t offset)
    {
        uint32_t v = 0xDEADBEEF;
        KAM_REGISTER r = {offset, 4, &v};
        EXPECT_TRUE(KAMGetRegister(h, &r)) << std::hex << offset;
        return v;
    }
    static bool SetReg(KAMHANDLE h, uint32_t offset, uint32_t value)
    {
        KAM_REGISTER r = {offset, 4, &value};
        return KAMSetRegister(h, &r) != KAM_FALSE;
    }

    static KAM_IMAGEINFO Info(KAMHANDLE h)
    {
        KAM_IMAGEINFO info;
        memset(&info, 0, sizeof info);
        EXPECT_TRUE(KAMGetImageInfo(h, &info));
        return info;
    }

    static bool SetStd(KAMHANDLE h, uint32_t mode, uint32_t rate)
    {
        KAM_CAMERAMODE m = {};
        m.Std = 1;
        m.Mode = mode;
        m.Rate = rate;
        return KAMSetCameraMode(h, &m) != KAM_FALSE;
    }
    static bool SetExt(KAMHANDLE h, uint32_t mode, uint32_t colorId, uint32_t filter)
    {
        KAM_CAMERAMODE m = {};
        m.Std = 0;
        m.Mode = mode;
        m.ColorID = colorId;
        m.CFilterID = filter;
        return KAMSetCameraMode(h, &m) != KAM_FALSE;
    }

    // The status of the call just failed, as a caller reads it.
    static uint32_t Status() { return KAMGetLastError(); }

    std::vector<KAMHANDLE> m_open;
};

#endif
