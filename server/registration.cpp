// DllRegisterServer and DllUnregisterServer: every class's script in table order, then the
// type library.
#include "module.h"

#include <oleauto.h>
#include <wchar.h>

namespace {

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
    return RegisterTypeLibrary();
}

HRESULT KamUnregisterServer()
{
    for (KamClassEntry *e = g_KamModule.m_pObjMap; e->pclsid; e++) {
        HRESULT hr = e->pfnUpdateRegistry(FALSE);
        if (FAILED(hr))
            return hr;
    }
    return UnregisterTypeLibrary();
}
