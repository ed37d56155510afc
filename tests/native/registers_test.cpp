// Registers, configuration ROM and data depth: the register record, the ROM capacity checks
// (stated and real), and the register space as one state with the feature calls.
#include "camera_ops_fixture.h"
#include "platform/native_array.h"

#include <functional>
#include <vector>

namespace {

// Drives the camera wrapper's register, ROM and data-depth calls against a simulated KAM library,
// checking the status returned, what happened to the caller's variables and which library
// operations were journalled. Some tests script or fail a library operation to look at the wrapper
// alone; the later ones let the simulator answer by itself, so that one call's effect is read back
// through another. The fixture supplies the open `cam`, and tests needing a closed or second
// camera build their own CNativeCamera. The journal is shared state, so a case expecting an exact
// number of calls clears it first.
typedef CCamera<CNativeCamera> Cam;

class RegistersTest : public CameraOpsTest {};

TEST_F(RegistersTest, WithoutCameraNothingIsCalledOrWritten)
{
    CNativeCamera closed;
    int32_t v = 77, len = 0;
    int32_t rom[256] = {};
    NativeByteArray array(1024);
    PlatArray a = array.Get();
    // The lambdas capture by reference, so the one `v`, `len` and array serve the whole table, and
    // a single check after the loop shows whether any entry wrote to them.
    const std::pair<const char *, std::function<KAMRESULT()>> ops[] = {
        {"GetRegisterValue", [&] { return closed.GetRegisterValue(0, &v); }},
        {"SetRegisterValue", [&] { return closed.SetRegisterValue(0, 1); }},
        {"GetExtRegisterValue", [&] { return closed.GetExtRegisterValue(0, &v); }},
        {"SetExtRegisterValue", [&] { return closed.SetExtRegisterValue(0, 1); }},
        {"SetBroadcastRegisterValue", [&] { return closed.SetBroadcastRegisterValue(0, 1); }},
        {"GetConfigROM", [&] { return closed.GetConfigROM(rom, &len); }},
        {"GetConfigROMArray", [&] { return closed.GetConfigROMArray(&a, &len); }},
        {"GetDataDepth", [&] { return closed.GetDataDepth(&v); }},
    };
    for (auto &op : ops)
        EXPECT_EQ(0x80040006u, op.second()) << op.first;
    EXPECT_EQ(77, v);
    EXPECT_EQ(0, len); // ROMLength left as it was
    EXPECT_EQ(0, array.Object().lockCount);
    // Counts the whole journal, not one operation, and nothing here clears it, so the fixture must
    // hand over an empty journal.
    EXPECT_EQ(0u, KAMSimJournalCount());
}

TEST_F(RegistersTest, RegisterRecords)
{
    typedef KAMRESULT (Cam::*Write)(int32_t, int32_t);
    // Pairs each method with the library operation it must end in, so a wrapper calling the wrong
    // one finds no journal entry under the expected code.
    const std::pair<Write, uint32_t> writes[] = {{&Cam::SetRegisterValue, KAMOP_KAMSetRegister},
                                                 {&Cam::SetExtRegisterValue, KAMOP_KAMSetExtRegister},
                                                 {&Cam::SetBroadcastRegisterValue, KAMOP_KAMBroadcastPkt}};
    // Offsets pass unchanged: unaligned ones and ones with the top bit set too.
    for (auto &w : writes) {
        // 0xF0F00830 doesn't fit a positive int32_t and goes in as a negative number; the cast
        // back to uint32_t in the check below recovers the same bits.
        for (int32_t offset : {0x0, 0x81E, (int32_t)0xF0F00830u}) {
            KAMSimJournalClear();
            // The scripted success keeps the simulator's own register map out of the way; left to
            // itself it refuses a read at 0x81E and a write at 0xF0F00830.
            KAMSimScriptAnswer(w.second, KAM_TRUE, 0, nullptr, 0, 1);
            ASSERT_EQ(0u, (cam.*w.first)(offset, (int32_t)0xDEADBEEFu)) << w.second;
            auto calls = CallsOf(w.second);
            ASSERT_EQ(1u, calls.size());
            KAM_REGISTER rec;
            memcpy(&rec, calls[0].Record, sizeof(rec));
            EXPECT_EQ((uint32_t)offset, rec.OffSet);
            EXPECT_EQ(4u, rec.Length);
            // The number comes from the journal entry because the record's Value is a pointer,
            // which need not be valid once the call has returned.
            EXPECT_EQ(0xDEADBEEFu, calls[0].Value);
        }
    }

    typedef KAMRESULT (Cam::*Read)(int32_t, int32_t *);
    const std::pair<Read, uint32_t> reads[] = {{&Cam::GetRegisterValue, KAMOP_KAMGetRegister},
                                               {&Cam::GetExtRegisterValue, KAMOP_KAMGetExtRegister}};
    for (auto &r : reads) {
        KAMSimJournalClear();
        KAMSimScriptAnswer(r.second, KAM_TRUE, 0, nullptr, 0, 1);
        int32_t value = 5;
        ASSERT_EQ(0u, (cam.*r.first)(0x7FF, &value));
        KAM_REGISTER rec;
        memcpy(&rec, CallsOf(r.second).at(0).Record, sizeof(rec));
        EXPECT_EQ(0x7FFu, rec.OffSet);
        EXPECT_EQ(4u, rec.Length);
        EXPECT_EQ(reinterpret_cast<uint32_t *>(&value), rec.Value); // straight into the caller's variable
    }
}

TEST_F(RegistersTest, LibraryFailuresAreItsStatus)
{
    int32_t v = 9;
    const std::pair<uint32_t, std::function<KAMRESULT()>> ops[] = {
        {KAMOP_KAMGetRegister, [&] { return cam.GetRegisterValue(0x800, &v); }},
        {KAMOP_KAMSetRegister, [&] { return cam.SetRegisterValue(0x800, 1); }},
        {KAMOP_KAMGetExtRegister, [&] { return cam.GetExtRegisterValue(0, &v); }},
        {KAMOP_KAMSetExtRegister, [&] { return cam.SetExtRegisterValue(0, 1); }},
        {KAMOP_KAMBroadcastPkt, [&] { return cam.SetBroadcastRegisterValue(0x800, 1); }},
        {KAMOP_KAMGetDataDepth, [&] { return cam.GetDataDepth(&v); }},
    };
    for (auto &op : ops) {
        Fail(op.first, STATUSKAMA_COMMUNICATE_ERROR);
        EXPECT_EQ(0x80040007u, op.second()) << op.first;
        // A failure set up with code 0 must come back as 0: the wrapper passes on the library's
        // figure and doesn't substitute an error of its own.
        Fail(op.first, 0);
        EXPECT_EQ(0u, op.second()) << op.first;
    }
    // Covers the three reading calls in both rounds: a failed read leaves the caller's variable
    // alone.
    EXPECT_EQ(9, v);
}

TEST_F(RegistersTest, ConfigRomStatedCapacity)
{
    // The length is in/out: capacity in elements going in, 256 coming out. Anything from 0 to 255
    // is refused, while negative values pass, just as they would in an unsigned comparison, where
    // -1 is 4294967295.
    const struct {
        int32_t length;
        KAMRESULT result;
    } cases[] = {{0, 0x80040002u}, {255, 0x80040002u}, {-1, 0}, {256, 0}, {1000, 0}, {(int32_t)0x80000000, 0}};
    for (auto &c : cases) {
        KAMSimJournalClear();
        // The buffer really holds 1001 elements whatever length is stated, so the negative cases
        // stay in bounds and rom[256] can serve as the guard.
        std::vector<int32_t> rom(1001, 0x5A5A5A5A);
        int32_t len = c.length;
        EXPECT_EQ(c.result, cam.GetConfigROM(rom.data(), &len)) << c.length;
        // The needed size is reported on refusal as well as on success, so a caller can allocate
        // and retry.
        EXPECT_EQ(256, len) << c.length;
        EXPECT_EQ(c.result ? 0u : 1u, CountOf(KAMOP_KAMGetConfigROM)) << c.length;
        if (c.result) {
            EXPECT_EQ(0x5A5A5A5A, rom[0]) << c.length;
        } else {
            EXPECT_NE(0x5A5A5A5A, rom[0]) << c.length;
            EXPECT_NE(0x5A5A5A5A, rom[255]) << c.length;
        }
        EXPECT_EQ(0x5A5A5A5A, rom[256]) << c.length; // never past the ROM
    }
    // No buffer: a size query.
    int32_t len = 1000;
    // The status is "too small" although 1000 would be enough, because there is nowhere to write.
    // Without a length pointer the size can't be reported either, and the status differs.
    EXPECT_EQ(0x80040002u, cam.GetConfigROM(nullptr, &len));
    EXPECT_EQ(256, len);
    EXPECT_EQ(0x80040001u, cam.GetConfigROM(nullptr, nullptr));

    Fail(KAMOP_KAMGetConfigROM, STATUSKAMA_COMMUNICATE_ERROR);
    std::vector<int32_t> rom(256);
    len = 256;
    EXPECT_EQ(0x80040007u, cam.GetConfigROM(rom.data(), &len));
}

TEST_F(RegistersTest, ConfigRomArrayHonoursTheArraysRealSize)
{
    // Both limits must hold: at least 256 stated elements and at least 1024 real bytes. 1020 bytes
    // hold 255 elements, and 1023 also hold only 255 whole ones, so a generous stated length
    // doesn't help.
    const struct {
        uint32_t bytes;
        int32_t length;
        KAMRESULT result;
    } cases[] = {
        {1024, 255, 0x80040002u}, // stated too small
        {1024, 256, 0},
        {4000, 1000, 0},
        {1020, 256, 0x80040002u}, // states 256, holds 255
        {1023, 1000, 0x80040002u},
        {16, 0x7FFFFFFF, 0x80040002u},
    };
    for (auto &c : cases) {
        KAMSimJournalClear();
        // A guard block right behind the array catches any write past its end.
        std::vector<uint8_t> block(c.bytes + 64, 0xA5);
        PlatArrayObject obj;
        obj.data = block.data();
        obj.capacityBytes = c.bytes;
        PlatArray a = &obj;
        int32_t len = c.length;
        EXPECT_EQ(c.result, cam.GetConfigROMArray(&a, &len)) << c.bytes << "/" << c.length;
        EXPECT_EQ(256, len);
        EXPECT_EQ(0, obj.lockCount);
        EXPECT_EQ(c.result ? 0u : 1u, CountOf(KAMOP_KAMGetConfigROM));
        // A refused call must leave the block untouched from byte 0. After a success the check
        // starts at 1024, so with 4000 bytes it covers the unused rest of the array as well as the
        // 64 guard bytes.
        for (uint32_t i = c.result ? 0 : 1024; i < block.size(); i++)
            ASSERT_EQ(0xA5, block[i]) << c.bytes << "/" << c.length << " byte " << i;
        if (!c.result) {
            EXPECT_NE(0xA5A5A5A5u, KamRd32(block.data(), 0));
        }
    }

    // The library's failure is passed on and the lock is released all the same.
    NativeByteArray array(1024);
    PlatArray a = array.Get();
    int32_t len = 256;
    Fail(KAMOP_KAMGetConfigROM, STATUSKAMA_COMMUNICATE_ERROR);
    EXPECT_EQ(0x80040007u, cam.GetConfigROMArray(&a, &len));
    EXPECT_EQ(0, array.Object().lockCount);
}

TEST_F(RegistersTest, ConfigRomArrayThatCannotBeLockedNeverReachesTheLibrary)
{
    NativeByteArray locked(1024);
    locked.Object().failLock = true;
    PlatArray a = locked.Get();
    PlatArray none = nullptr;
    std::vector<uint8_t> odd(1100);
    PlatArrayObject misaligned;
    // One byte past the vector's start gives an address unfit for int32_t. The 1024 bytes end at
    // offset 1025, inside the 1100, so alignment is the sole reason for refusal.
    misaligned.data = odd.data() + 1;
    misaligned.capacityBytes = 1024;
    PlatArray m = &misaligned;
    const std::pair<const char *, std::function<KAMRESULT(int32_t *)>> cases[] = {
        {"lock refused", [&](int32_t *len) { return cam.GetConfigROMArray(&a, len); }},
        {"null array", [&](int32_t *len) { return cam.GetConfigROMArray(&none, len); }},
        {"no reference", [&](int32_t *len) { return cam.GetConfigROMArray(nullptr, len); }},
        {"misaligned", [&](int32_t *len) { return cam.GetConfigROMArray(&m, len); }},
    };
    for (auto &c : cases) {
        int32_t len = 256;
        EXPECT_EQ(0x80040001u, c.second(&len)) << c.first;
        EXPECT_EQ(256, len);
    }
    // Whether or not a lock was taken before the address was rejected, none may be left held.
    EXPECT_EQ(0, misaligned.lockCount);
    EXPECT_EQ(0u, CountOf(KAMOP_KAMGetConfigROM));
    EXPECT_EQ(0x80040001u, cam.GetConfigROMArray(&a, nullptr));
}

// ---- the simulated camera's own answers ----

TEST_F(RegistersTest, FeatureRegistersAndFeatureCallsAreOneState)
{
    int32_t reg = 0, value = 0;
    ASSERT_EQ(0u, cam.SetFeatureValue(KAMA_SHUTTER, 2000));
    ASSERT_EQ(0u, cam.GetRegisterValue(0x81C, &reg));
    // The low 12 bits carry the value: 2000 is 0x7D0, within the 0xFFF mask.
    EXPECT_EQ(2000, reg & 0xFFF);
    EXPECT_NE(0, reg & (int32_t)0x80000000); // present

    // Presence, on, value 300 written to the gain register reads back through the feature.
    ASSERT_EQ(0u, cam.SetRegisterValue(0x820, (int32_t)(0x82000000u | 300)));
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_GAIN, &value));
    EXPECT_EQ(300, value);

    // The camera's own answers to offsets it has no register at.
    EXPECT_EQ(0x80040001u, cam.GetRegisterValue(0x81E, &reg));
    EXPECT_EQ(0x80040007u, cam.SetRegisterValue((int32_t)0xF0F00830u, 0));

    ASSERT_EQ(0u, cam.SetExtRegisterValue(0x40, 0x12345678));
    ASSERT_EQ(0u, cam.GetExtRegisterValue(0x40, &value));
    EXPECT_EQ(0x12345678, value);
}

TEST_F(RegistersTest, BroadcastReachesEveryCamera)
{
    CNativeCamera mono;
    ASSERT_EQ(0u, mono.OpenUIDCamera((int32_t)KAMSIM_MONO_UID_HIGH, (int32_t)KAMSIM_MONO_UID_LOW));
    // Sent through `cam` alone; reading 1234 back from `mono` too shows that it wasn't limited to
    // the sending camera.
    ASSERT_EQ(0u, cam.SetBroadcastRegisterValue(0x81C, (int32_t)(0x82000000u | 1234)));
    int32_t a = 0, b = 0;
    ASSERT_EQ(0u, cam.GetFeatureValue(KAMA_SHUTTER, &a));
    ASSERT_EQ(0u, mono.GetFeatureValue(KAMA_SHUTTER, &b));
    EXPECT_EQ(1234, a);
    EXPECT_EQ(1234, b);
}

TEST_F(RegistersTest, ConfigRomOfEachCamera)
{
    CNativeCamera mono;
    ASSERT_EQ(0u, mono.OpenUIDCamera((int32_t)KAMSIM_MONO_UID_HIGH, (int32_t)KAMSIM_MONO_UID_LOW));
    std::vector<int32_t> colourRom(256), monoRom(256);
    int32_t len = 256;
    ASSERT_EQ(0u, cam.GetConfigROM(colourRom.data(), &len));
    ASSERT_EQ(0u, mono.GetConfigROM(monoRom.data(), &len));
    EXPECT_EQ(0x31333934, colourRom[1]); // "1394"
    EXPECT_EQ(0x31333934, monoRom[1]);
    int32_t hi = 0, lo = 0;
    ASSERT_EQ(0u, cam.GetUID(&hi, &lo));
    // Elements 3 and 4 hold the high and low halves of the UID, which is why two cameras' ROMs
    // can't be equal.
    EXPECT_EQ(hi, colourRom[3]);
    EXPECT_EQ(lo, colourRom[4]);
    EXPECT_NE(colourRom, monoRom);

    // The array form gives the same 256 elements.
    NativeByteArray array(256 * 4);
    PlatArray a = array.Get();
    len = 256;
    ASSERT_EQ(0u, cam.GetConfigROMArray(&a, &len));
    EXPECT_EQ(0, memcmp(colourRom.data(), array.Bytes().data(), 1024));
}

TEST_F(RegistersTest, DataDepthFollowsTheMode)
{
    CNativeCamera mono;
    ASSERT_EQ(0u, mono.OpenUIDCamera((int32_t)KAMSIM_MONO_UID_HIGH, (int32_t)KAMSIM_MONO_UID_LOW));
    int32_t depth = 0;
    ASSERT_EQ(0u, cam.GetDataDepth(&depth));
    EXPECT_EQ(8, depth);
    ASSERT_EQ(0u, mono.GetDataDepth(&depth));
    EXPECT_EQ(8, depth);
    // The mode must be set before the depth is asked for: the same camera gave 8 a moment ago. The
    // depth counts significant bits, so it doesn't give the storage size of a pixel.
    ASSERT_EQ(0u, mono.SetStdMode(KAMA_VGA_MONO16, KAMA_Fps_30));
    ASSERT_EQ(0u, mono.GetDataDepth(&depth));
    EXPECT_EQ(12, depth); // a 12-bit sensor in 16-bit words
}

} // namespace
