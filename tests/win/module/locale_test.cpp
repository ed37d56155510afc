// The registered type library as hosts and the platform's marshaler look it up: by locale 0
// (the marshaler's), the library's own 0x409, the user's locale and others, through
// LoadRegTypeLib and QueryPathOfRegTypeLib; and nothing of it once unregistered.
#include "fixture.h"

#include <oleauto.h>

#include <vector>

namespace {

std::wstring LibKey()
{
    WCHAR s[40];
    StringFromGUID2(LIBID_KAMCONTROLLib, s, 40);
    return std::wstring(L"TypeLib\\") + s;
}

bool KeyExists(const std::wstring &path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The locales a host asks for: neutral, the library's own, the user's and the system's, a
// sublanguage of English, and languages the library was never written for.
const LCID kLocales[] = {0, 0x409, 0x809, 0x411, 0x407, 0x40C, 0x804, 0x400, 0x800};

} // namespace

KAM_TEST(TypeLibFoundInEveryLocale)
{
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
    std::vector<LCID> locales(kLocales, kLocales + sizeof kLocales / sizeof kLocales[0]);
    locales.push_back(GetUserDefaultLCID());
    locales.push_back(GetSystemDefaultLCID());
    for (LCID lcid : locales) {
        KamComPtr<ITypeLib> lib;
        HRESULT hr = LoadRegTypeLib(LIBID_KAMCONTROLLib, 1, 0, lcid, lib.Put());
        if (hr != S_OK)
            kamtest::Fail(__FILE__, __LINE__,
                          "LoadRegTypeLib for locale " + kamtest::Hex(lcid) + ": " + kamtest::Hex((unsigned long)hr));
        if (lib) {
            // The library keeps its own locale whatever was asked.
            TLIBATTR *la = nullptr;
            KAM_REQUIRE_HR(lib.Get()->GetLibAttr(&la), S_OK);
            KAM_EXPECT_EQ(la->lcid, (LCID)0x409);
            lib.Get()->ReleaseTLibAttr(la);
        }
        BSTR path = nullptr;
        hr = QueryPathOfRegTypeLib(LIBID_KAMCONTROLLib, 1, 0, lcid, &path);
        if (hr != S_OK)
            kamtest::Fail(__FILE__, __LINE__,
                          "QueryPathOfRegTypeLib for locale " + kamtest::Hex(lcid) + ": " +
                              kamtest::Hex((unsigned long)hr));
        else
            KAM_EXPECT(_wcsicmp(path, Module().path.c_str()) == 0);
        SysFreeString(path);
    }
    // The key existing host projects name stays.
#ifdef _WIN64
    KAM_EXPECT(KeyExists(LibKey() + L"\\1.0\\409\\win64"));
#else
    KAM_EXPECT(KeyExists(LibKey() + L"\\1.0\\409\\win32"));
#endif

    KAM_REQUIRE_HR(Module().unregisterServer(), S_OK);
    KAM_EXPECT(!KeyExists(LibKey()));
    for (LCID lcid : locales) {
        KamComPtr<ITypeLib> lib;
        KAM_EXPECT(FAILED(LoadRegTypeLib(LIBID_KAMCONTROLLib, 1, 0, lcid, lib.Put())));
    }
}

// What registration wrote for other locales goes with it even when the user's locale has
// changed in between; another syskind's registration of the library stays.
KAM_TEST(TypeLibUnregisterLeavesOtherSyskind)
{
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
#ifdef _WIN64
    const wchar_t *own = L"win64", *other = L"win32";
#else
    const wchar_t *own = L"win32", *other = L"win64";
#endif
    // A stale locale of this build (a user whose locale was another at registration) and
    // the other build's registration under the neutral locale.
    std::wstring ver = LibKey() + L"\\1.0";
    std::wstring mine = ver + L"\\c0a\\" + own;
    std::wstring theirs = ver + L"\\0\\" + other;
    for (const std::wstring &k : {mine, theirs}) {
        HKEY key = nullptr;
        KAM_REQUIRE_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, k.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                       (LONG)ERROR_SUCCESS);
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(Module().path.c_str()),
                       (DWORD)((Module().path.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    KAM_REQUIRE_HR(Module().unregisterServer(), S_OK);
    KAM_EXPECT(!KeyExists(mine));
    KAM_EXPECT(!KeyExists(ver + L"\\c0a"));
    KAM_EXPECT(KeyExists(theirs));
    RegDeleteTreeW(HKEY_CLASSES_ROOT, LibKey().c_str());
}
