// Prints the manual's entries for every member of the type library in KamControl.DLL (beside
// this program, or the path given), in library order, with TODO where the words belong:
//
//   wine kam_docs_skeleton.exe > skeleton.md
//
// A new member gets its entry from here; the manual test fails until the TODOs are written.
#include <windows.h>
#include <ole2.h>

#include <stdio.h>

#include "doc_model.h"
#include "program.h"

int wmain(int argc, wchar_t **argv)
{
    std::wstring module;
    if (argc > 1) {
        module = argv[1];
    } else {
        module = ProgramFolder() + L"KamControl.DLL";
    }
    CoInitialize(nullptr);
    DocLibrary lib;
    std::string why;
    if (!LoadDocLibrary(module, &lib, &why)) {
        fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    for (const DocInterface &itf : lib.interfaces) {
        printf("<!-- %s: %s, section \"## %s\" -->\n\n", itf.name.c_str(), itf.page.c_str(), itf.section.c_str());
        for (const DocMember &m : itf.members)
            printf("%s", SkeletonEntry(m, itf.section == "Events").c_str());
    }
    printf("<!-- %s -->\n\n", kEnumPage);
    for (const DocEnum &e : lib.enums) {
        printf("### %s\n\n| Member | Value | Meaning |\n|---|---|---|\n", e.name.c_str());
        for (const DocEnumConst &c : e.members)
            printf("| `%s` | %ld | TODO |\n", c.name.c_str(), c.value);
        printf("\n");
    }
    CoUninitialize();
    return 0;
}
