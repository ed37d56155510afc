// An in-memory registry behind the shim's registry calls: keys by case-insensitive name,
// values by name, open keys as pointers into the tree (a deleted key stays allocated while
// open, as a real handle would stay valid).
#include "registry_shim.h"

#include <wctype.h>

#include <algorithm>

namespace {
ShimKey g_root;
DWORD g_lastError = 0;
std::vector<std::unique_ptr<ShimKey>> g_graveyard; // deleted keys, freed at Reset

std::wstring Fold(const wchar_t *s)
{
    std::wstring out;
    for (; *s; s++)
        out += (wchar_t)towlower((wint_t)*s);
    return out;
}
} // namespace

HKEY const kShimClassesRoot = &g_root;

void ShimRegistryReset()
{
    g_root.keys.clear();
    g_root.values.clear();
    std::vector<std::unique_ptr<ShimKey>>().swap(g_graveyard); // its block too: nothing outlives an input
}

const ShimKey &ShimRegistryRoot() { return g_root; }

bool ShimKey::SameAs(const ShimKey &o) const
{
    if (values != o.values || keys.size() != o.keys.size())
        return false;
    for (auto a = keys.begin(), b = o.keys.begin(); a != keys.end(); ++a, ++b)
        if (a->first != b->first || !a->second->SameAs(*b->second))
            return false;
    return true;
}

size_t ShimKey::Count() const
{
    size_t n = 1 + values.size();
    for (auto &k : keys)
        n += k.second->Count();
    return n;
}

int _wcsicmp(const wchar_t *a, const wchar_t *b)
{
    for (;; a++, b++) {
        wint_t x = towlower((wint_t)*a), y = towlower((wint_t)*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

LONG RegCreateKeyExW(HKEY parent, LPCWSTR name, DWORD, wchar_t *, DWORD, REGSAM, void *, HKEY *result, DWORD *)
{
    if (!parent || !name || !result)
        return ERROR_INVALID_DATA;
    auto &slot = parent->keys[Fold(name)];
    if (!slot)
        slot.reset(new ShimKey);
    *result = slot.get();
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY parent, LPCWSTR name, DWORD, REGSAM, HKEY *result)
{
    if (!parent || !name || !result)
        return ERROR_INVALID_DATA;
    auto it = parent->keys.find(Fold(name));
    if (it == parent->keys.end())
        return ERROR_FILE_NOT_FOUND;
    *result = it->second.get();
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) { return key ? ERROR_SUCCESS : ERROR_INVALID_DATA; }

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE *data, DWORD bytes)
{
    if (!key || (!data && bytes))
        return ERROR_INVALID_DATA;
    key->values[name ? Fold(name) : std::wstring()] = {type, std::vector<uint8_t>(data, data + bytes)};
    return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name)
{
    if (!key)
        return ERROR_INVALID_DATA;
    return key->values.erase(name ? Fold(name) : std::wstring()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

static LONG Delete(HKEY parent, LPCWSTR name, bool tree)
{
    if (!parent || !name)
        return ERROR_INVALID_DATA;
    auto it = parent->keys.find(Fold(name));
    if (it == parent->keys.end())
        return ERROR_FILE_NOT_FOUND;
    if (!tree && !it->second->keys.empty())
        return 5; // access denied: a key with subkeys
    g_graveyard.push_back(std::move(it->second));
    parent->keys.erase(it);
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyW(HKEY parent, LPCWSTR name) { return Delete(parent, name, false); }
LONG RegDeleteTreeW(HKEY parent, LPCWSTR name) { return Delete(parent, name, true); }

LONG RegQueryInfoKeyW(HKEY key, wchar_t *, DWORD *, DWORD *, DWORD *subKeys, DWORD *, DWORD *, DWORD *values, DWORD *,
                      DWORD *, DWORD *, void *)
{
    if (!key)
        return ERROR_INVALID_DATA;
    if (subKeys)
        *subKeys = (DWORD)key->keys.size();
    if (values)
        *values = (DWORD)key->values.size();
    return ERROR_SUCCESS;
}

void SetLastError(DWORD err) { g_lastError = err; }
DWORD GetLastError(void) { return g_lastError; }
DWORD GetModuleFileNameA(HINSTANCE, char *, DWORD) { return 0; }
HRSRC FindResourceW(HINSTANCE, LPCWSTR, LPCWSTR) { return nullptr; }
HGLOBAL LoadResource(HINSTANCE, HRSRC) { return nullptr; }
void *LockResource(HGLOBAL) { return nullptr; }
DWORD SizeofResource(HINSTANCE, HRSRC) { return 0; }
int MultiByteToWideChar(UINT, DWORD, const char *, int, wchar_t *, int) { return 0; }
LONG KamModuleLock() { return 1; }
LONG KamModuleUnlock() { return 0; }
HINSTANCE KamModuleInstance() { return nullptr; }
