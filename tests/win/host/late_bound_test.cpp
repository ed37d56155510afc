// Late binding: every method found by name with its member id, and calls through
// IDispatch::Invoke with VARIANT arguments, as scripting and other late-bound hosts make them.
#include "host.h"

#include <string.h>

#include "module/contract.h"

namespace {

std::wstring Wide(const char *s)
{
    std::wstring w;
    while (*s)
        w += (wchar_t)*s++;
    return w;
}

struct Controls {
    KamComPtr<IKamCamera> cam;
    KamComPtr<IKamComm> bus;
    KamComPtr<IDispatch> camDisp, busDisp;
    Controls()
    {
        if (SUCCEEDED(CreateCamera(cam.Put())))
            cam->QueryInterface(IID_IDispatch, camDisp.PutVoid());
        if (SUCCEEDED(CreateComm(bus.Put())))
            bus->QueryInterface(IID_IDispatch, busDisp.PutVoid());
    }
};

DISPID Id(const char *camMethod, IDispatch *d) { return IdOf(d, Wide(camMethod).c_str()); }

} // namespace

KAM_TEST(EveryMethodResolvesByName)
{
    Controls c;
    KAM_REQUIRE(c.camDisp && c.busDisp);
    const struct {
        IDispatch *d;
        const KamMethodEntry *methods;
        size_t count;
    } ifaces[] = {
        {c.camDisp.Get(), kCameraMethods, sizeof kCameraMethods / sizeof kCameraMethods[0]},
        {c.busDisp.Get(), kCommMethods, sizeof kCommMethods / sizeof kCommMethods[0]},
    };
    KAM_EXPECT_EQ(ifaces[0].count, (size_t)91);
    KAM_EXPECT_EQ(ifaces[1].count, (size_t)4);
    for (const auto &i : ifaces)
        for (size_t n = 0; n < i.count; n++) {
            DISPID id = Id(i.methods[n].name, i.d);
            if (id != (DISPID)(0x60020000 + n))
                kamtest::Fail(__FILE__, __LINE__,
                              std::string(i.methods[n].name) + ": member id " + kamtest::Hex((unsigned long)id));
        }

    // Names are not case-sensitive; unknown names are refused.
    KAM_EXPECT_EQ(IdOf(c.camDisp.Get(), L"setbroadcastregistervalue"), (DISPID)0x6002005A);
    KAM_EXPECT_EQ(IdOf(c.busDisp.Get(), L"GETNEXTCAMERAUID"), (DISPID)0x60020003);
    LPOLESTR unknown = const_cast<LPOLESTR>(L"OnBusReset");
    DISPID id = 0;
    KAM_EXPECT_HR(c.busDisp->GetIDsOfNames(IID_NULL, &unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    KAM_EXPECT_EQ(id, (DISPID)DISPID_UNKNOWN);

    // A method with its parameter names: the names give the parameters' positions.
    LPOLESTR names[3] = {const_cast<LPOLESTR>(L"GetImageSize"), const_cast<LPOLESTR>(L"Height"),
                         const_cast<LPOLESTR>(L"Width")};
    DISPID ids[3] = {};
    KAM_EXPECT_HR(c.camDisp->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), S_OK);
    KAM_EXPECT_EQ(ids[0], (DISPID)0x6002000A);
    KAM_EXPECT_EQ(ids[1], (DISPID)1);
    KAM_EXPECT_EQ(ids[2], (DISPID)0);

    // Type information: one, the dispatch view of the interface.
    UINT count = 0;
    KAM_EXPECT_HR(c.camDisp->GetTypeInfoCount(&count), S_OK);
    KAM_EXPECT_EQ(count, 1u);
    KamComPtr<ITypeInfo> ti;
    KAM_REQUIRE_HR(c.camDisp->GetTypeInfo(0, LOCALE_USER_DEFAULT, ti.Put()), S_OK);
    TYPEATTR *ta = nullptr;
    KAM_REQUIRE_HR(ti->GetTypeAttr(&ta), S_OK);
    KAM_EXPECT(IsEqualIID(ta->guid, IID_IKamCamera));
    KAM_EXPECT_EQ((int)ta->typekind, (int)TKIND_DISPATCH);
    ti->ReleaseTypeAttr(ta);
    KamComPtr<ITypeInfo> none;
    KAM_EXPECT_HR(c.camDisp->GetTypeInfo(1, LOCALE_USER_DEFAULT, none.Put()), DISP_E_BADINDEX);
}

KAM_TEST(InvokeResultsAndBooleans)
{
    Controls c;
    KAM_REQUIRE(c.camDisp && c.busDisp);
    IDispatch *d = c.camDisp.Get();

    // A failing method surfaces as an exception whose code is the result code.
    EXCEPINFO ei;
    memset(&ei, 0, sizeof ei);
    KAM_EXPECT_HR(Call(d, Id("Connect", d), nullptr, 0, nullptr, &ei), DISP_E_EXCEPTION);
    KAM_EXPECT_HR(ei.scode, KamStatus(STATUSKAMA_NO_OPEN));
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);

    KAM_REQUIRE_HR(Call(d, Id("OpenCamera", d), nullptr, 0), S_OK);
    memset(&ei, 0, sizeof ei);
    KAM_EXPECT_HR(Call(d, Id("OpenCamera", d), nullptr, 0, nullptr, &ei), DISP_E_EXCEPTION);
    KAM_EXPECT_HR(ei.scode, KamStatus(STATUSKAMA_OPENED));
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);

    // Return values: booleans 1 for true, text as a string, numbers as they are.
    VARIANT r;
    VariantInit(&r);
    KAM_EXPECT_HR(Call(d, Id("Connect", d), nullptr, 0, &r), S_OK);
    KAM_EXPECT_EQ(V_VT(&r), (VARTYPE)VT_BOOL);
    KAM_EXPECT_EQ(V_BOOL(&r), (VARIANT_BOOL)1);
    VariantClear(&r);
    KAM_EXPECT_HR(Call(d, Id("VenderName", d), nullptr, 0, &r), S_OK);
    KAM_REQUIRE_EQ(V_VT(&r), (VARTYPE)VT_BSTR);
    KAM_EXPECT_EQ(V_BSTR(&r), L"Kestrel Imaging Ltd.");
    VariantClear(&r);

    const struct {
        const char *method;
        VARIANT args[2];
        UINT n;
        VARTYPE vt;
        LONG want;
    } calls[] = {
        {"StdMode", {I4(KAMA_QVGA), I4(KAMA_Fps_30)}, 2, VT_BOOL, 1},
        {"StdMode", {I4(KAMA_UXGA_YUV), I4(KAMA_Fps_30)}, 2, VT_BOOL, 0},
        {"FeaturePresence", {I4(KAMA_BRIGHTNESS)}, 1, VT_BOOL, 1},
        {"FeaturePresence", {I4(KAMA_IRIS)}, 1, VT_BOOL, 0},
        {"FeatureAuto", {I4(KAMA_SHUTTER)}, 1, VT_BOOL, 1},
        {"GetExtModeCount", {}, 0, VT_I4, 2},
        {"GetMaxMEMChannel", {}, 0, VT_I4, 4},
        {"Speed", {}, 0, VT_I4, 400},
    };
    for (const auto &k : calls) {
        VariantInit(&r);
        VARIANT args[2] = {k.args[0], k.args[1]};
        HRESULT hr = Call(d, Id(k.method, d), args, k.n, &r);
        LONG got = V_VT(&r) == VT_BOOL ? V_BOOL(&r) : V_VT(&r) == VT_I4 ? V_I4(&r) : -999;
        if (hr != S_OK || V_VT(&r) != k.vt || got != k.want)
            kamtest::Fail(__FILE__, __LINE__,
                          std::string(k.method) + ": " + kamtest::Hex((unsigned long)hr) + " vt " +
                              kamtest::Show((int)V_VT(&r)) + " value " + kamtest::Show(got));
        VariantClear(&r);
    }

    // Arguments are converted to the parameters' types: a short and a string for longs.
    VARIANT args[2];
    VariantInit(&args[0]);
    V_VT(&args[0]) = VT_I2;
    V_I2(&args[0]) = KAMA_BRIGHTNESS;
    VariantInit(&args[1]);
    V_VT(&args[1]) = VT_BSTR;
    V_BSTR(&args[1]) = SysAllocString(L"77");
    KAM_EXPECT_HR(Call(d, Id("SetFeatureValue", d), args, 2), S_OK);
    VariantClear(&args[1]);
    args[0] = I4(KAMA_BRIGHTNESS);
    KAM_EXPECT_HR(Call(d, Id("GetFeatureValue", d), args, 1, &r), S_OK);
    KAM_EXPECT_EQ(V_I4(&r), 77L);

    // A boolean in-parameter as the host passes it: true (-1) reaches the library whole.
    sim::JournalOn(true);
    args[0] = Bool(VARIANT_TRUE);
    Call(d, Id("SoftTrigger", d), args, 1);
    uint32_t lib[6] = {};
    KAM_EXPECT(sim::LastArgs("KAMSoftTrigger", lib));
    KAM_EXPECT_EQ((unsigned long)lib[1], 0xFFFFFFFFul);
    sim::JournalOn(false);
    VARIANT trig[4] = {Bool(VARIANT_TRUE), I4(KAMA_Trigger_Source0), I4(KAMA_Trigger_Mode0), I4(0)};
    KAM_EXPECT_HR(Call(d, Id("SetTrigger", d), trig, 4), S_OK);
    KAM_EXPECT_HR(Call(d, Id("GetTriggerPolarity", d), nullptr, 0, &r), S_OK);
    KAM_EXPECT_EQ(V_BOOL(&r), (VARIANT_BOOL)1);

    // Floats and doubles.
    VARIANT abs[2] = {I4(KAMA_GAIN), {}};
    V_VT(&abs[1]) = VT_R8;
    V_R8(&abs[1]) = 6.0;
    KAM_EXPECT_HR(Call(d, Id("SetFeatureAbsValue", d), abs, 2), S_OK);
    KAM_EXPECT_HR(Call(d, Id("GetFeatureAbsValue", d), abs, 1, &r), S_OK);
    KAM_EXPECT_EQ(V_VT(&r), (VARTYPE)VT_R4);
    KAM_EXPECT_EQ((double)V_R4(&r), 6.0);
    VARIANT conv[4];
    for (VARIANT &v : conv) {
        VariantInit(&v);
        V_VT(&v) = VT_R8;
        V_R8(&v) = 1.0;
    }
    KAM_EXPECT_HR(Call(d, Id("SetConvParam", d), conv, 4), S_OK);

    // The bus control: its bare status is not a failure, so the call succeeds.
    IDispatch *b = c.busDisp.Get();
    KAM_EXPECT_HR(Call(b, Id("GetKAMRevision", b), nullptr, 0, &r), S_OK);
    KAM_EXPECT_EQ((unsigned long)V_I4(&r), (unsigned long)sim::LibraryRevision());
    KAM_REQUIRE(sim::FailOperation("KAMReset", STATUSKAMA_COMMUNICATE_ERROR, 1));
    KAM_EXPECT_HR(Call(b, Id("ExecReset", b), nullptr, 0), S_OK);
    sim::ClearFaults();
    sim::WaitEvents();

    // Calls the dispatch refuses.
    KAM_EXPECT_HR(Call(d, Id("SetFeatureValue", d), args, 1), DISP_E_BADPARAMCOUNT);
    KAM_EXPECT_HR(Call(d, 0x6002005B, nullptr, 0), DISP_E_MEMBERNOTFOUND);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    KAM_EXPECT_HR(
        d->Invoke(0x60020005, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);
    VARIANT many[20];
    for (VARIANT &v : many)
        v = I4(0);
    KAM_EXPECT_HR(Call(d, Id("GetRawImage", d), many, 3 + 13), DISP_E_BADPARAMCOUNT);
    DISPPARAMS broken[] = {{nullptr, nullptr, 2, 0}, {many, nullptr, 2, 1}, {many, nullptr, 1, 2}};
    for (DISPPARAMS &p : broken)
        KAM_EXPECT_HR(d->Invoke(Id("SetFeatureValue", d), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &p, nullptr,
                                nullptr, nullptr),
                      E_INVALIDARG);
    KAM_EXPECT_HR(d->Invoke(Id("CloseCamera", d), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, nullptr, nullptr,
                            nullptr, nullptr),
                  E_INVALIDARG);
    KAM_EXPECT_HR(Call(d, Id("CloseCamera", d), nullptr, 0), S_OK);
}

KAM_TEST(InvokeNamedArguments)
{
    Controls c;
    KAM_REQUIRE(c.camDisp);
    IDispatch *d = c.camDisp.Get();
    KAM_REQUIRE_HR(Call(d, Id("OpenCamera", d), nullptr, 0), S_OK);
    // GetImageSize(Height:=h, Width:=w) with script variables: named arguments reach the
    // parameters they name.
    LPOLESTR names[3] = {const_cast<LPOLESTR>(L"GetImageSize"), const_cast<LPOLESTR>(L"Height"),
                         const_cast<LPOLESTR>(L"Width")};
    DISPID ids[3] = {};
    KAM_REQUIRE_HR(d->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), S_OK);
    VARIANT h, w;
    VariantInit(&h);
    VariantInit(&w);
    VARIANT args[2] = {ByRef(VT_VARIANT, &h), ByRef(VT_VARIANT, &w)};
    DISPID named[2] = {ids[1], ids[2]};
    DISPPARAMS dp = {args, named, 2, 2};
    KAM_EXPECT_HR(d->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr),
                  S_OK);
    KAM_EXPECT_EQ(V_I4(&w), 640L);
    KAM_EXPECT_EQ(V_I4(&h), 480L);

    // A raw buffer named is still a raw buffer.
    LONG len = 256;
    VARIANT var;
    VariantInit(&var);
    LPOLESTR romNames[2] = {const_cast<LPOLESTR>(L"GetConfigROM"), const_cast<LPOLESTR>(L"ROM")};
    DISPID romIds[2] = {};
    KAM_REQUIRE_HR(d->GetIDsOfNames(IID_NULL, romNames, 2, LOCALE_USER_DEFAULT, romIds), S_OK);
    VARIANT romArgs[2] = {ByRef(VT_VARIANT, &var), ByRef(VT_I4, &len)}; // ROM named, then ROMLength
    DISPPARAMS rdp = {romArgs, &romIds[1], 2, 1};
    UINT argErr = 99;
    KAM_EXPECT_HR(d->Invoke(romIds[0], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &rdp, nullptr, nullptr, &argErr),
                  DISP_E_TYPEMISMATCH);
    KAM_EXPECT_EQ(argErr, 0u);
    KAM_EXPECT_HR(Call(d, Id("CloseCamera", d), nullptr, 0), S_OK);
}

KAM_TEST(InvokeOutParameters)
{
    Controls c;
    KAM_REQUIRE(c.camDisp && c.busDisp);
    IDispatch *d = c.camDisp.Get();

    // A method that fails leaves the script's variables as they were.
    VARIANT keep[2];
    for (VARIANT &v : keep) {
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(L"old");
    }
    VARIANT keepArgs[2] = {ByRef(VT_VARIANT, &keep[0]), ByRef(VT_VARIANT, &keep[1])};
    KAM_EXPECT_HR(Call(d, Id("GetUID", d), keepArgs, 2), DISP_E_EXCEPTION);
    for (VARIANT &v : keep) {
        KAM_EXPECT_EQ(V_VT(&v), (VARTYPE)VT_BSTR);
        KAM_EXPECT_EQ(V_BSTR(&v), L"old");
        VariantClear(&v);
    }

    KAM_REQUIRE_HR(Call(d, Id("OpenCamera", d), nullptr, 0), S_OK);

    // A C++ client passes typed references.
    LONG hi = 0, lo = 0;
    VARIANT uid[2] = {ByRef(VT_I4, &hi), ByRef(VT_I4, &lo)};
    KAM_EXPECT_HR(Call(d, Id("GetUID", d), uid, 2), S_OK);
    KAM_EXPECT_EQ((unsigned long)hi, (unsigned long)sim::kColourUidHigh);
    KAM_EXPECT_EQ((unsigned long)lo, (unsigned long)sim::kColourUidLow);

    // A script passes its variables as VARIANTs by reference, empty or holding anything.
    VARIANT w, h;
    VariantInit(&w);
    VariantInit(&h);
    V_VT(&h) = VT_BSTR;
    V_BSTR(&h) = SysAllocString(L"old");
    VARIANT size[2] = {ByRef(VT_VARIANT, &w), ByRef(VT_VARIANT, &h)};
    KAM_EXPECT_HR(Call(d, Id("GetImageSize", d), size, 2), S_OK);
    KAM_EXPECT_EQ(V_VT(&w), (VARTYPE)VT_I4);
    KAM_EXPECT_EQ(V_I4(&w), 640L);
    KAM_EXPECT_EQ(V_VT(&h), (VARTYPE)VT_I4);
    KAM_EXPECT_EQ(V_I4(&h), 480L);

    VARIANT std, m[5];
    VariantInit(&std);
    VARIANT now[6] = {ByRef(VT_VARIANT, &std)};
    for (int i = 0; i < 5; i++) {
        VariantInit(&m[i]);
        now[i + 1] = ByRef(VT_VARIANT, &m[i]);
    }
    KAM_EXPECT_HR(Call(d, Id("GetNowMode", d), now, 6), S_OK);
    KAM_EXPECT_EQ(V_VT(&std), (VARTYPE)VT_BOOL);
    KAM_EXPECT(V_BOOL(&std) != 0);
    KAM_EXPECT_EQ(V_I4(&m[0]), (LONG)KAMA_VGA_YUV2);

    VARIANT mn, mx;
    VariantInit(&mn);
    VariantInit(&mx);
    VARIANT range[3] = {I4(KAMA_GAIN), ByRef(VT_VARIANT, &mn), ByRef(VT_VARIANT, &mx)};
    KAM_EXPECT_HR(Call(d, Id("FeatureAbsValue", d), range, 3), S_OK);
    KAM_EXPECT_EQ(V_VT(&mx), (VARTYPE)VT_R4);
    KAM_EXPECT_EQ((double)V_R4(&mx), 24.0);

    // [in, out] lengths keep what the script put in (converted), and report the need.
    VARIANT romLen;
    VariantInit(&romLen);
    V_VT(&romLen) = VT_I2;
    V_I2(&romLen) = 10;
    SAFEARRAY *rom = MakeArray(VT_I4, 256);
    VARIANT romVar;
    VariantInit(&romVar);
    V_VT(&romVar) = VT_ARRAY | VT_I4;
    V_ARRAY(&romVar) = rom;
    VARIANT romArgs[2] = {ByRef(VT_VARIANT, &romVar), ByRef(VT_VARIANT, &romLen)};
    EXCEPINFO ei;
    memset(&ei, 0, sizeof ei);
    KAM_EXPECT_HR(Call(d, Id("GetConfigROMArray", d), romArgs, 2, nullptr, &ei), DISP_E_EXCEPTION);
    KAM_EXPECT_HR(ei.scode, KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT_EQ(V_VT(&romLen), (VARTYPE)VT_I4);
    KAM_EXPECT_EQ(V_I4(&romLen), 256L);
    KAM_EXPECT_HR(Call(d, Id("GetConfigROMArray", d), romArgs, 2), S_OK);
    KAM_EXPECT(!ArrayAll(rom, 0xAB));
    KAM_EXPECT_EQ(rom->cLocks, 0ul);
    VariantClear(&romVar);

    // A length that is no number is refused, and the argument named.
    VARIANT bad;
    VariantInit(&bad);
    V_VT(&bad) = VT_BSTR;
    V_BSTR(&bad) = SysAllocString(L"many");
    VARIANT arr;
    VariantInit(&arr);
    VARIANT badArgs[2] = {ByRef(VT_VARIANT, &arr), ByRef(VT_VARIANT, &bad)};
    UINT argErr = 99;
    KAM_EXPECT_HR(Call(d, Id("GetConfigROMArray", d), badArgs, 2, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    KAM_EXPECT_EQ(argErr, 0u); // rgvarg[0]: the last parameter
    VariantClear(&bad);

    // The bus list through variables, as a script enumerates it.
    IDispatch *b = c.busDisp.Get();
    VARIANT vh, vl;
    VariantInit(&vh);
    VariantInit(&vl);
    VARIANT pair[2] = {ByRef(VT_VARIANT, &vh), ByRef(VT_VARIANT, &vl)};
    KAM_EXPECT_HR(Call(b, Id("GetFirstCameraUID", b), pair, 2), S_OK);
    KAM_EXPECT_EQ((unsigned long)V_I4(&vl), (unsigned long)sim::kColourUidLow);
    KAM_EXPECT_HR(Call(b, Id("GetNextCameraUID", b), pair, 2), S_OK);
    KAM_EXPECT_EQ((unsigned long)V_I4(&vl), (unsigned long)sim::kMonoUidLow);
    KAM_EXPECT_HR(Call(d, Id("CloseCamera", d), nullptr, 0), S_OK);
}

KAM_TEST(InvokeRawBuffersNeedTheCallersAddress)
{
    Controls c;
    KAM_REQUIRE(c.camDisp);
    IDispatch *d = c.camDisp.Get();
    KAM_REQUIRE_HR(Call(d, Id("OpenCamera", d), nullptr, 0), S_OK);

    // Values and variables cannot stand for a buffer: the method would write past them.
    LONG len = 256;
    VARIANT var;
    VariantInit(&var);
    const VARIANT refused[] = {I4(0), ByRef(VT_VARIANT, &var)};
    for (const VARIANT &rom : refused) {
        VARIANT args[2] = {rom, ByRef(VT_I4, &len)};
        UINT argErr = 99;
        KAM_EXPECT_HR(Call(d, Id("GetConfigROM", d), args, 2, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
        KAM_EXPECT_EQ(argErr, 1u);
    }
    LONG rom[256] = {};
    VARIANT args[2] = {ByRef(VT_I4, rom), ByRef(VT_I4, &len)};
    KAM_EXPECT_HR(Call(d, Id("GetConfigROM", d), args, 2), S_OK);
    KAM_EXPECT(rom[0] != 0);

    KAM_REQUIRE_HR(Call(d, Id("StartView", d), nullptr, 0), S_OK);
    LONG rawLen = 640 * 480 * 2;
    std::string raw(rawLen, '\0');
    VARIANT small[3] = {I4(2000), I4(0), ByRef(VT_I4, &rawLen)};
    KAM_EXPECT_HR(Call(d, Id("GetRawImage", d), small, 3), DISP_E_TYPEMISMATCH);
    VARIANT whole[3] = {I4(2000), ByRef(VT_I1, &raw[0]), ByRef(VT_I4, &rawLen)};
    KAM_EXPECT_HR(Call(d, Id("GetRawImage", d), whole, 3), S_OK);
    KAM_EXPECT(sim::FrameNumber(raw.data(), (uint32_t)raw.size()) > 0);

    // The array form takes automation arrays, typed or inside a script's variable.
    LONG bitsLen = 0, infoLen = 0;
    c.cam->GetBitMapImage(0, nullptr, &infoLen, nullptr, &bitsLen);
    SAFEARRAY *info = MakeArray(VT_UI1, 40), *bits = MakeArray(VT_UI1, bitsLen);
    VARIANT bitsVar;
    VariantInit(&bitsVar);
    V_VT(&bitsVar) = VT_ARRAY | VT_UI1;
    V_ARRAY(&bitsVar) = bits;
    VARIANT bm[5] = {I4(2000), ByRef(VT_ARRAY | VT_UI1, &info), ByRef(VT_I4, &infoLen), ByRef(VT_VARIANT, &bitsVar),
                     ByRef(VT_I4, &bitsLen)};
    KAM_EXPECT_HR(Call(d, Id("GetBitMapImageArray", d), bm, 5), S_OK);
    KAM_EXPECT_EQ(*static_cast<DWORD *>(info->pvData), 40ul);
    KAM_EXPECT(!ArrayAll(bits, 0xAB));
    SafeArrayDestroy(info);
    VariantClear(&bitsVar);
    KAM_EXPECT_HR(Call(d, Id("CloseCamera", d), nullptr, 0), S_OK);
}

namespace {

// Arguments for any method of the interfaces, built from its description: zeros for values,
// storage of the caller's for pointers (raw buffers large enough for a frame), small arrays.
struct SweepArgs {
    VARIANT args[16];
    UINT n = 0;
    LONG longs[16][1024] = {};
    VARIANT_BOOL bools[16] = {};
    float floats[16] = {};
    SAFEARRAY *arrays[16] = {};
    std::string raw[16];

    bool Build(const FUNCDESC *fd)
    {
        for (SHORT p = 0; p < fd->cParams; p++) {
            const ELEMDESC &e = fd->lprgelemdescParam[p];
            if (e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL)
                break; // comes back as the call's value
            VARIANT &a = args[n];
            VariantInit(&a);
            VARTYPE vt = e.tdesc.vt;
            if (vt == VT_PTR) {
                VARTYPE target = e.tdesc.lptdesc->vt;
                switch (target) {
                case VT_I4: a = ByRef(VT_I4, longs[n]); break;
                case VT_BOOL: a = ByRef(VT_BOOL, &bools[n]); break;
                case VT_R4: a = ByRef(VT_R4, &floats[n]); break;
                case VT_I1:
                    raw[n].assign(4 << 20, '\0');
                    a = ByRef(VT_I1, &raw[n][0]);
                    break;
                case VT_SAFEARRAY:
                    arrays[n] = MakeArray(e.tdesc.lptdesc->lptdesc->vt, 16);
                    a = ByRef(VT_ARRAY | e.tdesc.lptdesc->lptdesc->vt, &arrays[n]);
                    break;
                default: return false;
                }
            } else {
                V_VT(&a) = vt;
                switch (vt) {
                case VT_I4: V_I4(&a) = 0; break;
                case VT_BOOL: V_BOOL(&a) = VARIANT_FALSE; break;
                case VT_R4: V_R4(&a) = 1.0f; break;
                case VT_R8: V_R8(&a) = 1.0; break;
                default: return false;
                }
            }
            n++;
        }
        return true;
    }
    ~SweepArgs()
    {
        for (SAFEARRAY *sa : arrays)
            if (sa)
                SafeArrayDestroy(sa);
    }
};

// The description of member id, looked for among all functions of ti.
FUNCDESC *FindFunc(ITypeInfo *ti, DISPID id)
{
    TYPEATTR *ta = nullptr;
    if (FAILED(ti->GetTypeAttr(&ta)))
        return nullptr;
    UINT n = ta->cFuncs;
    ti->ReleaseTypeAttr(ta);
    for (UINT i = 0; i < n; i++) {
        FUNCDESC *fd = nullptr;
        if (SUCCEEDED(ti->GetFuncDesc(i, &fd))) {
            if (fd->memid == id)
                return fd;
            ti->ReleaseFuncDesc(fd);
        }
    }
    return nullptr;
}

} // namespace

KAM_TEST(EveryMethodIsInvokedByName)
{
    Controls c;
    KAM_REQUIRE(c.camDisp && c.busDisp);
    const struct {
        IDispatch *d;
        const KamMethodEntry *methods;
        size_t count;
    } ifaces[] = {
        {c.camDisp.Get(), kCameraMethods, sizeof kCameraMethods / sizeof kCameraMethods[0]},
        {c.busDisp.Get(), kCommMethods, sizeof kCommMethods / sizeof kCommMethods[0]},
    };
    for (const auto &i : ifaces) {
        KamComPtr<ITypeInfo> ti;
        KAM_REQUIRE_HR(i.d->GetTypeInfo(0, LOCALE_USER_DEFAULT, ti.Put()), S_OK);
        for (size_t m = 0; m < i.count; m++) {
            // Each call starts with the camera open and not capturing.
            c.cam->StopView();
            c.cam->OpenCamera();
            DISPID id = Id(i.methods[m].name, i.d);
            FUNCDESC *fd = FindFunc(ti.Get(), id);
            if (!fd) {
                kamtest::Fail(__FILE__, __LINE__, std::string(i.methods[m].name) + ": no description");
                continue;
            }
            SweepArgs args;
            bool built = args.Build(fd);
            ti->ReleaseFuncDesc(fd);
            if (!built) {
                kamtest::Fail(__FILE__, __LINE__, std::string(i.methods[m].name) + ": a parameter type unknown here");
                continue;
            }
            VARIANT r;
            VariantInit(&r);
            EXCEPINFO ei;
            memset(&ei, 0, sizeof ei);
            HRESULT hr = Call(i.d, id, args.args, args.n, &r, &ei);
            // The method ran: it succeeded, or its own result code came back as the exception.
            HRESULT code = hr == DISP_E_EXCEPTION ? ei.scode : hr;
            bool ran = hr == S_OK || (hr == DISP_E_EXCEPTION && ((unsigned long)code & 0xFFFF0000ul) == 0x80040000ul);
            if (!ran)
                kamtest::Fail(__FILE__, __LINE__,
                              std::string(i.methods[m].name) + ": " + kamtest::Hex((unsigned long)hr) + " / " +
                                  kamtest::Hex((unsigned long)code));
            VariantClear(&r);
            SysFreeString(ei.bstrSource);
            SysFreeString(ei.bstrDescription);
            SysFreeString(ei.bstrHelpFile);
        }
    }
    c.cam->StopView();
    c.cam->CloseCamera();
}
