// Automation arrays handed to the camera control: whatever a host passes, the control copies
// only into an array whose real size (dimensions, element size, bounds) holds the data, and
// leaves every array unlocked as it found it.
#include "host.h"

#include <string.h>

namespace {

enum Want { kWritten, kUntouched };

// One array a host might pass. make receives the number of bytes the image needs and may return
// null; the caller owns the result and gives it to Destroy.
struct ArrayCase {
    const char *name;
    SAFEARRAY *(*make)(ULONG need);
    HRESULT result;
    Want want;
};

SAFEARRAY *Exact(ULONG need) { return MakeArray(VT_UI1, need); }
SAFEARRAY *OneShort(ULONG need) { return MakeArray(VT_UI1, need - 1); }
SAFEARRAY *FromBoundSeven(ULONG need) { return MakeArray(VT_UI1, need, 7); }
// MakeArray counts elements, not bytes: for 614400 bytes this makes 153600 longs, which is exactly
// enough, so the size has to be judged in bytes.
SAFEARRAY *Longs(ULONG need) { return MakeArray(VT_I4, need / 4); }
SAFEARRAY *LongsOneShort(ULONG need) { return MakeArray(VT_I4, need / 4 - 1); }
// Splits the bytes over two dimensions, 1280 by 480 for 614400, so neither bound alone shows the
// room. need must be a multiple of 480 for the product to be exact. SafeArrayCreate is called
// directly here, so the 0xAB pattern that Untouched looks for is filled in by hand.
SAFEARRAY *TwoDims(ULONG need)
{
    SAFEARRAYBOUND b[2] = {{need / 480, 0}, {480, 1}};
    SAFEARRAY *sa = SafeArrayCreate(VT_UI1, 2, b);
    memset(sa->pvData, 0xAB, need);
    return sa;
}
// 1280 by 479 gives 613120 bytes, 1280 fewer than needed, although the first dimension is the same
// as in TwoDims.
SAFEARRAY *TwoDimsOneRowShort(ULONG need)
{
    SAFEARRAYBOUND b[2] = {{need / 480, 0}, {479, 0}};
    SAFEARRAY *sa = SafeArrayCreate(VT_UI1, 2, b);
    memset(sa->pvData, 0xAB, need / 480 * 479);
    return sa;
}
// The first bound alone would hold the data, but the product with the zero bound is no elements at
// all.
SAFEARRAY *EmptyDimension(ULONG need)
{
    SAFEARRAYBOUND b[2] = {{need, 0}, {0, 0}};
    return SafeArrayCreate(VT_UI1, 2, b);
}
// The pointers take up as many bytes as the image needs, so only the element type can be the
// ground for refusing this array.
SAFEARRAY *Strings(ULONG need) { return MakeArray(VT_BSTR, need / sizeof(BSTR)); }
// Allocates the descriptor alone, so pvData stays null while the bounds promise enough bytes. Such
// an array has to be freed with SafeArrayDestroyDescriptor, as Destroy does.
SAFEARRAY *NoData(ULONG need)
{
    SAFEARRAY *sa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(VT_UI1, 1, &sa)))
        return nullptr;
    sa->rgsabound[0].cElements = need; // claims the room, has no data
    sa->rgsabound[0].lLbound = 0;
    return sa;
}
SAFEARRAY *None(ULONG) { return nullptr; }

// Too little room is expected to give BUFFER_SHORT, while a wrong element type or a missing array
// gives PARAMETER_ERROR.
const ArrayCase kCases[] = {
    {"exact", Exact, S_OK, kWritten},
    {"lower bound 7", FromBoundSeven, S_OK, kWritten},
    {"two dimensions", TwoDims, S_OK, kWritten},
    {"longs", Longs, S_OK, kWritten},
    {"one byte short", OneShort, KamStatus(STATUSKAMA_BUFFER_SHORT), kUntouched},
    {"one long short", LongsOneShort, KamStatus(STATUSKAMA_BUFFER_SHORT), kUntouched},
    {"two dimensions, a row short", TwoDimsOneRowShort, KamStatus(STATUSKAMA_BUFFER_SHORT), kUntouched},
    {"empty dimension", EmptyDimension, KamStatus(STATUSKAMA_BUFFER_SHORT), kUntouched},
    {"no data", NoData, KamStatus(STATUSKAMA_BUFFER_SHORT), kUntouched},
    {"strings", Strings, KamStatus(STATUSKAMA_PARAMETER_ERROR), kUntouched},
    {"null array", None, KamStatus(STATUSKAMA_PARAMETER_ERROR), kUntouched},
};

// An array without data counts as untouched. String arrays are expected to hold null pointers
// instead of the 0xAB pattern, because SafeArrayDestroy frees each element as a BSTR and would
// choke on made-up pointers. Only the first bound is walked, which suits the one-dimensional
// Strings.
bool Untouched(SAFEARRAY *sa)
{
    if (!sa || !sa->pvData)
        return true;
    if (sa->fFeatures & FADF_BSTR) {
        const BSTR *p = static_cast<const BSTR *>(sa->pvData);
        for (ULONG i = 0; i < sa->rgsabound[0].cElements; i++)
            if (p[i])
                return false;
        return true;
    }
    return ArrayAll(sa, 0xAB);
}

void Destroy(SAFEARRAY *sa)
{
    if (!sa)
        return;
    if (!sa->pvData)
        SafeArrayDestroyDescriptor(sa);
    else
        SafeArrayDestroy(sa);
}

struct Running {
    KamComPtr<IKamCamera> cam;
    LONG rawLen = 0, bitsLen = 0;
    Running()
    {
        // The calls run in order and stop at the first failure. The lengths then stay 0, which the
        // tests catch by requiring them before they use the control.
        if (FAILED(CreateCamera(cam.Put())) || FAILED(cam->OpenCamera()) || FAILED(cam->StartView()))
            return;
        LONG infoLen = 0;
        // With null buffers these calls serve only to learn the lengths; their results are not
        // looked at.
        cam->GetRawImage(0, nullptr, &rawLen);
        cam->GetBitMapImage(0, nullptr, &infoLen, nullptr, &bitsLen);
    }
};

} // namespace

KAM_TEST(RawImageArrayTakesOnlyWhatFits)
{
    Running r;
    // The makers depend on this size, 614400 bytes: it divides evenly by 480, by a long and by a
    // pointer.
    KAM_REQUIRE(r.rawLen == 640 * 480 * 2);
    for (const ArrayCase &c : kCases) {
        SAFEARRAY *sa = c.make((ULONG)r.rawLen);
        LONG len = r.rawLen; // the length always claims enough
        HRESULT hr = r.cam->GetRawImageArray(2000, &sa, &len);
        // The third condition fails both ways: when an array that should stay as it was has
        // changed, and when one that should be filled still holds nothing but the pattern.
        if (hr != c.result || len != r.rawLen || (c.want == kUntouched) != Untouched(sa) || (sa && sa->cLocks))
            kamtest::Fail(__FILE__, __LINE__,
                          std::string(c.name) + ": result " + kamtest::Hex((unsigned long)hr) + ", length " +
                              kamtest::Show(len) + (Untouched(sa) ? ", untouched" : ", written") +
                              (sa && sa->cLocks ? ", left locked" : ""));
        Destroy(sa);
    }
    // No array pointer at all.
    LONG len = r.rawLen;
    KAM_EXPECT_HR(r.cam->GetRawImageArray(2000, nullptr, &len), KamStatus(STATUSKAMA_PARAMETER_ERROR));
}

KAM_TEST(BitmapArrayChecksBothArraysBeforeCopying)
{
    Running r;
    KAM_REQUIRE(r.bitsLen > 0);
    // The header fits, the pixels do not: neither array is written.
    SAFEARRAY *info = MakeArray(VT_UI1, 40), *bits = MakeArray(VT_UI1, r.bitsLen - 1);
    LONG il = 40, bl = r.bitsLen;
    KAM_EXPECT_HR(r.cam->GetBitMapImageArray(2000, &info, &il, &bits, &bl), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT(ArrayAll(info, 0xAB));
    KAM_EXPECT(ArrayAll(bits, 0xAB));
    KAM_EXPECT_EQ(bl, r.bitsLen);
    // Only the pixel array is replaced; info is still unwritten and is used again for the locked
    // arrays below.
    SafeArrayDestroy(bits);

    // A header array of 39 bytes.
    SAFEARRAY *small = MakeArray(VT_UI1, 39);
    bits = MakeArray(VT_UI1, r.bitsLen);
    // il still says 40, so it is the real size of the header array that must stop the call, before
    // the large enough pixel array is written.
    KAM_EXPECT_HR(r.cam->GetBitMapImageArray(2000, &small, &il, &bits, &bl), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT(ArrayAll(small, 0xAB));
    KAM_EXPECT(ArrayAll(bits, 0xAB));
    SafeArrayDestroy(small);

    // Arrays the host holds locked itself stay locked once, and are filled.
    SafeArrayLock(info);
    SafeArrayLock(bits);
    KAM_EXPECT_HR(r.cam->GetBitMapImageArray(2000, &info, &il, &bits, &bl), S_OK);
    // A count of 1 is the host's own lock: the control has released whatever it took and no more.
    KAM_EXPECT_EQ(info->cLocks, 1ul);
    KAM_EXPECT_EQ(bits->cLocks, 1ul);
    KAM_EXPECT(!ArrayAll(bits, 0xAB));
    KAM_EXPECT_EQ(*static_cast<DWORD *>(info->pvData), 40ul); // biSize
    SafeArrayUnlock(info);
    SafeArrayUnlock(bits);

    // An array that cannot be locked any more.
    ULONG saved = bits->cLocks;
    bits->cLocks = 0xFFFF;
    // The successful call above left pixels here, so the pattern is restored to make a new write
    // visible.
    memset(bits->pvData, 0xAB, r.bitsLen);
    KAM_EXPECT_HR(r.cam->GetBitMapImageArray(2000, &info, &il, &bits, &bl), KamStatus(STATUSKAMA_PARAMETER_ERROR));
    KAM_EXPECT_EQ(bits->cLocks, 0xFFFFul);
    // SafeArrayDestroy refuses an array whose lock count is not zero, so the real count must be
    // back before the arrays are freed.
    bits->cLocks = saved;
    KAM_EXPECT(ArrayAll(bits, 0xAB));
    SafeArrayDestroy(info);
    SafeArrayDestroy(bits);
}

KAM_TEST(ConfigRomArrayHoldsTheWholeRom)
{
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(CreateCamera(cam.Put()), S_OK);
    KAM_REQUIRE_HR(cam->OpenCamera(), S_OK);
    LONG rom[256], len = 256;
    KAM_REQUIRE_HR(cam->GetConfigROM(rom, &len), S_OK);

    SAFEARRAY *whole = MakeArray(VT_I4, 256), *shortArr = MakeArray(VT_I4, 255);
    len = 256;
    KAM_EXPECT_HR(cam->GetConfigROMArray(&whole, &len), S_OK);
    // The ROM read through the plain pointer call serves as the reference for all 1024 bytes.
    KAM_EXPECT_EQ(memcmp(whole->pvData, rom, sizeof rom), 0);
    KAM_EXPECT_HR(cam->GetConfigROMArray(&shortArr, &len), KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT(ArrayAll(shortArr, 0xAB));
    len = 255; // the array would do, the length says otherwise
    memset(whole->pvData, 0xAB, 1024);
    KAM_EXPECT_HR(cam->GetConfigROMArray(&whole, &len), KamStatus(STATUSKAMA_BUFFER_SHORT));
    // The refused call has raised len from 255 to the number of longs needed.
    KAM_EXPECT_EQ(len, 256L);
    KAM_EXPECT(ArrayAll(whole, 0xAB));
    KAM_EXPECT_EQ(whole->cLocks + shortArr->cLocks, 0ul);
    SafeArrayDestroy(whole);
    SafeArrayDestroy(shortArr);
}

KAM_TEST(HostImageArrayConversion)
{
    KamComPtr<IKamCamera> cam;
    KAM_REQUIRE_HR(CreateCamera(cam.Put()), S_OK);
    const LONG w = 16, h = 8;
    SAFEARRAY *image = MakeArray(VT_UI1, w * h, 0, 0x80), *info = MakeArray(VT_UI1, 40), *bits = nullptr;
    LONG il = 40, bl = 0;
    // No conversion table yet.
    KAM_EXPECT_HR(cam->ExecTempColorConvArray(KAMA_MONO, w, h, &image, w * h, &info, &il, &bits, &bl),
                  KamStatus(STATUSKAMA_UNDEF_ERROR));
    KAM_REQUIRE_HR(cam->CreateTempColorTbl(), S_OK);
    // bits is still null and bl 0, so this call fails but stores the needed size in bl, from which
    // the array is made below.
    KAM_EXPECT_HR(cam->ExecTempColorConvArray(KAMA_MONO, w, h, &image, w * h, &info, &il, &bits, &bl),
                  KamStatus(STATUSKAMA_BUFFER_SHORT));
    // For 16 by 8 pixels that is at least 256 bytes, two for each pixel.
    KAM_REQUIRE(bl >= w * h * 2);
    bits = MakeArray(VT_UI1, bl);

    // The image array is a byte short of what ImageLength claims: nothing is written.
    SAFEARRAY *shortImage = MakeArray(VT_UI1, w * h - 1, 0, 0x80);
    // ImageLength still says 128 while the array holds 127 bytes, so trusting the argument would
    // read past its end.
    KAM_EXPECT_HR(cam->ExecTempColorConvArray(KAMA_MONO, w, h, &shortImage, w * h, &info, &il, &bits, &bl),
                  KamStatus(STATUSKAMA_BUFFER_SHORT));
    KAM_EXPECT(ArrayAll(info, 0xAB));
    KAM_EXPECT(ArrayAll(bits, 0xAB));
    SafeArrayDestroy(shortImage);

    KAM_EXPECT_HR(cam->ExecTempColorConvArray(KAMA_MONO, w, h, &image, w * h, &info, &il, &bits, &bl), S_OK);
    KAM_EXPECT_EQ(*static_cast<DWORD *>(info->pvData), 40ul);
    KAM_EXPECT(!ArrayAll(bits, 0xAB));
    KAM_EXPECT_EQ(image->cLocks + info->cLocks + bits->cLocks, 0ul);
    SafeArrayDestroy(image);
    SafeArrayDestroy(info);
    SafeArrayDestroy(bits);
}
