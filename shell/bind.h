// Binding a dual interface's methods to the logic objects: each automation type maps to the
// type the logic takes, so that every method of the shell forwards its arguments unchanged
// and returns the logic's result code as the HRESULT. The methods come from their list
// (platform/method_list.h): KAM_BIND makes one of them over the class's Logic.
#ifndef KAM_SHELL_BIND_H
#define KAM_SHELL_BIND_H

#include <windows.h>
#include <oleauto.h>

#include <stdint.h>

#include <initializer_list>

#include "../platform/method_list.h"

static_assert(sizeof(LONG) == sizeof(int32_t), "automation long is 32-bit");
static_assert(sizeof(VARIANT_BOOL) == sizeof(KAMVBOOL), "automation boolean is 16-bit");

inline int32_t KamArg(LONG v) { return v; }
inline int32_t *KamArg(LONG *p) { return reinterpret_cast<int32_t *>(p); }
inline KAMVBOOL KamArg(VARIANT_BOOL v) { return v; }
inline KAMVBOOL *KamArg(VARIANT_BOOL *p) { return p; }
// By reference: a float returned by value would pass through an x87 register on win32,
// which turns a signalling NaN quiet.
inline const float &KamArg(const float &v) { return v; }
inline float *KamArg(float *p) { return p; }
inline double KamArg(double v) { return v; }
// Text results: a PlatString is a BSTR allocated for the caller.
inline PlatString *KamArg(BSTR *p) { return p; }
// The caller's raw byte buffers.
inline uint8_t *KamArg(char *p) { return reinterpret_cast<uint8_t *>(p); }
// Automation arrays by reference: a PlatArray is a SAFEARRAY; the logic locks it and checks
// its real size before any copy.
inline PlatArray *KamArg(SAFEARRAY **p) { return reinterpret_cast<PlatArray *>(p); }

inline HRESULT KamHr(uint32_t result) { return static_cast<HRESULT>(result); }

// One method of the dual interface, in a class whose logic base is named Logic.
#define KAM_BIND(id, name, ...)                                            \
    STDMETHODIMP name(KAM_PP_EACH(KAM_BIND_PARAM, __VA_ARGS__)) override   \
    {                                                                      \
        return KamHr(Logic::name(KAM_PP_EACH(KAM_BIND_ARG, __VA_ARGS__))); \
    }
#define KAM_BIND_PARAM(type, name) KAM_AUTOMATION_TYPE_##type name
#define KAM_BIND_ARG(type, name) KamArg(name)

// The automation types of the list's tokens, as widl declares the interfaces.
#define KAM_AUTOMATION_TYPE_i4 LONG
#define KAM_AUTOMATION_TYPE_i4p LONG *
#define KAM_AUTOMATION_TYPE_vb VARIANT_BOOL
#define KAM_AUTOMATION_TYPE_vbp VARIANT_BOOL *
#define KAM_AUTOMATION_TYPE_r4 float
#define KAM_AUTOMATION_TYPE_r4p float *
#define KAM_AUTOMATION_TYPE_r8 double
#define KAM_AUTOMATION_TYPE_bstrp BSTR *
#define KAM_AUTOMATION_TYPE_arrayp SAFEARRAY **
#define KAM_AUTOMATION_TYPE_bytes_in char *
#define KAM_AUTOMATION_TYPE_bytes char *
#define KAM_AUTOMATION_TYPE_quadlets LONG *

// The parameters that take the address of a raw buffer in the caller's memory: a method's
// case in a switch over the member id, answering whether its parameter `param` is one.
#define KAM_BIND_RAW_CASE(id, name, ...) \
    case id:                             \
        return KamRawParam(param, {KAM_PP_EACH(KAM_BIND_RAW, __VA_ARGS__)});
#define KAM_BIND_RAW(type, name) KAM_RAW_##type

#define KAM_RAW_i4 false
#define KAM_RAW_i4p false
#define KAM_RAW_vb false
#define KAM_RAW_vbp false
#define KAM_RAW_r4 false
#define KAM_RAW_r4p false
#define KAM_RAW_r8 false
#define KAM_RAW_bstrp false
#define KAM_RAW_arrayp false
#define KAM_RAW_bytes_in true
#define KAM_RAW_bytes true
#define KAM_RAW_quadlets true

inline bool KamRawParam(UINT param, std::initializer_list<bool> raw)
{
    return param < raw.size() && raw.begin()[param];
}

#endif
