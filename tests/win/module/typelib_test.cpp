// The type library as a host reads it from the module (resource "TYPELIB" 1): library
// attributes, the 18 type descriptions in order, every method and parameter of both dual
// interfaces, the events, and the twelve enumerations, which must also agree with the
// values the C++ code uses.
#include "fixture.h"

#include <oleauto.h>

#include <vector>

#include "../../../bus/kcom_methods.h"
#include "../../../camera/camera_methods.h"
#include "../../../camlib/kam_types.h"
#include "contract.h"

namespace {

// Opens the module's own type library for one test. REGKIND_NONE reads it without registering it,
// so the tests neither need nor change registry entries. Each test makes its own Lib, and no
// library state passes from one test to the next.
struct Lib {
    KamComPtr<ITypeLib> lib;
    Lib()
    {
        HRESULT hr = LoadTypeLibEx(Module().path.c_str(), REGKIND_NONE, lib.Put());
        KAM_REQUIRE_HR(hr, S_OK);
    }
};

// Holds the TYPEATTR of a type description for the length of a scope. The ITypeInfo is borrowed,
// with no reference taken, so it must outlive the Attr: declare the Attr after the pointer that
// holds the type, since destruction runs in reverse order.
struct Attr {
    ITypeInfo *ti;
    TYPEATTR *a = nullptr;
    explicit Attr(ITypeInfo *t) : ti(t) { KAM_REQUIRE_HR(t->GetTypeAttr(&a), S_OK); }
    ~Attr()
    {
        if (a)
            ti->ReleaseTypeAttr(a);
    }
    TYPEATTR *operator->() const { return a; }
};

// Owns the strings that GetDocumentation hands out; the library allocates them and the caller
// frees them. Use a fresh Doc for each call and don't copy one: a second fill would lose the first
// strings, and a copy would free them twice. Strings that were never set stay null, which
// SysFreeString accepts.
struct Doc {
    BSTR name = nullptr, doc = nullptr, helpFile = nullptr;
    DWORD context = 0;
    ~Doc()
    {
        SysFreeString(name);
        SysFreeString(doc);
        SysFreeString(helpFile);
    }
};

// MEMBERID_NIL asks for the name and help of the type itself; any other id asks for those of one
// member.
void TypeDoc(ITypeInfo *ti, MEMBERID id, Doc *d)
{
    KAM_REQUIRE_HR(ti->GetDocumentation(id, &d->name, &d->doc, &d->context, &d->helpFile), S_OK);
}

// "*[ui1]" and the like, from a type description.
std::string TypeText(const TYPEDESC &t)
{
    // Pointers and arrays both keep their element type in lptdesc, so the text is built by
    // recursion: VT_PTR to VT_SAFEARRAY to VT_UI1 gives "*", then "[", then "ui1" and "]". A type
    // without a name here shows its number, so VT_USERDEFINED (29) reads "vt29" and a failed
    // comparison tells what was found.
    switch (t.vt) {
    case VT_PTR: return "*" + TypeText(*t.lptdesc);
    case VT_SAFEARRAY: return "[" + TypeText(*t.lptdesc) + "]";
    case VT_I4: return "i4";
    case VT_R4: return "r4";
    case VT_R8: return "r8";
    case VT_BOOL: return "bool";
    case VT_BSTR: return "bstr";
    case VT_I1: return "i1";
    case VT_UI1: return "ui1";
    default: return "vt" + std::to_string(t.vt);
    }
}

// Compares the whole flag word, not single bits, so an unexpected extra flag can't hide behind a
// known one. An optional input parameter (PARAMFLAG_FIN 1 with PARAMFLAG_FOPT 16) comes out as
// "flags17", which is not the "in" of a plain input parameter.
std::string FlagText(USHORT f)
{
    switch (f) {
    case PARAMFLAG_FIN: return "in";
    case PARAMFLAG_FOUT: return "out";
    case PARAMFLAG_FIN | PARAMFLAG_FOUT: return "inout";
    case PARAMFLAG_FOUT | PARAMFLAG_FRETVAL: return "retval";
    default: return "flags" + std::to_string(f);
    }
}

// The parameters of a method in the contract table's notation.
std::string ParamsText(ITypeInfo *ti, const FUNCDESC *fd)
{
    // GetNames puts the method's own name first and the parameter names after it, hence one entry
    // more than there are parameters. Parameter p is therefore names[p + 1].
    std::vector<BSTR> names(fd->cParams + 1, nullptr);
    UINT got = 0;
    HRESULT hr = ti->GetNames(fd->memid, names.data(), (UINT)names.size(), &got);
    std::string s;
    for (SHORT p = 0; p < fd->cParams; p++) {
        if (p)
            s += ", ";
        const ELEMDESC &e = fd->lprgelemdescParam[p];
        s += FlagText(e.paramdesc.wParamFlags) + " " + TypeText(e.tdesc) + " ";
        // The library may return fewer names than there are parameters. With two parameters and
        // got = 2, the first is read from names[1] and the second becomes "?", so a missing name
        // shows up in the comparison and a null string is not converted.
        s += SUCCEEDED(hr) && (UINT)p + 1 < got ? kamtest::Narrow(names[p + 1]) : "?";
    }
    // The caller owns every string that GetNames filled in. Entries it left alone are still null
    // and are freed without effect.
    for (BSTR b : names)
        SysFreeString(b);
    return s;
}

// The methods of an interface in vtable order against the contract: name, member id,
// kind, calling convention, slot, result type and parameters; no help strings.
void CheckMethods(ITypeInfo *ti, const KamMethodEntry *entry, size_t count, bool dispatchOnly)
{
    Attr a(ti);
    // The count comes first because the loop below runs over the contract's entries and uses the
    // same index for the library's functions. A method added to or dropped from either side is
    // caught here before the rows are compared.
    KAM_REQUIRE_EQ((size_t)a->cFuncs, count);
    for (UINT f = 0; f < count; f++) {
        FUNCDESC *fd = nullptr;
        KAM_REQUIRE_HR(ti->GetFuncDesc(f, &fd), S_OK);
        Doc d;
        TypeDoc(ti, fd->memid, &d);
        KAM_EXPECT_EQ(kamtest::Narrow(d.name), std::string(entry[f].name));
        KAM_EXPECT_EQ(d.doc, (const wchar_t *)nullptr);
        KAM_EXPECT_EQ(fd->invkind, INVOKE_FUNC);
        KAM_EXPECT_EQ(fd->wFuncFlags, (WORD)0);
        KAM_EXPECT_EQ(ParamsText(ti, fd), std::string(entry[f].params));
        if (dispatchOnly) {
            KAM_EXPECT_EQ(fd->memid, (MEMBERID)(f + 1));
            KAM_EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
            KAM_EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_VOID);
        } else {
            // Member ids follow the vtable order without gaps, so the id and the slot are both
            // derived from f. For f = 11 the id is 0x6002000B and the slot offset is (7 + 11) * 8
            // = 144 bytes in a 64-bit build, or 72 in a 32-bit one. Inserting a method anywhere
            // but at the end shifts both for all that follow.
            KAM_EXPECT_EQ((unsigned long)fd->memid, 0x60020000ul + f);
            KAM_EXPECT_EQ(fd->funckind, FUNC_PUREVIRTUAL);
            KAM_EXPECT_EQ(fd->callconv, CC_STDCALL);
            // After the seven slots of IDispatch.
            KAM_EXPECT_EQ((size_t)fd->oVft, (7 + f) * sizeof(void *));
            // In the vtable part a method returns HRESULT and its result stays an ordinary last
            // parameter marked as the return value. The dispatch part would show that result as
            // the return type, which is why the callers pass the description they get from
            // VtablePart.
            KAM_EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_HRESULT);
        }
        // The description belongs to the type info and goes back to the one that supplied it,
        // after the last read of fd.
        ti->ReleaseFuncDesc(fd);
    }
}

// Counts the parameters marked as return values over all functions of a type. It needs the vtable
// part, where such parameters are still listed. A function that can't be read is passed over, so
// the total comes out too low and the caller's comparison fails.
int CountRetvals(ITypeInfo *ti)
{
    Attr a(ti);
    int n = 0;
    for (UINT f = 0; f < a->cFuncs; f++) {
        FUNCDESC *fd = nullptr;
        if (FAILED(ti->GetFuncDesc(f, &fd)))
            continue;
        // Tests the single bit, since a return value also carries PARAMFLAG_FOUT and the flag word
        // would not equal PARAMFLAG_FRETVAL.
        for (SHORT p = 0; p < fd->cParams; p++)
            n += (fd->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) ? 1 : 0;
        ti->ReleaseFuncDesc(fd);
    }
    return n;
}

// The base interface a type description names first, by name.
std::wstring BaseName(ITypeInfo *ti)
{
    // The reference handle has meaning only to the type info that gave it, so both calls go to ti.
    // If either fails the result is "(none)", which matches no interface name a test asks for.
    HREFTYPE h = 0;
    KamComPtr<ITypeInfo> base;
    if (FAILED(ti->GetRefTypeOfImplType(0, &h)) || FAILED(ti->GetRefTypeInfo(h, base.Put())))
        return L"(none)";
    Doc d;
    TypeDoc(base.Get(), MEMBERID_NIL, &d);
    Attr a(base.Get());
    // A "?" is added when the referenced type is not an interface at all, so a type of another
    // kind that happens to be called IDispatch would give "IDispatch?" and fail the comparison.
    return std::wstring(d.name) + (a->typekind == TKIND_INTERFACE || a->typekind == TKIND_DISPATCH ? L"" : L"?");
}

// The vtable part of a dual interface.
void VtablePart(ITypeInfo *ti, ITypeInfo **out)
{
    // For a dual interface, index -1 stands for its other half: asked of the dispatch part, it
    // leads to the description with the vtable. Types that are not dual have no such entry and the
    // first call fails. The reference stored in out belongs to the caller.
    HREFTYPE h = 0;
    KAM_REQUIRE_HR(ti->GetRefTypeOfImplType(-1, &h), S_OK);
    KAM_REQUIRE_HR(ti->GetRefTypeInfo(h, out), S_OK);
}

} // namespace

KAM_TEST(TypeLibLibraryAttributes)
{
    Lib l;
    TLIBATTR *la = nullptr;
    KAM_REQUIRE_HR(l.lib->GetLibAttr(&la), S_OK);
    KAM_EXPECT(IsEqualGUID(la->guid, LIBID_KAMCONTROLLib));
    KAM_EXPECT_EQ(la->wMajorVerNum, (WORD)1);
    KAM_EXPECT_EQ(la->wMinorVerNum, (WORD)0);
    KAM_EXPECT_EQ(la->lcid, (LCID)0x409);
#ifdef _WIN64
    // The expected target system follows the bitness the test itself is built for.
    KAM_EXPECT_EQ(la->syskind, SYS_WIN64);
#else
    KAM_EXPECT_EQ(la->syskind, SYS_WIN32);
#endif
    // The loader reports a library read from a file with FHASDISKIMAGE; nothing is stored.
    KAM_EXPECT_EQ(la->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);
    // The attributes must go back to the same library object, and la may not be read after this.
    l.lib->ReleaseTLibAttr(la);

    BSTR name = nullptr, doc = nullptr, help = nullptr;
    // Starts at 1 so that the zero expected below shows that the call really wrote the help
    // context.
    DWORD ctx = 1;
    // Index -1 stands for the library itself; indexes from 0 up would describe its types.
    KAM_REQUIRE_HR(l.lib->GetDocumentation(-1, &name, &doc, &ctx, &help), S_OK);
    KAM_EXPECT_EQ(name, L"KAMCONTROLLib");
    KAM_EXPECT_EQ(doc, L"KamControl 1.0 Type Library");
    // A library without a help file may report a null string or an empty one; either will do.
    KAM_EXPECT(help == nullptr || SysStringLen(help) == 0);
    KAM_EXPECT_EQ(ctx, (DWORD)0);
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(help);
}

KAM_TEST(TypeLibEighteenTypesInOrder)
{
    // One row for each type, in library order. A TKIND_DISPATCH row with flags 0 marks a dual
    // interface: its flags are not compared with the row but checked on both halves below. The
    // event interfaces carry TYPEFLAG_FDISPATCHABLE in their row and are compared directly.
    struct Expected {
        const wchar_t *name;
        TYPEKIND kind;
        const GUID *guid; // null: GUID_NULL
        WORD flags;
        const wchar_t *doc;
    };
    // The order matters beyond this test: the enumerations start at index 6, after the four
    // interfaces and two classes, and the enumeration test finds them by that offset.
    const Expected types[] = {
        {L"_IKamCommEvents", TKIND_DISPATCH, &DIID__IKamCommEvents, TYPEFLAG_FDISPATCHABLE,
         L"_IKamCommEvents Interface"},
        {L"IKamCamera", TKIND_DISPATCH, &IID_IKamCamera, 0, L"IKamCamera Interface"},
        {L"KamComm", TKIND_COCLASS, &CLSID_KamComm, TYPEFLAG_FCANCREATE, L"KamComm Class"},
        {L"IKamComm", TKIND_DISPATCH, &IID_IKamComm, 0, L"IKamComm Interface"},
        {L"_IKamCameraEvents", TKIND_DISPATCH, &DIID__IKamCameraEvents, TYPEFLAG_FDISPATCHABLE,
         L"_IKamCameraEvents Interface"},
        {L"KamCamera", TKIND_COCLASS, &CLSID_KamCamera, TYPEFLAG_FCANCREATE, L"KamCamera Class"},
        {L"_KAM_STDMODE", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_FPS", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_EXTMODE", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_COLORID", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_FEATUREID", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_TRIGGERMODE", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_TRIGGERSOURCE", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_CONVERTMODE", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_CFILTERMODE", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_CFILTERMODE_DRAL", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_KAM_SHIFTID", TKIND_ENUM, nullptr, 0, nullptr},
        {L"_STATUS_RTNCODE", TKIND_ENUM, nullptr, 0, nullptr},
    };
    Lib l;
    // Checked before the loop because the table has exactly 18 rows, indexed by the same i.
    KAM_REQUIRE_EQ(l.lib->GetTypeInfoCount(), (UINT)18);
    for (UINT i = 0; i < 18; i++) {
        KamComPtr<ITypeInfo> ti;
        KAM_REQUIRE_HR(l.lib->GetTypeInfo(i, ti.Put()), S_OK);
        Attr a(ti.Get());
        Doc d;
        TypeDoc(ti.Get(), MEMBERID_NIL, &d);
        KAM_EXPECT_EQ(d.name, types[i].name);
        KAM_EXPECT_EQ(a->typekind, types[i].kind);
        // The enumerations have no GUID of their own, so for them the attribute must be GUID_NULL
        // and not merely unknown.
        KAM_EXPECT(IsEqualGUID(a->guid, types[i].guid ? *types[i].guid : GUID_NULL));
        KAM_EXPECT_EQ(d.doc, types[i].doc);
        KAM_EXPECT_EQ(d.context, (DWORD)0);
        if (types[i].kind == TKIND_DISPATCH && types[i].flags == 0) {
            // A dual interface: the library stores its flags on the vtable part; the
            // loader derives the dispatch part from it.
            KamComPtr<ITypeInfo> vt;
            VtablePart(ti.Get(), vt.Put());
            Attr va(vt.Get());
            KAM_EXPECT_EQ(va->typekind, TKIND_INTERFACE);
            KAM_EXPECT_EQ(va->wTypeFlags, (WORD)(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE));
            // TYPEFLAG_FOLEAUTOMATION is masked out, so the dispatch part may carry it or not; the
            // other two flags must be there and nothing else may be.
            KAM_EXPECT_EQ(a->wTypeFlags & ~(TYPEFLAG_FOLEAUTOMATION), TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
            // Both halves answer to one GUID, so a lookup by GUID alone doesn't say which half it
            // gives. The next check settles that it is the dispatch part.
            KAM_EXPECT(IsEqualGUID(va->guid, a->guid));
        } else {
            KAM_EXPECT_EQ(a->wTypeFlags, types[i].flags);
        }
        // Hosts that type libraries index by GUID find each described type by it.
        if (types[i].guid) {
            KamComPtr<ITypeInfo> byGuid;
            KAM_EXPECT_HR(l.lib->GetTypeInfoOfGuid(*types[i].guid, byGuid.Put()), S_OK);
            // Compares object identity, not contents. ti is still held here, so its address can't
            // have been reused by another object, and equal pointers mean the lookup by GUID gave
            // the very description that the index gave.
            KAM_EXPECT(byGuid.Get() == ti.Get());
        }
    }
}

KAM_TEST(TypeLibDualInterfacesDeriveFromIDispatch)
{
    Lib l;
    const IID *iids[] = {&IID_IKamCamera, &IID_IKamComm};
    for (const IID *iid : iids) {
        KamComPtr<ITypeInfo> ti, vt;
        KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(*iid, ti.Put()), S_OK);
        VtablePart(ti.Get(), vt.Put());
        Attr va(vt.Get());
        // Exactly one base: a dual interface derived from anything between itself and IDispatch
        // would move its slots and upset the offsets that CheckMethods computes.
        KAM_EXPECT_EQ(va->cImplTypes, (WORD)1);
        KAM_EXPECT_EQ(BaseName(vt.Get()), std::wstring(L"IDispatch"));
        KAM_EXPECT_EQ(BaseName(ti.Get()), std::wstring(L"IDispatch"));
        KamComPtr<ITypeInfo> base;
        HREFTYPE h = 0;
        // The base is fetched again to compare its GUID, since BaseName compares the name only and
        // another type could bear the same name.
        KAM_REQUIRE_HR(vt->GetRefTypeOfImplType(0, &h), S_OK);
        KAM_REQUIRE_HR(vt->GetRefTypeInfo(h, base.Put()), S_OK);
        Attr ba(base.Get());
        KAM_EXPECT(IsEqualGUID(ba->guid, IID_IDispatch));
        // The vtable holds IDispatch's seven slots and the interface's own methods.
        KAM_EXPECT_EQ((size_t)va->cbSizeVft, (7 + (size_t)va->cFuncs) * sizeof(void *));
    }
}

KAM_TEST(TypeLibCameraMethods)
{
    Lib l;
    KamComPtr<ITypeInfo> ti, vt;
    KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(IID_IKamCamera, ti.Put()), S_OK);
    VtablePart(ti.Get(), vt.Put());
    // The expected number of methods is the length of the contract table itself, so a new method
    // needs its row there and no count to be changed. The last argument selects the vtable
    // expectations: slots, calling convention and HRESULT results.
    CheckMethods(vt.Get(), kCameraMethods, sizeof(kCameraMethods) / sizeof(kCameraMethods[0]), false);
}

KAM_TEST(TypeLibBusMethods)
{
    Lib l;
    KamComPtr<ITypeInfo> ti, vt;
    KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(IID_IKamComm, ti.Put()), S_OK);
    VtablePart(ti.Get(), vt.Put());
    // The same check as for the camera interface, run against the bus control's own table.
    CheckMethods(vt.Get(), kCommMethods, sizeof(kCommMethods) / sizeof(kCommMethods[0]), false);
}

KAM_TEST(TypeLibThirtySevenRetvals)
{
    Lib l;
    // The total runs over both interfaces. A return value that lost its mark would still be an
    // output parameter, but script hosts would no longer get it as the result of the call.
    int n = 0;
    const IID *iids[] = {&IID_IKamCamera, &IID_IKamComm};
    for (const IID *iid : iids) {
        KamComPtr<ITypeInfo> ti, vt;
        KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(*iid, ti.Put()), S_OK);
        VtablePart(ti.Get(), vt.Put());
        n += CountRetvals(vt.Get());
    }
    KAM_EXPECT_EQ(n, 37);
}

// A host resolves names through IDispatch's type information (the dispatch part).
KAM_TEST(TypeLibNamesResolveToMemberIds)
{
    Lib l;
    // The expected ids are positions in the vtable order: 0x6002000B is index 11, the twelfth
    // method, and 0x6002005A is index 90. The event methods are numbered from 1 instead.
    struct Case {
        const IID *iid;
        const wchar_t *name;
        MEMBERID id;
    };
    const Case cases[] = {
        {&IID_IKamCamera, L"OpenCamera", 0x60020000},
        {&IID_IKamCamera, L"Speed", 0x6002000B},
        {&IID_IKamCamera, L"setbroadcastregistervalue", 0x6002005A}, // names are not case-sensitive
        {&IID_IKamComm, L"ExecReset", 0x60020000},
        {&IID_IKamComm, L"GetNextCameraUID", 0x60020003},
        {&DIID__IKamCommEvents, L"OnBusReset", 1},
        {&DIID__IKamCommEvents, L"OnSystemWakeUp", 2},
    };
    for (const Case &c : cases) {
        KamComPtr<ITypeInfo> ti;
        KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(*c.iid, ti.Put()), S_OK);
        // GetIDsOfNames takes an array of non-const strings although it only reads them, hence the
        // cast. One name is passed, so just the method is resolved and no parameter names.
        LPOLESTR name = const_cast<LPOLESTR>(c.name);
        // Zero is none of the expected ids, so an id left unwritten fails the comparison.
        MEMBERID id = 0;
        KAM_EXPECT_HR(ti->GetIDsOfNames(&name, 1, &id), S_OK);
        KAM_EXPECT_EQ((unsigned long)id, (unsigned long)c.id);
    }
    KamComPtr<ITypeInfo> ti;
    KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(IID_IKamCamera, ti.Put()), S_OK);
    LPOLESTR unknown = const_cast<LPOLESTR>(L"NoSuchMethod");
    MEMBERID id = 0;
    KAM_EXPECT_HR(ti->GetIDsOfNames(&unknown, 1, &id), DISP_E_UNKNOWNNAME);
}

// The method lists the controls are built from (camera/camera_methods.h, bus/kcom_methods.h):
// every method of the interface once, under its member id, with its name and as many
// parameters. The shell finds the raw-buffer parameters of a late-bound call by these ids.
KAM_TEST(TypeLibMethodListsMatchTheLibrary)
{
    // One entry of a control's method list, reduced to what can be compared with the library.
    struct Row {
        MEMBERID id;
        const char *name;
        int params;
    };
// Turns each list entry into a Row: the name becomes a string and the remaining arguments are only
// counted. The trailing comma makes the expanded list a valid array initializer.
#define KAM_LIST_ROW(id, name, ...) {id, #name, KAM_PP_COUNT(__VA_ARGS__)},
    const Row camera[] = {KAM_CAMERA_METHODS(KAM_LIST_ROW)};
    const Row comm[] = {KAM_COMM_METHODS(KAM_LIST_ROW)};
#undef KAM_LIST_ROW
    // The two arrays differ in length and are held here as plain pointers, so each length is taken
    // while the array type is still known.
    const struct {
        const IID *iid;
        const Row *rows;
        size_t count;
    } lists[] = {
        {&IID_IKamCamera, camera, sizeof camera / sizeof camera[0]},
        {&IID_IKamComm, comm, sizeof comm / sizeof comm[0]},
    };
    Lib l;
    for (const auto &list : lists) {
        KamComPtr<ITypeInfo> ti, vt;
        KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(*list.iid, ti.Put()), S_OK);
        VtablePart(ti.Get(), vt.Put());
        Attr a(vt.Get());
        // Together with the lookup below, equal counts leave no room for a library method that the
        // list lacks, as long as no id appears twice in the list.
        KAM_EXPECT_EQ((size_t)a->cFuncs, list.count);
        for (size_t r = 0; r < list.count; r++) {
            const Row &row = list.rows[r];
            bool found = false;
            for (UINT f = 0; f < a->cFuncs; f++) {
                FUNCDESC *fd = nullptr;
                KAM_REQUIRE_HR(vt->GetFuncDesc(f, &fd), S_OK);
                // Rows are matched by member id and not by position, so the order of the list is
                // free. The loop goes on after a match, which lets every description be released
                // in one place.
                if (fd->memid == row.id) {
                    found = true;
                    Doc d;
                    TypeDoc(vt.Get(), fd->memid, &d);
                    KAM_EXPECT_EQ(kamtest::Narrow(d.name), std::string(row.name));
                    KAM_EXPECT_EQ((int)fd->cParams, row.params);
                }
                vt->ReleaseFuncDesc(fd);
            }
            // Fails when the list names an id that the library doesn't have.
            KAM_EXPECT(found);
        }
    }
}

// Only their own methods count as members to a host; the dispatch interface's restricted
// IDispatch entries are the platform's.
KAM_TEST(TypeLibEventInterfaces)
{
    Lib l;
    // Appends the unrestricted methods of an event interface to out and names, index for index,
    // and checks what every event has in common: no help text, no parameters and no result.
    auto ownMethods = [](ITypeInfo *ti, std::vector<FUNCDESC> *out, std::vector<std::string> *names) {
        Attr a(ti);
        for (UINT f = 0; f < a->cFuncs; f++) {
            FUNCDESC *fd = nullptr;
            KAM_REQUIRE_HR(ti->GetFuncDesc(f, &fd), S_OK);
            if (!(fd->wFuncFlags & FUNCFLAG_FRESTRICTED)) {
                // A shallow copy: its pointers refer to memory that ReleaseFuncDesc gives back a
                // few lines on. Only plain fields, such as the memid read below, may be used from
                // the copies.
                out->push_back(*fd);
                Doc d;
                TypeDoc(ti, fd->memid, &d);
                names->push_back(kamtest::Narrow(d.name));
                KAM_EXPECT_EQ(d.doc, (const wchar_t *)nullptr);
                KAM_EXPECT_EQ(fd->cParams, (SHORT)0);
                KAM_EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
                KAM_EXPECT_EQ(fd->invkind, INVOKE_FUNC);
                KAM_EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_VOID);
            }
            ti->ReleaseFuncDesc(fd);
        }
    };
    KamComPtr<ITypeInfo> comm, cam;
    KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(DIID__IKamCommEvents, comm.Put()), S_OK);
    KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(DIID__IKamCameraEvents, cam.Put()), S_OK);
    std::vector<FUNCDESC> fds;
    std::vector<std::string> names;
    ownMethods(comm.Get(), &fds, &names);
    // Must hold before the entries are read by index.
    KAM_REQUIRE_EQ(fds.size(), (size_t)2);
    KAM_EXPECT_EQ(names[0], std::string(kCommEvents[0].name));
    KAM_EXPECT_EQ(fds[0].memid, (MEMBERID)1);
    KAM_EXPECT_EQ(names[1], std::string(kCommEvents[1].name));
    KAM_EXPECT_EQ(fds[1].memid, (MEMBERID)2);
    KAM_EXPECT_EQ(BaseName(comm.Get()), std::wstring(L"IDispatch"));
    // ownMethods appends, so the bus events have to go before the camera's are collected.
    fds.clear();
    names.clear();
    ownMethods(cam.Get(), &fds, &names);
    // The camera's event interface exists and can be connected to, but declares no events of its
    // own.
    KAM_EXPECT_EQ(fds.size(), (size_t)0);
}

KAM_TEST(TypeLibCoclasses)
{
    struct Expected {
        const CLSID *clsid;
        const wchar_t *iface;
        const wchar_t *source;
    };
    const Expected classes[] = {
        {&CLSID_KamCamera, L"IKamCamera", L"_IKamCameraEvents"},
        {&CLSID_KamComm, L"IKamComm", L"_IKamCommEvents"},
    };
    Lib l;
    for (const Expected &c : classes) {
        KamComPtr<ITypeInfo> ti;
        KAM_REQUIRE_HR(l.lib->GetTypeInfoOfGuid(*c.clsid, ti.Put()), S_OK);
        Attr a(ti.Get());
        // Two interfaces: the one the class implements and the one it calls out on, in this order.
        KAM_REQUIRE_EQ(a->cImplTypes, (WORD)2);
        const wchar_t *want[2] = {c.iface, c.source};
        // The flags are compared exactly. Both entries are defaults, and the source flag marks the
        // interface a host has to implement to receive events.
        const INT wantFlags[2] = {IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE};
        for (UINT k = 0; k < 2; k++) {
            HREFTYPE h = 0;
            INT flags = 0;
            KamComPtr<ITypeInfo> ref;
            KAM_REQUIRE_HR(ti->GetRefTypeOfImplType(k, &h), S_OK);
            KAM_REQUIRE_HR(ti->GetRefTypeInfo(h, ref.Put()), S_OK);
            KAM_REQUIRE_HR(ti->GetImplTypeFlags(k, &flags), S_OK);
            Doc d;
            TypeDoc(ref.Get(), MEMBERID_NIL, &d);
            KAM_EXPECT_EQ(d.name, want[k]);
            KAM_EXPECT_EQ(flags, wantFlags[k]);
        }
    }
}

namespace {

// An enumeration as a list of names and values in declaration order. It is a list and not a map by
// value because two names may share a value, as KAMA_CFilter and KAMA_CFilterRAW8 do with 3.
struct EnumEntry {
    const char *name;
    std::vector<std::pair<const char *, long>> members;
};

// The enumerations as the C++ code has them (camlib/kam_types.h), in library order.
std::vector<EnumEntry> CodeEnums()
{
// Takes the name and the value from the same token, so the text can't drift from the constant it
// stands for.
#define M(x) {#x, (long)x}
    std::vector<EnumEntry> e = {
        {"_KAM_STDMODE",
         {M(KAMA_QQVGA),       M(KAMA_QVGA),       M(KAMA_VGA_YUV1),   M(KAMA_VGA_YUV2),    M(KAMA_VGA_RGB),
          M(KAMA_VGA_MONO),    M(KAMA_VGA_MONO16), M(KAMA_SVGA_YUV),   M(KAMA_SVGA_RGB),    M(KAMA_SVGA_MONO),
          M(KAMA_SVGA_MONO16), M(KAMA_XGA_YUV),    M(KAMA_XGA_RGB),    M(KAMA_XGA_MONO),    M(KAMA_XGA_MONO16),
          M(KAMA_SXGA_YUV),    M(KAMA_SXGA_RGB),   M(KAMA_SXGA_MONO),  M(KAMA_SXGA_MONO16), M(KAMA_UXGA_YUV),
          M(KAMA_UXGA_RGB),    M(KAMA_UXGA_MONO),  M(KAMA_UXGA_MONO16)}},
        {"_KAM_FPS",
         {M(KAMA_Fps_1875), M(KAMA_Fps_375), M(KAMA_Fps_75), M(KAMA_Fps_15), M(KAMA_Fps_30), M(KAMA_Fps_60),
          M(KAMA_Fps_120), M(KAMA_Fps_240)}},
        {"_KAM_EXTMODE",
         {M(KAMA_Mode_0), M(KAMA_Mode_1), M(KAMA_Mode_2), M(KAMA_Mode_3), M(KAMA_Mode_4), M(KAMA_Mode_5),
          M(KAMA_Mode_6), M(KAMA_Mode_7)}},
        {"_KAM_COLORID",
         {M(KAMA_MONO), M(KAMA_YUV411), M(KAMA_YUV422), M(KAMA_YUV444), M(KAMA_RGB), M(KAMA_MONO16), M(KAMA_RGB16),
          M(KAMA_SMONO16), M(KAMA_SRGB16), M(KAMA_RAW), M(KAMA_RAW16)}},
        {"_KAM_FEATUREID",
         {M(KAMA_BRIGHTNESS), M(KAMA_AE),          M(KAMA_SHARPNESS), M(KAMA_WHITEBALANCE),  M(KAMA_HUE),
          M(KAMA_SATURATION), M(KAMA_GAMMA),       M(KAMA_SHUTTER),   M(KAMA_GAIN),          M(KAMA_IRIS),
          M(KAMA_FOCUS),      M(KAMA_TEMPERATURE), M(KAMA_TRIGGER),   M(KAMA_TRIGGER_DELAY), M(KAMA_WHITE_SHADING),
          M(KAMA_FRAMERATE),  M(KAMA_ZOOM),        M(KAMA_PAN),       M(KAMA_TILT),          M(KAMA_OPTICAL_FILTER)}},
        {"_KAM_TRIGGERMODE",
         {M(KAMA_Trigger_Mode0), M(KAMA_Trigger_Mode1), M(KAMA_Trigger_Mode2), M(KAMA_Trigger_Mode3),
          M(KAMA_Trigger_Mode4), M(KAMA_Trigger_Mode5), M(KAMA_Trigger_Mode14), M(KAMA_Trigger_Mode15)}},
        {"_KAM_TRIGGERSOURCE",
         {M(KAMA_Trigger_Source0), M(KAMA_Trigger_Source1), M(KAMA_Trigger_Source2), M(KAMA_Trigger_Source3),
          M(KAMA_Software_Trigger)}},
        {"_KAM_CONVERTMODE",
         {M(KAMA_C24bit), M(KAMA_C16bit), M(KAMA_C15bit), M(KAMA_CFilter), M(KAMA_C32bit), M(KAMA_CFilterRAW8G),
          M(KAMA_CFilterRAW16), M(KAMA_CFilterRAW16G), M(KAMA_CFilterRAW8)}},
        {"_KAM_CFILTERMODE", {M(KAMA_FGBRG), M(KAMA_FRGGB), M(KAMA_FBGGR), M(KAMA_FGRBG)}},
        {"_KAM_CFILTERMODE_DRAL", {M(KAMA_DRALGBRG), M(KAMA_DRALBGGR), M(KAMA_DRALRGGB), M(KAMA_DRALGRBG)}},
        {"_KAM_SHIFTID",
         {M(KAMA_SFT0), M(KAMA_SFT1), M(KAMA_SFT2), M(KAMA_SFT3), M(KAMA_SFT4), M(KAMA_SFT5), M(KAMA_SFT6),
          M(KAMA_SFT7), M(KAMA_SFT8)}},
    };
#undef M
    // The status table, from its one source.
    EnumEntry status = {"_STATUS_RTNCODE", {}};
// Here the value comes from the table's second argument; the name is only turned into text. The
// finished entry goes in last, where the library has it.
#define KAM_STATUS_MEMBER(name, value) status.members.push_back({#name, (long)value});
    KAM_STATUS_TABLE(KAM_STATUS_MEMBER)
#undef KAM_STATUS_MEMBER
    e.push_back(status);
    return e;
}

} // namespace

KAM_TEST(TypeLibEnumerationsMatchTheCode)
{
    Lib l;
    std::vector<EnumEntry> entries = CodeEnums();
    // The contract table is read with the same index, so the lengths must agree first: eleven
    // enumerations written out above and the status table make twelve.
    KAM_REQUIRE_EQ(entries.size(), sizeof(kEnums) / sizeof(kEnums[0]));
    for (size_t i = 0; i < entries.size(); i++) {
        KAM_EXPECT_EQ(std::string(entries[i].name), std::string(kEnums[i].name));
        KAM_EXPECT_EQ(entries[i].members.size(), (size_t)kEnums[i].members);
        KamComPtr<ITypeInfo> ti;
        // The first six types are interfaces and classes. i = 0 gives type 6, _KAM_STDMODE, and i
        // = 11 gives type 17, _STATUS_RTNCODE, the last of the eighteen.
        KAM_REQUIRE_HR(l.lib->GetTypeInfo((UINT)(6 + i), ti.Put()), S_OK);
        Doc d;
        TypeDoc(ti.Get(), MEMBERID_NIL, &d);
        KAM_EXPECT_EQ(kamtest::Narrow(d.name), std::string(entries[i].name));
        Attr a(ti.Get());
        // Members are compared position by position, so the library must have neither more nor
        // fewer than the code.
        KAM_REQUIRE_EQ((size_t)a->cVars, entries[i].members.size());
        for (UINT v = 0; v < a->cVars; v++) {
            VARDESC *vd = nullptr;
            KAM_REQUIRE_HR(ti->GetVarDesc(v, &vd), S_OK);
            Doc vdoc;
            TypeDoc(ti.Get(), vd->memid, &vdoc);
            KAM_EXPECT_EQ(kamtest::Narrow(vdoc.name), std::string(entries[i].members[v].first));
            KAM_EXPECT_EQ(vdoc.doc, (const wchar_t *)nullptr);
            // lpvarValue is one arm of a union and holds a value for constants only, so the kind
            // belongs with the reads below.
            KAM_EXPECT_EQ(vd->varkind, VAR_CONST);
            // Member ids follow the declaration order: the third member, v = 2, has 0x40000002.
            KAM_EXPECT_EQ((unsigned long)vd->memid, 0x40000000ul + v);
            KAM_EXPECT_EQ(V_VT(vd->lpvarValue), VT_I4);
            KAM_EXPECT_EQ((long)V_I4(vd->lpvarValue), entries[i].members[v].second);
            ti->ReleaseVarDesc(vd);
        }
    }
}

// The values hosts rely on most, stated directly.
KAM_TEST(TypeLibAliasedValues)
{
    Lib l;
    // Looks a value up by type name and member name, reading the library alone, so the numbers
    // below don't depend on the C++ headers. A missing type or member gives -1000, which is none
    // of the expected values.
    auto value = [&](const wchar_t *type, const wchar_t *member) -> long {
        for (UINT i = 0; i < l.lib->GetTypeInfoCount(); i++) {
            KamComPtr<ITypeInfo> ti;
            if (FAILED(l.lib->GetTypeInfo(i, ti.Put())))
                continue;
            Doc d;
            TypeDoc(ti.Get(), MEMBERID_NIL, &d);
            if (wcscmp(d.name, type) != 0)
                continue;
            Attr a(ti.Get());
            for (UINT v = 0; v < a->cVars; v++) {
                VARDESC *vd = nullptr;
                if (FAILED(ti->GetVarDesc(v, &vd)))
                    continue;
                Doc vdoc;
                TypeDoc(ti.Get(), vd->memid, &vdoc);
                // Copied out first, because the variant goes away with the description that is
                // released next.
                long value = V_I4(vd->lpvarValue);
                ti->ReleaseVarDesc(vd);
                if (wcscmp(vdoc.name, member) == 0)
                    return value;
            }
        }
        return -1000; // not found
    };
    // Two names for one value, and both must be present; the same holds for the two status names
    // for 0 below.
    KAM_EXPECT_EQ(value(L"_KAM_CONVERTMODE", L"KAMA_CFilterRAW8"), 3L);
    KAM_EXPECT_EQ(value(L"_KAM_CONVERTMODE", L"KAMA_CFilter"), 3L);
    KAM_EXPECT_EQ(value(L"_STATUS_RTNCODE", L"STATUSKAMA_NO_ERROR"), 0L);
    KAM_EXPECT_EQ(value(L"_STATUS_RTNCODE", L"STATUSKAMA_COMPLETE"), 0L);
    KAM_EXPECT_EQ(value(L"_STATUS_RTNCODE", L"STATUSKAMA_UNDEF_ERROR"), 99L);
    // The value is not the position: this is the fifth member of its enumeration, yet its value is
    // 7. In the same way KAMA_Trigger_Mode14 is the seventh member and has the value 14.
    KAM_EXPECT_EQ(value(L"_KAM_TRIGGERSOURCE", L"KAMA_Software_Trigger"), 7L);
    KAM_EXPECT_EQ(value(L"_KAM_TRIGGERMODE", L"KAMA_Trigger_Mode14"), 14L);
}
