// CKamControl<T>: the control base both controls share. It will carry the shell state of an
// OLE control (extents, site, window, activation); for now it holds what the camera logic
// calls: the repaint request.
#ifndef KAM_SHELL_CONTROL_H
#define KAM_SHELL_CONTROL_H

template <class T>
class CKamControl {
public:
    // Made by the capture thread after each converted frame. A control that is not in
    // place active and has no view sink has nothing to repaint; the window, windowless and
    // view-sink cases come with in-place activation.
    void RequestRepaint() {}
};

#endif
