/*
 * Serves COM class factories that forward CreateInstance to one stored creator function.
 * KamCreateClassFactory builds the factory with one reference and lets QueryInterface add the
 * caller's. AddRef and Release also drive the module's lock count, so a lone cached reference does
 * not keep the module loaded.
 */
#include "class_factory.h"

#include <new>

#include "../shell/module.h"

namespace {

class CKamClassFactory final : public IClassFactory {
public:
    explicit CKamClassFactory(KamCreatorFn creator) : m_cRef(1), m_pfnCreate(creator) {}

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IClassFactory *>(this);
        return S_OK;
    }

    STDMETHODIMP_(ULONG) AddRef() override
    {
        LONG n = InterlockedIncrement(&m_cRef);
        // Tests the returned value, since another thread may have changed m_cRef by now.
        if (n == 2)
            KamModuleLock();
        return n;
    }

    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&m_cRef);
        if (n == 1)
            KamModuleUnlock();
        else if (n == 0)
            delete this;
        return n;
    }

    STDMETHODIMP CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An outer object must ask for IUnknown, the inner's own identity that it needs to control
        // its lifetime.
        if (pUnkOuter && !IsEqualIID(riid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        return m_pfnCreate(pUnkOuter, riid, ppv);
    }

    STDMETHODIMP LockServer(BOOL fLock) override
    {
        if (fLock)
            KamModuleLock();
        else
            KamModuleUnlock();
        return S_OK;
    }

private:
    ~CKamClassFactory() = default;

    LONG m_cRef;
    KamCreatorFn m_pfnCreate;
};

} // namespace

HRESULT KamCreateClassFactory(KamCreatorFn creator, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    CKamClassFactory *f = new (std::nothrow) CKamClassFactory(creator);
    if (!f)
        return E_OUTOFMEMORY;
    HRESULT hr = f->QueryInterface(riid, ppv);
    // On success the count goes 1, 2, 1, balancing the module lock; a refused riid takes it from 1
    // to 0, freeing the factory.
    f->Release();
    return hr;
}
