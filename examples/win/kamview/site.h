// The smallest container that holds a control in place, with a window of its own: one site
// object that is the control's client site and in-place site. A host that wants the control
// in a dialog or form of its own can start from this.
#ifndef KAM_EXAMPLES_KAMVIEW_SITE_H
#define KAM_EXAMPLES_KAMVIEW_SITE_H

#include <windows.h>
#include <ole2.h>

class KamSite : public IOleClientSite, public IOleInPlaceSite {
public:
    KamSite(HWND parent, const RECT &pos) : m_parent(parent), m_pos(pos) {}

    // Gives the control its site and activates it in place at the position; the control
    // makes its window as a child of the parent window.
    HRESULT Embed(IUnknown *control);
    // Deactivates and closes the control and lets go of it.
    void Unembed();
    // The control's own window while it is active in place, else null.
    HWND ControlWindow() const;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_ref); }
    STDMETHODIMP_(ULONG) Release() override;
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker **ppmk) override;
    STDMETHODIMP GetContainer(IOleContainer **ppContainer) override;
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow
    STDMETHODIMP GetWindow(HWND *phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame **ppFrame, IOleInPlaceUIWindow **ppDoc, LPRECT lprcPosRect,
                                  LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

private:
    virtual ~KamSite() = default;
    LONG m_ref = 1;
    HWND m_parent;
    RECT m_pos;
    IOleObject *m_object = nullptr;
};

#endif
