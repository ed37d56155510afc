// Build-time type-library writer. widl compiles KamControl.idl into a library whose names,
// order, member ids, parameters and enumerations are right, but whose dual interfaces refer
// to their base through an import record that oleaut32 resolves to stdole2's GUID record
// instead of IDispatch, and whose own GUID can come out with a byte changed (widl 8.0 does
// so for this library). This program reads that library and writes it anew with
// ICreateTypeLib2, type by type in the same order, attaching each interface to IDispatch
// itself and giving the library the GUID of widl's header. Everything else is copied as it
// stands: the IDL stays the one source.
//
// Usage: kam_tlbwriter <library from widl> <library to write>
// Runs under Wine during the build; exits non-zero with a message on any failure.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <vector>

#include "KamControl_h.h"
#include "shell/com.h"

namespace {

#ifdef _WIN64
const SYSKIND kSysKind = SYS_WIN64;
#else
const SYSKIND kSysKind = SYS_WIN32;
#endif

int Fail(const char *what, HRESULT hr)
{
    fprintf(stderr, "kam_tlbwriter: %s failed (0x%08lx)\n", what, (unsigned long)hr);
    return 1;
}

#define CHECK(call)                  \
    do {                             \
        HRESULT hr_ = (call);        \
        if (FAILED(hr_))             \
            return Fail(#call, hr_); \
    } while (0)

struct Bstr {
    BSTR s = nullptr;
    ~Bstr() { SysFreeString(s); }
    BSTR *operator&() { return &s; }
    operator BSTR() const { return s; }
};

// A type attribute block released with its type info.
struct TypeAttr {
    ITypeInfo *ti;
    TYPEATTR *a = nullptr;
    explicit TypeAttr(ITypeInfo *t) : ti(t) {}
    ~TypeAttr()
    {
        if (a)
            ti->ReleaseTypeAttr(a);
    }
};

// Parameter types must be self-contained: the contract uses base types, pointers and
// arrays only, so a user-defined type here means the IDL grew something this writer
// does not know how to carry over.
bool PlainType(const TYPEDESC &t)
{
    switch (t.vt) {
    case VT_PTR:
    case VT_SAFEARRAY: return PlainType(*t.lptdesc);
    case VT_USERDEFINED:
    case VT_CARRAY: return false;
    default: return true;
    }
}

struct Writer {
    ITypeLib *src = nullptr;
    ICreateTypeLib2 *dst = nullptr;
    ITypeInfo *dispatch = nullptr;           // IDispatch from stdole2
    std::vector<ITypeInfo *> srcTypes;       // per position: the part that carries the contents
    std::vector<ICreateTypeInfo *> dstTypes; // per position
    std::vector<GUID> guids;

    // The new type info that stands for a source type info, found by its GUID (no reference
    // of its own); null for none.
    ICreateTypeInfo *Target(ITypeInfo *ref)
    {
        TypeAttr a(ref);
        if (FAILED(ref->GetTypeAttr(&a.a)))
            return nullptr;
        for (size_t i = 0; i < guids.size(); i++)
            if (IsEqualGUID(guids[i], a.a->guid))
                return dstTypes[i];
        return nullptr;
    }

    int CopyFunctions(UINT pos, ITypeInfo *from, const TYPEATTR *attr)
    {
        ICreateTypeInfo *to = dstTypes[pos];
        for (UINT f = 0; f < attr->cFuncs; f++) {
            FUNCDESC *fd = nullptr;
            CHECK(from->GetFuncDesc(f, &fd));
            FUNCDESC copy = *fd;
            bool plain = PlainType(fd->elemdescFunc.tdesc);
            for (SHORT p = 0; p < fd->cParams; p++)
                plain = plain && PlainType(fd->lprgelemdescParam[p].tdesc) &&
                        !(fd->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FHASDEFAULT);
            if (!plain) {
                from->ReleaseFuncDesc(fd);
                return Fail("a parameter of a type this writer cannot copy", E_NOTIMPL);
            }
            copy.oVft = 0; // laid out anew
            copy.lprgscode = nullptr;
            copy.cScodes = 0;
            HRESULT hr = to->AddFuncDesc(f, &copy);
            if (SUCCEEDED(hr)) {
                std::vector<BSTR> names(fd->cParams + 1, nullptr);
                UINT got = 0;
                hr = from->GetNames(fd->memid, names.data(), (UINT)names.size(), &got);
                if (SUCCEEDED(hr) && got != names.size())
                    hr = E_UNEXPECTED;
                if (SUCCEEDED(hr))
                    hr = to->SetFuncAndParamNames(f, names.data(), got);
                for (BSTR n : names)
                    SysFreeString(n);
            }
            if (SUCCEEDED(hr)) {
                Bstr doc;
                DWORD ctx = 0;
                hr = from->GetDocumentation(fd->memid, nullptr, &doc, &ctx, nullptr);
                if (SUCCEEDED(hr) && doc.s)
                    hr = to->SetFuncDocString(f, doc);
                if (SUCCEEDED(hr) && ctx)
                    hr = to->SetFuncHelpContext(f, ctx);
            }
            from->ReleaseFuncDesc(fd);
            if (FAILED(hr))
                return Fail("copying a method", hr);
        }
        return 0;
    }

    int CopyVariables(UINT pos, ITypeInfo *from, const TYPEATTR *attr)
    {
        ICreateTypeInfo *to = dstTypes[pos];
        for (UINT v = 0; v < attr->cVars; v++) {
            VARDESC *vd = nullptr;
            CHECK(from->GetVarDesc(v, &vd));
            HRESULT hr = vd->varkind == VAR_CONST && PlainType(vd->elemdescVar.tdesc) ? S_OK : E_NOTIMPL;
            if (SUCCEEDED(hr))
                hr = to->AddVarDesc(v, vd);
            Bstr name, doc;
            if (SUCCEEDED(hr))
                hr = from->GetDocumentation(vd->memid, &name, &doc, nullptr, nullptr);
            if (SUCCEEDED(hr))
                hr = to->SetVarName(v, name);
            if (SUCCEEDED(hr) && doc.s)
                hr = to->SetVarDocString(v, doc);
            from->ReleaseVarDesc(vd);
            if (FAILED(hr))
                return Fail("copying an enumeration member", hr);
        }
        return 0;
    }

    int CopyImplTypes(UINT pos, ITypeInfo *from, const TYPEATTR *attr)
    {
        ICreateTypeInfo *to = dstTypes[pos];
        for (UINT k = 0; k < attr->cImplTypes; k++) {
            KamComPtr<ITypeInfo> ref;
            HREFTYPE h = 0;
            INT flags = 0;
            CHECK(from->GetRefTypeOfImplType(k, &h));
            CHECK(from->GetRefTypeInfo(h, ref.Put()));
            CHECK(from->GetImplTypeFlags(k, &flags));
            KamComPtr<ITypeInfo> target;
            ICreateTypeInfo *made = Target(ref.Get());
            if (!made || FAILED(target.QueryFrom(made)))
                return Fail("finding a coclass's interface", E_UNEXPECTED);
            HREFTYPE nh = 0;
            CHECK(to->AddRefTypeInfo(target.Get(), &nh));
            CHECK(to->AddImplType(k, nh));
            CHECK(to->SetImplTypeFlags(k, flags));
        }
        return 0;
    }

    int CopyType(UINT pos)
    {
        ITypeInfo *from = srcTypes[pos];
        ICreateTypeInfo *to = dstTypes[pos];
        TypeAttr attr(from);
        CHECK(from->GetTypeAttr(&attr.a));
        const TYPEATTR *a = attr.a;
        Bstr doc;
        DWORD ctx = 0;
        CHECK(from->GetDocumentation(MEMBERID_NIL, nullptr, &doc, &ctx, nullptr));
        CHECK(to->SetGuid(a->guid));
        CHECK(to->SetTypeFlags(a->wTypeFlags));
        CHECK(to->SetVersion(a->wMajorVerNum, a->wMinorVerNum));
        if (doc.s)
            CHECK(to->SetDocString(doc));
        if (ctx)
            CHECK(to->SetHelpContext(ctx));
        switch (a->typekind) {
        case TKIND_INTERFACE:
        case TKIND_DISPATCH: {
            HREFTYPE h = 0;
            CHECK(to->AddRefTypeInfo(dispatch, &h));
            CHECK(to->AddImplType(0, h));
            if (int rc = CopyFunctions(pos, from, a))
                return rc;
            break;
        }
        case TKIND_COCLASS:
            if (int rc = CopyImplTypes(pos, from, a))
                return rc;
            break;
        case TKIND_ENUM:
            if (int rc = CopyVariables(pos, from, a))
                return rc;
            break;
        default: return Fail("a kind of type this writer does not copy", E_NOTIMPL);
        }
        CHECK(to->LayOut());
        // Laying out may add flags of its own (a coclass named before its interface is
        // written comes out dispatchable); the library stores the source's flags.
        CHECK(to->SetTypeFlags(a->wTypeFlags));
        return 0;
    }

    int Run(const wchar_t *in, const wchar_t *out)
    {
        CHECK(LoadTypeLibEx(in, REGKIND_NONE, &src));
        KamComPtr<ITypeLib> stdole;
        CHECK(LoadTypeLibEx(L"stdole2.tlb", REGKIND_NONE, stdole.Put()));
        CHECK(stdole->GetTypeInfoOfGuid(IID_IDispatch, &dispatch));

        TLIBATTR *la = nullptr;
        CHECK(src->GetLibAttr(&la));
        TLIBATTR lib = *la;
        src->ReleaseTLibAttr(la);
        Bstr name, doc, helpFile;
        DWORD ctx = 0;
        CHECK(src->GetDocumentation(-1, &name, &doc, &ctx, &helpFile));

        CHECK(CreateTypeLib2(kSysKind, out, &dst));
        CHECK(dst->SetName(name));
        CHECK(dst->SetGuid(LIBID_KAMCONTROLLib));
        CHECK(dst->SetLcid(lib.lcid));
        CHECK(dst->SetVersion(lib.wMajorVerNum, lib.wMinorVerNum));
        // A flag that says the library was read from a file is the loader's, not stored.
        CHECK(dst->SetLibFlags(lib.wLibFlags & ~LIBFLAG_FHASDISKIMAGE));
        if (doc.s)
            CHECK(dst->SetDocString(doc));
        if (helpFile.s)
            CHECK(dst->SetHelpFileName(helpFile));
        if (ctx)
            CHECK(dst->SetHelpContext(ctx));

        // All type infos first, in the source's order, so that references between them
        // (a coclass naming its interfaces) resolve whatever their positions.
        UINT n = src->GetTypeInfoCount();
        for (UINT i = 0; i < n; i++) {
            ITypeInfo *ti = nullptr;
            CHECK(src->GetTypeInfo(i, &ti));
            TypeAttr attr(ti);
            CHECK(ti->GetTypeAttr(&attr.a));
            TYPEKIND kind = attr.a->typekind;
            if (kind == TKIND_DISPATCH && (attr.a->wTypeFlags & TYPEFLAG_FDUAL)) {
                // A dual interface is written as its vtable part; the library derives the
                // dispatch part from it.
                HREFTYPE h = 0;
                ITypeInfo *vt = nullptr;
                HRESULT hr = ti->GetRefTypeOfImplType(-1, &h);
                if (SUCCEEDED(hr))
                    hr = ti->GetRefTypeInfo(h, &vt);
                if (FAILED(hr)) {
                    ti->Release();
                    return Fail("reading a dual interface's vtable part", hr);
                }
                ti->Release();
                ti = vt;
                kind = TKIND_INTERFACE;
            }
            srcTypes.push_back(ti);
            guids.push_back(attr.a->guid);
            Bstr typeName;
            CHECK(ti->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr));
            ICreateTypeInfo *cti = nullptr;
            CHECK(dst->CreateTypeInfo(typeName, kind, &cti));
            dstTypes.push_back(cti);
        }
        for (UINT i = 0; i < n; i++)
            if (int rc = CopyType(i))
                return rc;
        CHECK(dst->SaveAllChanges());
        return 0;
    }

    ~Writer()
    {
        for (ICreateTypeInfo *t : dstTypes)
            t->Release();
        for (ITypeInfo *t : srcTypes)
            t->Release();
        if (dispatch)
            dispatch->Release();
        if (dst)
            dst->Release();
        if (src)
            src->Release();
    }
};

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: kam_tlbwriter <library from widl> <library to write>\n");
        return 2;
    }
    if (FAILED(CoInitialize(nullptr)))
        return Fail("CoInitialize", E_FAIL);
    int rc;
    {
        Writer w;
        rc = w.Run(argv[1], argv[2]);
    }
    CoUninitialize();
    return rc;
}
