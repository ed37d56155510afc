// The camera control called late bound (IDispatch::Invoke) from another apartment. The
// platform's marshaler carries a by-reference element as one element: a raw buffer passed
// that way would reach the method as a one-element copy, and the method would write a frame
// past it. So across apartments the raw-buffer methods fail before anything is written, the
// caller's buffer and the process heap stay intact, and the array forms and the other methods
// work; in the control's own apartment the raw-buffer methods still deliver whole frames.
#include "apartments.h"
#include "late_bound.h"

#include <memory>

namespace {

const DISPID kGetRawImage = 0x60020050, kGetBitMapImage = 0x60020051, kExecTempColorConv = 0x60020055,
             kGetConfigROM = 0x60020057;

// The index in the argument block (last parameter first) of parameter p of n.
UINT ArgIndex(UINT p, UINT n) { return n - 1 - p; }

bool HeapIntact() { return HeapValidate(GetProcessHeap(), 0, nullptr) != FALSE; }

// The host-image conversion's input: a small RGB picture of a known pattern.
const LONG kConvW = 64, kConvH = 48;

std::vector<BYTE> ConvInput()
{
    std::vector<BYTE> in((size_t)kConvW * kConvH * 3);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (BYTE)(i * 5 + i / 11);
    return in;
}

// What the control answers called directly in its own apartment, through its vtable.
struct Expected {
    std::vector<LONG> rom;
    std::vector<BYTE> info, bits; // the conversion of ConvInput()
};

Expected Direct(IKamCamera *cam)
{
    Expected e;
    e.rom.assign(256, 0);
    LONG len = 256;
    KAM_EXPECT_HR(cam->OpenCamera(), S_OK);
    KAM_EXPECT_HR(cam->GetConfigROM(e.rom.data(), &len), S_OK);
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
    KAM_EXPECT_HR(cam->CreateTempColorTbl(), S_OK);
    std::vector<BYTE> in = ConvInput();
    LONG il = 0, bl = 0;
    cam->ExecTempColorConv(KAMA_RGB, kConvW, kConvH, (char *)in.data(), (LONG)in.size(), nullptr, &il, nullptr, &bl);
    KAM_EXPECT(il == 40 && bl > 0);
    e.info.assign(il, 0);
    e.bits.assign(bl, 0);
    KAM_EXPECT_HR(cam->ExecTempColorConv(KAMA_RGB, kConvW, kConvH, (char *)in.data(), (LONG)in.size(),
                                         (char *)e.info.data(), &il, (char *)e.bits.data(), &bl),
                  S_OK);
    return e;
}

// ---- from another apartment ----

// A raw-buffer call refused: the error, one of the buffers named, the heap whole (the
// caller checks its buffers and lengths). A heap the call broke ends the test.
#define KAM_EXPECT_REFUSED(hr, argErr, ...)                                         \
    do {                                                                            \
        KAM_EXPECT_HR(hr, DISP_E_TYPEMISMATCH);                                     \
        const UINT allowed[] = {__VA_ARGS__};                                       \
        bool named = false;                                                         \
        for (UINT a : allowed)                                                      \
            named = named || (argErr) == a;                                         \
        if (!named)                                                                 \
            kamtest::Fail(__FILE__, __LINE__, "argument " + kamtest::Show(argErr)); \
        KAM_REQUIRE(HeapIntact());                                                  \
    } while (0)

void RawRefusedAcross(IDispatch *d, size_t rawNeed, size_t bitsNeed)
{
    // The ROM: with its length, and the size query.
    const LONG romLengths[] = {256, 1000, 0};
    for (LONG n : romLengths) {
        Guarded<LONG> rom(n ? (size_t)n : 1);
        LONG len = n;
        VARIANT args[2] = {ByRef(VT_I4, rom.Data()), ByRef(VT_I4, &len)};
        UINT argErr = 99;
        HRESULT hr = Call(d, kGetConfigROM, args, 2, nullptr, nullptr, &argErr);
        if (n) {
            KAM_EXPECT_REFUSED(hr, argErr, ArgIndex(0, 2));
            KAM_EXPECT_EQ(len, n);
        } else {
            KAM_EXPECT(FAILED(hr)); // refused, or answered with the size alone
            KAM_REQUIRE(HeapIntact());
        }
        KAM_EXPECT(rom.Untouched());
        KAM_EXPECT(rom.GuardsIntact());
    }

    // A raw frame: exactly enough, and room to spare.
    const size_t rawCaps[] = {rawNeed, rawNeed + 1000};
    for (size_t cap : rawCaps) {
        Guarded<BYTE> raw(cap);
        LONG len = (LONG)cap;
        VARIANT args[3] = {I4(5000), ByRef(VT_I1, raw.Data()), ByRef(VT_I4, &len)};
        UINT argErr = 99;
        HRESULT hr = Call(d, kGetRawImage, args, 3, nullptr, nullptr, &argErr);
        KAM_EXPECT_REFUSED(hr, argErr, ArgIndex(1, 3));
        KAM_EXPECT_EQ((size_t)len, cap);
        KAM_EXPECT(raw.Untouched());
        KAM_EXPECT(raw.GuardsIntact());
    }

    // A bitmap: header and pixels.
    {
        Guarded<BYTE> info(40), bits(bitsNeed);
        LONG il = 40, bl = (LONG)bitsNeed;
        VARIANT args[5] = {I4(5000), ByRef(VT_I1, info.Data()), ByRef(VT_I4, &il), ByRef(VT_I1, bits.Data()),
                           ByRef(VT_I4, &bl)};
        UINT argErr = 99;
        HRESULT hr = Call(d, kGetBitMapImage, args, 5, nullptr, nullptr, &argErr);
        KAM_EXPECT_REFUSED(hr, argErr, ArgIndex(1, 5), ArgIndex(3, 5));
        KAM_EXPECT_EQ(il, 40L);
        KAM_EXPECT_EQ((size_t)bl, bitsNeed);
        KAM_EXPECT(info.Untouched() && bits.Untouched());
        KAM_EXPECT(info.GuardsIntact() && bits.GuardsIntact());
    }

    // The conversion: the host's image in (its length stated, or "enough"), a bitmap out.
    std::vector<BYTE> in = ConvInput();
    const LONG inLengths[] = {(LONG)in.size(), -1};
    for (LONG inLen : inLengths) {
        Guarded<BYTE> input(in.size()), info(40), bits(kConvW * kConvH * 4);
        memcpy(input.Data(), in.data(), in.size());
        LONG il = 40, bl = kConvW * kConvH * 4;
        VARIANT args[9] = {I4(KAMA_RGB),      I4(kConvW),
                           I4(kConvH),        ByRef(VT_I1, input.Data()),
                           I4(inLen),         ByRef(VT_I1, info.Data()),
                           ByRef(VT_I4, &il), ByRef(VT_I1, bits.Data()),
                           ByRef(VT_I4, &bl)};
        UINT argErr = 99;
        HRESULT hr = Call(d, kExecTempColorConv, args, 9, nullptr, nullptr, &argErr);
        KAM_EXPECT_REFUSED(hr, argErr, ArgIndex(3, 9), ArgIndex(5, 9), ArgIndex(7, 9));
        KAM_EXPECT(info.Untouched() && bits.Untouched());
        KAM_EXPECT(memcmp(input.Data(), in.data(), in.size()) == 0);
        KAM_EXPECT(input.GuardsIntact() && info.GuardsIntact() && bits.GuardsIntact());
    }
}

SAFEARRAY *Filled(VARTYPE vt, ULONG n)
{
    SAFEARRAYBOUND b = {n, 0};
    SAFEARRAY *sa = SafeArrayCreate(vt, 1, &b);
    if (sa)
        memset(sa->pvData, kFill, (size_t)n * SafeArrayGetElemsize(sa));
    return sa;
}

bool AllFill(const void *p, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        if (static_cast<const BYTE *>(p)[i] != kFill)
            return false;
    return true;
}

void ArraysAcross(IDispatch *d, const Expected &e, size_t rawNeed, size_t bitsNeed)
{
    SAFEARRAY *rom = Filled(VT_I4, 256);
    KAM_REQUIRE(rom);
    LONG len = 256;
    VARIANT ra[2] = {ByRef(VT_ARRAY | VT_I4, &rom), ByRef(VT_I4, &len)};
    HRESULT hr = CallByName(d, L"GetConfigROMArray", ra, 2);
    KAM_EXPECT_HR(hr, S_OK);
    KAM_EXPECT(hr == S_OK && rom && memcmp(rom->pvData, e.rom.data(), 256 * sizeof(LONG)) == 0);
    SafeArrayDestroy(rom);

    SAFEARRAY *raw = Filled(VT_UI1, (ULONG)rawNeed);
    KAM_REQUIRE(raw);
    len = (LONG)rawNeed;
    VARIANT fa[3] = {I4(5000), ByRef(VT_ARRAY | VT_UI1, &raw), ByRef(VT_I4, &len)};
    hr = CallByName(d, L"GetRawImageArray", fa, 3);
    KAM_EXPECT_HR(hr, S_OK);
    KAM_EXPECT_EQ((size_t)len, rawNeed);
    // A frame of the run, whole up to its last bytes.
    KAM_EXPECT(hr == S_OK && raw && sim::FrameNumber(raw->pvData, (uint32_t)rawNeed) > 0);
    KAM_EXPECT(hr == S_OK && raw && !AllFill(raw->pvData, rawNeed - 4096, rawNeed));
    SafeArrayDestroy(raw);

    SAFEARRAY *info = Filled(VT_UI1, 40), *bits = Filled(VT_UI1, (ULONG)bitsNeed);
    KAM_REQUIRE(info && bits);
    LONG il = 40, bl = (LONG)bitsNeed;
    VARIANT ba[5] = {I4(5000), ByRef(VT_ARRAY | VT_UI1, &info), ByRef(VT_I4, &il), ByRef(VT_ARRAY | VT_UI1, &bits),
                     ByRef(VT_I4, &bl)};
    hr = CallByName(d, L"GetBitMapImageArray", ba, 5);
    KAM_EXPECT_HR(hr, S_OK);
    if (hr == S_OK && info && bits) {
        BITMAPINFOHEADER bh;
        memcpy(&bh, info->pvData, sizeof bh);
        KAM_EXPECT_EQ(bh.biSize, 40ul);
        KAM_EXPECT_EQ(bh.biWidth, 640L);
        KAM_EXPECT_EQ((size_t)bh.biSizeImage, bitsNeed);
        KAM_EXPECT(!AllFill(bits->pvData, bitsNeed - 4096, bitsNeed));
    }
    SafeArrayDestroy(info);
    SafeArrayDestroy(bits);

    std::vector<BYTE> in = ConvInput();
    SAFEARRAY *input = Filled(VT_UI1, (ULONG)in.size()), *ci = Filled(VT_UI1, 40),
              *cb = Filled(VT_UI1, (ULONG)e.bits.size());
    KAM_REQUIRE(input && ci && cb);
    memcpy(input->pvData, in.data(), in.size());
    il = 40;
    bl = (LONG)e.bits.size();
    VARIANT ca[9] = {I4(KAMA_RGB),        I4(kConvW),
                     I4(kConvH),          ByRef(VT_ARRAY | VT_UI1, &input),
                     I4((LONG)in.size()), ByRef(VT_ARRAY | VT_UI1, &ci),
                     ByRef(VT_I4, &il),   ByRef(VT_ARRAY | VT_UI1, &cb),
                     ByRef(VT_I4, &bl)};
    hr = CallByName(d, L"ExecTempColorConvArray", ca, 9);
    KAM_EXPECT_HR(hr, S_OK);
    KAM_EXPECT(hr == S_OK && ci && cb && memcmp(ci->pvData, e.info.data(), 40) == 0 &&
               memcmp(cb->pvData, e.bits.data(), e.bits.size()) == 0);
    SafeArrayDestroy(input);
    SafeArrayDestroy(ci);
    SafeArrayDestroy(cb);
}

// Everything a late-bound host in another apartment does; `cam` is a proxy.
void LateBoundAcross(IKamCamera *cam, const Expected *e)
{
    KamComPtr<IDispatch> disp;
    KAM_REQUIRE_HR(disp.QueryFrom(cam), S_OK);
    // The interface's own IDispatch methods, and the IDispatch the proxy answers.
    IDispatch *ways[] = {cam, disp.Get()};
    KAM_REQUIRE_HR(CallByName(disp.Get(), L"OpenCamera", nullptr, 0), S_OK);
    KAM_REQUIRE_HR(CallByName(disp.Get(), L"CreateTempColorTbl", nullptr, 0), S_OK);

    // The other methods: by reference and by value, as in the control's apartment.
    LONG w = 0, h = 0;
    VARIANT size[2] = {ByRef(VT_I4, &w), ByRef(VT_I4, &h)};
    KAM_EXPECT_HR(CallByName(disp.Get(), L"GetImageSize", size, 2), S_OK);
    KAM_EXPECT_EQ(w, 640L);
    KAM_EXPECT_EQ(h, 480L);

    KAM_REQUIRE_HR(CallByName(disp.Get(), L"StartView", nullptr, 0), S_OK);
    // The sizes, through the module's own proxy (which carries raw buffers whole).
    LONG rawLen = 0, infoLen = 0, bitsLen = 0;
    KAM_EXPECT_HR(cam->GetRawImage(0, nullptr, &rawLen), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_HR(cam->GetBitMapImage(0, nullptr, &infoLen, nullptr, &bitsLen), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_REQUIRE_EQ(rawLen, 640L * 480 * 2);
    KAM_REQUIRE(bitsLen >= 640L * 480 * 2);

    for (IDispatch *d : ways) {
        RawRefusedAcross(d, (size_t)rawLen, (size_t)bitsLen);
        ArraysAcross(d, *e, (size_t)rawLen, (size_t)bitsLen);
    }
    // The vtable calls through the module's proxy still deliver after the refusals.
    Guarded<BYTE> raw((size_t)rawLen);
    LONG len = rawLen;
    KAM_EXPECT_HR(cam->GetRawImage(5000, (char *)raw.Data(), &len), S_OK);
    KAM_EXPECT(Written(raw, (size_t)rawLen - 4096, (size_t)rawLen));
    KAM_EXPECT(raw.GuardsIntact());

    KAM_EXPECT_HR(CallByName(disp.Get(), L"StopView", nullptr, 0), S_OK);
    KAM_EXPECT_HR(CallByName(disp.Get(), L"CloseCamera", nullptr, 0), S_OK);
    KAM_EXPECT(HeapIntact());
}

// ---- in the control's own apartment ----

// The caller's storage of a buffer: an array of its own, a block of the task allocator, or
// an automation array's data (what VBA passes for `buf(0)` ByRef).
struct Storage {
    enum Kind { kOwn, kTask, kArray } kind;
    std::unique_ptr<Guarded<BYTE>> own;
    void *task = nullptr;
    SAFEARRAY *array = nullptr;
    Storage(Kind k, size_t n) : kind(k)
    {
        if (k == kOwn) {
            own.reset(new Guarded<BYTE>(n));
        } else if (k == kTask) {
            task = CoTaskMemAlloc(n);
            if (task)
                memset(task, kFill, n);
        } else if (k == kArray) {
            array = Filled(VT_UI1, (ULONG)n);
        }
    }
    ~Storage()
    {
        CoTaskMemFree(task);
        if (array)
            SafeArrayDestroy(array);
    }
    BYTE *Data()
    {
        if (kind == kOwn)
            return own->Bytes();
        if (kind == kTask)
            return static_cast<BYTE *>(task);
        return array ? static_cast<BYTE *>(array->pvData) : nullptr;
    }
    bool GuardsIntact() const { return !own || own->GuardsIntact(); }
};

const char *KindName(Storage::Kind k) { return k == Storage::kOwn ? "own" : k == Storage::kTask ? "task" : "array"; }

void RawInApartment(IDispatch *d, const Expected &e)
{
    KAM_REQUIRE_HR(CallByName(d, L"OpenCamera", nullptr, 0), S_OK);
    KAM_REQUIRE_HR(CallByName(d, L"StartView", nullptr, 0), S_OK);
    const size_t rawNeed = 640 * 480 * 2;
    LONG il = 0, bl = 0;
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(cam.QueryFrom(d), S_OK);
    cam->GetBitMapImage(0, nullptr, &il, nullptr, &bl);
    KAM_REQUIRE(il == 40 && bl >= (LONG)rawNeed);
    const size_t bitsNeed = (size_t)bl;

    const Storage::Kind kinds[] = {Storage::kOwn, Storage::kTask, Storage::kArray};
    for (Storage::Kind k : kinds) {
        printf("    in the apartment: %s storage\n", KindName(k));
        {
            Storage rom(k, 256 * sizeof(LONG));
            KAM_REQUIRE(rom.Data());
            LONG len = 256;
            VARIANT args[2] = {ByRef(VT_I4, rom.Data()), ByRef(VT_I4, &len)};
            KAM_EXPECT_HR(Call(d, kGetConfigROM, args, 2), S_OK);
            KAM_EXPECT(memcmp(rom.Data(), e.rom.data(), 256 * sizeof(LONG)) == 0);
            KAM_EXPECT(rom.GuardsIntact());
        }
        {
            Storage raw(k, rawNeed);
            KAM_REQUIRE(raw.Data());
            LONG len = (LONG)rawNeed;
            VARIANT args[3] = {I4(5000), ByRef(VT_I1, raw.Data()), ByRef(VT_I4, &len)};
            KAM_EXPECT_HR(Call(d, kGetRawImage, args, 3), S_OK);
            KAM_EXPECT(sim::FrameNumber(raw.Data(), (uint32_t)rawNeed) > 0);
            KAM_EXPECT(!AllFill(raw.Data(), rawNeed - 4096, rawNeed));
            KAM_EXPECT(raw.GuardsIntact());
        }
        {
            Storage info(k, 40), bits(k, bitsNeed);
            KAM_REQUIRE(info.Data() && bits.Data());
            LONG i = 40, b = (LONG)bitsNeed;
            VARIANT args[5] = {I4(5000), ByRef(VT_I1, info.Data()), ByRef(VT_I4, &i), ByRef(VT_I1, bits.Data()),
                               ByRef(VT_I4, &b)};
            KAM_EXPECT_HR(Call(d, kGetBitMapImage, args, 5), S_OK);
            KAM_EXPECT_EQ(*reinterpret_cast<DWORD *>(info.Data()), 40ul);
            KAM_EXPECT(!AllFill(bits.Data(), bitsNeed - 4096, bitsNeed));
            KAM_EXPECT(info.GuardsIntact() && bits.GuardsIntact());
        }
        {
            std::vector<BYTE> in = ConvInput();
            Storage input(k, in.size()), info(k, 40), bits(k, e.bits.size());
            KAM_REQUIRE(input.Data() && info.Data() && bits.Data());
            memcpy(input.Data(), in.data(), in.size());
            LONG i = 40, b = (LONG)e.bits.size();
            // The input's length "enough" (-1), as today: the conversion reads what it needs.
            VARIANT args[9] = {I4(KAMA_RGB),     I4(kConvW),
                               I4(kConvH),       ByRef(VT_I1, input.Data()),
                               I4(-1),           ByRef(VT_I1, info.Data()),
                               ByRef(VT_I4, &i), ByRef(VT_I1, bits.Data()),
                               ByRef(VT_I4, &b)};
            KAM_EXPECT_HR(Call(d, kExecTempColorConv, args, 9), S_OK);
            KAM_EXPECT(memcmp(info.Data(), e.info.data(), 40) == 0);
            KAM_EXPECT(memcmp(bits.Data(), e.bits.data(), e.bits.size()) == 0);
            KAM_EXPECT(input.GuardsIntact() && info.GuardsIntact() && bits.GuardsIntact());
        }
        KAM_REQUIRE(HeapIntact());
    }
    KAM_EXPECT_HR(CallByName(d, L"StopView", nullptr, 0), S_OK);
    KAM_EXPECT_HR(CallByName(d, L"CloseCamera", nullptr, 0), S_OK);
}

// The call context a channel installs while its thread serves a call (CoSwitchCallContext):
// what CoGetCallContext hands the control.
struct ServedCall : IServerSecurity {
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IServerSecurity)) {
            *ppv = static_cast<IServerSecurity *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }
    STDMETHODIMP QueryBlanket(DWORD *, DWORD *, OLECHAR **, DWORD *, DWORD *, void **, DWORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP ImpersonateClient() override { return E_NOTIMPL; }
    STDMETHODIMP RevertToSelf() override { return E_NOTIMPL; }
    STDMETHODIMP_(BOOL) IsImpersonating() override { return FALSE; }
};

// ---- the hosts ----

struct LateHost {
    bool mta = false;
    DWORD cookie = 0; // the control in the global interface table (the second STA's)
    const Expected *expected = nullptr;
    HRESULT got = E_FAIL;
    HANDLE done = nullptr;
};

DWORD WINAPI LateHostThread(void *arg)
{
    LateHost *h = static_cast<LateHost *>(arg);
    CoInitializeEx(nullptr, h->mta ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
    {
        KamComPtr<IKamCamera> cam;
        if (h->mta) {
            h->got = CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, cam.PutVoid());
        } else {
            KamComPtr<IGlobalInterfaceTable> git;
            h->got = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGlobalInterfaceTable, git.PutVoid());
            if (SUCCEEDED(h->got))
                h->got = git->GetInterfaceFromGlobal(h->cookie, IID_IKamCamera, cam.PutVoid());
        }
        if (SUCCEEDED(h->got) && cam) {
            try {
                LateBoundAcross(cam.Get(), h->expected);
            } catch (const kamtest::Stop &) {
            }
        }
    }
    CoUninitialize();
    SetEvent(h->done);
    return 0;
}


void NewCamera(KamComPtr<IKamCamera> &cam)
{
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, cam.PutVoid()),
                   S_OK);
}

} // namespace

KAM_TEST(LateBoundRawBuffersFromAnMtaClient)
{
    sim::ResetBus();
    KamComPtr<IKamCamera> here;
    NewCamera(here);
    Expected e = Direct(here.Get());
    LateHost h;
    h.mta = true;
    h.expected = &e;
    RunHostThread(h, LateHostThread);
    KAM_EXPECT(HeapIntact());
    // A control of the program's own apartment, late bound, afterwards.
    KamComPtr<IDispatch> d;
    KAM_REQUIRE_HR(d.QueryFrom(here.Get()), S_OK);
    RawInApartment(d.Get(), e);
}

KAM_TEST(LateBoundRawBuffersFromASecondSta)
{
    sim::ResetBus();
    KamComPtr<IKamCamera> cam;
    NewCamera(cam);
    Expected e = Direct(cam.Get());
    KamComPtr<IGlobalInterfaceTable> git;
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IGlobalInterfaceTable, git.PutVoid()),
                   S_OK);
    LateHost h;
    h.expected = &e;
    KAM_REQUIRE_HR(git->RegisterInterfaceInGlobal(cam.Get(), IID_IKamCamera, &h.cookie), S_OK);
    RunHostThread(h, LateHostThread);
    KAM_EXPECT_HR(git->RevokeInterfaceFromGlobal(h.cookie), S_OK);
    KAM_EXPECT(HeapIntact());
    // The same control, late bound in its own apartment: whole frames as before.
    KamComPtr<IDispatch> d;
    KAM_REQUIRE_HR(d.QueryFrom(cam.Get()), S_OK);
    RawInApartment(d.Get(), e);
}

// A thread that serves a call from elsewhere (a call context is current) and calls a control
// of its own apartment late bound: a raw buffer of its own memory is refused, as the
// marshaler's copy would be; once the call is over, the same buffer delivers a frame.
KAM_TEST(LateBoundRawBuffersWhileServingACall)
{
    sim::ResetBus();
    KamComPtr<IKamCamera> cam;
    NewCamera(cam);
    KamComPtr<IDispatch> d;
    KAM_REQUIRE_HR(d.QueryFrom(cam.Get()), S_OK);
    KAM_REQUIRE_HR(CallByName(d.Get(), L"OpenCamera", nullptr, 0), S_OK);
    KAM_REQUIRE_HR(CallByName(d.Get(), L"StartView", nullptr, 0), S_OK);
    const size_t rawNeed = 640 * 480 * 2;
    Guarded<BYTE> raw(rawNeed);
    Guarded<LONG> rom(256);

    ServedCall served;
    IUnknown *before = nullptr;
    KAM_REQUIRE_HR(CoSwitchCallContext(&served, &before), S_OK);
    KamComPtr<IServerSecurity> current;
    KAM_EXPECT_HR(CoGetCallContext(IID_IServerSecurity, current.PutVoid()), S_OK);
    current.Reset();
    LONG len = (LONG)rawNeed, romLen = 256;
    VARIANT frame[3] = {I4(5000), ByRef(VT_I1, raw.Data()), ByRef(VT_I4, &len)};
    VARIANT romArgs[2] = {ByRef(VT_I4, rom.Data()), ByRef(VT_I4, &romLen)};
    UINT argErr = 99, romErr = 99;
    HRESULT hr = Call(d.Get(), kGetRawImage, frame, 3, nullptr, nullptr, &argErr);
    HRESULT romHr = Call(d.Get(), kGetConfigROM, romArgs, 2, nullptr, nullptr, &romErr);
    // The array form and the other methods, while serving.
    SAFEARRAY *sa = Filled(VT_UI1, (ULONG)rawNeed);
    KAM_REQUIRE(sa);
    LONG saLen = (LONG)rawNeed;
    VARIANT arrayArgs[3] = {I4(5000), ByRef(VT_ARRAY | VT_UI1, &sa), ByRef(VT_I4, &saLen)};
    HRESULT arrayHr = CallByName(d.Get(), L"GetRawImageArray", arrayArgs, 3);
    LONG w = 0, h = 0;
    VARIANT size[2] = {ByRef(VT_I4, &w), ByRef(VT_I4, &h)};
    HRESULT sizeHr = CallByName(d.Get(), L"GetImageSize", size, 2);
    IUnknown *mine = nullptr;
    KAM_REQUIRE_HR(CoSwitchCallContext(before, &mine), S_OK);
    KAM_EXPECT(mine == &served);

    KAM_EXPECT_HR(hr, DISP_E_TYPEMISMATCH);
    KAM_EXPECT_EQ(argErr, ArgIndex(1, 3));
    KAM_EXPECT_EQ((size_t)len, rawNeed);
    KAM_EXPECT(raw.Untouched() && raw.GuardsIntact());
    KAM_EXPECT_HR(romHr, DISP_E_TYPEMISMATCH);
    KAM_EXPECT_EQ(romErr, ArgIndex(0, 2));
    KAM_EXPECT(rom.Untouched() && rom.GuardsIntact());
    KAM_EXPECT_HR(arrayHr, S_OK);
    KAM_EXPECT(arrayHr == S_OK && sa && sim::FrameNumber(sa->pvData, (uint32_t)rawNeed) > 0);
    SafeArrayDestroy(sa);
    KAM_EXPECT_HR(sizeHr, S_OK);
    KAM_EXPECT(w == 640 && h == 480);
    KAM_EXPECT(HeapIntact());

    // The call over: the same buffers, whole data.
    KAM_EXPECT_HR(Call(d.Get(), kGetRawImage, frame, 3), S_OK);
    KAM_EXPECT(sim::FrameNumber(raw.Data(), (uint32_t)rawNeed) > 0);
    KAM_EXPECT(Written(raw, rawNeed - 4096, rawNeed));
    KAM_EXPECT(raw.GuardsIntact());
    KAM_EXPECT_HR(Call(d.Get(), kGetConfigROM, romArgs, 2), S_OK);
    KAM_EXPECT(!rom.Untouched() && rom.GuardsIntact());
    KAM_EXPECT_HR(CallByName(d.Get(), L"StopView", nullptr, 0), S_OK);
    KAM_EXPECT_HR(CallByName(d.Get(), L"CloseCamera", nullptr, 0), S_OK);
    KAM_EXPECT_EQ(served.refs, 1L);
}
