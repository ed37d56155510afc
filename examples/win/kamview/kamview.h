// KamView: a small viewer that hosts the camera control in a window of its own. Pick a camera
// from the bus list, pick a video mode, set features with sliders, run the live view, save a
// snapshot; every result code the controls return and every bus event goes to the log.
//
// The window's child controls carry the identifiers below, so that a program (the test) can
// drive KamView through window messages as a user drives it with the mouse.
#ifndef KAM_EXAMPLES_KAMVIEW_H
#define KAM_EXAMPLES_KAMVIEW_H

#include <windows.h>

#include <string>

enum KamViewId {
    IDC_CAMERAS = 100, // combo box: the cameras on the bus
    IDC_REFRESH,       // button: read the bus list again
    IDC_OPEN,          // button: open the selected camera
    IDC_CLOSE,         // button: close it
    IDC_RESET,         // button: reset the bus
    IDC_MODES,         // combo box: the camera's standard and extended modes
    IDC_SETMODE,       // button: switch to the selected mode
    IDC_START,         // button: start the live view
    IDC_STOP,          // button: stop it
    IDC_SNAPSHOT,      // button: save the next frame as a BMP file
    IDC_LOG,           // list box: result codes and bus events, newest last
    IDC_VIEW,          // the camera control's window (the container gives it this id)
    // One row per feature: slider, its value, "auto" check box, "one-push" button.
    IDC_FEATURE_FIRST = 200,
};

// The rows of the feature panel, in order.
enum KamViewFeature { kRowBrightness, kRowShutter, kRowGain, kRowWhiteU, kRowWhiteV, kRowCount };
inline int SliderId(int row) { return IDC_FEATURE_FIRST + 4 * row; }
inline int ValueId(int row) { return IDC_FEATURE_FIRST + 4 * row + 1; }
inline int AutoId(int row) { return IDC_FEATURE_FIRST + 4 * row + 2; }
inline int OnePushId(int row) { return IDC_FEATURE_FIRST + 4 * row + 3; }

struct KamViewOptions {
    std::wstring snapshotPath = L"kamview.bmp"; // where IDC_SNAPSHOT writes
    bool open = false;                          // open the first camera at start
    bool start = false;                         // and start the live view
    unsigned exitAfterMs = 0;                   // close the window after this long (0: never)
};

// Window class of KamView's main window.
extern const wchar_t kKamViewClass[];

// Creates KamView's main window on this thread (COM initialised, apartment-threaded). Null
// when the camera control cannot be created (not registered).
HWND KamViewCreate(HINSTANCE instance, const KamViewOptions &options);

// The camera control a KamView window holds, with a reference for the caller; null for any
// other window.
struct IKamCamera;
IKamCamera *KamViewCamera(HWND hwnd);

// Parses "--snapshot PATH", "--open", "--start", "--exit-after MS".
KamViewOptions KamViewParse(int argc, wchar_t **argv);

#endif
