// What the two DLLs show the loader, read from their files: KamControl.DLL exports exactly
// the four entry points and imports from KAM.dll exactly the 41 operations, by name; KAM.dll
// exports the operations and the simulator's control functions under plain names; neither
// needs a runtime DLL of the compiler beside it.
#include "fixture.h"

#include <algorithm>
#include <set>
#include <vector>

#include "../../../camlib/kam.h"

namespace {

// Works on the raw bytes of the file, not on a mapped image, so relative addresses must go through
// At. nt points into bytes: the other methods need a Load that returned true, and bytes must not
// change afterwards.
struct PeFile {
    std::vector<BYTE> bytes;
    const IMAGE_NT_HEADERS *nt = nullptr;

    bool Load(const std::wstring &path)
    {
        HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return false;
        DWORD size = GetFileSize(f, nullptr), got = 0;
        bytes.resize(size);
        BOOL ok = size && ReadFile(f, bytes.data(), size, &got, nullptr) && got == size;
        CloseHandle(f);
        if (!ok || size < sizeof(IMAGE_DOS_HEADER))
            return false;
        const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data());
        // The whole NT header must lie inside the file before nt is read. With e_lfanew 0x80 and
        // the 264 bytes of the 64-bit header, the file needs at least 392 bytes.
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || (DWORD)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS) > size)
            return false;
        nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(bytes.data() + dos->e_lfanew);
        // The test is built for the same machine as the DLLs.
        return nt->Signature == IMAGE_NT_SIGNATURE && nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR_MAGIC;
    }

    // A relative address as a pointer into the file; null outside every section.
    const BYTE *At(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER *s = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; i++, s++) {
            // The two sizes can differ: raw data is padded to the file alignment, while
            // zero-filled data takes room only in memory. The larger one bounds the section.
            DWORD span = std::max(s->Misc.VirtualSize, s->SizeOfRawData);
            if (rva >= s->VirtualAddress && rva < s->VirtualAddress + span) {
                // For a section at address 0x1000 whose data starts at file offset 0x400, the
                // address 0x1010 becomes offset 0x410.
                DWORD off = rva - s->VirtualAddress + s->PointerToRawData;
                return off < bytes.size() ? bytes.data() + off : nullptr;
            }
        }
        return nullptr;
    }

    const char *Text(DWORD rva) const { return reinterpret_cast<const char *>(At(rva)); }

    std::vector<std::string> Exports() const
    {
        std::vector<std::string> names;
        const IMAGE_DATA_DIRECTORY &d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        if (!d.VirtualAddress)
            return names;
        const IMAGE_EXPORT_DIRECTORY *e = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(At(d.VirtualAddress));
        // A table of relative addresses, one for each name, so every entry needs its own lookup.
        // Exports that have only an ordinal are not in it.
        const DWORD *rvas = reinterpret_cast<const DWORD *>(At(e->AddressOfNames));
        for (DWORD i = 0; i < e->NumberOfNames; i++)
            names.push_back(Text(rvas[i]));
        return names;
    }

    // DLL name (lower case) -> imported names; "#n" for an import by ordinal.
    std::vector<std::pair<std::string, std::vector<std::string>>> Imports() const
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        const IMAGE_DATA_DIRECTORY &d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // Without an import directory the address is 0, which lies in the headers and in no
        // section; At gives null and the result stays empty.
        const IMAGE_IMPORT_DESCRIPTOR *imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(At(d.VirtualAddress));
        for (; imp && imp->Name; imp++) {
            std::string dll = Text(imp->Name);
            std::transform(dll.begin(), dll.end(), dll.begin(), [](char c) { return (char)tolower(c); });
            std::vector<std::string> names;
            // The lookup table is preferred. Where a linker left it zero, FirstThunk serves, since
            // in the file it still holds the name references that the loader replaces with
            // addresses in memory.
            DWORD thunks = imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk;
            const IMAGE_THUNK_DATA *t = reinterpret_cast<const IMAGE_THUNK_DATA *>(At(thunks));
            for (; t && t->u1.AddressOfData; t++) {
                // The top bit marks an ordinal, kept in the low 16 bits: in a 32-bit file
                // 0x80000005 gives "#5". Otherwise the value is the address of a hint followed by
                // the name.
                if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal))
                    names.push_back("#" + std::to_string(IMAGE_ORDINAL(t->u1.Ordinal)));
                else
                    names.push_back(
                        reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(At((DWORD)t->u1.AddressOfData))->Name);
            }
            out.push_back({dll, names});
        }
        return out;
    }
};

// Turns each entry of the operation table into its spelling, so the expected names follow the
// table and not a second list kept here.
std::set<std::string> Operations()
{
    std::set<std::string> ops;
#define KAM_OP_NAME(name) ops.insert(#name);
    KAM_OPERATION_TABLE(KAM_OP_NAME)
#undef KAM_OP_NAME
    return ops;
}

std::string Join(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

} // namespace

KAM_TEST(PeModuleExportsTheFourEntryPoints)
{
    PeFile pe;
    KAM_REQUIRE(pe.Load(Module().path));
    std::vector<std::string> names = pe.Exports();
    // Sorted, so that one string comparison checks names, count and duplicates whatever order the
    // export table has.
    std::sort(names.begin(), names.end());
    KAM_EXPECT_EQ(Join(names), std::string("DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer"));
    KAM_EXPECT(pe.nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
}

KAM_TEST(PeModuleImportsTheOperationsByName)
{
    PeFile pe;
    KAM_REQUIRE(pe.Load(Module().path));
    std::set<std::string> want = Operations();
    // The other checks take their names from the table and would follow it if it grew or shrank;
    // this one pins its size.
    KAM_REQUIRE_EQ(want.size(), (size_t)41);
    bool found = false;
    // System DLLs only, besides the camera library: the compiler's runtime is linked in.
    const std::set<std::string> system = {
        "kernel32.dll", "user32.dll",   "gdi32.dll",  "advapi32.dll",
        "ole32.dll",    "oleaut32.dll", "msvcrt.dll", "rpcrt4.dll"}; // the proxy/stub's marshaling engine
    for (const auto &dll : pe.Imports()) {
        if (dll.first != "kam.dll") {
            KAM_EXPECT_EQ(system.count(dll.first), (size_t)1);
            if (!system.count(dll.first))
                printf("  unexpected import from %s\n", dll.first.c_str());
            continue;
        }
        found = true;
        std::set<std::string> got(dll.second.begin(), dll.second.end());
        // The set would hide a name imported twice; equal sizes rule that out. An import by
        // ordinal appears as "#n" and fails the comparison with want.
        KAM_EXPECT_EQ(got.size(), dll.second.size());
        KAM_EXPECT(got == want);
        for (const std::string &n : dll.second)
            if (!want.count(n))
                printf("  unexpected import KAM.dll!%s\n", n.c_str());
    }
    // Without this, a module that did not import from KAM.dll at all would pass, as the loop would
    // have nothing to compare.
    KAM_EXPECT(found);
}

KAM_TEST(PeCameraLibraryExportsPlainNames)
{
    PeFile pe;
    KAM_REQUIRE(pe.Load(ProgramFolder() + L"KAM.dll"));
    std::vector<std::string> names = pe.Exports();
    std::set<std::string> got(names.begin(), names.end());
    for (const std::string &op : Operations())
        KAM_EXPECT_EQ(got.count(op), (size_t)1);
    size_t sim = 0;
    for (const std::string &n : names) {
        // An '@' would come from stdcall decoration, as in _Name@8; the prefix check below also
        // refuses a leading underscore.
        KAM_EXPECT(n.find('@') == std::string::npos);
        KAM_EXPECT(n.compare(0, 3, "KAM") == 0);
        // The comparison adds 1 or 0. An export that starts with KAM but is neither an operation
        // nor a KAMSim name is left uncounted and breaks the sum below.
        sim += n.compare(0, 6, "KAMSim") == 0;
    }
    // Everything else it exports is the simulator's control API.
    KAM_EXPECT_EQ(sim + 41, names.size());
    // The sum alone would also hold for a library with just the 41 operations and no control
    // functions.
    KAM_EXPECT(sim > 0);
    for (const auto &dll : pe.Imports())
        KAM_EXPECT(dll.first.compare(0, 3, "lib") != 0); // no libgcc, libstdc++ or libwinpthread
}
