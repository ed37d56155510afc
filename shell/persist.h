// CKamPersist<T>: IPersistStreamInit and IPersistStorage. What is saved is the extent, as a
// 12-byte record (little-endian): format version, width, height in HIMETRIC; a storage
// keeps it in its stream "Contents".
#ifndef KAM_SHELL_PERSIST_H
#define KAM_SHELL_PERSIST_H

#include "control_state.h"
#include "persist_record.h"

// Format version of the persisted record; a newer one is refused (persist_record.h).
enum : DWORD { KAM_PERSIST_VERSION = kKamPersistVersion };
// The record: version, extent width, extent height.
enum : ULONG { KAM_PERSIST_BYTES = kKamPersistBytes };

template <class T>
class CKamPersist : public IPersistStreamInit, public IPersistStorage, public virtual CKamControlState {
public:
    // ---- IPersist, IPersistStreamInit, IPersistStorage ----
    STDMETHODIMP GetClassID(CLSID *pClassID) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM pStm) override;
    STDMETHODIMP Save(LPSTREAM pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *pCbSize) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP InitNew(IStorage *pStg) override;
    STDMETHODIMP Load(IStorage *pStg) override;
    STDMETHODIMP Save(IStorage *pStgSave, BOOL fSameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage *pStgNew) override;
    STDMETHODIMP HandsOffStorage() override;
};

template <class T>
STDMETHODIMP CKamPersist<T>::GetClassID(CLSID *pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = T::Clsid();
    return S_OK;
}

template <class T>
STDMETHODIMP CKamPersist<T>::IsDirty()
{
    return m_bRequiresSave ? S_OK : S_FALSE;
}

template <class T>
STDMETHODIMP CKamPersist<T>::InitNew()
{
    m_bRequiresSave = true;
    return S_OK;
}

// The record field by field (persist_record.h): a stream that ends inside a field fails, and
// nothing past the field is asked for. A failure leaves the extent as far as it was read.
template <class T>
STDMETHODIMP CKamPersist<T>::Load(LPSTREAM pStm)
{
    if (!pStm)
        return E_POINTER;
    static_assert(kKamPersistFailed == E_FAIL, "a short field fails as E_FAIL");
    auto read = [pStm](void *buffer, uint32_t bytes, uint32_t *got) -> int32_t {
        ULONG n = 0;
        HRESULT hr = pStm->Read(buffer, bytes, &n);
        *got = n;
        return hr;
    };
    HRESULT hr = KamReadPersistRecord(read, &m_sizeExtent.cx, &m_sizeExtent.cy);
    if (FAILED(hr))
        return hr;
    m_bRequiresSave = false;
    return S_OK;
}

template <class T>
STDMETHODIMP CKamPersist<T>::Save(LPSTREAM pStm, BOOL fClearDirty)
{
    if (!pStm)
        return E_POINTER;
    const DWORD record[3] = {KAM_PERSIST_VERSION, static_cast<DWORD>(m_sizeExtent.cx),
                             static_cast<DWORD>(m_sizeExtent.cy)};
    static_assert(sizeof record == KAM_PERSIST_BYTES, "the record is 12 bytes");
    ULONG written = 0;
    HRESULT hr = pStm->Write(record, sizeof record, &written);
    if (FAILED(hr))
        return hr;
    if (written != sizeof record)
        return STG_E_MEDIUMFULL;
    if (fClearDirty)
        m_bRequiresSave = false;
    return S_OK;
}

template <class T>
STDMETHODIMP CKamPersist<T>::GetSizeMax(ULARGE_INTEGER *pCbSize)
{
    if (!pCbSize)
        return E_POINTER;
    pCbSize->QuadPart = KAM_PERSIST_BYTES;
    return S_OK;
}

// ---- IPersistStorage ----

namespace kam_detail {
inline const wchar_t *ContentsStream() { return L"Contents"; }
} // namespace kam_detail

template <class T>
STDMETHODIMP CKamPersist<T>::InitNew(IStorage *)
{
    return InitNew();
}

template <class T>
STDMETHODIMP CKamPersist<T>::Load(IStorage *pStg)
{
    if (!pStg)
        return E_POINTER;
    KamComPtr<IStream> stm;
    HRESULT hr =
        pStg->OpenStream(kam_detail::ContentsStream(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stm.Put());
    if (FAILED(hr))
        return hr;
    return Load(stm.Get());
}

template <class T>
STDMETHODIMP CKamPersist<T>::Save(IStorage *pStgSave, BOOL fSameAsLoad)
{
    if (!pStgSave)
        return E_POINTER;
    KamComPtr<IStream> stm;
    HRESULT hr = pStgSave->CreateStream(kam_detail::ContentsStream(),
                                        STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, stm.Put());
    if (FAILED(hr))
        return hr;
    return Save(stm.Get(), fSameAsLoad);
}

template <class T>
STDMETHODIMP CKamPersist<T>::SaveCompleted(IStorage *)
{
    return S_OK;
}

template <class T>
STDMETHODIMP CKamPersist<T>::HandsOffStorage()
{
    return S_OK;
}

#endif
