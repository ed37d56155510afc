// Persistence: the 12-byte record through a stream and through a storage's "Contents"
// stream, the dirty state, refused versions and short streams.
#include "container.h"

#include <string.h>

namespace {

// A memory stream holding `bytes`, positioned at its start.
HRESULT StreamOf(const void *bytes, size_t n, IStream **pp)
{
    // The TRUE makes the stream own its memory block, which goes away with the last release, so
    // the caller has only the stream to let go of.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, pp);
    if (FAILED(hr))
        return hr;
    ULONG written = 0;
    // With n zero nothing is written, `bytes` may be null and the stream stays empty.
    if (n)
        (*pp)->Write(bytes, ULONG(n), &written);
    // Writing leaves the seek pointer after the last byte, and a Load begins at the current
    // position, so without this step it would find nothing to read.
    LARGE_INTEGER zero = {};
    return (*pp)->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// Reads the whole stream from its start, wherever its position was, and leaves the position at the
// end.
std::vector<unsigned char> Contents(IStream *s)
{
    STATSTG st = {};
    // STATFLAG_NONAME keeps Stat from allocating a name that the caller would have to free.
    s->Stat(&st, STATFLAG_NONAME);
    std::vector<unsigned char> out(size_t(st.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!out.empty())
        s->Read(out.data(), ULONG(out.size()), &got);
    // Cut to what was really read, so a short or failed read shows up as a wrong size in the
    // caller's check rather than as trailing zeros.
    out.resize(got);
    return out;
}

// A move by zero from the current position changes nothing but reports where the stream stands.
ULONGLONG Position(IStream *s)
{
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER pos = {};
    s->Seek(zero, STREAM_SEEK_CUR, &pos);
    return pos.QuadPart;
}

// The extent is preset to -1 x -1, which no test expects, so a GetExtent that fails without
// filling it in cannot pass for a right answer.
SIZEL ExtentOf(IOleObject *ole)
{
    SIZEL s = {-1, -1};
    ole->GetExtent(DVASPECT_CONTENT, &s);
    return s;
}

// The record that a control with the extent 10000 x 7500 has to save, byte for byte. It is laid
// out as three four-byte fields: version, width, height. Tests that need another version patch the
// first field of a copy.
const unsigned char kSaved[12] = {0x00, 0x08, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00, 0x4C, 0x1D, 0x00, 0x00};

} // namespace

// The steps build on each other: each IsDirty check depends on the state left by the call before
// it, so they cannot be reordered freely.
KAM_TEST(fresh_control_extent_and_dirty_state)
{
    for (const ControlClass &c : kControls) {
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IOleObject, ole.PutVoid()), S_OK);
        SIZEL s = ExtentOf(ole.Get());
        KAM_EXPECT_EQ(s.cx, 5080L);
        KAM_EXPECT_EQ(s.cy, 5080L);
        KAM_EXPECT_HR(ole->GetExtent(DVASPECT_ICON, &s), E_FAIL);
        KAM_EXPECT_HR(ole->GetExtent(DVASPECT_CONTENT, nullptr), E_POINTER);

        KamComPtr<IPersistStreamInit> psi;
        KAM_REQUIRE_HR(psi.QueryFrom(ole.Get()), S_OK);
        // A control just created is clean. It is InitNew that makes it dirty, even though the
        // extent is still the default.
        KAM_EXPECT_HR(psi->IsDirty(), S_FALSE);
        KAM_EXPECT_HR(psi->InitNew(), S_OK);
        KAM_EXPECT_HR(psi->IsDirty(), S_OK);
        ULARGE_INTEGER max = {};
        KAM_EXPECT_HR(psi->GetSizeMax(&max), S_OK);
        KAM_EXPECT_EQ(max.QuadPart, 12ULL);

        // A saved control is clean only when the save asks for it.
        KamComPtr<IStream> stm;
        KAM_REQUIRE_HR(StreamOf(nullptr, 0, stm.Put()), S_OK);
        KAM_EXPECT_HR(psi->Save(stm.Get(), FALSE), S_OK);
        KAM_EXPECT_HR(psi->IsDirty(), S_OK);
        KAM_EXPECT_HR(psi->Save(stm.Get(), TRUE), S_OK);
        KAM_EXPECT_HR(psi->IsDirty(), S_FALSE);
        // A new extent wants saving.
        SIZEL same = {5080, 5080};
        // Setting the extent it already has must leave the control clean. This is checked right
        // after the clearing save, since any earlier dirty state would hide a mistake.
        KAM_EXPECT_HR(ole->SetExtent(DVASPECT_CONTENT, &same), S_OK);
        KAM_EXPECT_HR(psi->IsDirty(), S_FALSE);
        SIZEL other = {100, 200};
        KAM_EXPECT_HR(ole->SetExtent(DVASPECT_ICON, &other), E_FAIL);
        KAM_EXPECT_HR(ole->SetExtent(DVASPECT_CONTENT, &other), S_OK);
        KAM_EXPECT_HR(psi->IsDirty(), S_OK);
        KAM_EXPECT_EQ(ExtentOf(ole.Get()).cy, 200L);

        KamComPtr<IPersistStorage> ps;
        KAM_REQUIRE_HR(ps.QueryFrom(ole.Get()), S_OK);
        // The change was made through IOleObject and seen through IPersistStreamInit; the storage
        // interface must report the same dirty state.
        KAM_EXPECT_HR(ps->IsDirty(), S_OK);
    }
}

KAM_TEST(saved_bytes_and_reload)
{
    for (const ControlClass &c : kControls) {
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IOleObject, ole.PutVoid()), S_OK);
        SIZEL ext = {10000, 7500};
        KAM_REQUIRE_HR(ole->SetExtent(DVASPECT_CONTENT, &ext), S_OK);
        KamComPtr<IPersistStreamInit> psi;
        KAM_REQUIRE_HR(psi.QueryFrom(ole.Get()), S_OK);
        KamComPtr<IStream> stm;
        KAM_REQUIRE_HR(StreamOf(nullptr, 0, stm.Put()), S_OK);
        KAM_REQUIRE_HR(psi->Save(stm.Get(), TRUE), S_OK);
        std::vector<unsigned char> bytes = Contents(stm.Get());
        KAM_REQUIRE_EQ(bytes.size(), size_t(12));
        KAM_EXPECT(memcmp(bytes.data(), kSaved, 12) == 0);

        // Into a fresh control; the stream goes on past the record and is left just after it.
        unsigned char longer[16];
        memcpy(longer, kSaved, 12);
        // Four filler bytes after the record make 16 in all, so a Load that read on to the end of
        // the stream would leave the position at 16 instead of 12.
        memset(longer + 12, 0x5A, 4);
        KamComPtr<IPersistStreamInit> fresh;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IPersistStreamInit, fresh.PutVoid()), S_OK);
        KAM_EXPECT_HR(fresh->InitNew(), S_OK);
        KamComPtr<IStream> in;
        KAM_REQUIRE_HR(StreamOf(longer, sizeof longer, in.Put()), S_OK);
        KAM_EXPECT_HR(fresh->Load(in.Get()), S_OK);
        KAM_EXPECT_EQ(Position(in.Get()), 12ULL);
        // InitNew above left the control dirty, so S_FALSE here shows that the load itself cleared
        // the state.
        KAM_EXPECT_HR(fresh->IsDirty(), S_FALSE);
        KamComPtr<IOleObject> freshOle;
        KAM_REQUIRE_HR(freshOle.QueryFrom(fresh.Get()), S_OK);
        SIZEL got = ExtentOf(freshOle.Get());
        KAM_EXPECT_EQ(got.cx, 10000L);
        KAM_EXPECT_EQ(got.cy, 7500L);

        // An older version loads.
        unsigned char older[12];
        memcpy(older, kSaved, 12);
        // Byte 1 is the second lowest of the little-endian version, so this turns 0x0800 into
        // 0x0700.
        older[1] = 0x07;
        KAM_REQUIRE_HR(StreamOf(older, 12, in.Put()), S_OK);
        KAM_EXPECT_HR(fresh->Load(in.Get()), S_OK);
        KAM_EXPECT_HR(fresh->Load(nullptr), E_POINTER);
        KAM_EXPECT_HR(fresh->Save(nullptr, TRUE), E_POINTER);
    }
}

// Newer versions are refused before any extent is read; short streams fail and leave the
// extent as far as whole fields were read; no read goes past the record.
KAM_TEST(refused_and_short_streams)
{
    struct Case {
        const char *what;
        DWORD version;
        // How many bytes of the 12-byte record the stream holds. With 6, the version is whole but
        // the width is cut, so both sides stay 5080; with 8, the width is taken as 10000 and the
        // height stays 5080.
        size_t length;
        HRESULT want;
        LONG cx, cy; // extent afterwards
    } cases[] = {
        {"version 0x0801", 0x0801, 12, E_FAIL, 5080, 5080}, {"version 0xFFFFFFFF", 0xFFFFFFFF, 12, E_FAIL, 5080, 5080},
        {"empty", 0x0800, 0, E_FAIL, 5080, 5080},           {"half a version", 0x0800, 2, E_FAIL, 5080, 5080},
        {"version only", 0x0800, 4, E_FAIL, 5080, 5080},    {"half a width", 0x0800, 6, E_FAIL, 5080, 5080},
        {"no height", 0x0800, 8, E_FAIL, 10000, 5080},      {"three bytes of height", 0x0800, 11, E_FAIL, 10000, 5080},
        {"whole", 0x0800, 12, S_OK, 10000, 7500},
    };
    for (const Case &k : cases) {
        KamComPtr<IPersistStreamInit> psi;
        KAM_REQUIRE_HR(CreateControl(CLSID_KamCamera, IID_IPersistStreamInit, psi.PutVoid()), S_OK);
        // Makes the control dirty, so that the last check of the loop can tell a load that cleared
        // the state from one that left it alone.
        KAM_REQUIRE_HR(psi->InitNew(), S_OK);
        unsigned char bytes[12];
        memcpy(bytes, kSaved, 12);
        // Only the version field is replaced; the width and height stay those of the saved record.
        memcpy(bytes, &k.version, 4);
        KamComPtr<IStream> in;
        KAM_REQUIRE_HR(StreamOf(bytes, k.length, in.Put()), S_OK);
        HRESULT hr = psi->Load(in.Get());
        if (hr != k.want)
            kamtest::Fail(__FILE__, __LINE__, std::string(k.what) + ": Load gave " + kamtest::Hex((unsigned long)hr));
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(ole.QueryFrom(psi.Get()), S_OK);
        SIZEL got = ExtentOf(ole.Get());
        if (got.cx != k.cx || got.cy != k.cy)
            kamtest::Fail(__FILE__, __LINE__,
                          std::string(k.what) + ": extent " + std::to_string(got.cx) + " x " + std::to_string(got.cy));
        KAM_EXPECT(Position(in.Get()) <= k.length);
        // A failed load leaves the control as dirty as it was.
        KAM_EXPECT_HR(psi->IsDirty(), k.want == S_OK ? S_FALSE : S_OK);
    }
}

KAM_TEST(storage_contents_stream)
{
    for (const ControlClass &c : kControls) {
        KamComPtr<ILockBytes> bytes;
        // The storage lives wholly in memory, on a block freed with the last release of the
        // ILockBytes, so the test leaves no file behind.
        KAM_REQUIRE_HR(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
        KamComPtr<IStorage> stg;
        KAM_REQUIRE_HR(StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                                    stg.Put()),
                       S_OK);
        KamComPtr<IPersistStorage> ps;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IPersistStorage, ps.PutVoid()), S_OK);
        KAM_EXPECT_HR(ps->InitNew(stg.Get()), S_OK);
        KAM_EXPECT_HR(ps->IsDirty(), S_OK);
        KamComPtr<IOleObject> ole;
        KAM_REQUIRE_HR(ole.QueryFrom(ps.Get()), S_OK);
        SIZEL ext = {10000, 7500};
        KAM_REQUIRE_HR(ole->SetExtent(DVASPECT_CONTENT, &ext), S_OK);
        KAM_EXPECT_HR(ps->Save(stg.Get(), TRUE), S_OK);
        // Save and SaveCompleted go in pairs under the IPersistStorage contract; the null storage
        // means that the control goes on with the one it has.
        KAM_EXPECT_HR(ps->SaveCompleted(nullptr), S_OK);
        KAM_EXPECT_HR(ps->IsDirty(), S_FALSE);
        // Saved again: the stream is made anew, not appended to.
        KAM_EXPECT_HR(ps->Save(stg.Get(), TRUE), S_OK);

        KamComPtr<IStream> contents;
        KAM_REQUIRE_HR(stg->OpenStream(L"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, contents.Put()),
                       S_OK);
        std::vector<unsigned char> saved = Contents(contents.Get());
        // Two saves have gone into this storage by now, so a stream that was appended to would
        // hold 24 bytes.
        KAM_REQUIRE_EQ(saved.size(), size_t(12));
        KAM_EXPECT(memcmp(saved.data(), kSaved, 12) == 0);
        // The stream was opened with exclusive sharing, and while it is held the Load below could
        // not open "Contents" in the same storage.
        contents.Reset();

        KamComPtr<IPersistStorage> fresh;
        KAM_REQUIRE_HR(CreateControl(*c.clsid, IID_IPersistStorage, fresh.PutVoid()), S_OK);
        // Load takes the place of InitNew here; a control is initialised by one or the other.
        KAM_EXPECT_HR(fresh->Load(stg.Get()), S_OK);
        KamComPtr<IOleObject> freshOle;
        KAM_REQUIRE_HR(freshOle.QueryFrom(fresh.Get()), S_OK);
        KAM_EXPECT_EQ(ExtentOf(freshOle.Get()).cx, 10000L);
        KAM_EXPECT_EQ(ExtentOf(freshOle.Get()).cy, 7500L);

        // A storage without the stream does not load.
        KamComPtr<ILockBytes> emptyBytes;
        KamComPtr<IStorage> empty;
        KAM_REQUIRE_HR(CreateILockBytesOnHGlobal(nullptr, TRUE, emptyBytes.Put()), S_OK);
        KAM_REQUIRE_HR(StgCreateDocfileOnILockBytes(
                           emptyBytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, empty.Put()),
                       S_OK);
        // The error that the storage gives for a missing stream has to reach the caller as it is,
        // not turned into E_FAIL.
        KAM_EXPECT_HR(fresh->Load(empty.Get()), STG_E_FILENOTFOUND);
        KAM_EXPECT_HR(fresh->Load(static_cast<IStorage *>(nullptr)), E_POINTER);
    }
}
