// The camera control called from another apartment: every call goes through the proxy.
// The raw-buffer methods either deliver whole, intact data into the caller's buffer or fail
// before anything is written; the guard bytes around every buffer stay as they were; the
// array forms and the other methods work as they do in the control's own apartment.
#include "apartments.h"

#include <string.h>

#include <vector>

namespace {

// The host-image conversion every host makes: a small RGB picture of a known pattern.
const LONG kConvW = 64, kConvH = 48, kConvColor = KAMA_RGB;
const size_t kConvInput = (size_t)kConvW * kConvH * 3;

std::vector<BYTE> ConvInput()
{
    std::vector<BYTE> in(kConvInput);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (BYTE)(i * 7 + i / 13);
    return in;
}

// Results and out-values of the methods with several outs and of every type (booleans,
// floats, doubles, text), read from an open camera: the same through the proxy as directly.
std::vector<long long> ReadValues(IKamCamera *cam)
{
    std::vector<long long> v;
    auto hr = [&v](HRESULT h) { v.push_back((long long)(unsigned long)h); };
    LONG a[13] = {};
    hr(cam->GetUID(&a[0], &a[1]));
    VARIANT_BOOL std_ = 7;
    hr(cam->GetNowMode(&std_, &a[2], &a[3], &a[4], &a[5], &a[6]));
    v.push_back(std_);
    v.insert(v.end(), a, a + 7);
    LONG e[13] = {};
    hr(cam->GetExtRawImageInfo(&e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6], &e[7], &e[8], &e[9], &e[10], &e[11],
                               &e[12]));
    v.insert(v.end(), e, e + 13);
    float lo = 0, hi = 0, abs = 0;
    hr(cam->FeatureAbsValue(KAMA_SHUTTER, &lo, &hi));
    hr(cam->GetFeatureAbsValue(KAMA_SHUTTER, &abs));
    DWORD bits[3];
    memcpy(&bits[0], &lo, 4);
    memcpy(&bits[1], &hi, 4);
    memcpy(&bits[2], &abs, 4);
    v.insert(v.end(), bits, bits + 3);
    LONG val = 0, mn = 0, mx = 0;
    hr(cam->FeatureValue(KAMA_BRIGHTNESS, &mn, &mx));
    hr(cam->GetFeatureValue(KAMA_BRIGHTNESS, &val));
    v.push_back(val);
    v.push_back(mn);
    v.push_back(mx);
    VARIANT_BOOL present = 7;
    hr(cam->FeaturePresence(KAMA_GAIN, &present));
    v.push_back(present);
    BSTR model = nullptr;
    hr(cam->ModelName(&model));
    for (UINT i = 0; model && i < SysStringLen(model); i++)
        v.push_back(model[i]);
    SysFreeString(model);
    hr(cam->SetConvParam(1.25, -0.5, 0.75, 2.0));
    hr(cam->ResetConvParam());
    return v;
}

// What a control in the program's own apartment answers, called directly.
struct Reference {
    std::vector<long long> values;
    std::vector<LONG> rom;
    std::vector<BYTE> info, bits;
    HRESULT hr = E_FAIL;
    HRESULT hugeHr = S_OK; // a conversion whose input size does not fit 32 bits
};

// Width x height x 6 bytes is beyond 32 bits; the length says "enough" (-1).
const LONG kHugeW = 0x10000, kHugeH = 0x8000;

Reference g_ref;

void MakeReference()
{
    g_ref = Reference();
    sim::ResetBus();
    KamComPtr<IKamCamera> cam;
    g_ref.hr = CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, cam.PutVoid());
    if (FAILED(g_ref.hr))
        return;
    g_ref.rom.assign(256, 0);
    LONG romLen = 256;
    g_ref.hr = cam->OpenCamera();
    if (SUCCEEDED(g_ref.hr))
        g_ref.hr = cam->GetConfigROM(g_ref.rom.data(), &romLen);
    g_ref.values = ReadValues(cam.Get());
    if (SUCCEEDED(g_ref.hr) && g_ref.values[0] != S_OK) // GetUID of the open camera
        g_ref.hr = (HRESULT)g_ref.values[0];
    cam->CloseCamera();
    cam->CreateTempColorTbl();
    std::vector<BYTE> in = ConvInput();
    LONG infoLen = 0, bitsLen = 0;
    cam->ExecTempColorConv(kConvColor, kConvW, kConvH, (char *)in.data(), (LONG)in.size(), nullptr, &infoLen, nullptr,
                           &bitsLen);
    g_ref.info.assign(infoLen, 0);
    g_ref.bits.assign(bitsLen, 0);
    if (SUCCEEDED(g_ref.hr))
        g_ref.hr = cam->ExecTempColorConv(kConvColor, kConvW, kConvH, (char *)in.data(), (LONG)in.size(),
                                          (char *)g_ref.info.data(), &infoLen, (char *)g_ref.bits.data(), &bitsLen);
    std::vector<BYTE> small(64), info(40), bits(64);
    LONG il = 40, bl = 64;
    g_ref.hugeHr = cam->ExecTempColorConv(KAMA_RGB16, kHugeW, kHugeH, (char *)small.data(), -1, (char *)info.data(),
                                          &il, (char *)bits.data(), &bl);
}

void ConfigRomThroughProxy(IKamCamera *cam)
{
    // Short: the size, and nothing written.
    Guarded<LONG> shortRom(255);
    LONG len = 255;
    KAM_EXPECT_HR(cam->GetConfigROM(shortRom.Data(), &len), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_EQ(len, 256L);
    KAM_EXPECT(shortRom.Untouched());
    KAM_EXPECT(shortRom.GuardsIntact());
    // The size alone.
    len = 0;
    KAM_EXPECT_HR(cam->GetConfigROM(nullptr, &len), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_EQ(len, 256L);
    // Exactly enough, and more than enough: the whole ROM, nothing beyond it.
    const size_t capacities[] = {256, 1000};
    for (size_t cap : capacities) {
        Guarded<LONG> rom(cap);
        len = (LONG)cap;
        KAM_EXPECT_HR(cam->GetConfigROM(rom.Data(), &len), S_OK);
        KAM_EXPECT_EQ(len, 256L);
        KAM_EXPECT(memcmp(rom.Data(), g_ref.rom.data(), 256 * sizeof(LONG)) == 0);
        KAM_EXPECT(rom.Untouched(256 * sizeof(LONG), cap * sizeof(LONG)));
        KAM_EXPECT(rom.GuardsIntact());
    }
    // The array form.
    SAFEARRAYBOUND b = {256, 0};
    SAFEARRAY *sa = SafeArrayCreate(VT_I4, 1, &b);
    KAM_REQUIRE(sa);
    len = 256;
    HRESULT hr = cam->GetConfigROMArray(&sa, &len);
    KAM_EXPECT_HR(hr, S_OK);
    KAM_EXPECT(hr == S_OK && sa && memcmp(sa->pvData, g_ref.rom.data(), 256 * sizeof(LONG)) == 0);
    SafeArrayDestroy(sa);
}

void ConversionThroughProxy(IKamCamera *cam)
{
    KAM_REQUIRE_HR(cam->CreateTempColorTbl(), S_OK);
    std::vector<BYTE> in = ConvInput();
    Guarded<BYTE> input(in.size());
    memcpy(input.Data(), in.data(), in.size());
    size_t infoNeed = g_ref.info.size(), bitsNeed = g_ref.bits.size();
    KAM_REQUIRE(infoNeed == 40 && bitsNeed > 0);

    struct Case {
        const char *what;
        LONG imageLength;
        size_t infoCap, bitsCap;
        HRESULT want;
    } cases[] = {
        {"sizes only", (LONG)in.size(), 0, 0, KamStatus(STATUSKAMA_BUFFER_SHORT)},
        {"bitmap one short", (LONG)in.size(), infoNeed, bitsNeed - 1, KamStatus(STATUSKAMA_BUFFER_SHORT)},
        {"header one short", (LONG)in.size(), infoNeed - 1, bitsNeed, KamStatus(STATUSKAMA_BUFFER_SHORT)},
        {"input one short", (LONG)in.size() - 1, infoNeed, bitsNeed, KamStatus(STATUSKAMA_BUFFER_SHORT)},
        {"exact", (LONG)in.size(), infoNeed, bitsNeed, S_OK},
        {"room to spare", (LONG)in.size(), infoNeed + 20, bitsNeed + 333, S_OK},
        // A length beyond the image: the conversion reads only what it needs, and so
        // must the marshaling (guard bytes follow the input).
        {"input length overstated", 0x7FFFFFFF, infoNeed, bitsNeed, S_OK},
    };
    for (const Case &c : cases) {
        printf("    conversion: %s\n", c.what);
        Guarded<BYTE> info(c.infoCap), bits(c.bitsCap);
        LONG infoLen = (LONG)c.infoCap, bitsLen = (LONG)c.bitsCap;
        HRESULT hr = cam->ExecTempColorConv(kConvColor, kConvW, kConvH, (char *)input.Data(), c.imageLength,
                                            (char *)info.Data(), &infoLen, (char *)bits.Data(), &bitsLen);
        KAM_EXPECT_HR(hr, c.want);
        KAM_EXPECT_EQ((size_t)infoLen, infoNeed);
        KAM_EXPECT_EQ((size_t)bitsLen, bitsNeed);
        if (hr == S_OK) {
            KAM_EXPECT(memcmp(info.Data(), g_ref.info.data(), infoNeed) == 0);
            KAM_EXPECT(memcmp(bits.Data(), g_ref.bits.data(), bitsNeed) == 0);
            KAM_EXPECT(info.Untouched(infoNeed, c.infoCap));
            KAM_EXPECT(bits.Untouched(bitsNeed, c.bitsCap));
        } else {
            KAM_EXPECT(info.Untouched());
            KAM_EXPECT(bits.Untouched());
        }
        KAM_EXPECT(info.GuardsIntact());
        KAM_EXPECT(bits.GuardsIntact());
        KAM_EXPECT(input.GuardsIntact());
        KAM_EXPECT(memcmp(input.Data(), in.data(), in.size()) == 0);
    }

    // An image size beyond 32 bits with a length of "enough": answered as the control
    // answers it directly, and no more of the 64-byte image is read than it holds.
    KAM_EXPECT(FAILED(g_ref.hugeHr));
    Guarded<BYTE> small(64), info(40), bits(64);
    LONG il = 40, bl = 64;
    KAM_EXPECT_HR(cam->ExecTempColorConv(KAMA_RGB16, kHugeW, kHugeH, (char *)small.Data(), -1, (char *)info.Data(), &il,
                                         (char *)bits.Data(), &bl),
                  g_ref.hugeHr);
    KAM_EXPECT(info.Untouched());
    KAM_EXPECT(bits.Untouched());
    KAM_EXPECT(info.GuardsIntact() && bits.GuardsIntact() && small.GuardsIntact());
}

void FramesThroughProxy(IKamCamera *cam)
{
    LONG rawLen = 0, infoLen = 0, bitsLen = 0;
    // Without a run: nothing, lengths untouched.
    Guarded<BYTE> early(16);
    rawLen = 16;
    KAM_EXPECT_HR(cam->GetRawImage(0, (char *)early.Data(), &rawLen), KamStatus(STATUSKAMA_NOTSTART_ERROR));
    KAM_EXPECT_EQ(rawLen, 16L);
    KAM_EXPECT(early.Untouched());

    KAM_REQUIRE_HR(cam->StartView(), S_OK);
    rawLen = 0;
    KAM_EXPECT_HR(cam->GetRawImage(0, nullptr, &rawLen), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_HR(cam->GetBitMapImage(0, nullptr, &infoLen, nullptr, &bitsLen), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_EQ(rawLen, 640L * 480 * 2);
    KAM_EXPECT_EQ(infoLen, 40L);
    KAM_REQUIRE(bitsLen >= 640L * 480 * 2);
    size_t rawNeed = (size_t)rawLen, bitsNeed = (size_t)bitsLen;

    // Raw frames: short, exact, with room to spare.
    const size_t rawCaps[] = {rawNeed - 1, rawNeed, rawNeed + 1000};
    uint32_t lastFrame = 0;
    for (size_t cap : rawCaps) {
        Guarded<BYTE> raw(cap);
        LONG len = (LONG)cap;
        HRESULT hr = cam->GetRawImage(5000, (char *)raw.Data(), &len);
        KAM_EXPECT_EQ((size_t)len, rawNeed);
        if (cap < rawNeed) {
            KAM_EXPECT_HR(hr, KamStatus(STATUSKAMA_BUFFER_SHORT));
            KAM_EXPECT(raw.Untouched());
        } else {
            KAM_EXPECT_HR(hr, S_OK);
            uint32_t frame = sim::FrameNumber(raw.Data(), (uint32_t)rawNeed);
            KAM_EXPECT(frame > lastFrame);
            lastFrame = frame;
            // The whole frame arrived, up to its last bytes, and nothing after it.
            KAM_EXPECT(Written(raw, rawNeed - 4096, rawNeed));
            KAM_EXPECT(raw.Untouched(rawNeed, cap));
        }
        KAM_EXPECT(raw.GuardsIntact());
    }

    // Bitmaps: header short, bits short, exact.
    struct Case {
        size_t infoCap, bitsCap;
    } cases[] = {{39, bitsNeed}, {40, bitsNeed - 1}, {40, bitsNeed}, {64, bitsNeed + 64}};
    for (const Case &c : cases) {
        Guarded<BYTE> info(c.infoCap), bits(c.bitsCap);
        LONG il = (LONG)c.infoCap, bl = (LONG)c.bitsCap;
        HRESULT hr = cam->GetBitMapImage(5000, (char *)info.Data(), &il, (char *)bits.Data(), &bl);
        KAM_EXPECT_EQ(il, 40L);
        KAM_EXPECT_EQ((size_t)bl, bitsNeed);
        if (c.infoCap < 40 || c.bitsCap < bitsNeed) {
            KAM_EXPECT_HR(hr, KamStatus(STATUSKAMA_BUFFER_SHORT));
            KAM_EXPECT(info.Untouched());
            KAM_EXPECT(bits.Untouched());
        } else {
            KAM_EXPECT_HR(hr, S_OK);
            BITMAPINFOHEADER bh;
            memcpy(&bh, info.Data(), sizeof bh);
            KAM_EXPECT_EQ(bh.biSize, 40ul);
            KAM_EXPECT_EQ(bh.biWidth, 640L);
            KAM_EXPECT_EQ((size_t)bh.biSizeImage, bitsNeed);
            KAM_EXPECT(Written(bits, bitsNeed - 4096, bitsNeed));
            KAM_EXPECT(info.Untouched(40, c.infoCap));
            KAM_EXPECT(bits.Untouched(bitsNeed, c.bitsCap));
        }
        KAM_EXPECT(info.GuardsIntact());
        KAM_EXPECT(bits.GuardsIntact());
    }

    // The array forms.
    SAFEARRAYBOUND b = {(ULONG)rawNeed, 0};
    SAFEARRAY *sa = SafeArrayCreate(VT_UI1, 1, &b);
    KAM_REQUIRE(sa);
    memset(sa->pvData, kFill, rawNeed);
    LONG len = (LONG)rawNeed;
    HRESULT hr = cam->GetRawImageArray(5000, &sa, &len);
    KAM_EXPECT_HR(hr, S_OK);
    KAM_EXPECT(hr == S_OK && sa && sim::FrameNumber(sa->pvData, (uint32_t)rawNeed) > lastFrame);
    SafeArrayDestroy(sa);
    SAFEARRAYBOUND ib = {40, 0}, bb = {(ULONG)bitsNeed, 0};
    SAFEARRAY *ia = SafeArrayCreate(VT_UI1, 1, &ib), *ba = SafeArrayCreate(VT_UI1, 1, &bb);
    KAM_REQUIRE(ia && ba);
    LONG il = 40, bl = (LONG)bitsNeed;
    hr = cam->GetBitMapImageArray(5000, &ia, &il, &ba, &bl);
    KAM_EXPECT_HR(hr, S_OK);
    KAM_EXPECT(hr == S_OK && ia && *static_cast<DWORD *>(ia->pvData) == 40);
    SafeArrayDestroy(ia);
    SafeArrayDestroy(ba);

    KAM_EXPECT_HR(cam->StopView(), S_OK);
    rawLen = 7;
    KAM_EXPECT_HR(cam->GetRawImage(0, nullptr, &rawLen), KamStatus(STATUSKAMA_NOTSTART_ERROR));
    KAM_EXPECT_EQ(rawLen, 7L);
}

// Everything a host in another apartment does with the control.
void ExerciseThroughProxy(IKamCamera *cam)
{
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    VARIANT_BOOL connected = 0;
    KAM_EXPECT_HR(cam->Connect(&connected), S_OK);
    KAM_EXPECT(connected != 0);
    BSTR vender = nullptr;
    KAM_EXPECT_HR(cam->VenderName(&vender), S_OK);
    KAM_EXPECT(vender && SysStringLen(vender) > 0);
    SysFreeString(vender);
    LONG w = 0, h = 0;
    KAM_EXPECT_HR(cam->GetImageSize(&w, &h), S_OK);
    KAM_EXPECT_EQ(w, 640L);
    KAM_EXPECT_EQ(h, 480L);
    float lo = 0, hi = 0;
    cam->FeatureAbsValue(KAMA_SHUTTER, &lo, &hi); // a float pair through the proxy: no crash
    // Late bound through the same proxy.
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"GetDataDepth");
    KAM_EXPECT_HR(cam->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    KAM_EXPECT_EQ(id, (DISPID)0x60020059);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    KAM_EXPECT_HR(cam->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    KAM_EXPECT_EQ(V_VT(&result), (VARTYPE)VT_I4);

    KAM_EXPECT(ReadValues(cam) == g_ref.values);

    ConfigRomThroughProxy(cam);
    ConversionThroughProxy(cam);
    FramesThroughProxy(cam);
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
}

// ---- the hosts ----

enum Handover { kMtaCreates, kGlobalTable, kStream };

struct Host {
    Handover how;
    IStream *stream = nullptr;
    DWORD cookie = 0;
    HRESULT got = E_FAIL;
    HANDLE done = nullptr;
    int failuresBefore = 0;
};

DWORD WINAPI HostThread(void *arg)
{
    Host *h = static_cast<Host *>(arg);
    CoInitializeEx(nullptr, h->how == kMtaCreates ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
    {
        KamComPtr<IKamCamera> cam;
        if (h->how == kMtaCreates) {
            h->got = CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, cam.PutVoid());
        } else if (h->how == kGlobalTable) {
            KamComPtr<IGlobalInterfaceTable> git;
            h->got = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGlobalInterfaceTable, git.PutVoid());
            if (SUCCEEDED(h->got))
                h->got = git->GetInterfaceFromGlobal(h->cookie, IID_IKamCamera, cam.PutVoid());
        } else {
            h->got = CoGetInterfaceAndReleaseStream(h->stream, IID_IKamCamera, cam.PutVoid());
            h->stream = nullptr;
        }
        if (SUCCEEDED(h->got) && cam) {
            try {
                ExerciseThroughProxy(cam.Get());
            } catch (const kamtest::Stop &) {
            }
        }
    }
    CoUninitialize();
    SetEvent(h->done);
    return 0;
}

// Runs the host on a thread of its own while the program's STA pumps.

} // namespace

KAM_TEST(MtaClientOfTheApartmentControl)
{
    MakeReference();
    KAM_REQUIRE_HR(g_ref.hr, S_OK);
    sim::ResetBus();
    Host h;
    h.how = kMtaCreates;
    RunHostThread(h, HostThread);
}

KAM_TEST(SecondStaThroughTheGlobalInterfaceTable)
{
    MakeReference();
    KAM_REQUIRE_HR(g_ref.hr, S_OK);
    sim::ResetBus();
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, cam.PutVoid()),
                   S_OK);
    KamComPtr<IGlobalInterfaceTable> git;
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IGlobalInterfaceTable, git.PutVoid()),
                   S_OK);
    Host h;
    h.how = kGlobalTable;
    KAM_REQUIRE_HR(git->RegisterInterfaceInGlobal(cam.Get(), IID_IKamCamera, &h.cookie), S_OK);
    RunHostThread(h, HostThread);
    KAM_EXPECT_HR(git->RevokeInterfaceFromGlobal(h.cookie), S_OK);
    // The control's own apartment still uses it directly afterwards.
    KAM_EXPECT_HR(cam->OpenCamera(), S_OK);
    KAM_EXPECT_HR(cam->CloseCamera(), S_OK);
}

KAM_TEST(SecondStaThroughAMarshaledStream)
{
    MakeReference();
    KAM_REQUIRE_HR(g_ref.hr, S_OK);
    sim::ResetBus();
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, cam.PutVoid()),
                   S_OK);
    Host h;
    h.how = kStream;
    KAM_REQUIRE_HR(CoMarshalInterThreadInterfaceInStream(IID_IKamCamera, cam.Get(), &h.stream), S_OK);
    RunHostThread(h, HostThread);
}

namespace {

struct BusHost {
    HRESULT created = E_FAIL, revision = E_FAIL, first = E_FAIL;
    LONG ver = 0, high = 0, low = 0;
};

DWORD WINAPI BusThread(void *arg)
{
    BusHost *b = static_cast<BusHost *>(arg);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        KamComPtr<IKamComm> comm;
        b->created = CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, comm.PutVoid());
        if (comm) {
            b->revision = comm->GetKAMRevision(&b->ver);
            b->first = comm->GetFirstCameraUID(&b->high, &b->low);
        }
    }
    CoUninitialize();
    return 0;
}

} // namespace

// The bus control is marshaled by the platform's marshaler over the type library, which it
// now finds for the marshaler's locale.
KAM_TEST(MtaClientOfTheBusControl)
{
    sim::ResetBus();
    BusHost b;
    HANDLE t = CreateThread(nullptr, 0, BusThread, &b, 0, nullptr);
    KAM_REQUIRE(t != nullptr);
    PumpUntil(t);
    CloseHandle(t);
    KAM_EXPECT_HR(b.created, S_OK);
    KAM_EXPECT_HR(b.revision, S_OK);
    KAM_EXPECT_EQ((unsigned long)b.ver, (unsigned long)sim::LibraryRevision());
    KAM_EXPECT_HR(b.first, S_OK);
    KAM_EXPECT_EQ((unsigned long)b.high, (unsigned long)sim::kColourUidHigh);
    KAM_EXPECT_EQ((unsigned long)b.low, (unsigned long)sim::kColourUidLow);
}
