// KamView's program: the window of kamview.cpp and a message loop.
//
//   kamview [--open] [--start] [--snapshot file.bmp] [--exit-after ms]
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include "kamview.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    if (FAILED(OleInitialize(nullptr)))
        return 1;
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    KamViewOptions options = KamViewParse(argc, argv);
    LocalFree(argv);
    HWND hwnd = KamViewCreate(instance, options);
    int rc = 1;
    if (hwnd) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (!IsDialogMessageW(hwnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        rc = 0;
    } else if (!options.exitAfterMs) { // a timed run has nobody to answer a message box
        MessageBoxW(nullptr, L"The camera control could not be created: is KamControl.DLL registered?", L"KamView",
                    MB_ICONERROR);
    }
    OleUninitialize();
    return rc;
}
