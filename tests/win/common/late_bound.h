// Late binding as a script host does it: arguments as VARIANTs, calls by member id or by
// name through IDispatch::Invoke.
#ifndef KAM_TESTS_WIN_COMMON_LATE_BOUND_H
#define KAM_TESTS_WIN_COMMON_LATE_BOUND_H

#include <windows.h>
#include <oleauto.h>

VARIANT I4(LONG v);
VARIANT Bool(VARIANT_BOOL v);
// A VT_BYREF of vt pointing at p.
VARIANT ByRef(VARTYPE vt, void *p);

// The member id of a name; DISPID_UNKNOWN when the object has none.
DISPID IdOf(IDispatch *d, const wchar_t *name);
// A method call by member id, the arguments in the order of the method's parameters
// (reversed into DISPPARAMS here, at most 16). The exception's texts are freed unless ei is
// given.
HRESULT Call(IDispatch *d, DISPID id, VARIANT *args, UINT n, VARIANT *result = nullptr, EXCEPINFO *ei = nullptr,
             UINT *argErr = nullptr);
// The same by name: the name's lookup fails as its own HRESULT.
HRESULT CallByName(IDispatch *d, const wchar_t *name, VARIANT *args, UINT n);

#endif
