// An early-bound C++ host of the camera control: creates KamControl.KamCamera through the
// component runtime (the module must be registered), opens the first camera, runs the view,
// grabs a frame as a bitmap and writes it to a .bmp file.
//
//   grab_bmp [file.bmp]
#include <windows.h>
#include <ole2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "KamControl_h.h"

static int Fail(const char *what, HRESULT hr)
{
    // A failure code 0x8004xxxx carries the camera library's status in its low 16 bits.
    fprintf(stderr, "%s failed: 0x%08lX (status %lu)\n", what, (unsigned long)hr, (unsigned long)(hr & 0xFFFF));
    return 1;
}

static bool WriteBmp(const char *path, const std::vector<char> &info, const std::vector<char> &bits)
{
    BITMAPINFOHEADER h;
    memcpy(&h, info.data(), sizeof h);
    // 16-bit bitmaps in 5-6-5 come with their three colour masks.
    DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    DWORD extra = h.biCompression == BI_BITFIELDS ? sizeof masks : 0;
    BITMAPFILEHEADER f = {};
    f.bfType = 0x4D42; // "BM"
    f.bfOffBits = sizeof f + sizeof h + extra;
    f.bfSize = f.bfOffBits + (DWORD)bits.size();
    FILE *out = fopen(path, "wb");
    if (!out)
        return false;
    bool ok = fwrite(&f, sizeof f, 1, out) == 1 && fwrite(&h, sizeof h, 1, out) == 1 &&
              (!extra || fwrite(masks, extra, 1, out) == 1) && fwrite(bits.data(), 1, bits.size(), out) == bits.size();
    return fclose(out) == 0 && ok;
}

static int Grab(IKamCamera *cam, const char *path)
{
    HRESULT hr = cam->OpenCamera();
    if (FAILED(hr))
        return Fail("OpenCamera", hr);
    BSTR vender = nullptr, model = nullptr;
    if (SUCCEEDED(cam->VenderName(&vender)) && SUCCEEDED(cam->ModelName(&model)))
        printf("opened %ls %ls\n", vender, model);
    SysFreeString(vender); // text results belong to the caller
    SysFreeString(model);

    if (FAILED(hr = cam->StartView()))
        return Fail("StartView", hr);
    // Capacities of 0 ask for the sizes: the lengths come back, with status 2 (buffer short).
    LONG infoLen = 0, bitsLen = 0;
    cam->GetBitMapImage(0, nullptr, &infoLen, nullptr, &bitsLen);
    std::vector<char> info(infoLen), bits(bitsLen);
    // The first frames of a run show the scene settling; take the fifth.
    for (int i = 0; i < 5 && SUCCEEDED(hr); i++)
        hr = cam->GetBitMapImage(2000, info.data(), &infoLen, bits.data(), &bitsLen);
    HRESULT stop = cam->StopView();
    cam->CloseCamera();
    if (FAILED(hr))
        return Fail("GetBitMapImage", hr);
    if (FAILED(stop))
        return Fail("StopView", stop);

    BITMAPINFOHEADER h;
    memcpy(&h, info.data(), sizeof h);
    if (!WriteBmp(path, info, bits)) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    printf("wrote %s: %ld x %ld, %u bits per pixel\n", path, h.biWidth, labs(h.biHeight), h.biBitCount);
    return 0;
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "frame.bmp";
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    IKamCamera *cam = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera,
                                  reinterpret_cast<void **>(&cam));
    int rc = FAILED(hr) ? Fail("creating KamControl.KamCamera (is KamControl.DLL registered?)", hr) : Grab(cam, path);
    if (cam)
        cam->Release();
    CoUninitialize();
    return rc;
}
