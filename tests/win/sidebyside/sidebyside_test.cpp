// Both builds of the module registered in one 64-bit prefix, as an installer of each puts
// them: they share CLSIDs, ProgIDs and the type library's GUID, and the registry shares the
// ProgID and TypeLib keys between the 32- and 64-bit views while each view has its own CLSID
// and Interface keys. Unregistering either build must leave the other whole: created by
// ProgID, its type library found. Each view is seen through kam_view_probe of its own build.
#define KAM_TEST_MAIN
#include <windows.h>
#include <ole2.h>

#include <string>

#include "KamControl_h.h"
#include "program.h"
#include "win_test.h"

namespace {

std::wstring g_bin64, g_bin32; // folders with KamControl.DLL, KAM.dll and kam_view_probe.exe

// Runs one build's probe; its exit code, or -1 if it did not run.
int Probe(const std::wstring &bin, const std::wstring &args)
{
    std::wstring cmd = L"\"" + bin + L"kam_view_probe.exe\" " + args;
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, bin.c_str(), &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return (int)code;
}

struct Build {
    const char *name;
    std::wstring *bin;
};

bool KeyExists(const std::wstring &path, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring LibKey()
{
    WCHAR s[40];
    StringFromGUID2(LIBID_KAMCONTROLLib, s, 40);
    return std::wstring(L"TypeLib\\") + s;
}

// Whatever a failed run left registered goes before the next and at the end.
void UnregisterBoth()
{
    Probe(g_bin32, L"unregister \"" + g_bin32 + L"KamControl.DLL\"");
    Probe(g_bin64, L"unregister \"" + g_bin64 + L"KamControl.DLL\"");
}

void RunOrder(int first)
{
    UnregisterBoth();
    Build builds[2] = {{"32-bit", &g_bin32}, {"64-bit", &g_bin64}};
    for (Build &b : builds)
        KAM_REQUIRE_EQ(Probe(*b.bin, L"register \"" + *b.bin + L"KamControl.DLL\""), 0);
    for (Build &b : builds)
        KAM_EXPECT_EQ(Probe(*b.bin, L"check"), 0);

    Build &gone = builds[first], &stays = builds[1 - first];
    printf("  unregistering the %s build\n", gone.name);
    KAM_REQUIRE_EQ(Probe(*gone.bin, L"unregister \"" + *gone.bin + L"KamControl.DLL\""), 0);
    KAM_EXPECT_EQ(Probe(*stays.bin, L"check"), 0);
    KAM_EXPECT_EQ(Probe(*gone.bin, L"absent"), 0);

    KAM_REQUIRE_EQ(Probe(*stays.bin, L"unregister \"" + *stays.bin + L"KamControl.DLL\""), 0);
    // Nothing of either build is left in either view.
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        KAM_EXPECT(!KeyExists(L"KamControl.KamCamera", view));
        KAM_EXPECT(!KeyExists(L"KamControl.KamComm.1", view));
        KAM_EXPECT(!KeyExists(LibKey(), view));
    }
    for (Build &b : builds)
        KAM_EXPECT_EQ(Probe(*b.bin, L"absent"), 0);
}

} // namespace

int kam_test_setup()
{
    g_bin64 = ProgramFolder();
    // The 32-bit build's programs, as the build names them (a Unix path through Z:).
    const char *other = getenv("KAM_WIN32_BIN");
    if (!other || !*other) {
        printf("KAM_WIN32_BIN is not set: no 32-bit build to stand beside this one\n");
        return 1;
    }
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, other, -1, wide, MAX_PATH);
    g_bin32 = wide;
    if (g_bin32.back() != L'\\')
        g_bin32 += L'\\';
    if (GetFileAttributesW((g_bin32 + L"kam_view_probe.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
        printf("no 32-bit build in %s\n", other);
        return 1;
    }
    return 0;
}

void kam_test_teardown() { UnregisterBoth(); }

KAM_TEST(SideBySideUnregister32BitFirst) { RunOrder(0); }

KAM_TEST(SideBySideUnregister64BitFirst) { RunOrder(1); }
