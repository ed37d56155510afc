// DllRegisterServer and DllUnregisterServer: every class's script in table order, then the
// type library.
#include "module.h"
#include "proxy.h"

#include <oleauto.h>
#include <stdio.h>
#include <wchar.h>

namespace {

#ifdef _WIN64
const wchar_t kSysKindKey[] = L"win64";
#else
const wchar_t kSysKindKey[] = L"win32";
#endif

// The library answers for its own locale (0x409, registered by RegisterTypeLib) and, so that
// a lookup in any locale finds it, for the neutral locale, which every lookup falls back to
// (the platform's marshaler asks for it), and for the user's locale.
void ExtraLocales(LCID own, LCID (&out)[2], int *n)
{
    *n = 0;
    const LCID wanted[] = {0, GetUserDefaultLCID()};
    for (LCID l : wanted) {
        bool seen = l == own;
        for (int i = 0; i < *n; i++)
            seen = seen || out[i] == l;
        if (!seen)
            out[(*n)++] = l;
    }
}

// HKCR\TypeLib\{libid}\major.minor, as RegisterTypeLib names it.
void VersionKey(const TLIBATTR &a, WCHAR (&key)[80])
{
    WCHAR guid[40];
    StringFromGUID2(a.guid, guid, 40);
    swprintf(key, 80, L"TypeLib\\%ls\\%x.%x", guid, a.wMajorVerNum, a.wMinorVerNum);
}

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

// <version>\<lcid>\win32|win64 = path for the extra locales.
HRESULT RegisterExtraLocales(const TLIBATTR &a, const WCHAR *path)
{
    LCID extra[2];
    int n = 0;
    ExtraLocales(a.lcid, extra, &n);
    WCHAR ver[80];
    VersionKey(a, ver);
    for (int i = 0; i < n; i++) {
        WCHAR sub[120];
        swprintf(sub, 120, L"%ls\\%lx\\%ls", ver, static_cast<unsigned long>(extra[i]), kSysKindKey);
        HKEY key = nullptr;
        HRESULT hr =
            FromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, sub, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
        if (FAILED(hr))
            return hr;
        hr = FromWin32(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path),
                                      static_cast<DWORD>((wcslen(path) + 1) * sizeof(WCHAR))));
        RegCloseKey(key);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Removes this build's entry under every locale but the library's own (which UnRegisterTypeLib
// removes): the user's locale may have changed since registration. Another build's entries
// (the other syskind) stay, and so does a locale key that still holds one.
void UnregisterExtraLocales(const TLIBATTR &a)
{
    WCHAR ver[80];
    VersionKey(a, ver);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, ver, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    WCHAR own[16];
    swprintf(own, 16, L"%lx", static_cast<unsigned long>(a.lcid));
    // Collected first: deleting while enumerating shifts the indices.
    WCHAR names[32][16];
    DWORD count = 0;
    for (DWORD i = 0; count < 32; i++) {
        WCHAR name[16];
        DWORD len = 16;
        LONG rc = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA)
            continue; // not a locale
        if (rc != ERROR_SUCCESS)
            break;
        if (wcsspn(name, L"0123456789abcdefABCDEF") != wcslen(name) || _wcsicmp(name, own) == 0)
            continue; // FLAGS, HELPDIR, the library's own locale
        wcscpy(names[count++], name);
    }
    for (DWORD i = 0; i < count; i++) {
        HKEY lcidKey = nullptr;
        if (RegOpenKeyExW(key, names[i], 0, KEY_READ | KEY_WRITE, &lcidKey) != ERROR_SUCCESS)
            continue;
        RegDeleteKeyW(lcidKey, kSysKindKey);
        DWORD subkeys = 1;
        RegQueryInfoKeyW(lcidKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(lcidKey);
        if (subkeys == 0)
            RegDeleteKeyW(key, names[i]);
    }
    RegCloseKey(key);
}

// The module's path for the type library, as GetModuleFileNameA gives it, and the same path
// with the extension ".tlb" in case the module carries no library of its own.
HRESULT ModulePath(WCHAR (&path)[MAX_PATH], WCHAR (&tlbPath)[MAX_PATH + 4])
{
    char pathA[MAX_PATH];
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetModuleFileNameA(g_KamModule.m_hInst, pathA, MAX_PATH);
    if (n == 0) {
        DWORD err = GetLastError();
        return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
    }
    if (n >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    int wide = MultiByteToWideChar(CP_ACP, 0, pathA, static_cast<int>(n), path, MAX_PATH - 1);
    if (wide <= 0)
        return E_OUTOFMEMORY;
    path[wide] = 0;
    wcscpy(tlbPath, path);
    WCHAR *dot = wcsrchr(tlbPath, L'.');
    WCHAR *slash = wcsrchr(tlbPath, L'\\');
    if (!dot || (slash && dot < slash))
        dot = tlbPath + wcslen(tlbPath);
    wcscpy(dot, L".tlb");
    return S_OK;
}

// Loads the module's type library (resource "TYPELIB" 1, else the .tlb beside it) and says
// which file it came from.
HRESULT LoadModuleTypeLib(ITypeLib **ppLib, const WCHAR **ppFrom, WCHAR (&path)[MAX_PATH],
                          WCHAR (&tlbPath)[MAX_PATH + 4])
{
    *ppLib = nullptr;
    HRESULT hr = ModulePath(path, tlbPath);
    if (FAILED(hr))
        return hr;
    hr = LoadTypeLibEx(path, REGKIND_NONE, ppLib);
    *ppFrom = path;
    if (FAILED(hr)) {
        hr = LoadTypeLibEx(tlbPath, REGKIND_NONE, ppLib);
        *ppFrom = tlbPath;
    }
    return hr;
}

HRESULT RegisterTypeLibrary()
{
    WCHAR path[MAX_PATH], tlbPath[MAX_PATH + 4];
    ITypeLib *lib = nullptr;
    const WCHAR *from = nullptr;
    HRESULT hr = LoadModuleTypeLib(&lib, &from, path, tlbPath);
    if (FAILED(hr))
        return hr;
    // The help folder is the folder of the library's help file; the library names none.
    BSTR helpFile = nullptr;
    WCHAR helpDir[MAX_PATH] = L"";
    if (SUCCEEDED(lib->GetDocumentation(-1, nullptr, nullptr, nullptr, &helpFile)) && helpFile) {
        const WCHAR *slash = wcsrchr(helpFile, L'\\');
        size_t len = slash ? static_cast<size_t>(slash - helpFile) : 0;
        if (len < MAX_PATH) {
            wmemcpy(helpDir, helpFile, len);
            helpDir[len] = 0;
        }
    }
    SysFreeString(helpFile);
    hr = RegisterTypeLib(lib, const_cast<WCHAR *>(from), helpDir);
    TLIBATTR *attr = nullptr;
    if (SUCCEEDED(hr))
        hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        hr = RegisterExtraLocales(*attr, from);
        lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    return hr;
}

HRESULT UnregisterTypeLibrary()
{
    WCHAR path[MAX_PATH], tlbPath[MAX_PATH + 4];
    ITypeLib *lib = nullptr;
    const WCHAR *from = nullptr;
    HRESULT hr = LoadModuleTypeLib(&lib, &from, path, tlbPath);
    if (FAILED(hr))
        return hr;
    TLIBATTR *attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        // The other locales first: UnRegisterTypeLib removes the version key only once
        // nothing else is left in it.
        UnregisterExtraLocales(*attr);
        hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
        lib->ReleaseTLibAttr(attr);
    }
    lib->Release();
    return hr;
}

} // namespace

HRESULT KamRegisterServer()
{
    // Neither class has component categories to register.
    for (KamClassEntry *e = g_KamModule.m_pObjMap; e->pclsid; e++) {
        HRESULT hr = e->pfnUpdateRegistry(TRUE);
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = RegisterTypeLibrary();
    // The type library named the platform's marshaler for the camera interface; the
    // module's own proxy/stub takes its place.
    if (SUCCEEDED(hr))
        hr = KamProxyUpdateRegistry(true);
    return hr;
}

HRESULT KamUnregisterServer()
{
    for (KamClassEntry *e = g_KamModule.m_pObjMap; e->pclsid; e++) {
        HRESULT hr = e->pfnUpdateRegistry(FALSE);
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = KamProxyUpdateRegistry(false);
    if (FAILED(hr))
        return hr;
    return UnregisterTypeLibrary();
}
