// Persisted streams a host may hand a control: shorter than the 12-byte record at every
// length, longer (the record followed by other data of the host's), of other format
// versions, failing part way, and inside a storage; and a control that Wine's container
// loads from a truncated stream.
#include "ax.h"
#include "sim.h"

#include <algorithm>

namespace {

// A stream over bytes that records what was asked of it, and can fail its k-th Read.
struct RecordingStream : IStream {
    std::vector<uint8_t> data;
    size_t pos = 0;
    size_t furthestAsked = 0; // the end of the furthest byte range a Read asked for
    int reads = 0;
    int failRead = 0; // 1-based; 0: none fails
    LONG refs = 1;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
            *ppv = static_cast<IStream *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; } // on the test's stack
    STDMETHODIMP Read(void *pv, ULONG cb, ULONG *got) override
    {
        reads++;
        furthestAsked = std::max(furthestAsked, pos + (size_t)cb);
        if (got)
            *got = 0;
        if (reads == failRead)
            return STG_E_READFAULT;
        size_t n = std::min<size_t>(cb, data.size() - pos);
        memcpy(pv, data.data() + pos, n);
        pos += n;
        if (got)
            *got = (ULONG)n;
        return n == cb ? S_OK : S_FALSE;
    }
    STDMETHODIMP Write(const void *, ULONG, ULONG *) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPos) override
    {
        LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                        : origin == STREAM_SEEK_CUR ? (LONGLONG)pos
                                                    : (LONGLONG)data.size();
        LONGLONG to = base + move.QuadPart;
        if (to < 0)
            return STG_E_INVALIDFUNCTION;
        pos = (size_t)to;
        if (newPos)
            newPos->QuadPart = pos;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG *st, DWORD) override
    {
        memset(st, 0, sizeof *st);
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = data.size();
        return S_OK;
    }
    STDMETHODIMP Clone(IStream **) override { return E_NOTIMPL; }
};

// The record of a 10000 by 7500 extent, then bytes that belong to the host.
std::vector<uint8_t> Record(uint32_t version, size_t length)
{
    std::vector<uint8_t> r = {0, 0, 0, 0, 0x10, 0x27, 0, 0, 0x4C, 0x1D, 0, 0};
    memcpy(r.data(), &version, 4);
    r.resize(std::max<size_t>(length, 12), 0xA5);
    r.resize(length);
    return r;
}

const SIZEL kBefore = {1111, 2222};

// A control with extent kBefore and dirty (after InitNew).
bool Fresh(REFCLSID clsid, KamComPtr<IPersistStreamInit> &persist, KamComPtr<IOleObject> &ole)
{
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStreamInit, persist.PutVoid())))
        return false;
    SIZEL s = kBefore;
    return persist->InitNew() == S_OK && SUCCEEDED(ole.QueryFrom(persist.Get())) &&
           ole->SetExtent(DVASPECT_CONTENT, &s) == S_OK;
}

struct ControlKind {
    const char *name;
    const CLSID *clsid;
} const kKinds[] = {{"KamCamera", &CLSID_KamCamera}, {"KamComm", &CLSID_KamComm}};

std::string Where(const ControlKind &k, const char *what, long v)
{
    return std::string(k.name) + ", " + what + " " + std::to_string(v) + ": ";
}

} // namespace

KAM_TEST(PersistLoadOfEveryShortAndLongerLength)
{
    sim::ResetBus();
    for (const ControlKind &k : kKinds) {
        for (size_t n = 0; n <= 40; n = n < 16 ? n + 1 : n + 24) {
            KamComPtr<IPersistStreamInit> persist;
            KamComPtr<IOleObject> ole;
            KAM_REQUIRE(Fresh(*k.clsid, persist, ole));
            RecordingStream stm;
            stm.data = Record(0x0800, n);
            HRESULT hr = persist->Load(&stm);
            SIZEL ext = {0, 0};
            KAM_EXPECT_HR(ole->GetExtent(DVASPECT_CONTENT, &ext), S_OK);
            // The extent as far as it was read: the width once 8 bytes are there, the height
            // only with the whole record.
            const LONG wantCx = n >= 8 ? 10000 : kBefore.cx, wantCy = n >= 12 ? 7500 : kBefore.cy;
            const std::string at = Where(k, "length", (long)n);
            if ((n >= 12) != (hr == S_OK) || (n < 12 && SUCCEEDED(hr)))
                kamtest::Fail(__FILE__, __LINE__, at + "Load gave " + kamtest::Hex((unsigned long)hr));
            if (ext.cx != wantCx || ext.cy != wantCy)
                kamtest::Fail(__FILE__, __LINE__,
                              at + "extent " + std::to_string(ext.cx) + " x " + std::to_string(ext.cy));
            // Dirty until a load succeeds.
            if (persist->IsDirty() != (n >= 12 ? S_FALSE : S_OK))
                kamtest::Fail(__FILE__, __LINE__, at + "dirty state");
            // Nothing asked for past the record: what follows it is the host's.
            if (stm.furthestAsked > 12 || stm.pos != std::min<size_t>(n, 12))
                kamtest::Fail(__FILE__, __LINE__,
                              at + "asked up to byte " + std::to_string(stm.furthestAsked) + ", left at " +
                                  std::to_string(stm.pos));
        }
    }
}

KAM_TEST(PersistLoadOfOtherVersionsAndFailingReads)
{
    sim::ResetBus();
    static const struct {
        uint32_t version;
        bool loads;
    } kVersions[] = {{0, true},        {0x07FF, true},       {0x0800, true},      {0x0801, false},
                     {0x10000, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
    for (const ControlKind &k : kKinds) {
        for (const auto &v : kVersions) {
            KamComPtr<IPersistStreamInit> persist;
            KamComPtr<IOleObject> ole;
            KAM_REQUIRE(Fresh(*k.clsid, persist, ole));
            RecordingStream stm;
            stm.data = Record(v.version, 20);
            HRESULT hr = persist->Load(&stm);
            SIZEL ext = {0, 0};
            ole->GetExtent(DVASPECT_CONTENT, &ext);
            const std::string at = Where(k, "version", (long)v.version);
            if (v.loads ? hr != S_OK : hr != E_FAIL)
                kamtest::Fail(__FILE__, __LINE__, at + "Load gave " + kamtest::Hex((unsigned long)hr));
            if (v.loads ? (ext.cx != 10000 || ext.cy != 7500) : (ext.cx != kBefore.cx || ext.cy != kBefore.cy))
                kamtest::Fail(__FILE__, __LINE__, at + "extent " + std::to_string(ext.cx));
            if (!v.loads && stm.pos != 4)
                kamtest::Fail(__FILE__, __LINE__, at + "read on past the version to " + std::to_string(stm.pos));
        }
        // The stream fails its k-th read: the failure comes back, and the extent keeps what
        // the reads before it gave.
        for (int k2 = 1; k2 <= 3; k2++) {
            KamComPtr<IPersistStreamInit> persist;
            KamComPtr<IOleObject> ole;
            KAM_REQUIRE(Fresh(*k.clsid, persist, ole));
            RecordingStream stm;
            stm.data = Record(0x0800, 12);
            stm.failRead = k2;
            HRESULT hr = persist->Load(&stm);
            SIZEL ext = {0, 0};
            ole->GetExtent(DVASPECT_CONTENT, &ext);
            const std::string at = Where(k, "failing read", k2);
            if (hr != STG_E_READFAULT)
                kamtest::Fail(__FILE__, __LINE__, at + "Load gave " + kamtest::Hex((unsigned long)hr));
            const LONG wantCx = k2 == 3 ? 10000 : kBefore.cx;
            if (ext.cx != wantCx || ext.cy != kBefore.cy)
                kamtest::Fail(__FILE__, __LINE__,
                              at + "extent " + std::to_string(ext.cx) + " x " + std::to_string(ext.cy));
            KAM_EXPECT_HR(persist->IsDirty(), S_OK);
        }
    }
}

KAM_TEST(PersistStorageWithShortOrMissingContents)
{
    sim::ResetBus();
    for (const ControlKind &k : kKinds) {
        for (size_t n : {(size_t)0, (size_t)6, (size_t)11, (size_t)12, (size_t)30}) {
            KamComPtr<ILockBytes> bytes;
            KamComPtr<IStorage> stg;
            KAM_REQUIRE_HR(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
            KAM_REQUIRE_HR(StgCreateDocfileOnILockBytes(
                               bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stg.Put()),
                           S_OK);
            {
                KamComPtr<IStream> contents;
                KAM_REQUIRE_HR(stg->CreateStream(L"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                                 contents.Put()),
                               S_OK);
                std::vector<uint8_t> rec = Record(0x0800, n);
                ULONG written = 0;
                if (n)
                    KAM_REQUIRE_HR(contents->Write(rec.data(), (ULONG)n, &written), S_OK);
            }
            KamComPtr<IPersistStorage> persist;
            KAM_REQUIRE_HR(
                CoCreateInstance(*k.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStorage, persist.PutVoid()),
                S_OK);
            HRESULT hr = persist->Load(stg.Get());
            const std::string at = Where(k, "Contents of", (long)n);
            if ((n >= 12) != (hr == S_OK) || (n < 12 && SUCCEEDED(hr)))
                kamtest::Fail(__FILE__, __LINE__, at + "Load gave " + kamtest::Hex((unsigned long)hr));
        }
        // No "Contents" at all.
        KamComPtr<ILockBytes> bytes;
        KamComPtr<IStorage> stg;
        KAM_REQUIRE_HR(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
        KAM_REQUIRE_HR(StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                                    stg.Put()),
                       S_OK);
        KamComPtr<IPersistStorage> persist;
        KAM_REQUIRE_HR(
            CoCreateInstance(*k.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStorage, persist.PutVoid()), S_OK);
        KAM_EXPECT(FAILED(persist->Load(stg.Get())));
    }
}

// Wine's container loads the control from the stream it is given and goes on whatever the
// load says: a truncated stream leaves a working control that shows its bars.
KAM_TEST(ContainerCreatesAControlFromATruncatedStream)
{
    sim::ResetBus();
    AxWindow win;
    KAM_REQUIRE(win.Create(340, 100, nullptr));
    // A plain window of the frame's class as the host; the container subclasses it.
    HWND host = CreateWindowExW(0, L"KamContainerTestFrame", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 340, 100, win.frame,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    KAM_REQUIRE(host);
    RecordingStream stm;
    stm.data = Record(0x0800, 6);
    KamComPtr<IUnknown> container;
    HRESULT hr = AxCreateControl(L"KamControl.KamCamera", host, &stm, container.Put());
    KAM_EXPECT(SUCCEEDED(hr));
    KAM_EXPECT(stm.pos == 6 && stm.furthestAsked <= 12);
    win.host = host;
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(win.Camera(cam.Put()), S_OK);
    InvalidateRect(host, nullptr, FALSE);
    Pixels px;
    WaitForChange(host, Pixels(), 3000, &px);
    std::string why;
    if (FindBarMismatch(px, &why) >= 0)
        kamtest::Fail(__FILE__, __LINE__, why);
    // And it runs.
    KAM_EXPECT_HR(cam->OpenCamera(), S_OK);
    KAM_EXPECT_HR(cam->StartView(), S_OK);
    Pump(100);
    KAM_EXPECT_HR(cam->StopView(), S_OK);
    cam.Reset();
    container.Reset();
}
