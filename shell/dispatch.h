// IDispatch for a dual interface I, over the type library's description of I: names resolve
// through the type information and calls are invoked on the object's own vtable, so late-
// and early-bound hosts reach the same methods with the same member ids.
//
// Before the type information invokes a call, the arguments pass two steps of our own:
// - Raw buffers (Raw::IsRawBuffer names them) take only an address the caller supplies, a
//   VT_BYREF of the element type. Anything else would make the type information invoke
//   the method on a one-element temporary, and the method would write a whole frame or
//   ROM past it.
// - From another apartment even that address is no buffer: the platform's marshaler carries
//   a by-reference element as one element, so the method would get a one-element copy. A
//   raw buffer is therefore refused (DISP_E_TYPEMISMATCH, its index in puArgErr) before the
//   method runs
//   - when it is a block of the task allocator (where the marshaler puts its copies) too
//     short for the length that follows it (a negative length, "enough", needs more than
//     one element);
//   - when it is other memory and the thread serves a call that came through COM's channel
//     (CoGetCallContext answers then). That names the thread, not the object: a late-bound
//     call the serving thread makes itself is refused too, unless its buffer is a task-
//     allocator block large enough (an automation array's data is one).
//   Wine gives no call context; there the first rule is what catches the copies. The
//   array forms carry their data whole and are not affected.
// - Scripting hosts pass every variable as a VARIANT by reference. A pointer parameter of
//   a plain type (long, float, double, boolean, text) gets the address of a value of its
//   own type (for [in, out] the variable's value converted), which goes back into the
//   variable when the method has run: always after success, after a failure only if the
//   method wrote it (lengths); so a script reads out-values, and a failed call leaves its
//   variables as they were. An automation array inside the variable is passed as it is.
#ifndef KAM_SHELL_DISPATCH_H
#define KAM_SHELL_DISPATCH_H

#include <string.h>

#include "com.h"
#include "type_info.h"

// An interface without raw buffers.
struct KamNoRawBuffers {
    static bool IsRawBuffer(DISPID, UINT) { return false; }
};

// The argument block handed to the type information: a copy of the caller's, with the by-
// reference arguments adapted. The caller's VARIANTs are never cleared through the copy.
class KamDispArgs {
public:
    KamDispArgs() = default;
    KamDispArgs(const KamDispArgs &) = delete;
    KamDispArgs &operator=(const KamDispArgs &) = delete;
    ~KamDispArgs() { Finish(E_FAIL); }

    template <class Raw>
    HRESULT Prepare(ITypeInfo *ti, DISPID id, DISPPARAMS *dp, UINT *puArgErr)
    {
        m_pParams = dp;
        // A block that points nowhere is refused here, not left to the loader.
        if (!dp || (dp->cArgs && !dp->rgvarg) || dp->cNamedArgs > dp->cArgs ||
            (dp->cNamedArgs && !dp->rgdispidNamedArgs))
            return E_INVALIDARG;
        if (dp->cArgs > kMaxArgs)
            return DISP_E_BADPARAMCOUNT; // more than any method takes
        if (dp->cArgs == 0)
            return S_OK;
        FUNCDESC *fd = nullptr;
        if (FAILED(FindFunc(ti, id, &fd)))
            return S_OK; // not a member: reported by the type information
        HRESULT hr = dp->cArgs > static_cast<UINT>(fd->cParams) ? DISP_E_BADPARAMCOUNT : S_OK;
        memcpy(m_args, dp->rgvarg, dp->cArgs * sizeof(VARIANT));
        // The argument of each parameter (-1: none), and the raw buffers among them.
        int argOf[kMaxArgs + 1];
        for (int &a : argOf)
            a = -1;
        bool anyRaw = false;
        for (UINT j = 0; j < dp->cArgs && SUCCEEDED(hr); j++) {
            // Named arguments come first and carry their parameter's index; positional
            // ones follow in reverse order.
            LONG p = j < dp->cNamedArgs ? dp->rgdispidNamedArgs[j] : static_cast<LONG>(dp->cArgs - 1 - j);
            if (p < 0 || p >= fd->cParams)
                continue;
            bool raw = Raw::IsRawBuffer(id, static_cast<UINT>(p));
            if (p <= kMaxArgs)
                argOf[p] = static_cast<int>(j);
            anyRaw = anyRaw || raw;
            hr = Adapt(fd->lprgelemdescParam[p], raw, &m_args[j]);
            if (FAILED(hr) && puArgErr)
                *puArgErr = j;
        }
        if (SUCCEEDED(hr) && anyRaw)
            hr = CheckRawBuffers<Raw>(fd, id, argOf, puArgErr);
        ti->ReleaseFuncDesc(fd);
        if (SUCCEEDED(hr)) {
            m_copy = *dp;
            m_copy.rgvarg = m_args;
            m_pParams = &m_copy;
        }
        return hr;
    }

    DISPPARAMS *Params() const { return m_pParams; }

    // After the call: the values go back into the script's variables (see above).
    void Finish(HRESULT hrInvoke)
    {
        for (UINT j = 0; j < m_nTemps; j++) {
            Temp &t = m_temps[j];
            if (!t.inner)
                continue;
            bool written = memcmp(&t.value, &t.before, sizeof t.value) != 0;
            if (hrInvoke == S_OK || (hrInvoke == DISP_E_EXCEPTION && written)) {
                VariantClear(t.inner);
                *t.inner = t.value; // takes over a string the method wrote
            } else {
                VariantClear(&t.value);
            }
            t.inner = nullptr;
        }
        m_nTemps = 0;
    }

private:
    enum { kMaxArgs = 32 }; // the widest method has 13 parameters

    static HRESULT FindFunc(ITypeInfo *ti, DISPID id, FUNCDESC **pfd)
    {
        *pfd = nullptr;
        KamComPtr<ITypeInfo2> ti2;
        UINT index = 0;
        if (SUCCEEDED(ti->QueryInterface(IID_ITypeInfo2, reinterpret_cast<void **>(ti2.Put()))) &&
            SUCCEEDED(ti2->GetFuncIndexOfMemId(id, INVOKE_FUNC, &index)) && SUCCEEDED(ti->GetFuncDesc(index, pfd))) {
            if ((*pfd)->memid == id)
                return S_OK;
            // Some loaders count a dual interface's inherited functions in one of the two
            // and not in the other: look for the member id instead.
            ti->ReleaseFuncDesc(*pfd);
            *pfd = nullptr;
        }
        TYPEATTR *ta = nullptr;
        HRESULT hr = ti->GetTypeAttr(&ta);
        if (FAILED(hr))
            return hr;
        UINT n = ta->cFuncs;
        ti->ReleaseTypeAttr(ta);
        for (UINT i = 0; i < n; i++) {
            FUNCDESC *fd = nullptr;
            if (FAILED(ti->GetFuncDesc(i, &fd)))
                continue;
            if (fd->memid == id) {
                *pfd = fd;
                return S_OK;
            }
            ti->ReleaseFuncDesc(fd);
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // The raw buffers after adaptation, by the two rules above. A buffer's length is the
    // parameter after it, in elements.
    template <class Raw>
    HRESULT CheckRawBuffers(const FUNCDESC *fd, DISPID id, const int *argOf, UINT *puArgErr)
    {
        KamComPtr<IMalloc> task;
        CoGetMalloc(1, task.Put()); // none: every buffer goes by the second rule
        int served = -1;            // through COM's channel: not asked yet
        for (SHORT p = 0; p < fd->cParams && p <= kMaxArgs; p++) {
            int j = argOf[p];
            if (j < 0 || !Raw::IsRawBuffer(id, static_cast<UINT>(p)))
                continue;
            const TYPEDESC *target = fd->lprgelemdescParam[p].tdesc.lptdesc;
            void *buffer = V_BYREF(&m_args[j]);
            bool fits;
            if (task && task->DidAlloc(buffer) == 1) {
                LONG stated = p + 1 <= kMaxArgs && p + 1 < fd->cParams ? Length(argOf[p + 1]) : -1;
                ULONGLONG element = ElementSize(target ? target->vt : static_cast<VARTYPE>(VT_UI1));
                ULONGLONG need = stated >= 0 ? static_cast<ULONGLONG>(stated) * element : 2 * element;
                fits = task->GetSize(buffer) >= need;
            } else {
                if (served < 0)
                    served = ServedThroughChannel() ? 1 : 0;
                fits = served == 0;
            }
            if (!fits) {
                if (puArgErr)
                    *puArgErr = static_cast<UINT>(j);
                return DISP_E_TYPEMISMATCH;
            }
        }
        return S_OK;
    }

    // The thread runs a call that COM's channel dispatched (from another apartment or process).
    static bool ServedThroughChannel()
    {
        KamComPtr<IServerSecurity> context;
        return SUCCEEDED(CoGetCallContext(IID_IServerSecurity, reinterpret_cast<void **>(context.Put())));
    }

    // A length argument's value; -1 when there is none or it is no number.
    LONG Length(int j)
    {
        if (j < 0)
            return -1;
        VARIANT &a = m_args[j];
        if (V_VT(&a) == VT_I4)
            return V_I4(&a);
        if (V_VT(&a) == (VT_BYREF | VT_I4))
            return V_I4REF(&a) ? *V_I4REF(&a) : -1;
        VARIANT v;
        VariantInit(&v);
        if (FAILED(VariantChangeType(&v, &a, 0, VT_I4)))
            return -1;
        return V_I4(&v);
    }

    static ULONGLONG ElementSize(VARTYPE vt)
    {
        switch (vt) {
        case VT_I2:
        case VT_UI2: return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_INT:
        case VT_UINT: return 4;
        case VT_R8:
        case VT_I8:
        case VT_UI8: return 8;
        default: return 1;
        }
    }

    static bool PlainType(VARTYPE vt)
    {
        switch (vt) {
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
        case VT_BSTR:
        case VT_UI1: return true;
        default: return false;
        }
    }

    HRESULT Adapt(const ELEMDESC &e, bool raw, VARIANT *arg)
    {
        if (e.tdesc.vt != VT_PTR || !e.tdesc.lptdesc)
            return S_OK;
        const TYPEDESC &target = *e.tdesc.lptdesc;
        if (raw)
            return V_VT(arg) == (VT_BYREF | target.vt) && V_BYREF(arg) ? S_OK : DISP_E_TYPEMISMATCH;
        if (V_VT(arg) != (VT_BYREF | VT_VARIANT) || !V_VARIANTREF(arg))
            return S_OK;
        VARIANT *inner = V_VARIANTREF(arg);
        if (target.vt == VT_SAFEARRAY) {
            if (!target.lptdesc)
                return S_OK;
            VARTYPE want = VT_ARRAY | target.lptdesc->vt;
            if (V_VT(inner) == want) {
                V_VT(arg) = VT_BYREF | want;
                V_ARRAYREF(arg) = &V_ARRAY(inner);
            } else if (V_VT(inner) == (VT_BYREF | want)) {
                V_VT(arg) = VT_BYREF | want;
                V_ARRAYREF(arg) = V_ARRAYREF(inner);
            }
            return S_OK; // any other array: the type information refuses it
        }
        if (!PlainType(target.vt))
            return S_OK;
        if (V_VT(inner) == (VT_BYREF | target.vt)) {
            V_VT(arg) = VT_BYREF | target.vt;
            V_BYREF(arg) = V_BYREF(inner);
            return S_OK;
        }
        Temp &t = m_temps[m_nTemps];
        memset(&t, 0, sizeof t);
        V_VT(&t.value) = target.vt;
        if (e.paramdesc.wParamFlags & PARAMFLAG_FIN) {
            if (FAILED(VariantChangeType(&t.value, inner, 0, target.vt)))
                return DISP_E_TYPEMISMATCH;
        }
        // An [out] value starts at zero (an empty string): what the method writes shows.
        t.before = t.value;
        t.inner = inner;
        m_nTemps++;
        V_VT(arg) = VT_BYREF | target.vt;
        V_BYREF(arg) = &V_I4(&t.value); // the value's address, whatever its type
        return S_OK;
    }

    struct Temp {
        VARIANT value;  // what the method reads and writes
        VARIANT before; // its bits before the call
        VARIANT *inner; // the script's variable; null once done
    };

    VARIANT m_args[kMaxArgs];
    Temp m_temps[kMaxArgs];
    UINT m_nTemps = 0;
    DISPPARAMS m_copy = {};
    DISPPARAMS *m_pParams = nullptr;
};

template <class I, KamTid tid, class Raw = KamNoRawBuffers>
class CKamDispatch : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID, ITypeInfo **ppTInfo) override
    {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        return KamGetTypeInfo(tid, ppTInfo);
    }

    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID, DISPID *rgDispId) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        KamComPtr<ITypeInfo> ti;
        HRESULT hr = KamGetInvokeTypeInfo(tid, ti.Put());
        if (FAILED(hr))
            return hr;
        return ti->GetIDsOfNames(rgszNames, cNames, rgDispId);
    }

    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS *pDispParams,
                        VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        KamComPtr<ITypeInfo> ti;
        HRESULT hr = KamGetInvokeTypeInfo(tid, ti.Put());
        if (FAILED(hr))
            return hr;
        KamDispArgs args;
        hr = args.Prepare<Raw>(ti.Get(), dispIdMember, pDispParams, puArgErr);
        if (FAILED(hr))
            return hr;
        hr = ti->Invoke(static_cast<I *>(this), dispIdMember, wFlags, args.Params(), pVarResult, pExcepInfo, puArgErr);
        args.Finish(hr);
        return hr;
    }
};

#endif
