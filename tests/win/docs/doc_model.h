// What the reference manual must describe, read from the type library a host sees (the
// module's resource "TYPELIB" 1), and the manual's entries, read from its Markdown pages.
// The manual test compares the two; the skeleton tool prints entries from the first.
#ifndef KAM_TESTS_WIN_DOCS_DOC_MODEL_H
#define KAM_TESTS_WIN_DOCS_DOC_MODEL_H

#include <string>
#include <vector>

struct DocParam {
    std::string name;
    std::string direction; // "in", "out", "in, out", "out, retval"
    std::string type;      // as a C++ host declares it: "long", "VARIANT_BOOL*", "SAFEARRAY(unsigned char)*"
};

struct DocMember {
    std::string name;
    std::vector<DocParam> params;
    // "Name([in] long A, [out, retval] VARIANT_BOOL* Val)"
    std::string Signature() const;
};

// A dispatch or dual interface of the library and where the manual describes it.
struct DocInterface {
    std::string name;
    std::string page;    // file name under docs/, "" when the manual has no place for it
    std::string section; // the "## " heading its members stand under
    std::vector<DocMember> members;
};

struct DocEnumConst {
    std::string name;
    long value;
};

struct DocEnum {
    std::string name;
    std::vector<DocEnumConst> members;
};

struct DocLibrary {
    std::vector<DocInterface> interfaces;
    std::vector<DocEnum> enums;
};

// Reads every interface and enumeration of the type library in `module`. False with a
// reason when the library cannot be read.
bool LoadDocLibrary(const std::wstring &module, DocLibrary *lib, std::string *why);

// The page and section of an interface of the library; false for one the manual does not know.
bool DocPlace(const std::string &interfaceName, std::string *page, std::string *section);

// The page the enumerations stand on.
extern const char kEnumPage[];

// One "### Name" entry of a page: the "## " section it stands in, its first line, the rest.
struct DocEntry {
    std::string section;
    std::string name;
    int line = 0;          // of the heading, from 1
    std::string firstLine; // first non-empty line after the heading
    std::vector<std::string> body;
};

// The entries of a Markdown page; false if the file cannot be read.
bool ReadDocPage(const std::string &path, std::vector<DocEntry> *entries);

// The cells of a table row "| a | b |", trimmed; empty for a line that is no row.
std::vector<std::string> TableCells(const std::string &line);

// A skeleton entry for a member, in the manual's layout, with TODO where words belong.
std::string SkeletonEntry(const DocMember &m, bool isEvent);

#endif
