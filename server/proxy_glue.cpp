// The glue between the local and the remote forms of IKamCamera's raw-buffer methods, and
// the proxy/stub's registration (its class object: server/proxy_factory.c). widl writes the marshaling of every method
// from typelib/KamCamera_proxy.idl; the four raw-buffer methods go through remote forms that carry the caller's
// capacities ("Given" says which buffers the caller passed):
// - the stub allocates what the caller stated, calls the control with exactly those
//   capacities, and sends back what the control wrote, only on success and never more than
//   was allocated (a length the control enlarges on a short buffer is the size it needs,
//   not what it wrote);
// - the proxy copies into the caller's buffers only a whole, successful answer that fits
//   the capacities the caller stated; anything else leaves them untouched.
#include <windows.h>

#include <string.h>

#include "../camera/camera.h"
#include "KamCamera_proxy_h.h"
#include "proxy.h"
#include "proxy_c.h"
#include "registrar.h"

namespace {

// An answer that does not fit what was asked: refused whole.
const HRESULT kBadAnswer = HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA);

const ULONG kGiven1 = 1, kGiven2 = 2;

ULONG Capacity(const LONG *length) { return length ? static_cast<ULONG>(*length) : 0; }

// A buffer of the task allocator: what the stub hands to the marshaler (which frees it) or
// what the proxy received.
template <class E>
struct Block {
    E *p = nullptr;
    Block() = default;
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    ~Block() { CoTaskMemFree(p); }
    bool Alloc(ULONG count)
    {
        if (count > static_cast<SIZE_T>(-1) / sizeof(E) - 1)
            return false;
        p = static_cast<E *>(CoTaskMemAlloc((count ? count : 1) * sizeof(E)));
        return p != nullptr;
    }
    // To the stub's out-parameters: what the control says it wrote, at most what it had.
    void Hand(LONG wrote, ULONG capacity, ULONG *count, E **out)
    {
        ULONG n = static_cast<ULONG>(wrote);
        *count = n < capacity ? n : capacity;
        *out = p;
        p = nullptr;
    }
};

// The proxy's side: the caller's buffer receives the answer only if it came whole.
template <class E>
bool Fits(const Block<E> &got, ULONG count, const E *dest, ULONG capacity)
{
    return count == 0 || (got.p && dest && count <= capacity);
}

template <class E>
void Copy(E *dest, const Block<E> &got, ULONG count)
{
    if (count)
        memcpy(dest, got.p, static_cast<size_t>(count) * sizeof(E));
}

} // namespace

// ---- GetRawImage ----

HRESULT CALLBACK IKamCamera_GetRawImage_Proxy(IKamCamera *This, LONG TimeOut, char *Image, LONG *ImageLength)
{
    ULONG capacity = Capacity(ImageLength), written = 0;
    Block<char> got;
    HRESULT hr = IKamCamera_RemoteGetRawImage_Proxy(This, TimeOut, Image ? kGiven1 : 0, ImageLength, &written, &got.p);
    if (hr != S_OK)
        return hr;
    if (!Fits(got, written, Image, capacity))
        return kBadAnswer;
    Copy(Image, got, written);
    return hr;
}

HRESULT __RPC_STUB IKamCamera_GetRawImage_Stub(IKamCamera *This, LONG TimeOut, ULONG Given, LONG *ImageLength,
                                               ULONG *Written, char **Image)
{
    *Written = 0;
    *Image = nullptr;
    ULONG capacity = Capacity(ImageLength);
    Block<char> buf;
    if ((Given & kGiven1) && !buf.Alloc(capacity))
        return E_OUTOFMEMORY;
    HRESULT hr = This->GetRawImage(TimeOut, buf.p, ImageLength);
    if (hr == S_OK && buf.p)
        buf.Hand(*ImageLength, capacity, Written, Image);
    return hr;
}

// ---- GetBitMapImage ----

HRESULT CALLBACK IKamCamera_GetBitMapImage_Proxy(IKamCamera *This, LONG TimeOut, char *BmpInfo, LONG *BmpInfoLength,
                                                 char *BitMap, LONG *BitMapLength)
{
    ULONG infoCapacity = Capacity(BmpInfoLength), bitsCapacity = Capacity(BitMapLength);
    ULONG infoWritten = 0, bitsWritten = 0;
    Block<char> info, bits;
    ULONG given = (BmpInfo ? kGiven1 : 0) | (BitMap ? kGiven2 : 0);
    HRESULT hr = IKamCamera_RemoteGetBitMapImage_Proxy(This, TimeOut, given, BmpInfoLength, BitMapLength, &infoWritten,
                                                       &info.p, &bitsWritten, &bits.p);
    if (hr != S_OK)
        return hr;
    if (!Fits(info, infoWritten, BmpInfo, infoCapacity) || !Fits(bits, bitsWritten, BitMap, bitsCapacity))
        return kBadAnswer;
    Copy(BmpInfo, info, infoWritten);
    Copy(BitMap, bits, bitsWritten);
    return hr;
}

HRESULT __RPC_STUB IKamCamera_GetBitMapImage_Stub(IKamCamera *This, LONG TimeOut, ULONG Given, LONG *BmpInfoLength,
                                                  LONG *BitMapLength, ULONG *InfoWritten, char **BmpInfo,
                                                  ULONG *BitsWritten, char **BitMap)
{
    *InfoWritten = *BitsWritten = 0;
    *BmpInfo = *BitMap = nullptr;
    ULONG infoCapacity = Capacity(BmpInfoLength), bitsCapacity = Capacity(BitMapLength);
    Block<char> info, bits;
    if (((Given & kGiven1) && !info.Alloc(infoCapacity)) || ((Given & kGiven2) && !bits.Alloc(bitsCapacity)))
        return E_OUTOFMEMORY;
    HRESULT hr = This->GetBitMapImage(TimeOut, info.p, BmpInfoLength, bits.p, BitMapLength);
    if (hr == S_OK) {
        if (info.p)
            info.Hand(*BmpInfoLength, infoCapacity, InfoWritten, BmpInfo);
        if (bits.p)
            bits.Hand(*BitMapLength, bitsCapacity, BitsWritten, BitMap);
    }
    return hr;
}

// ---- ExecTempColorConv ----

HRESULT CALLBACK IKamCamera_ExecTempColorConv_Proxy(IKamCamera *This, LONG ColorID, LONG Width, LONG Height,
                                                    char *Image, LONG ImageLength, char *BmpInfo, LONG *BmpInfoLength,
                                                    char *BitMap, LONG *BitMapLength)
{
    // The input goes only as far as the conversion reads it: a host may state a length
    // larger than its image, as the control allows. An image shorter than the conversion
    // needs is refused before it is read, so none of it goes.
    ULONG sent = 0;
    if (Image) {
        uint64_t need =
            KamSourceBytes(static_cast<uint32_t>(ColorID), static_cast<uint32_t>(Width), static_cast<uint32_t>(Height));
        sent = need <= static_cast<ULONG>(ImageLength) ? static_cast<ULONG>(need) : 0;
    }
    ULONG infoCapacity = Capacity(BmpInfoLength), bitsCapacity = Capacity(BitMapLength);
    ULONG infoWritten = 0, bitsWritten = 0;
    Block<char> info, bits;
    ULONG given = (BmpInfo ? kGiven1 : 0) | (BitMap ? kGiven2 : 0);
    HRESULT hr = IKamCamera_RemoteExecTempColorConv_Proxy(This, ColorID, Width, Height, given, sent, Image, ImageLength,
                                                          BmpInfoLength, BitMapLength, &infoWritten, &info.p,
                                                          &bitsWritten, &bits.p);
    if (hr != S_OK)
        return hr;
    if (!Fits(info, infoWritten, BmpInfo, infoCapacity) || !Fits(bits, bitsWritten, BitMap, bitsCapacity))
        return kBadAnswer;
    Copy(BmpInfo, info, infoWritten);
    Copy(BitMap, bits, bitsWritten);
    return hr;
}

HRESULT __RPC_STUB IKamCamera_ExecTempColorConv_Stub(IKamCamera *This, LONG ColorID, LONG Width, LONG Height,
                                                     ULONG Given, ULONG ImageSent, char *Image, LONG ImageLength,
                                                     LONG *BmpInfoLength, LONG *BitMapLength, ULONG *InfoWritten,
                                                     char **BmpInfo, ULONG *BitsWritten, char **BitMap)
{
    *InfoWritten = *BitsWritten = 0;
    *BmpInfo = *BitMap = nullptr;
    // The control reads no further than the length it is told: never past what arrived.
    if (Image && static_cast<ULONG>(ImageLength) > ImageSent)
        ImageLength = static_cast<LONG>(ImageSent);
    ULONG infoCapacity = Capacity(BmpInfoLength), bitsCapacity = Capacity(BitMapLength);
    Block<char> info, bits;
    if (((Given & kGiven1) && !info.Alloc(infoCapacity)) || ((Given & kGiven2) && !bits.Alloc(bitsCapacity)))
        return E_OUTOFMEMORY;
    HRESULT hr = This->ExecTempColorConv(ColorID, Width, Height, Image, ImageLength, info.p, BmpInfoLength, bits.p,
                                         BitMapLength);
    if (hr == S_OK) {
        if (info.p)
            info.Hand(*BmpInfoLength, infoCapacity, InfoWritten, BmpInfo);
        if (bits.p)
            bits.Hand(*BitMapLength, bitsCapacity, BitsWritten, BitMap);
    }
    return hr;
}

// ---- GetConfigROM ----

HRESULT CALLBACK IKamCamera_GetConfigROM_Proxy(IKamCamera *This, LONG *ROM, LONG *ROMLength)
{
    ULONG capacity = Capacity(ROMLength), written = 0;
    Block<LONG> got;
    HRESULT hr = IKamCamera_RemoteGetConfigROM_Proxy(This, ROM ? kGiven1 : 0, ROMLength, &written, &got.p);
    if (hr != S_OK)
        return hr;
    if (!Fits(got, written, ROM, capacity))
        return kBadAnswer;
    Copy(ROM, got, written);
    return hr;
}

HRESULT __RPC_STUB IKamCamera_GetConfigROM_Stub(IKamCamera *This, ULONG Given, LONG *ROMLength, ULONG *Written,
                                                LONG **ROM)
{
    *Written = 0;
    *ROM = nullptr;
    ULONG capacity = Capacity(ROMLength);
    Block<LONG> buf;
    if ((Given & kGiven1) && !buf.Alloc(capacity))
        return E_OUTOFMEMORY;
    HRESULT hr = This->GetConfigROM(buf.p, ROMLength);
    if (hr == S_OK && buf.p)
        buf.Hand(*ROMLength, capacity, Written, ROM);
    return hr;
}

// ---- the class object and the registration ----

HRESULT KamProxyGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    if (!IsEqualCLSID(rclsid, IID_IKamCamera))
        return CLASS_E_CLASSNOTAVAILABLE;
    return KamProxyFactory(rclsid, riid, ppv);
}

bool KamProxyInUse() { return KamProxyFactoryInUse() != 0; }

namespace {

// The factory's class id is the interface's IID, as for any merged proxy/stub.
const wchar_t kProxyScript[] = LR"(
HKCR
{
	NoRemove CLSID
	{
		ForceRemove {07D74787-9289-4A88-BF6A-6F9624A1C85A} = s 'IKamCamera proxy/stub'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Both'
			}
		}
	}
	NoRemove Interface
	{
		{07D74787-9289-4A88-BF6A-6F9624A1C85A} = s 'IKamCamera'
		{
			ProxyStubClsid32 = s '{07D74787-9289-4A88-BF6A-6F9624A1C85A}'
		}
	}
}
)";

} // namespace

HRESULT KamProxyUpdateRegistry(bool bRegister)
{
    return KamUpdateRegistryFromScript(kProxyScript, sizeof kProxyScript / sizeof kProxyScript[0] - 1, bRegister);
}
