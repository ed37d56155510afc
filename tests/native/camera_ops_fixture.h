// Fixture for the camera operations over the simulated library: an open colour camera, a
// clean journal, and helpers to script answers (and the feature records they carry) and read
// what the library was sent.
#ifndef KAM_TESTS_CAMERA_OPS_FIXTURE_H
#define KAM_TESTS_CAMERA_OPS_FIXTURE_H

#include "native_camera.h"
#include "sim_fixture.h"

#include <string.h>

class CameraOpsTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_EQ(0u, cam.OpenCamera());
        KAMSimJournalClear();
    }

    // The next `times` calls of op answer TRUE with rec copied over the caller's record.
    template <class R>
    static void Script(uint32_t op, const R &rec, uint32_t times = 1)
    {
        KAMSimScriptAnswer(op, KAM_TRUE, 0, &rec, sizeof(rec), times);
    }
    // A feature's capability record, zeroed but for its presence bit; a zeroed state record.
    static KAM_CHECKFEATURE CheckAnswer(uint32_t presence)
    {
        KAM_CHECKFEATURE rec;
        memset(&rec, 0, sizeof(rec));
        rec.Presence = presence;
        return rec;
    }
    static KAM_GETFEATUREVALUE StateAnswer()
    {
        KAM_GETFEATUREVALUE rec;
        memset(&rec, 0, sizeof(rec));
        return rec;
    }
    // The next call of op fails with status.
    static void Fail(uint32_t op, uint32_t status) { KAMSimFailOperation(op, status, 1, 0); }

    // The record that the last call of op was given, as it was given.
    template <class R>
    static R Sent(uint32_t op)
    {
        R rec;
        memset(&rec, 0xEE, sizeof(rec));
        auto calls = CallsOf(op);
        EXPECT_FALSE(calls.empty()) << "no call of operation " << op;
        if (!calls.empty()) {
            EXPECT_GE(calls.back().RecordLength, sizeof(rec));
            memcpy(&rec, calls.back().Record, sizeof(rec));
        }
        return rec;
    }

    CNativeCamera cam;
};

#endif
