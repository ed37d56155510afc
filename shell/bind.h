// Binding a dual interface's methods to the logic objects: each automation type maps to the
// type the logic takes, so that every method of the shell is one line that forwards its
// arguments unchanged and returns the logic's result code as the HRESULT.
#ifndef KAM_SHELL_BIND_H
#define KAM_SHELL_BIND_H

#include <windows.h>
#include <oleauto.h>

#include <stdint.h>

#include "../camera/camera.h"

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

#endif
