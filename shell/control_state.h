// CKamControlState: the shell state of a control (extents, position, sites, window,
// activation, the repaint route) that the parts of the control machinery share, and what
// the state alone answers. Each part (view_object.h, in_place.h, ole_object.h, persist.h,
// data_object.h, class_info.h) derives from it virtually, so that a control has it once;
// control.h puts the parts together.
#ifndef KAM_SHELL_CONTROL_STATE_H
#define KAM_SHELL_CONTROL_STATE_H

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>

#include "com.h"

// Both extents start two inches square.
enum : LONG { KAM_DEFAULT_EXTENT = 5080 };

class CKamControlState {
public:
    CKamControlState(const CKamControlState &) = delete;
    CKamControlState &operator=(const CKamControlState &) = delete;

protected:
    CKamControlState()
        : m_sizeNatural{KAM_DEFAULT_EXTENT, KAM_DEFAULT_EXTENT},
          m_sizeExtent{KAM_DEFAULT_EXTENT, KAM_DEFAULT_EXTENT},
          m_rcPos{0, 0, 0, 0},
          m_hWndCD(nullptr),
          m_nFreezeEvents(0),
          m_bInPlaceActive(false),
          m_bUIActive(false),
          m_bWndLess(false),
          m_bWasOnceWindowless(false),
          m_bInPlaceSiteEx(false),
          m_bNegotiatedWnd(false),
          m_bRequiresSave(false),
          m_bSiteWindowless(false),
          m_dwViewAspects(0),
          m_dwViewAdvf(0),
          m_hWndRepaint(nullptr),
          m_bForwardRepaint(false),
          m_bRepaintPosted(false),
          m_hWndNotify(nullptr)
    {
    }
    ~CKamControlState() = default;

    // The in-place site as its windowless interface, when it has one.
    IOleInPlaceSiteWindowless *WindowlessSite()
    {
        return m_bSiteWindowless ? static_cast<IOleInPlaceSiteWindowless *>(m_spInPlaceSite.Get()) : nullptr;
    }

    // The host's ambient user mode, when it has the property.
    bool AmbientUserMode(bool *userMode)
    {
        if (!m_spAmbientDispatch)
            return false;
        VARIANT v;
        VariantInit(&v);
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        HRESULT hr = m_spAmbientDispatch->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT,
                                                 DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
        if (SUCCEEDED(hr))
            hr = VariantChangeType(&v, &v, 0, VT_BOOL);
        bool ok = SUCCEEDED(hr);
        if (ok)
            *userMode = v.boolVal != VARIANT_FALSE;
        VariantClear(&v);
        return ok;
    }

    // Design mode only when the host says so: a host without the ambient property runs.
    bool InDesignMode()
    {
        bool userMode = true;
        return AmbientUserMode(&userMode) && !userMode;
    }

    void TellControlSiteFocus(bool focus)
    {
        KamComPtr<IOleControlSite> site;
        if (SUCCEEDED(site.QueryFrom(m_spClientSite.Get())) && site)
            site->OnFocus(focus ? TRUE : FALSE);
    }

    // The flags that a framework offers for sizing (auto size, recompose on resize, resize
    // natural, draw from the natural extent, picture data in HIMETRIC) and window-only
    // activation are never set by these controls and are left out.
    SIZEL m_sizeNatural;
    SIZEL m_sizeExtent;
    RECT m_rcPos;
    HWND m_hWndCD;
    LONG m_nFreezeEvents;
    bool m_bInPlaceActive;
    bool m_bUIActive;
    bool m_bWndLess;
    bool m_bWasOnceWindowless;
    bool m_bInPlaceSiteEx;
    bool m_bNegotiatedWnd;
    bool m_bRequiresSave;

    KamComPtr<IOleClientSite> m_spClientSite;
    // The site as asked for: a windowless site when m_bWndLess or m_bWasOnceWindowless is
    // possible (see m_bSiteWindowless), an extended one when m_bInPlaceSiteEx.
    KamComPtr<IOleInPlaceSite> m_spInPlaceSite;
    bool m_bSiteWindowless;
    KamComPtr<IAdviseSink> m_spAdviseSink;
    DWORD m_dwViewAspects;
    DWORD m_dwViewAdvf;
    KamComPtr<IOleAdviseHolder> m_spOleAdviseHolder;
    KamComPtr<IDataAdviseHolder> m_spDataAdviseHolder;
    KamComPtr<IDispatch> m_spAmbientDispatch;

    // The repaint route, written on the control's thread, read by the capture thread: the
    // window to invalidate directly, or whether a request goes to the notification window.
    std::atomic<HWND> m_hWndRepaint;
    std::atomic<bool> m_bForwardRepaint;
    std::atomic<bool> m_bRepaintPosted;
    std::atomic<HWND> m_hWndNotify;
};

#endif
