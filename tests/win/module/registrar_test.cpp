// The registration-script interpreter on its own, against a scratch key: the removal rules,
// values, variables as data only, and scripts that do not parse changing nothing.
#include "fixture.h"

#include "../../../server/registrar.h"

namespace {

const wchar_t kScratch[] = L"Software\\KamRegistrarTest";

// A fresh, empty scratch key, removed at scope end.
struct Scratch {
    HKEY key = nullptr;
    Scratch()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
        KAM_REQUIRE_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            (LONG)ERROR_SUCCESS);
    }
    ~Scratch()
    {
        if (key)
            RegCloseKey(key);
        RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    }

    HRESULT Run(const wchar_t *script, bool reg, const KamRegVariable *vars = nullptr, size_t n = 0)
    {
        return KamRunRegistryScript(script, wcslen(script), vars, n, reg, key);
    }

    bool Has(const wchar_t *path) const
    {
        HKEY k = nullptr;
        if (RegOpenKeyExW(key, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }

    // A value's text (REG_SZ), or "<none>".
    std::wstring Text(const wchar_t *path, const wchar_t *name = nullptr) const
    {
        WCHAR buf[512];
        DWORD bytes = sizeof buf, type = 0;
        if (RegGetValueW(key, path, name, RRF_RT_ANY, &type, buf, &bytes) != ERROR_SUCCESS)
            return L"<none>";
        if (type == REG_DWORD) {
            DWORD v = 0;
            memcpy(&v, buf, sizeof v);
            return L"dword:" + std::to_wstring(v);
        }
        return type == REG_SZ ? std::wstring(buf) : L"<type " + std::to_wstring(type) + L">";
    }

    DWORD SubkeyCount() const
    {
        DWORD n = 0, values = 0;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &n, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
        return n + values;
    }
};

const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

} // namespace

KAM_TEST(RegistrarRemovalRules)
{
    Scratch s;
    const wchar_t *script = L"HKCR\n{\n"
                            L"  Plain = s 'p'\n  {\n    Child = s 'c'\n  }\n"
                            L"  NoRemove Kept\n  {\n    ForceRemove Tree = s 't'\n    {\n      Deep\n    }\n  }\n"
                            L"  'Quoted Name' = d '42'\n"
                            L"  Numbers { val Hex = d '0x10' val Dec = d 7 }\n"
                            L"}\n";
    KAM_REQUIRE_HR(s.Run(script, true), S_OK);
    KAM_EXPECT_EQ(s.Text(L"Plain"), std::wstring(L"p"));
    KAM_EXPECT_EQ(s.Text(L"Plain\\Child"), std::wstring(L"c"));
    KAM_EXPECT_EQ(s.Text(L"Kept\\Tree"), std::wstring(L"t"));
    KAM_EXPECT(s.Has(L"Kept\\Tree\\Deep"));
    KAM_EXPECT_EQ(s.Text(L"Quoted Name"), std::wstring(L"dword:42"));
    KAM_EXPECT_EQ(s.Text(L"Numbers", L"Hex"), std::wstring(L"dword:16"));
    KAM_EXPECT_EQ(s.Text(L"Numbers", L"Dec"), std::wstring(L"dword:7"));

    // Others' keys: inside a force-removed key they go at the next registration; beside a
    // plain key's own they keep that key at unregistration.
    HKEY k = nullptr;
    RegCreateKeyExW(s.key, L"Kept\\Tree\\Foreign", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    RegCloseKey(k);
    RegCreateKeyExW(s.key, L"Plain\\Foreign", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    RegCloseKey(k);
    KAM_REQUIRE_HR(s.Run(script, true), S_OK);
    KAM_EXPECT(!s.Has(L"Kept\\Tree\\Foreign"));
    KAM_EXPECT(s.Has(L"Kept\\Tree\\Deep"));
    KAM_EXPECT(s.Has(L"Plain\\Foreign"));

    KAM_REQUIRE_HR(s.Run(script, false), S_OK);
    KAM_EXPECT(s.Has(L"Kept"));
    KAM_EXPECT(!s.Has(L"Kept\\Tree"));
    KAM_EXPECT(!s.Has(L"Plain\\Child"));
    KAM_EXPECT(!s.Has(L"Quoted Name"));
    KAM_EXPECT(!s.Has(L"Numbers"));
    // The plain key stays for the foreign key below it, without the value the script gave it.
    KAM_EXPECT(s.Has(L"Plain\\Foreign"));
    KAM_EXPECT_EQ(s.Text(L"Plain"), std::wstring(L"<none>"));
    RegDeleteTreeW(s.key, L"Plain");
    // Unregistering again finds nothing to remove and is no failure.
    KAM_EXPECT_HR(s.Run(script, false), S_OK);
    KAM_EXPECT(s.Has(L"Kept"));
}

KAM_TEST(RegistrarDeleteRemovesAtRegistration)
{
    Scratch s;
    HKEY k = nullptr;
    RegCreateKeyExW(s.key, L"Old\\Below", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    RegCloseKey(k);
    KAM_REQUIRE_HR(s.Run(L"HKCR { Delete Old }", true), S_OK);
    KAM_EXPECT(!s.Has(L"Old"));
    KAM_EXPECT_HR(s.Run(L"HKCR { Delete Old }", true), S_OK);
}

// Variables stand only inside values, as data: their text cannot end the value, name a key or
// start another entry, and it is not expanded again.
KAM_TEST(RegistrarVariablesAreData)
{
    struct Case {
        const wchar_t *value; // the variable's value, in the script's quoting
        const wchar_t *want;  // the value written
    };
    const Case cases[] = {
        {L"C:\\it''s\\m.dll", L"C:\\it's\\m.dll"},
        {L"a'' } ForceRemove Evil = s ''b", L"a' } ForceRemove Evil = s 'b"},
        {L"%OTHER%", L"%OTHER%"},
        {L"", L""},
    };
    for (const Case &c : cases) {
        Scratch s;
        KamRegVariable vars[] = {{L"Module", c.value}, {L"OTHER", L"no"}};
        KAM_REQUIRE_HR(s.Run(L"HKCR { Key = s '[%MODULE%]' { val V = s '%Module%, 1%%' } }", true, vars, 2), S_OK);
        KAM_EXPECT_EQ(s.Text(L"Key"), L"[" + std::wstring(c.want) + L"]");
        KAM_EXPECT_EQ(s.Text(L"Key", L"V"), std::wstring(c.want) + L", 1%");
        KAM_EXPECT(!s.Has(L"Evil"));
        KAM_EXPECT(!s.Has(L"Key\\Evil"));
        // Key: its default value and the named value; nothing else.
        HKEY k = nullptr;
        DWORD subkeys = 9, values = 9;
        RegOpenKeyExW(s.key, L"Key", 0, KEY_READ, &k);
        RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(k);
        KAM_EXPECT_EQ(subkeys, (DWORD)0);
        KAM_EXPECT_EQ(values, (DWORD)2);
        KAM_EXPECT_EQ(s.SubkeyCount(), (DWORD)1);
    }
}

// A script that does not follow the form is refused as a whole: nothing is written, not even
// the keys before the fault.
KAM_TEST(RegistrarMalformedScriptsChangeNothing)
{
    KamRegVariable vars[] = {{L"Module", L"m"}};
    const wchar_t *scripts[] = {
        L"HKCR { A = s 'unterminated }",
        L"HKCR { A = s 'a' { B = s 'b' }", // a brace short
        L"HKCR { A = x 'a' }",             // no such value type
        L"HKCR { A = d 'twelve' }",        // not a number
        L"HKCR { A = s '%NOSUCH%' }",      // unknown variable
        L"HKCR { A = s '%MODULE' }",       // variable not closed
        L"HKCR { %MODULE% = s 'a' }",      // a variable as a key name
        L"HKCR { 'A\\B' = s 'a' }",        // a path as a key name
        L"HKCR { A { val = s 'a' } }",     // a value without a name
        L"HKCR { ForceRemove }",           // a rule without a key
        L"HKCR { A = s 'a' } }",           // a brace too many
        L"HKLM { A = s 'a' }",             // another root
    };
    for (const wchar_t *script : scripts) {
        Scratch s;
        HRESULT hr = s.Run(script, true, vars, 1);
        KAM_EXPECT_HR(hr, kBadScript);
        if (hr != kBadScript)
            printf("  script: %s\n", kamtest::Narrow(script).c_str());
        KAM_EXPECT_EQ(s.SubkeyCount(), (DWORD)0);
        KAM_EXPECT_HR(s.Run(script, false, vars, 1), kBadScript);
    }
    Scratch s;
    KAM_EXPECT_HR(KamRunRegistryScript(nullptr, 0, nullptr, 0, true, s.key), E_INVALIDARG);
    KAM_EXPECT_HR(KamRunRegistryScript(L"HKCR { }", 8, nullptr, 1, true, s.key), E_INVALIDARG);
    KAM_EXPECT_HR(KamRunRegistryScript(L"HKCR { }", 8, nullptr, 0, true, nullptr), E_INVALIDARG);
    KAM_EXPECT_HR(s.Run(L"", true), S_OK); // an empty script does nothing
}
