// A small control container for the shell tests: one site object that is the client site,
// the in-place site (plain, or windowless that agrees or not), the control site, the view
// advise sink, the ambient-property dispatch and the in-place frame, and that records what
// the control asked of it. Plus the module under test, pumping, and pixel helpers.
#ifndef KAM_TESTS_WIN_SHELL_CONTAINER_H
#define KAM_TESTS_WIN_SHELL_CONTAINER_H

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <string>
#include <vector>

#include "KamControl_h.h"
#include "pump.h"
#include "shell/com.h"
#include "win_test.h"

// ---- the module ----

// A new instance of a control class (plain), asked for riid.
HRESULT CreateControl(REFCLSID clsid, REFIID riid, void **ppv);
// The same, aggregated in `outer`; gives the inner unknown.
HRESULT CreateAggregated(REFCLSID clsid, IUnknown *outer, IUnknown **inner);
// The controls by class, for the tables of tests.
struct ControlClass {
    const char *name;
    const CLSID *clsid;
    const IID *primary;
    const IID *source;
    DWORD miscStatus; // as registered
};
extern const ControlClass kControls[2]; // KamCamera, KamComm

// ---- the site ----

enum class SiteKind {
    Plain,             // IOleInPlaceSite only
    WindowlessAgrees,  // IOleInPlaceSiteWindowless, CanWindowlessActivate S_OK
    WindowlessRefuses, // IOleInPlaceSiteWindowless, CanWindowlessActivate S_FALSE
};

enum class Ambient {
    None,   // no IDispatch on the site
    User,   // user mode TRUE (run mode)
    Design, // user mode FALSE
};

struct SiteLog {
    std::atomic<int> onInPlaceActivate{0};
    std::atomic<int> onInPlaceActivateEx{0};
    DWORD activateExFlags = 0xFFFFFFFF;
    std::atomic<int> onInPlaceDeactivate{0};
    std::atomic<int> onUIActivate{0};
    std::atomic<int> onUIDeactivate{0};
    std::atomic<int> showObject{0};
    std::atomic<int> onPosRectChange{0};
    std::atomic<int> focusTrue{0};
    std::atomic<int> focusFalse{0};
    std::atomic<int> setActiveObject{0};
    std::atomic<int> invalidate{0};
    std::atomic<int> invalidateWithRect{0};
    std::atomic<int> invalidateErase{0};
    std::atomic<int> viewChange{0};
    std::atomic<int> viewChangeBad{0};  // wrong aspect or index
    std::atomic<int> callsOffThread{0}; // any site call not on the site's thread
    std::atomic<int> saveObject{0};
    std::atomic<int> canInPlaceActivate{0};
};

class TestSite : public IOleClientSite,
                 public IOleInPlaceSiteWindowless,
                 public IOleControlSite,
                 public IAdviseSinkEx,
                 public IDispatch,
                 public IOleInPlaceFrame {
public:
    // The site's window: a visible top-level window of this thread, the control's parent.
    TestSite(SiteKind kind, Ambient ambient, RECT pos = RECT{10, 20, 10 + 170, 20 + 90});
    virtual ~TestSite();

    HWND Window() const { return m_hwnd; }
    // The window the site reports to the control, when not its own (null: its own).
    void ReportWindow(HWND h) { m_report = h; }
    // What IOleInPlaceSiteWindowless::InvalidateRect answers (S_OK unless set); it is
    // counted in the log either way and invalidates nothing itself.
    void AnswerInvalidate(HRESULT hr) { m_invalidateAnswer = hr; }
    // What CanInPlaceActivate answers, and what the activation notices (OnInPlaceActivate
    // and OnInPlaceActivateEx) answer: S_OK unless set. Both are counted either way.
    void AnswerCanInPlaceActivate(HRESULT hr) { m_canActivateAnswer = hr; }
    void AnswerActivateNotice(HRESULT hr) { m_noticeAnswer = hr; }
    const RECT &Pos() const { return m_pos; }
    LONG Refs() const { return m_ref; }
    SiteLog log;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IOleClientSite
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker **ppmk) override;
    STDMETHODIMP GetContainer(IOleContainer **ppContainer) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL) override;
    STDMETHODIMP RequestNewObjectLayout() override;
    // IOleWindow (site and frame)
    STDMETHODIMP GetWindow(HWND *phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override;
    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame **ppFrame, IOleInPlaceUIWindow **ppDoc, LPRECT lprcPosRect,
                                  LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
    STDMETHODIMP Scroll(SIZE) override;
    STDMETHODIMP OnUIDeactivate(BOOL) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT) override;
    // IOleInPlaceSiteEx
    STDMETHODIMP OnInPlaceActivateEx(BOOL *pfNoRedraw, DWORD dwFlags) override;
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL) override;
    STDMETHODIMP RequestUIActivate() override;
    // IOleInPlaceSiteWindowless
    STDMETHODIMP CanWindowlessActivate() override;
    STDMETHODIMP GetCapture() override;
    STDMETHODIMP SetCapture(BOOL) override;
    STDMETHODIMP GetFocus() override;
    STDMETHODIMP SetFocus(BOOL) override;
    STDMETHODIMP GetDC(LPCRECT, DWORD, HDC *phDC) override;
    STDMETHODIMP ReleaseDC(HDC hDC) override;
    STDMETHODIMP InvalidateRect(LPCRECT pRect, BOOL fErase) override;
    STDMETHODIMP InvalidateRgn(HRGN, BOOL) override;
    STDMETHODIMP ScrollRect(INT, INT, LPCRECT, LPCRECT) override;
    STDMETHODIMP AdjustRect(LPRECT) override;
    STDMETHODIMP OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT *) override;
    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override;
    STDMETHODIMP LockInPlaceActive(BOOL) override;
    STDMETHODIMP GetExtendedControl(IDispatch **ppDisp) override;
    STDMETHODIMP TransformCoords(POINTL *, POINTF *, DWORD) override;
    STDMETHODIMP TranslateAccelerator(MSG *, DWORD) override;
    STDMETHODIMP OnFocus(BOOL fGotFocus) override;
    STDMETHODIMP ShowPropertyFrame() override;
    // IAdviseSink
    STDMETHODIMP_(void) OnDataChange(FORMATETC *, STGMEDIUM *) override;
    STDMETHODIMP_(void) OnViewChange(DWORD dwAspect, LONG lindex) override;
    STDMETHODIMP_(void) OnRename(IMoniker *) override;
    STDMETHODIMP_(void) OnSave() override;
    STDMETHODIMP_(void) OnClose() override;
    STDMETHODIMP_(void) OnViewStatusChange(DWORD) override {}
    // IDispatch (ambient properties)
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *pVarResult, EXCEPINFO *,
                        UINT *) override;
    // IOleInPlaceUIWindow, IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) override;
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override;
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override;
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject *, LPCOLESTR) override;
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override;
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override;
    STDMETHODIMP RemoveMenus(HMENU) override;
    STDMETHODIMP SetStatusText(LPCOLESTR) override;
    STDMETHODIMP EnableModeless(BOOL) override;
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override;

private:
    void Note();
    LONG m_ref = 1;
    SiteKind m_kind;
    Ambient m_ambient;
    RECT m_pos;
    HWND m_hwnd = nullptr;
    HWND m_report = nullptr;
    HRESULT m_invalidateAnswer = S_OK;
    HRESULT m_canActivateAnswer = S_OK;
    HRESULT m_noticeAnswer = S_OK;
    DWORD m_thread;
};

// A sink that answers only the interface it is given (and IUnknown), counting calls.
class CountingSink final : public IDispatch, public IPropertyNotifySink {
public:
    explicit CountingSink(const IID &iid) : m_iid(iid) {}
    std::atomic<int> invokes{0};
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_ref); }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT *p) override
    {
        *p = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        invokes++;
        return S_OK;
    }
    STDMETHODIMP OnChanged(DISPID) override { return S_OK; }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }
    LONG Refs() const { return m_ref; }

private:
    LONG m_ref = 1;
    IID m_iid;
};

// ---- helpers ----

// Camera handles the simulated library has open (KAM.dll as the module loaded it); -1 if
// the library cannot be asked.
int OpenCameraHandles();
// Threads of this process.
int ThreadsOfProcess();

// A 32-bit top-down DIB section selected into a memory DC, white to start.
struct Canvas {
    Canvas(int w, int h);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    COLORREF At(int x, int y) const; // 0x00BBGGRR
    HDC dc = nullptr;
    int width, height;

private:
    HBITMAP m_bmp = nullptr;
    HGDIOBJ m_old = nullptr;
    uint32_t *m_bits = nullptr;
};

#endif
