// The module's resources as installers, toolboxes and version readers see them: every one
// in language 0x0411; the registration scripts, the two toolbox pictures, the project name,
// the version record and the type library.
#include "fixture.h"

#include <vector>

namespace {

// Looks up resources in the module under test and compares what comes back with fixed expected
// values. Two helpers serve several checks: one fetches the raw bytes of a resource in kLang, the
// other collects the languages it exists in. The script and bitmap tests work on those raw bytes,
// while the project name and one bitmap are also loaded through the ordinary platform calls. The
// version test goes by the module's path instead of its handle, so it reads the file. No test here
// leaves state behind for another.
const WORD kLang = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT); // 0x0411
// Resource types by number (the RT_ names are narrow in this build).
// 2 bitmap, 6 string table, 16 version.

// A resource's bytes, found in exactly the module's language.
bool Resource(LPCWSTR type, LPCWSTR name, const BYTE **data, DWORD *size)
{
    // On a failed lookup the function returns before writing to data or size, so callers set both
    // beforehand.
    HRSRC r = FindResourceExW(Module().module, type, name, kLang);
    if (!r)
        return false;
    // The bytes belong to the loaded module: nothing is freed, and the pointer holds only while
    // the module stays loaded.
    HGLOBAL g = LoadResource(Module().module, r);
    *data = g ? static_cast<const BYTE *>(LockResource(g)) : nullptr;
    *size = SizeofResource(Module().module, r);
    return *data != nullptr;
}

struct LangCollector {
    std::vector<WORD> langs;
    // Static because the platform takes a plain function pointer; the collector itself travels
    // through the LONG_PTR argument.
    static BOOL CALLBACK Add(HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR self)
    {
        reinterpret_cast<LangCollector *>(self)->langs.push_back(lang);
        // TRUE keeps the enumeration going; stopping at the first language would hide a second
        // one.
        return TRUE;
    }
};

// The languages a resource exists in.
std::vector<WORD> Languages(LPCWSTR type, LPCWSTR name)
{
    LangCollector c;
    // The result is not checked: a resource that does not exist simply leaves the list empty,
    // which the caller sees as a size other than 1.
    EnumResourceLanguagesW(Module().module, type, name, LangCollector::Add, reinterpret_cast<LONG_PTR>(&c));
    return c.langs;
}

std::string ScriptText(UINT id)
{
    const BYTE *data = nullptr;
    DWORD size = 0;
    if (!Resource(L"REGISTRY", MAKEINTRESOURCEW(id), &data, &size))
        return "";
    // The length is passed because resource data need not end in a null.
    return std::string(reinterpret_cast<const char *>(data), size);
}

} // namespace

KAM_TEST(ResourcesAllInLanguage0411)
{
    struct Case {
        LPCWSTR type;
        LPCWSTR name;
    };
    // String tables are stored in blocks of 16 numbered from 1, so string 100 is in block 100 / 16
    // + 1 = 7, which holds 96 to 111.
    const Case cases[] = {
        {L"REGISTRY", MAKEINTRESOURCEW(102)},
        {L"REGISTRY", MAKEINTRESOURCEW(104)},
        {MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(101)},
        {MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(103)},
        {L"TYPELIB", MAKEINTRESOURCEW(1)},
        {MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(100 / 16 + 1)}, // the string table block holding 100
        {MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1)},
    };
    for (const Case &c : cases) {
        std::vector<WORD> langs = Languages(c.type, c.name);
        KAM_EXPECT_EQ(langs.size(), (size_t)1);
        if (!langs.empty())
            KAM_EXPECT_EQ(langs[0], kLang);
    }
}

// Each script names its own class and picture, and the camera's does not name the bus's.
KAM_TEST(ResourcesRegistrationScripts)
{
    std::string camera = ScriptText(102), bus = ScriptText(104);
    // Needed before the searches: in an empty text the checks that a name is absent would pass
    // without proving anything.
    KAM_REQUIRE(!camera.empty() && !bus.empty());
    KAM_EXPECT(camera.find("KamControl.KamCamera.1") != std::string::npos);
    KAM_EXPECT(camera.find("'%MODULE%, 103'") != std::string::npos);
    KAM_EXPECT(camera.find("KamComm") == std::string::npos);
    KAM_EXPECT(bus.find("KamControl.KamComm.1") != std::string::npos);
    KAM_EXPECT(bus.find("'%MODULE%, 101'") != std::string::npos);
    KAM_EXPECT(bus.find("KamCamera") == std::string::npos);
}

KAM_TEST(ResourcesToolboxBitmaps)
{
    const BYTE *a = nullptr, *b = nullptr;
    DWORD aSize = 0, bSize = 0;
    // A bitmap resource has no file header, so the bytes start at the BITMAPINFOHEADER. A row of
    // 16 pixels at 4 bits is 8 bytes, already a multiple of four, which makes the total 40 + 64 +
    // 128 = 232.
    KAM_REQUIRE(Resource(MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(101), &a, &aSize));
    KAM_REQUIRE(Resource(MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(103), &b, &bSize));
    // Header, 16 palette entries, 16 rows of 8 bytes.
    KAM_REQUIRE_EQ(aSize, (DWORD)(40 + 16 * 4 + 16 * 8));
    // Equal sizes keep the memcmp below within both resources.
    KAM_REQUIRE_EQ(bSize, aSize);
    KAM_EXPECT(memcmp(a, b, aSize) == 0);
    BITMAPINFOHEADER h;
    memcpy(&h, a, sizeof h);
    KAM_EXPECT_EQ(h.biSize, (DWORD)40);
    KAM_EXPECT_EQ(h.biWidth, 16L);
    KAM_EXPECT_EQ(h.biHeight, 16L);
    KAM_EXPECT_EQ(h.biPlanes, (WORD)1);
    KAM_EXPECT_EQ(h.biBitCount, (WORD)4);
    KAM_EXPECT_EQ(h.biCompression, (DWORD)BI_RGB);
    // The standard 16-colour palette, as red, green, blue (stored blue, green, red, 0).
    static const BYTE kPalette[16][3] = {
        {0, 0, 0},       {0x80, 0, 0},       {0, 0x80, 0},       {0x80, 0x80, 0},    {0, 0, 0x80}, {0x80, 0, 0x80},
        {0, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80}, {0xFF, 0, 0},       {0, 0xFF, 0}, {0xFF, 0xFF, 0},
        {0, 0, 0xFF},    {0xFF, 0, 0xFF},    {0, 0xFF, 0xFF},    {0xFF, 0xFF, 0xFF},
    };
    for (int i = 0; i < 16; i++) {
        // Entry 9, for example, lies at 40 + 36 = 76 and is pure red, so its bytes must be 0, 0,
        // 0xFF, 0.
        const BYTE *q = a + 40 + 4 * i;
        KAM_EXPECT(q[0] == kPalette[i][2] && q[1] == kPalette[i][1] && q[2] == kPalette[i][0] && q[3] == 0);
    }
    // A picture, not a blank: more than one colour is used.
    bool varied = false;
    // Pixel bytes begin at offset 104, after header and palette; the scan stops at the first that
    // differs from the one there.
    for (DWORD i = 40 + 64; i < aSize && !varied; i++)
        varied = a[i] != a[40 + 64];
    KAM_EXPECT(varied);
    // And the platform reads it as a bitmap.
    HBITMAP bmp = LoadBitmapW(Module().module, MAKEINTRESOURCEW(103));
    KAM_EXPECT(bmp != nullptr);
    if (bmp) {
        BITMAP info = {};
        GetObjectW(bmp, sizeof info, &info);
        KAM_EXPECT_EQ(info.bmWidth, 16L);
        KAM_EXPECT_EQ(info.bmHeight, 16L);
        // A bitmap from LoadBitmapW belongs to the caller.
        DeleteObject(bmp);
    }
}

KAM_TEST(ResourcesProjectName)
{
    WCHAR text[64] = L"";
    // LoadStringW returns the characters copied without the terminator, 10 for this name.
    KAM_EXPECT_EQ(LoadStringW(Module().module, 100, text, 64), 10);
    KAM_EXPECT_EQ((const wchar_t *)text, L"KamControl");
}

KAM_TEST(ResourcesVersionRecord)
{
    std::vector<wchar_t> path(Module().path.begin(), Module().path.end());
    path.push_back(0);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.data(), &handle);
    KAM_REQUIRE(size > 0);
    // The pointers VerQueryValueW hands out below point into this block, so it has to outlive
    // them.
    std::vector<BYTE> block(size);
    KAM_REQUIRE(GetFileVersionInfoW(path.data(), 0, size, block.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT len = 0;
    KAM_REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &len));
    KAM_REQUIRE(len >= sizeof(VS_FIXEDFILEINFO));
    KAM_EXPECT_EQ(fixed->dwSignature, (DWORD)0xFEEF04BD);
    KAM_EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)0x00010000);
    KAM_EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)0x00000007);
    KAM_EXPECT_EQ(fixed->dwProductVersionMS, (DWORD)0x00010000);
    KAM_EXPECT_EQ(fixed->dwProductVersionLS, (DWORD)0x00000007);
    KAM_EXPECT_EQ(fixed->dwFileFlagsMask, (DWORD)0x3F);
    KAM_EXPECT_EQ(fixed->dwFileFlags, (DWORD)0);
    KAM_EXPECT_EQ(fixed->dwFileOS, (DWORD)VOS__WINDOWS32);
    KAM_EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_DLL);

    DWORD *translation = nullptr;
    KAM_REQUIRE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &len));
    // Four bytes are exactly one language and code page pair, with the language in the low word.
    KAM_REQUIRE_EQ(len, (UINT)4);
    KAM_EXPECT_EQ(LOWORD(*translation), (WORD)0x0411);
    KAM_EXPECT_EQ(HIWORD(*translation), (WORD)1200);

    struct Entry {
        const wchar_t *name;
        const wchar_t *value;
    };
    const Entry entries[] = {
        {L"FileDescription", L"KamControl Module"},
        {L"FileVersion", L"1.07"},
        {L"InternalName", L"KamControl"},
        {L"OriginalFilename", L"KamControl.DLL"},
        {L"ProductName", L"KamControl Module"},
        {L"ProductVersion", L"1.07"},
        {L"OLESelfRegister", L""},
        {L"CompanyName", L""},
        {L"LegalTrademarks", L""},
        {L"PrivateBuild", L""},
        {L"SpecialBuild", L""},
    };
    for (const Entry &e : entries) {
        // The table's name is that pair in hexadecimal: 0411 for the language and 04b0 for code
        // page 1200.
        std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + e.name;
        wchar_t *value = nullptr;
        len = 0;
        BOOL found = VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &len);
        KAM_EXPECT(found);
        if (found && value)
            KAM_EXPECT_EQ((const wchar_t *)value, e.value);
    }
}
