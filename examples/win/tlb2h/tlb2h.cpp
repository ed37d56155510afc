// Writes a C++ header for early binding from the type library in a module or .tlb file, as a
// host developer outside this project would make one: the library's GUIDs, its enumerations,
// and every dual interface as an abstract class in vtable order. Only the type library is
// read; none of the project's headers is needed to use what comes out.
//
//   tlb2h KamControl.DLL KamControl_tlb.h
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <stdio.h>

#include <string>

namespace {

// Keeps ASCII and puts one underscore for each other UTF-16 unit, so that a name stays usable as a
// C++ identifier; null gives an empty string.
std::string Narrow(const wchar_t *s)
{
    std::string out;
    for (; s && *s; s++)
        out += (*s < 128) ? (char)*s : '_';
    return out;
}

// MEMBERID_NIL asks for the name of the type itself, another id for that member's name. If the
// call fails and b stays null, Narrow and SysFreeString both accept that and the result is empty.
std::string Name(ITypeInfo *ti, MEMBERID id)
{
    BSTR b = nullptr;
    ti->GetDocumentation(id, &b, nullptr, nullptr, nullptr);
    std::string s = Narrow(b);
    SysFreeString(b);
    return s;
}

// Follows a pointer to its target by recursion and adds one star per level: VT_PTR to VT_PTR to
// VT_I4 comes out as long**. A kind without a case, such as VT_USERDEFINED (29), becomes void*
// with its vt number beside it.
std::string Type(const TYPEDESC &t)
{
    switch (t.vt) {
    case VT_PTR: return Type(*t.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY*";
    case VT_I4: return "long";
    case VT_UI4: return "unsigned long";
    case VT_I2: return "short";
    case VT_R4: return "float";
    case VT_R8: return "double";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_BSTR: return "BSTR";
    case VT_I1: return "char";
    case VT_UI1: return "unsigned char";
    case VT_VARIANT: return "VARIANT";
    case VT_DISPATCH: return "IDispatch*";
    case VT_UNKNOWN: return "IUnknown*";
    case VT_HRESULT: return "HRESULT";
    case VT_VOID: return "void";
    default: return "/* vt " + std::to_string(t.vt) + " */ void*";
    }
}

std::string Guid(const GUID &g)
{
    char buf[96];
    snprintf(buf, sizeof buf,
             "{0x%08lx, 0x%04x, 0x%04x, {0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x}}",
             (unsigned long)g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
             g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Expects the vtable form of an interface, where a method returns HRESULT and its result is an
// [out, retval] parameter. The virtuals are written in GetFuncDesc's order, because early binding
// calls them by slot.
void Methods(FILE *out, ITypeInfo *ti)
{
    TYPEATTR *a = nullptr;
    if (FAILED(ti->GetTypeAttr(&a)))
        return;
    for (UINT f = 0; f < a->cFuncs; f++) {
        FUNCDESC *fd = nullptr;
        if (FAILED(ti->GetFuncDesc(f, &fd)))
            continue;
        BSTR names[64] = {};
        UINT got = 0;
        ti->GetNames(fd->memid, names, 64, &got);
        std::string line =
            "    virtual " + Type(fd->elemdescFunc.tdesc) + " STDMETHODCALLTYPE " + Narrow(names[0]) + "(";
        for (SHORT p = 0; p < fd->cParams; p++) {
            const ELEMDESC &e = fd->lprgelemdescParam[p];
            USHORT fl = e.paramdesc.wParamFlags;
            // The retval test comes first since such a parameter is flagged as out as well; a
            // plain in parameter gets no mark.
            const char *dir = (fl & PARAMFLAG_FRETVAL)                        ? "/*[out, retval]*/ "
                              : (fl & PARAMFLAG_FIN) && (fl & PARAMFLAG_FOUT) ? "/*[in, out]*/ "
                              : (fl & PARAMFLAG_FOUT)                         ? "/*[out]*/ "
                                                                              : "";
            // names[0] is the method, so parameter p has its name at p + 1. A property put's value
            // has no name in the library: with got = 1 and one parameter, 1 < 1 fails and it is
            // called p0.
            line += std::string(p ? ", " : "") + dir + Type(e.tdesc) + " " +
                    ((UINT)p + 1 < got ? Narrow(names[p + 1]) : "p" + std::to_string(p));
        }
        fprintf(out, "%s) = 0; // id 0x%08lx\n", line.c_str(), (unsigned long)fd->memid);
        // GetNames hands over the strings, so they are freed here, after line has copied them.
        for (UINT i = 0; i < got; i++)
            SysFreeString(names[i]);
        ti->ReleaseFuncDesc(fd);
    }
    ti->ReleaseTypeAttr(a);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: tlb2h <module or .tlb> <header>\n");
        return 2;
    }
    CoInitialize(nullptr);
    ITypeLib *lib = nullptr;
    // REGKIND_NONE loads the library without registering it, so the run leaves the registry alone.
    HRESULT hr = LoadTypeLibEx(argv[1], REGKIND_NONE, &lib);
    if (FAILED(hr)) {
        fprintf(stderr, "tlb2h: no type library in %ls (0x%08lx)\n", argv[1], (unsigned long)hr);
        return 1;
    }
    BSTR libName = nullptr;
    // Index -1 stands for the library itself; its name becomes the namespace and the LIBID suffix.
    lib->GetDocumentation(-1, &libName, nullptr, nullptr, nullptr);
    std::string ns = Narrow(libName);
    SysFreeString(libName);
    TLIBATTR *la = nullptr;
    lib->GetLibAttr(&la);
    // Opened only after the library has loaded, so a wrong input path leaves an existing header as
    // it was.
    FILE *out = _wfopen(argv[2], L"w");
    if (!out) {
        fprintf(stderr, "tlb2h: cannot write %ls\n", argv[2]);
        return 1;
    }
    fprintf(out,
            "// Made by tlb2h from the type library %s %u.%u. Early binding without the library's\n"
            "// own headers: everything here was read from the type library.\n",
            ns.c_str(), la->wMajorVerNum, la->wMinorVerNum);
    fprintf(out, "#pragma once\n#include <windows.h>\n#include <ole2.h>\n#include <oaidl.h>\n\nnamespace %s {\n\n",
            ns.c_str());
    fprintf(out, "static const GUID LIBID_%s = %s;\n", ns.c_str(), Guid(la->guid).c_str());
    lib->ReleaseTLibAttr(la);
    UINT n = lib->GetTypeInfoCount();
    // GUIDs and enumerations first, then the interfaces (which name no enumeration).
    for (int pass = 0; pass < 2; pass++)
        for (UINT i = 0; i < n; i++) {
            ITypeInfo *ti = nullptr;
            TYPEATTR *a = nullptr;
            // GetTypeAttr can fail after GetTypeInfo has given out ti, which then still needs its
            // Release.
            if (FAILED(lib->GetTypeInfo(i, &ti)) || FAILED(ti->GetTypeAttr(&a))) {
                if (ti)
                    ti->Release();
                continue;
            }
            std::string name = Name(ti, MEMBERID_NIL);
            if (pass == 0) {
                // The dual test precedes the plain TKIND_DISPATCH one, which would match dual
                // interfaces too. Kinds not named here, such as aliases and records, write
                // nothing.
                if (a->typekind == TKIND_COCLASS)
                    fprintf(out, "static const CLSID CLSID_%s = %s;\n", name.c_str(), Guid(a->guid).c_str());
                else if (a->typekind == TKIND_DISPATCH && (a->wTypeFlags & TYPEFLAG_FDUAL))
                    fprintf(out, "static const IID IID_%s = %s;\n", name.c_str(), Guid(a->guid).c_str());
                else if (a->typekind == TKIND_DISPATCH)
                    fprintf(out, "static const IID DIID_%s = %s; // events: a host implements it as IDispatch\n",
                            name.c_str(), Guid(a->guid).c_str());
                else if (a->typekind == TKIND_ENUM) {
                    fprintf(out, "\nenum %s {\n", name.c_str());
                    for (UINT v = 0; v < a->cVars; v++) {
                        VARDESC *vd = nullptr;
                        if (FAILED(ti->GetVarDesc(v, &vd)))
                            continue;
                        VARIANT value;
                        VariantInit(&value);
                        // Constants may be stored in another integer type such as VT_I2; converted
                        // to VT_I4 they can be read from lVal.
                        VariantChangeType(&value, vd->lpvarValue, 0, VT_I4);
                        fprintf(out, "    %s = %ld,\n", Name(ti, vd->memid).c_str(), (long)value.lVal);
                        ti->ReleaseVarDesc(vd);
                    }
                    fprintf(out, "};\n");
                }
            } else if (a->typekind == TKIND_DISPATCH && (a->wTypeFlags & TYPEFLAG_FDUAL)) {
                ITypeInfo *vt = nullptr;
                HREFTYPE h = 0;
                // For a dual interface, index -1 leads from the dispatch description to the vtable
                // one, which Methods needs.
                if (SUCCEEDED(ti->GetRefTypeOfImplType(-1, &h)) && SUCCEEDED(ti->GetRefTypeInfo(h, &vt))) {
                    fprintf(out, "\nstruct %s : public IDispatch {\n", name.c_str());
                    Methods(out, vt);
                    fprintf(out, "};\n");
                    vt->Release();
                }
            }
            ti->ReleaseTypeAttr(a);
            ti->Release();
        }
    fprintf(out, "\n} // namespace %s\n", ns.c_str());
    // Buffered text may reach the disk only now, so a full disk can first show here and turns the
    // exit code to 1.
    bool ok = fclose(out) == 0;
    lib->Release();
    CoUninitialize();
    return ok ? 0 : 1;
}
