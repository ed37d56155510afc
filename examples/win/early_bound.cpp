// A C++ host bound early through a header that tlb2h made from the type library inside
// KamControl.DLL, as a developer who has only the installed DLL would work: no header of this
// project is included. It opens the first camera, switches the mode by the library's
// enumeration names, sets a feature, asks for a frame's sizes and takes one.
//
//   early_bound
#include <windows.h>
#include <ole2.h>

#include <stdio.h>

#include <vector>

#include "KamControl_tlb.h" // made by tlb2h at build time

using namespace KAMCONTROLLib;

static bool Check(const char *what, HRESULT hr, HRESULT want = S_OK)
{
    printf("%s: 0x%08lX%s\n", what, (unsigned long)hr, hr == want ? "" : "  (unexpected)");
    return hr == want;
}

int main()
{
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    IKamCamera *cam = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, (void **)&cam);
    if (!Check("CoCreateInstance KamCamera", hr))
        return 1;
    bool ok = Check("OpenCamera", cam->OpenCamera());
    BSTR model = nullptr;
    if (cam->ModelName(&model) == S_OK) {
        printf("model: %ls\n", model);
        SysFreeString(model);
    }
    // Enumeration values by their names in the type library.
    VARIANT_BOOL offered = 0;
    ok &= Check("StdMode QVGA at 30", cam->StdMode(KAMA_QVGA, KAMA_Fps_30, &offered));
    printf("QVGA at 30/s offered: %d\n", offered != 0);
    ok &= Check("SetStdMode QVGA at 30", cam->SetStdMode(KAMA_QVGA, KAMA_Fps_30));
    long w = 0, h = 0;
    ok &= Check("GetImageSize", cam->GetImageSize(&w, &h));
    printf("image: %ld x %ld\n", w, h);
    ok &= w == 320 && h == 240;
    long mn = 0, mx = 0, v = -1;
    ok &= Check("FeatureValue brightness", cam->FeatureValue(KAMA_BRIGHTNESS, &mn, &mx));
    ok &= Check("SetFeatureValue brightness", cam->SetFeatureValue(KAMA_BRIGHTNESS, (mn + mx) / 2));
    ok &= Check("GetFeatureValue brightness", cam->GetFeatureValue(KAMA_BRIGHTNESS, &v));
    printf("brightness: range %ld to %ld, set %ld, reads %ld\n", mn, mx, (mn + mx) / 2, v);
    ok &= v == (mn + mx) / 2;
    // A result code from the library's status enumeration.
    ok &= Check("StartView", cam->StartView());
    ok &= Check("StartView again", cam->StartView(), (HRESULT)(0x80040000 | STATUSKAMA_STARTED_ERROR));
    long infoLen = 0, bitsLen = 0;
    ok &= Check("GetBitMapImage sizes", cam->GetBitMapImage(2000, nullptr, &infoLen, nullptr, &bitsLen),
                (HRESULT)(0x80040000 | STATUSKAMA_BUFFER_SHORT));
    std::vector<char> info(infoLen), bits(bitsLen);
    ok &= Check("GetBitMapImage", cam->GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen));
    BITMAPINFOHEADER bih;
    memcpy(&bih, info.data(), sizeof bih);
    printf("frame: %ld x %ld, %u bits, %ld bytes\n", (long)bih.biWidth, (long)bih.biHeight, bih.biBitCount, bitsLen);
    ok &= bih.biWidth == 320 && bih.biHeight == 240 && bitsLen == (long)bih.biSizeImage;
    ok &= Check("StopView", cam->StopView());
    ok &= Check("CloseCamera", cam->CloseCamera());
    cam->Release();
    CoUninitialize();
    printf(ok ? "early-bound example finished\n" : "early-bound example failed\n");
    return ok ? 0 : 1;
}
