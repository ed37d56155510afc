// DllRegisterServer and DllUnregisterServer, read back from the registry of this build's
// Wine prefix: the exact keys and values of both classes, registering twice, what
// unregistering leaves, the type library's registration, and module paths with characters
// that mean something in a registration script.
#include "fixture.h"

#include <map>
#include <vector>

namespace {

// ---- the registry as a tree of keys and values ----

struct RegData {
    DWORD type = REG_NONE;
    std::wstring text; // REG_SZ
    bool operator==(const RegData &o) const { return type == o.type && text == o.text; }
};

// Key path (below the root given, "" for the root itself) -> value name -> data.
typedef std::map<std::wstring, std::map<std::wstring, RegData>> RegTree;

void ReadTree(HKEY key, const std::wstring &path, RegTree *out)
{
    auto &values = (*out)[path];
    for (DWORD i = 0;; i++) {
        WCHAR name[256];
        DWORD nameLen = 256, type = 0, bytes = 0;
        if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(bytes + sizeof(WCHAR), 0);
        nameLen = 256;
        DWORD size = bytes;
        RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data.data(), &size);
        RegData d;
        d.type = type;
        if (type == REG_SZ)
            d.text = reinterpret_cast<const WCHAR *>(data.data());
        values[name] = d;
    }
    for (DWORD i = 0;; i++) {
        WCHAR name[256];
        DWORD nameLen = 256;
        if (RegEnumKeyExW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        ReadTree(sub, path.empty() ? name : path + L"\\" + name, out);
        RegCloseKey(sub);
    }
}

// The tree below HKCR\<path>; empty when the key does not exist.
RegTree Tree(const std::wstring &path)
{
    RegTree t;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return t;
    ReadTree(key, L"", &t);
    RegCloseKey(key);
    return t;
}

bool KeyExists(const std::wstring &path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring GuidText(REFGUID g)
{
    WCHAR s[40];
    StringFromGUID2(g, s, 40);
    return s;
}

RegData Sz(const std::wstring &s)
{
    RegData d;
    d.type = REG_SZ;
    d.text = s;
    return d;
}

// ---- what registration must write ----

struct ClassSpec {
    const wchar_t *name; // KamCamera, KamComm
    const CLSID *clsid;
    const wchar_t *bitmap;
    const wchar_t *misc;
};

const ClassSpec kClassSpecs[] = {
    {L"KamComm", &CLSID_KamComm, L"101", L"132497"},
    {L"KamCamera", &CLSID_KamCamera, L"103", L"131473"},
};

// HKCR\CLSID\{class}, as a tree relative to that key.
RegTree ExpectedClassKey(const ClassSpec &c, const std::wstring &module)
{
    std::wstring name = c.name;
    RegTree t;
    t[L""][L""] = Sz(name + L" Class");
    t[L"ProgID"][L""] = Sz(L"KamControl." + name + L".1");
    t[L"VersionIndependentProgID"][L""] = Sz(L"KamControl." + name);
    t[L"Programmable"];
    t[L"InprocServer32"][L""] = Sz(module);
    t[L"InprocServer32"][L"ThreadingModel"] = Sz(L"Apartment");
    t[L"Control"];
    t[L"Insertable"];
    t[L"ToolboxBitmap32"][L""] = Sz(module + L", " + c.bitmap);
    t[L"MiscStatus"][L""] = Sz(L"0");
    t[L"MiscStatus\\1"][L""] = Sz(c.misc);
    t[L"TypeLib"][L""] = Sz(GuidText(LIBID_KAMCONTROLLib));
    t[L"Version"][L""] = Sz(L"1.0");
    return t;
}

// The ProgID keys, each as a tree relative to itself.
std::vector<std::pair<std::wstring, RegTree>> ExpectedProgIds(const ClassSpec &c)
{
    std::wstring name = c.name;
    std::wstring clsid = GuidText(*c.clsid);
    RegTree versioned, independent;
    versioned[L""][L""] = Sz(name + L" Class");
    versioned[L"CLSID"][L""] = Sz(clsid);
    independent[L""][L""] = Sz(name + L" Class");
    independent[L"CLSID"][L""] = Sz(clsid);
    independent[L"CurVer"][L""] = Sz(L"KamControl." + name + L".1");
    return {{L"KamControl." + name + L".1", versioned}, {L"KamControl." + name, independent}};
}

void ExpectTree(const RegTree &got, const RegTree &want, const std::wstring &where)
{
    for (const auto &k : want) {
        auto g = got.find(k.first);
        if (g == got.end()) {
            kamtest::Fail(__FILE__, __LINE__, "missing key " + kamtest::Narrow((where + L"\\" + k.first).c_str()));
            continue;
        }
        for (const auto &v : k.second) {
            auto gv = g->second.find(v.first);
            std::string what = kamtest::Narrow((where + L"\\" + k.first + L" [" + v.first + L"]").c_str());
            if (gv == g->second.end())
                kamtest::Fail(__FILE__, __LINE__, "missing value " + what);
            else if (!(gv->second == v.second))
                kamtest::Fail(__FILE__, __LINE__,
                              "value " + what + ": type " + std::to_string(gv->second.type) + " \"" +
                                  kamtest::Narrow(gv->second.text.c_str()) + "\", wanted \"" +
                                  kamtest::Narrow(v.second.text.c_str()) + "\"");
        }
        for (const auto &gv : g->second)
            if (!k.second.count(gv.first))
                kamtest::Fail(__FILE__, __LINE__,
                              "extra value " +
                                  kamtest::Narrow((where + L"\\" + k.first + L" [" + gv.first + L"]").c_str()));
    }
    for (const auto &k : got)
        if (!want.count(k.first))
            kamtest::Fail(__FILE__, __LINE__, "extra key " + kamtest::Narrow((where + L"\\" + k.first).c_str()));
}

// Every key both classes own, exactly, for a module registered from `module`.
void ExpectRegistered(const std::wstring &module)
{
    for (const ClassSpec &c : kClassSpecs) {
        std::wstring key = L"CLSID\\" + GuidText(*c.clsid);
        ExpectTree(Tree(key), ExpectedClassKey(c, module), key);
        for (const auto &p : ExpectedProgIds(c))
            ExpectTree(Tree(p.first), p.second, p.first);
    }
    // The type library, registered from the module's own file under its locale.
    std::wstring lib = L"TypeLib\\" + GuidText(LIBID_KAMCONTROLLib) + L"\\1.0";
    RegTree t = Tree(lib);
    KAM_EXPECT_EQ(t[L""][L""].text, std::wstring(L"KamControl 1.0 Type Library"));
#ifdef _WIN64
    KAM_EXPECT_EQ(t[L"409\\win64"][L""].text, module);
#else
    KAM_EXPECT_EQ(t[L"409\\win32"][L""].text, module);
#endif
    const IID *iids[] = {&IID_IKamCamera, &IID_IKamComm};
    for (const IID *iid : iids) {
        RegTree i = Tree(L"Interface\\" + GuidText(*iid));
        KAM_EXPECT_EQ(i[L"TypeLib"][L""].text, GuidText(LIBID_KAMCONTROLLib));
    }
    // The camera interface is marshaled by the module's own proxy/stub (class id: the IID),
    // the bus interface by the platform's marshaler over the type library.
    std::wstring ps = GuidText(IID_IKamCamera);
    RegTree camera = Tree(L"Interface\\" + ps), bus = Tree(L"Interface\\" + GuidText(IID_IKamComm));
    KAM_EXPECT_EQ(camera[L"ProxyStubClsid32"][L""].text, ps);
    KAM_EXPECT_EQ(bus[L"ProxyStubClsid32"][L""].text, std::wstring(L"{00020424-0000-0000-C000-000000000046}"));
    RegTree psKey = Tree(L"CLSID\\" + ps);
    KAM_EXPECT_EQ(psKey[L"InprocServer32"][L""].text, module);
    KAM_EXPECT_EQ(psKey[L"InprocServer32"][L"ThreadingModel"].text, std::wstring(L"Both"));
}

// Nothing of either class and of the library remains; the CLSID key does.
void ExpectUnregistered()
{
    KAM_EXPECT(KeyExists(L"CLSID"));
    for (const ClassSpec &c : kClassSpecs) {
        KAM_EXPECT(!KeyExists(L"CLSID\\" + GuidText(*c.clsid)));
        for (const auto &p : ExpectedProgIds(c))
            KAM_EXPECT(!KeyExists(p.first));
    }
    KAM_EXPECT(!KeyExists(L"TypeLib\\" + GuidText(LIBID_KAMCONTROLLib)));
    KAM_EXPECT(!KeyExists(L"CLSID\\" + GuidText(IID_IKamCamera))); // the proxy/stub
    const IID *iids[] = {&IID_IKamCamera, &IID_IKamComm};
    for (const IID *iid : iids)
        KAM_EXPECT(!KeyExists(L"Interface\\" + GuidText(*iid)));
}

std::wstring ModuleFileName(HMODULE m)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(m, path, MAX_PATH);
    WCHAR wide[MAX_PATH];
    int w = MultiByteToWideChar(CP_ACP, 0, path, (int)n, wide, MAX_PATH);
    return std::wstring(wide, w > 0 ? w : 0);
}

void AddKey(const std::wstring &path)
{
    HKEY key = nullptr;
    KAM_REQUIRE_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                   (LONG)ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

KAM_TEST(RegistrationWritesExactlyTheClassesAndLibrary)
{
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
    ExpectRegistered(ModuleFileName(Module().module));
    // A host finds the classes by ProgID.
    CLSID clsid = GUID_NULL;
    KAM_EXPECT_HR(CLSIDFromProgID(L"KamControl.KamCamera", &clsid), S_OK);
    KAM_EXPECT(IsEqualCLSID(clsid, CLSID_KamCamera));
    KAM_EXPECT_HR(CLSIDFromProgID(L"KamControl.KamComm.1", &clsid), S_OK);
    KAM_EXPECT(IsEqualCLSID(clsid, CLSID_KamComm));
    // And the library through the registry.
    KamComPtr<ITypeLib> lib;
    KAM_EXPECT_HR(LoadRegTypeLib(LIBID_KAMCONTROLLib, 1, 0, 0x409, lib.Put()), S_OK);
    KAM_REQUIRE_HR(Module().unregisterServer(), S_OK);
    ExpectUnregistered();
}

// Registering again rebuilds the force-removed keys: one copy of everything, and what others
// left inside them is gone.
KAM_TEST(RegistrationTwiceLeavesOneCopy)
{
    std::wstring module = ModuleFileName(Module().module);
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
    std::wstring camera = L"CLSID\\" + GuidText(CLSID_KamCamera);
    AddKey(camera + L"\\Stale");
    AddKey(camera + L"\\ToolboxBitmap32\\Stale");
    AddKey(L"CLSID\\" + GuidText(CLSID_KamComm) + L"\\Control\\Stale");
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
    ExpectRegistered(module);
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
    ExpectRegistered(module);
    KAM_REQUIRE_HR(Module().unregisterServer(), S_OK);
    ExpectUnregistered();
}

// Unregistering keeps the CLSID key and other classes' keys in it.
KAM_TEST(UnregistrationLeavesClsidAndOthers)
{
    const std::wstring other = L"CLSID\\{5B4C0F4E-2E38-4D65-9D59-7D6B0B6B7A11}";
    AddKey(other);
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
    KAM_REQUIRE_HR(Module().unregisterServer(), S_OK);
    ExpectUnregistered();
    KAM_EXPECT(KeyExists(other));
    RegDeleteKeyW(HKEY_CLASSES_ROOT, other.c_str());

    // Unregistering twice: the classes' keys are gone already and their removal is no
    // failure; the library is not registered, and the platform's answer to that is passed on.
    HRESULT hr = Module().unregisterServer();
    KAM_EXPECT(FAILED(hr));
    ExpectUnregistered();
}

// Registration may run while instances live, and does not keep the module loaded.
KAM_TEST(RegistrationWithInstancesAlive)
{
    KamComPtr<IClassFactory> f;
    KamComPtr<IUnknown> obj;
    KAM_REQUIRE_HR(GetFactory(CLSID_KamCamera, f.Put()), S_OK);
    KAM_REQUIRE_HR(f->CreateInstance(nullptr, IID_IUnknown, obj.PutVoid()), S_OK);
    f.Reset();
    KAM_EXPECT_HR(Module().registerServer(), S_OK);
    KAM_EXPECT_HR(Module().unregisterServer(), S_OK);
    obj.Reset();
    KAM_EXPECT_HR(Module().canUnloadNow(), S_OK);
    ExpectUnregistered();
}

// The module's path is data of the values that name it: a quote stays single, and text that
// reads as script (quotes, braces, key words, variables) stays part of the path.
KAM_TEST(RegistrationModulePathIsDataOnly)
{
    const wchar_t *folders[] = {
        L"it's",
        L"a' } ForceRemove KamInjected = s 'b",
        L"x'' { val Evil = s ''y",
        L"100%MODULE%%APPID%%%",
        L"{8236F899-0765-4E74-867B-69F0CBD7808B} = s 'c'",
    };
    for (const wchar_t *folder : folders) {
        KamModuleUnderTest copy;
        KAM_REQUIRE(KamLoadModuleCopy(folder, &copy));
        std::wstring module = ModuleFileName(copy.module);
        KAM_EXPECT_EQ(module, copy.path);
        KAM_EXPECT_HR(copy.registerServer(), S_OK);
        ExpectRegistered(copy.path);
        KAM_EXPECT(!KeyExists(L"KamInjected"));
        KAM_EXPECT(!KeyExists(L"CLSID\\KamInjected"));
        KAM_EXPECT_HR(copy.unregisterServer(), S_OK);
        ExpectUnregistered();
        FreeLibrary(copy.module);
    }
}

// A module whose path fills the whole buffer of 260 characters registers nothing.
KAM_TEST(RegistrationPathTooLong)
{
    // Folders below the program's folder until the module's path is 260 characters or more.
    std::wstring dir = ProgramFolder();
    while (dir.size() + wcslen(L"KamControl.DLL") < MAX_PATH) {
        dir += std::wstring(50, L'p') + L"\\";
        CreateDirectoryW((L"\\\\?\\" + dir).c_str(), nullptr);
    }
    std::wstring path = dir + L"KamControl.DLL";
    KAM_REQUIRE(path.size() >= MAX_PATH);
    KAM_REQUIRE(CopyFileW((ProgramFolder() + L"KamControl.DLL").c_str(), (L"\\\\?\\" + path).c_str(), FALSE));
    HMODULE m = LoadLibraryW((L"\\\\?\\" + path).c_str());
    KAM_REQUIRE(m != nullptr);
    KamDllFn reg = (KamDllFn)(void *)GetProcAddress(m, "DllRegisterServer");
    KAM_REQUIRE(reg != nullptr);
    KAM_EXPECT_HR(reg(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    // It stopped at the first class: nothing was written.
    ExpectUnregistered();
    FreeLibrary(m);
}
