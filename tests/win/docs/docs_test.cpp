// The reference manual against the type library a host sees: every interface has its page,
// every method and event its entry with the signature, parameters and fields a reader looks
// for, every enumeration constant its row with its value; and no entry names a member the
// library does not have.
#define KAM_TEST_MAIN
#include <windows.h>
#include <ole2.h>

#include <map>
#include <set>

#include "doc_model.h"
#include "program.h"
#include "win_test.h"

namespace {

// ProgramFolder has to end its path with a separator, because none is added here; Page, by
// contrast, puts in its own slash.
std::wstring ModulePath() { return ProgramFolder() + L"KamControl.DLL"; }

std::string Page(const std::string &name) { return std::string(KAM_DOCS_DIR) + "/" + name; }

// Looks for the text as a plain substring of one body line at a time, so a phrase broken over two
// lines is not found. Case and asterisks must match exactly.
bool Contains(const DocEntry &e, const std::string &what)
{
    for (const std::string &l : e.body)
        if (l.find(what) != std::string::npos)
            return true;
    return false;
}

// What is wrong with the entries of one interface's section, one line per fault.
std::vector<std::string> CheckInterface(const DocInterface &itf, const std::vector<DocEntry> &entries, bool isEvent)
{
    std::vector<std::string> faults;
    // The map holds pointers into itf.members, so it is valid only while itf lives and its vector
    // is not changed. The lookup is by bare name: if two members shared one, the later would
    // replace the earlier.
    std::map<std::string, const DocMember *> members;
    for (const DocMember &m : itf.members)
        members[m.name] = &m;
    std::set<std::string> seen;
    for (const DocEntry &e : entries) {
        // A page can hold sections of several interfaces, so entries under other headings are
        // passed over without a fault. A member written under the wrong heading therefore shows up
        // in the last loop, as having no entry in this section.
        if (e.section != itf.section)
            continue;
        std::string where = itf.page + ":" + std::to_string(e.line) + " " + e.name + ": ";
        auto it = members.find(e.name);
        if (it == members.end()) {
            faults.push_back(where + "no such member of " + itf.name);
            // Without a library member there is nothing to compare with, so the remaining checks
            // are skipped for this entry.
            continue;
        }
        // insert returns false in its second field when the name was already there. A repeated
        // entry is reported and still goes through all the checks below, so its own mistakes
        // appear too.
        if (!seen.insert(e.name).second)
            faults.push_back(where + "a second entry");
        const DocMember &m = *it->second;
        // The comparison is exact, including backticks, spaces and the order of the attributes.
        if (e.firstLine != "`" + m.Signature() + "`")
            faults.push_back(where + "signature line is " + e.firstLine + ", the library has `" + m.Signature() + "`");
        for (const DocParam &p : m.params) {
            bool found = false;
            // The loop does not stop at the first match, so each row for the parameter is checked.
            // A row needs four cells (name in backticks, direction, type, meaning); one with fewer
            // does not count and the parameter is reported as having no row.
            for (const std::string &l : e.body) {
                std::vector<std::string> c = TableCells(l);
                if (c.size() >= 4 && c[0] == "`" + p.name + "`") {
                    found = true;
                    if (c[1] != p.direction || c[2] != p.type)
                        faults.push_back(where + "parameter " + p.name + " reads " + c[1] + " " + c[2] +
                                         ", the library has " + p.direction + " " + p.type);
                    if (c[3].empty())
                        faults.push_back(where + "parameter " + p.name + " has no meaning");
                }
            }
            if (!found)
                faults.push_back(where + "parameter " + p.name + " has no row");
        }
        const char *fields[] = {"**Result codes:**", "**States:**", "**Example:**"};
        for (const char *f : fields) {
            // Events are excused from result codes and states; the example is asked of methods and
            // events alike.
            if (isEvent && std::string(f) != "**Example:**")
                continue;
            if (!Contains(e, f))
                faults.push_back(where + "no " + f);
        }
        if (Contains(e, "TODO"))
            faults.push_back(where + "still has a TODO");
    }
    // The reverse direction: seen now holds the members that had an entry in this section, and
    // whatever the library has beyond them is reported. These faults carry no line number, since
    // there is no entry to point at.
    for (const DocMember &m : itf.members)
        if (!seen.count(m.name))
            faults.push_back(itf.page + ": " + itf.name + "." + m.name + " has no entry under \"## " + itf.section +
                             "\"");
    return faults;
}

// Matches entries to enumerations by name alone and ignores the section they stand in. Each entry
// is then checked both ways: a row must name a constant of the enumeration, and a constant must
// have a row with its value.
std::vector<std::string> CheckEnums(const std::vector<DocEnum> &enums, const std::vector<DocEntry> &entries)
{
    std::vector<std::string> faults;
    std::map<std::string, const DocEnum *> byName;
    for (const DocEnum &e : enums)
        byName[e.name] = &e;
    std::set<std::string> seen;
    for (const DocEntry &entry : entries) {
        std::string where = std::string(kEnumPage) + ":" + std::to_string(entry.line) + " " + entry.name + ": ";
        auto it = byName.find(entry.name);
        if (it == byName.end()) {
            faults.push_back(where + "no such enumeration");
            continue;
        }
        seen.insert(entry.name);
        std::map<std::string, long> rows;
        for (const std::string &l : entry.body) {
            std::vector<std::string> c = TableCells(l);
            // Drops the heading row and the dashes below it, whose first cells do not begin with a
            // backtick. Three characters are the least that can hold a name between two backticks.
            if (c.size() < 2 || c[0].size() < 3 || c[0][0] != '`')
                continue;
            // Takes off the first and last character: "`E_A`" has five, so substr(1, 3) leaves
            // E_A.
            std::string name = c[0].substr(1, c[0].size() - 2);
            // Base 0 lets a page write values in decimal or as 0x hexadecimal; a leading zero
            // means octal, so 010 would read as 8. A later row for the same name replaces the
            // earlier value.
            rows[name] = strtol(c[1].c_str(), nullptr, 0);
            bool known = false;
            for (const DocEnumConst &k : it->second->members)
                known = known || k.name == name;
            if (!known)
                faults.push_back(where + name + " is no member");
        }
        for (const DocEnumConst &k : it->second->members) {
            auto r = rows.find(k.name);
            if (r == rows.end())
                faults.push_back(where + k.name + " has no row");
            else if (r->second != k.value)
                faults.push_back(where + k.name + " reads " + std::to_string(r->second) + ", the library has " +
                                 std::to_string(k.value));
        }
    }
    for (const DocEnum &e : enums)
        if (!seen.count(e.name))
            faults.push_back(std::string(kEnumPage) + ": " + e.name + " has no entry");
    return faults;
}

// Every fault is reported from this one place in the source, so its text has to name the page and
// the entry itself.
void ExpectNoFaults(const std::vector<std::string> &faults)
{
    for (const std::string &f : faults)
        kamtest::Fail(__FILE__, __LINE__, f);
}

// The tests share one library, read at the first call. After a failure loaded stays false, so the
// next caller tries again and reports again; the reference returned is then to whatever the load
// left in lib.
DocLibrary &Library()
{
    static DocLibrary lib;
    static bool loaded = false;
    if (!loaded) {
        std::string why;
        loaded = LoadDocLibrary(ModulePath(), &lib, &why);
        if (!loaded)
            kamtest::Fail(__FILE__, __LINE__, "type library: " + why);
    }
    return lib;
}

} // namespace

KAM_TEST(DocsEveryInterfaceHasItsPage)
{
    const DocLibrary &lib = Library();
    // The exact count makes a newly added interface fail here until this number is raised along
    // with the manual.
    KAM_REQUIRE_EQ(lib.interfaces.size(), (size_t)4);
    for (const DocInterface &itf : lib.interfaces) {
        KAM_EXPECT(!itf.page.empty());
        std::vector<DocEntry> entries;
        if (!itf.page.empty())
            KAM_EXPECT(ReadDocPage(Page(itf.page), &entries));
    }
}

KAM_TEST(DocsEveryMethodAndEventHasItsEntry)
{
    const DocLibrary &lib = Library();
    size_t members = 0;
    for (const DocInterface &itf : lib.interfaces) {
        // The test above already reports an interface without a page. Its members also stay out of
        // the sum, so the total at the end falls short too.
        if (itf.page.empty())
            continue;
        members += itf.members.size();
        std::vector<DocEntry> entries;
        KAM_REQUIRE(ReadDocPage(Page(itf.page), &entries));
        ExpectNoFaults(CheckInterface(itf, entries, itf.section == "Events"));
    }
    // 91 camera methods, 4 bus methods, 2 events: the library was read, not an empty one.
    KAM_EXPECT_EQ(members, (size_t)97);
}

KAM_TEST(DocsEveryEnumerationConstantHasItsRow)
{
    const DocLibrary &lib = Library();
    KAM_EXPECT_EQ(lib.enums.size(), (size_t)12);
    std::vector<DocEntry> entries;
    KAM_REQUIRE(ReadDocPage(Page(kEnumPage), &entries));
    ExpectNoFaults(CheckEnums(lib.enums, entries));
}

// The checks find what they are there to find: a missing entry, an entry for no member, a
// wrong signature, a parameter row that disagrees, an unfinished entry, a wrong value.
KAM_TEST(DocsChecksReportEachKindOfFault)
{
    DocInterface itf;
    itf.name = "IThing";
    itf.page = "Thing.md";
    itf.section = "Methods";
    DocMember a{"Alpha", {{"Count", "out, retval", "long*"}}};
    DocMember b{"Beta", {}};
    DocMember c{"Gamma", {}};
    itf.members = {a, b, c};
    auto entry = [](const char *name, const char *first, std::vector<std::string> body) {
        DocEntry e;
        e.section = "Methods";
        e.name = name;
        e.firstLine = first;
        e.body = body;
        // The signature is put into the body as well, so Contains searches it too; none of the
        // signatures used here holds a text it looks for.
        e.body.insert(e.body.begin(), first);
        return e;
    };
    // Entries built on this body have all three fields, so each shows only the fault planted in
    // it.
    const std::vector<std::string> complete = {"**Result codes:** 0", "**States:** any", "**Example:** x"};
    std::vector<std::string> alphaBody = complete;
    alphaBody.push_back("| `Count` | out | long* | how many |"); // direction differs
    std::vector<DocEntry> entries = {
        entry("Alpha", "`Alpha([out, retval] long* Count)`", alphaBody),
        entry("Beta", "`Beta(long x)`", complete),                                 // wrong signature
        entry("Delta", "`Delta()`", complete),                                     // no such member
        entry("Gamma", "`Gamma()`", {"**Result codes:** TODO", "**Example:** x"}), // TODO, no States
    };
    std::vector<std::string> faults = CheckInterface(itf, entries, false);
    std::string all;
    for (const std::string &f : faults)
        all += f + "\n";
    // One fault each for Alpha, Beta and Delta, and two for Gamma. All three members have an
    // entry, so the last loop of CheckInterface adds none.
    KAM_EXPECT_EQ(faults.size(), (size_t)5);
    KAM_EXPECT(all.find("Alpha: parameter Count reads out long*") != std::string::npos);
    KAM_EXPECT(all.find("Beta: signature line") != std::string::npos);
    KAM_EXPECT(all.find("Delta: no such member") != std::string::npos);
    KAM_EXPECT(all.find("Gamma: no **States:**") != std::string::npos);
    KAM_EXPECT(all.find("Gamma: still has a TODO") != std::string::npos);
    // Beta and Gamma have entries; a member left out shows by name.
    entries.erase(entries.begin());
    // The count would be five again, as Alpha's direction fault goes and its missing entry comes,
    // so the text is checked instead.
    faults = CheckInterface(itf, entries, false);
    all.clear();
    for (const std::string &f : faults)
        all += f + "\n";
    KAM_EXPECT(all.find("IThing.Alpha has no entry") != std::string::npos);

    std::vector<DocEnum> enums = {{"_E", {{"E_A", 0}, {"E_B", 7}}}};
    DocEntry en;
    en.name = "_E";
    en.body = {"| `E_A` | 0 | first |", "| `E_C` | 1 | none |"};
    DocEntry bogus;
    bogus.name = "_F";
    faults = CheckEnums(enums, {en, bogus});
    all.clear();
    for (const std::string &f : faults)
        all += f + "\n";
    // E_C is unknown, E_B is missing and _F is no enumeration; E_A agrees and adds nothing.
    KAM_EXPECT_EQ(faults.size(), (size_t)3);
    KAM_EXPECT(all.find("E_C is no member") != std::string::npos);
    KAM_EXPECT(all.find("E_B has no row") != std::string::npos);
    KAM_EXPECT(all.find("_F: no such enumeration") != std::string::npos);
    // Both constants now have a row, so the single fault left is E_B reading 8 where the library
    // has 7.
    en.body = {"| `E_A` | 0 | first |", "| `E_B` | 8 | second |"};
    faults = CheckEnums(enums, {en});
    KAM_EXPECT_EQ(faults.size(), (size_t)1);
}

// S_FALSE, for a thread where COM is already initialised, passes as success, and it too has to be
// balanced by the CoUninitialize in the teardown.
int kam_test_setup() { return FAILED(CoInitialize(nullptr)) ? 1 : 0; }

void kam_test_teardown() { CoUninitialize(); }
