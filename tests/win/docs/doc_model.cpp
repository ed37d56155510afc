/*
 * Turns a module's type library and the markdown pages about it into plain structures that can be
 * set side by side. LoadDocLibrary walks the type infos, takes the members of dispatch interfaces
 * through ReadMembers and the constants of enums, and uses DocPlace to note the page and section
 * where an interface belongs. ReadDocPage cuts a page into one entry per third-level heading, and
 * TableCells splits the table rows found in such text. SkeletonEntry goes the other way and writes
 * an entry for a member in the layout that ReadDocPage reads.
 */
#include "doc_model.h"

#include <windows.h>
#include <oleauto.h>

#include <stdio.h>

const char kEnumPage[] = "enumerations.md";

namespace {

// A null string gives an empty one. Each UTF-16 unit outside ASCII becomes a question mark, so a
// surrogate pair gives two.
std::string Narrow(const wchar_t *s)
{
    std::string out;
    for (; s && *s; s++)
        out += (*s < 128) ? (char)*s : '?';
    return out;
}

// Follows pointers and arrays down to the element type: VT_PTR to VT_BSTR gives "BSTR*". A type
// without a case keeps its number, so VT_DISPATCH gives "vt9".
std::string TypeName(const TYPEDESC &t)
{
    switch (t.vt) {
    case VT_PTR: return TypeName(*t.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + TypeName(*t.lptdesc) + ")";
    case VT_I4: return "long";
    case VT_R4: return "float";
    case VT_R8: return "double";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_BSTR: return "BSTR";
    case VT_I1: return "char";
    case VT_UI1: return "unsigned char";
    case VT_VARIANT: return "VARIANT";
    default: return "vt" + std::to_string(t.vt);
    }
}

std::string Direction(USHORT f)
{
    // Tested first because a return value normally carries the out flag as well and would
    // otherwise be reported as plain "out". A parameter without flags falls through to "in".
    if ((f & PARAMFLAG_FRETVAL) != 0)
        return "out, retval";
    if ((f & (PARAMFLAG_FIN | PARAMFLAG_FOUT)) == (PARAMFLAG_FIN | PARAMFLAG_FOUT))
        return "in, out";
    if (f & PARAMFLAG_FOUT)
        return "out";
    return "in";
}

// MEMBERID_NIL asks for the name of the type itself, another id for that of the member.
std::string TypeInfoName(ITypeInfo *ti, MEMBERID id)
{
    BSTR name = nullptr;
    if (FAILED(ti->GetDocumentation(id, &name, nullptr, nullptr, nullptr)))
        return "?";
    std::string s = Narrow(name);
    SysFreeString(name);
    return s;
}

// Appends in the order of the type library. After a failure, the members read so far remain in the
// list.
bool ReadMembers(ITypeInfo *ti, std::vector<DocMember> *out, std::string *why)
{
    TYPEATTR *a = nullptr;
    if (FAILED(ti->GetTypeAttr(&a))) {
        *why = "GetTypeAttr failed";
        return false;
    }
    WORD count = a->cFuncs;
    ti->ReleaseTypeAttr(a);
    for (UINT f = 0; f < count; f++) {
        FUNCDESC *fd = nullptr;
        if (FAILED(ti->GetFuncDesc(f, &fd))) {
            *why = "GetFuncDesc failed";
            return false;
        }
        // A dispatch interface also lists what it inherits from IUnknown and IDispatch, which
        // stdole2 marks restricted.
        unsigned long block = (unsigned long)fd->memid & 0xFFFF0000ul;
        // The mask drops the low 16 bits, so an id such as 0x60010002 falls into the block
        // 0x60010000 and is skipped even without the restricted flag.
        if ((fd->wFuncFlags & FUNCFLAG_FRESTRICTED) || block == 0x60000000ul || block == 0x60010000ul) {
            ti->ReleaseFuncDesc(fd);
            continue;
        }
        DocMember m;
        // Slot 0 takes the member's name and the parameters follow, hence one more than cParams.
        // Slots that GetNames leaves unfilled stay null, which SysFreeString accepts.
        std::vector<BSTR> names(fd->cParams + 1, nullptr);
        UINT got = 0;
        ti->GetNames(fd->memid, names.data(), (UINT)names.size(), &got);
        m.name = got > 0 ? Narrow(names[0]) : "?";
        for (SHORT p = 0; p < fd->cParams; p++) {
            const ELEMDESC &e = fd->lprgelemdescParam[p];
            DocParam dp;
            // The count includes the member's own name: with got at 2, parameter 0 has a name and
            // parameter 1 becomes "?".
            dp.name = (UINT)p + 1 < got ? Narrow(names[p + 1]) : "?";
            dp.direction = Direction(e.paramdesc.wParamFlags);
            dp.type = TypeName(e.tdesc);
            m.params.push_back(dp);
        }
        for (BSTR b : names)
            SysFreeString(b);
        ti->ReleaseFuncDesc(fd);
        out->push_back(m);
    }
    return true;
}

} // namespace

// An "in" parameter n of type VT_I4 on a member M gives "M([in] long n)". The return type is not
// part of the text.
std::string DocMember::Signature() const
{
    std::string s = name + "(";
    for (size_t i = 0; i < params.size(); i++) {
        if (i)
            s += ", ";
        s += "[" + params[i].direction + "] " + params[i].type + " " + params[i].name;
    }
    return s + ")";
}

// For an unknown name both outputs stay untouched. LoadDocLibrary ignores the result, so such an
// interface keeps the page and section that it was constructed with.
bool DocPlace(const std::string &interfaceName, std::string *page, std::string *section)
{
    struct Place {
        const char *name, *page, *section;
    };
    static const Place places[] = {
        {"IKamCamera", "KamCamera.md", "Methods"},
        {"_IKamCameraEvents", "KamCamera.md", "Events"},
        {"IKamComm", "KamComm.md", "Methods"},
        {"_IKamCommEvents", "KamComm.md", "Events"},
    };
    for (const Place &p : places)
        if (interfaceName == p.name) {
            *page = p.page;
            *section = p.section;
            return true;
        }
    return false;
}

bool LoadDocLibrary(const std::wstring &module, DocLibrary *lib, std::string *why)
{
    ITypeLib *tl = nullptr;
    // REGKIND_NONE loads the library without registering it, so reading leaves the registry alone.
    HRESULT hr = LoadTypeLibEx(module.c_str(), REGKIND_NONE, &tl);
    if (FAILED(hr)) {
        *why = "LoadTypeLibEx failed";
        return false;
    }
    bool ok = true;
    UINT n = tl->GetTypeInfoCount();
    for (UINT i = 0; i < n && ok; i++) {
        ITypeInfo *ti = nullptr;
        if (FAILED(tl->GetTypeInfo(i, &ti))) {
            *why = "GetTypeInfo failed";
            ok = false;
            break;
        }
        TYPEATTR *a = nullptr;
        ti->GetTypeAttr(&a);
        // The fields are copied out because the attribute block is gone after ReleaseTypeAttr.
        TYPEKIND kind = a->typekind;
        WORD flags = a->wTypeFlags;
        WORD vars = a->cVars;
        ti->ReleaseTypeAttr(a);
        std::string name = TypeInfoName(ti, MEMBERID_NIL);
        if (kind == TKIND_DISPATCH) {
            DocInterface itf;
            itf.name = name;
            DocPlace(name, &itf.page, &itf.section);
            // Borrowed from ti or from vtable. Only vtable carries a reference of its own, which
            // is why it is released separately below.
            ITypeInfo *members = ti;
            ITypeInfo *vtable = nullptr;
            HREFTYPE h = 0;
            // A dual interface lists its own methods on its vtable part.
            if ((flags & TYPEFLAG_FDUAL) && SUCCEEDED(ti->GetRefTypeOfImplType(-1, &h)) &&
                SUCCEEDED(ti->GetRefTypeInfo(h, &vtable)))
                members = vtable;
            ok = ReadMembers(members, &itf.members, why);
            if (vtable)
                vtable->Release();
            lib->interfaces.push_back(itf);
        } else if (kind == TKIND_ENUM) {
            DocEnum e;
            e.name = name;
            for (UINT v = 0; v < vars; v++) {
                VARDESC *vd = nullptr;
                if (FAILED(ti->GetVarDesc(v, &vd))) {
                    *why = "GetVarDesc failed";
                    ok = false;
                    break;
                }
                DocEnumConst c;
                c.name = TypeInfoName(ti, vd->memid);
                VARIANT value;
                VariantInit(&value);
                // Constants may be stored in another integer type, so they are converted to a
                // long; -12345 marks one that could not be. A VT_I4 result owns no memory and
                // needs no VariantClear.
                c.value = SUCCEEDED(VariantChangeType(&value, vd->lpvarValue, 0, VT_I4)) ? value.lVal : -12345;
                ti->ReleaseVarDesc(vd);
                e.members.push_back(c);
            }
            lib->enums.push_back(e);
        }
        ti->Release();
    }
    tl->Release();
    return ok;
}

// Text of blanks alone gives an empty string. For "  a b " the bounds are 2 and 4, which gives "a
// b".
static std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Adds to the entries already in the list, and returns false only if the file cannot be opened.
bool ReadDocPage(const std::string &path, std::vector<DocEntry> *entries)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string section;
    DocEntry *cur = nullptr;
    bool inCode = false;
    char buf[4096];
    int line = 0;
    while (fgets(buf, sizeof buf, f)) {
        line++;
        std::string s = buf;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        // Inside a fence, lines that look like headings are body text. The fence line itself is
        // not skipped and lands in the body too.
        if (s.compare(0, 3, "```") == 0)
            inCode = !inCode;
        // A third-level heading does not match here, as its third character is a hash and not a
        // space. Clearing cur leaves the text before the section's first entry out.
        if (!inCode && s.compare(0, 3, "## ") == 0) {
            section = Trim(s.substr(3));
            cur = nullptr;
            continue;
        }
        if (!inCode && s.compare(0, 4, "### ") == 0) {
            DocEntry e;
            e.section = section;
            e.name = Trim(s.substr(4));
            e.line = line;
            entries->push_back(e);
            // Taken anew after each push_back, since growth of the vector may move the entries and
            // leave an older pointer dangling.
            cur = &entries->back();
            continue;
        }
        if (!cur)
            continue;
        // Blank lines before the first text are dropped. That first line goes both into firstLine,
        // trimmed, and into the body as it stands.
        if (cur->firstLine.empty() && cur->body.empty()) {
            if (!Trim(s).empty())
                cur->firstLine = Trim(s);
            else
                continue;
        }
        cur->body.push_back(s);
    }
    fclose(f);
    return true;
}

// A line that does not start with a pipe gives no cells, and text after the last pipe is dropped.
// "| a | b |" gives "a" and "b"; an escaped pipe stays in its cell together with the backslash.
std::vector<std::string> TableCells(const std::string &line)
{
    std::vector<std::string> cells;
    std::string s = Trim(line);
    if (s.size() < 2 || s[0] != '|')
        return cells;
    size_t start = 1;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i] == '|' && s[i - 1] != '\\') {
            cells.push_back(Trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return cells;
}

// The signature is the first text after the heading, so ReadDocPage returns it, backticks
// included, as firstLine. Events get no result codes or states, and a member without parameters
// gets no table.
std::string SkeletonEntry(const DocMember &m, bool isEvent)
{
    std::string s = "### " + m.name + "\n\n`" + m.Signature() + "`\n\nTODO: what it does.\n\n";
    if (!m.params.empty()) {
        s += "| Parameter | Direction | Type | Meaning |\n|---|---|---|---|\n";
        for (const DocParam &p : m.params)
            s += "| `" + p.name + "` | " + p.direction + " | " + p.type + " | TODO |\n";
        s += "\n";
    }
    if (!isEvent)
        s += "**Result codes:** TODO\n\n**States:** TODO\n\n";
    s += "**Example:** TODO\n\n";
    return s;
}
