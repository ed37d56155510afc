// The interface pointer of the Windows test programs: released at scope end.
#ifndef KAM_TESTS_WIN_COM_PTR_H
#define KAM_TESTS_WIN_COM_PTR_H

#include <unknwn.h>

template <class I>
struct Ptr {
    I *p = nullptr;
    Ptr() = default;
    explicit Ptr(I *take) : p(take) {}
    Ptr(const Ptr &) = delete;
    Ptr &operator=(const Ptr &) = delete;
    ~Ptr() { Reset(); }
    void Reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    I **Put()
    {
        Reset();
        return &p;
    }
    void **PutVoid() { return reinterpret_cast<void **>(Put()); }
    I *Detach()
    {
        I *q = p;
        p = nullptr;
        return q;
    }
    I *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

template <class I>
HRESULT Query(IUnknown *from, Ptr<I> &to)
{
    return from->QueryInterface(__uuidof(I), to.PutVoid());
}

#endif
