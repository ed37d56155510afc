// The few platform declarations the registration-script interpreter uses, so that it builds
// natively for fuzzing. The registry behind them is an in-memory tree (registry_shim.cpp);
// the module and resource calls report failure.
#ifndef KAM_FUZZ_WIN_SHIM_WINDOWS_H
#define KAM_FUZZ_WIN_SHIM_WINDOWS_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

typedef int32_t LONG;
typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint8_t BYTE;
typedef uint32_t REGSAM;
struct ShimKey;
typedef ShimKey *HKEY;
typedef void *HINSTANCE;
typedef void *HRSRC;
typedef void *HGLOBAL;
typedef const wchar_t *LPCWSTR;

#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define FAILED(hr) ((HRESULT)(hr) < 0)
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define HRESULT_FROM_WIN32(x) ((HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)(((x)&0x0000FFFF) | 0x80070000))

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_INVALID_DATA 13
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812

#define REG_SZ 1u
#define REG_DWORD 4u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
// One registry view here: the view flags are taken and ignored, as on a 32-bit system.
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define MAX_PATH 260
#define CP_ACP 0u

extern HKEY const kShimClassesRoot;
#define HKEY_CLASSES_ROOT kShimClassesRoot
#define MAKEINTRESOURCEW(i) ((LPCWSTR)(uintptr_t)(i))

int _wcsicmp(const wchar_t *a, const wchar_t *b);

LONG RegCreateKeyExW(HKEY parent, LPCWSTR name, DWORD reserved, wchar_t *cls, DWORD options, REGSAM sam, void *security,
                     HKEY *result, DWORD *disposition);
LONG RegOpenKeyExW(HKEY parent, LPCWSTR name, DWORD options, REGSAM sam, HKEY *result);
LONG RegCloseKey(HKEY key);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD bytes);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegDeleteKeyW(HKEY parent, LPCWSTR name);
LONG RegDeleteTreeW(HKEY parent, LPCWSTR name);
LONG RegQueryInfoKeyW(HKEY key, wchar_t *cls, DWORD *clsLen, DWORD *reserved, DWORD *subKeys, DWORD *maxSubKeyLen,
                      DWORD *maxClassLen, DWORD *values, DWORD *maxValueNameLen, DWORD *maxValueLen,
                      DWORD *securityDescriptor, void *lastWrite);

void SetLastError(DWORD err);
DWORD GetLastError(void);
DWORD GetModuleFileNameA(HINSTANCE module, char *path, DWORD size);
HRSRC FindResourceW(HINSTANCE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HINSTANCE module, HRSRC res);
void *LockResource(HGLOBAL data);
DWORD SizeofResource(HINSTANCE module, HRSRC res);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char *text, int bytes, wchar_t *wide, int chars);
LONG KamModuleLock();
LONG KamModuleUnlock();
HINSTANCE KamModuleInstance();

#endif
