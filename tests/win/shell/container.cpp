/*
 * Implements one COM object that plays the host side of an OLE control: client site, in-place
 * site, frame, advise sink and ambient-property source. The control reaches these roles through
 * QueryInterface, where the site kind and ambient mode decide which interfaces exist. Calls a test
 * cares about are counted in the public log, and the activation, notice and invalidate answers can
 * be set beforehand. Canvas gives tests readable pixels, and two process-wide counts let them look
 * for leaked camera handles and threads.
 */
#include "container.h"
#include "sim.h"

#include <string.h>
#include <tlhelp32.h>

// ---- the site ----

namespace {

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

ATOM HostClass()
{
    // Registered on first use and kept for the life of the process, because registering the same
    // class name twice fails. After a failure the atom stays 0, so the next site tries again.
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = HostWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = L"KamShellTestHost";
        atom = RegisterClassW(&wc);
    }
    return atom;
}

} // namespace

// The reference count starts at 1, so the creator owes one Release. The constructing thread owns
// the window and is the one Note compares against.
TestSite::TestSite(SiteKind kind, Ambient ambient, RECT pos)
    : m_kind(kind),
      m_ambient(ambient),
      m_pos(pos),
      m_thread(GetCurrentThreadId())
{
    // A class atom may stand in for the class name when it is passed in the low word of the
    // pointer, which is what MAKEINTRESOURCEW does.
    m_hwnd = CreateWindowExW(0, MAKEINTRESOURCEW(HostClass()), L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                             300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Windows lets only the creating thread destroy a window, so the final Release belongs on the
// thread that built the site.
TestSite::~TestSite()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

// Called from InvalidateRect and OnViewChange, the two notifications that check which thread they
// arrive on.
void TestSite::Note()
{
    if (GetCurrentThreadId() != m_thread)
        log.callsOffThread++;
}

STDMETHODIMP TestSite::QueryInterface(REFIID riid, void **ppv)
{
    *ppv = nullptr;
    // A plain site hides both the Ex and the windowless interface. A refusing site still hands
    // them out and says no later, in CanWindowlessActivate.
    const bool windowless = m_kind != SiteKind::Plain;
    // IUnknown is inherited through several bases, each with its own pointer. COM compares
    // IUnknown pointers for identity, so the answer must come through the same base each time.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *ppv = static_cast<IOleClientSite *>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleWindow))
        *ppv = static_cast<IOleInPlaceSite *>(this);
    else if (windowless && (IsEqualIID(riid, IID_IOleInPlaceSiteEx) || IsEqualIID(riid, IID_IOleInPlaceSiteWindowless)))
        *ppv = static_cast<IOleInPlaceSiteWindowless *>(this);
    else if (IsEqualIID(riid, IID_IOleControlSite))
        *ppv = static_cast<IOleControlSite *>(this);
    else if (IsEqualIID(riid, IID_IAdviseSink) || IsEqualIID(riid, IID_IAdviseSinkEx))
        *ppv = static_cast<IAdviseSinkEx *>(this);
    else if (m_ambient != Ambient::None && IsEqualIID(riid, IID_IDispatch))
        *ppv = static_cast<IDispatch *>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceFrame) || IsEqualIID(riid, IID_IOleInPlaceUIWindow))
        *ppv = static_cast<IOleInPlaceFrame *>(this);
    if (!*ppv)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) TestSite::AddRef() { return InterlockedIncrement(&m_ref); }
STDMETHODIMP_(ULONG) TestSite::Release()
{
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0)
        delete this;
    // Returns the local copy, since m_ref no longer exists once the object has deleted itself.
    return n;
}

STDMETHODIMP TestSite::SaveObject()
{
    log.saveObject++;
    return S_OK;
}
STDMETHODIMP TestSite::GetMoniker(DWORD, DWORD, IMoniker **ppmk)
{
    *ppmk = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP TestSite::GetContainer(IOleContainer **ppContainer)
{
    *ppContainer = nullptr;
    return E_NOINTERFACE;
}
STDMETHODIMP TestSite::ShowObject()
{
    log.showObject++;
    return S_OK;
}
STDMETHODIMP TestSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP TestSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// One override serves both the site and the frame, so a window set with ReportWindow is seen
// through either. GetWindowContext and GetDC keep using the site's own window.
STDMETHODIMP TestSite::GetWindow(HWND *phwnd)
{
    *phwnd = m_report ? m_report : m_hwnd;
    return S_OK;
}
STDMETHODIMP TestSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP TestSite::CanInPlaceActivate()
{
    log.canInPlaceActivate++;
    return m_canActivateAnswer;
}
STDMETHODIMP TestSite::OnInPlaceActivate()
{
    log.onInPlaceActivate++;
    // The call is counted before the answer is given, so a test that makes activation fail can
    // still see that it was attempted.
    return m_noticeAnswer;
}
STDMETHODIMP TestSite::OnUIActivate()
{
    log.onUIActivate++;
    return S_OK;
}
STDMETHODIMP TestSite::GetWindowContext(IOleInPlaceFrame **ppFrame, IOleInPlaceUIWindow **ppDoc, LPRECT lprcPosRect,
                                        LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo)
{
    *ppFrame = static_cast<IOleInPlaceFrame *>(this);
    // The frame is this same object, and the reference added here is the caller's to release. A
    // null document window tells the control that frame and document are the same.
    AddRef();
    *ppDoc = nullptr;
    *lprcPosRect = m_pos;
    *lprcClipRect = m_pos;
    lpFrameInfo->fMDIApp = FALSE;
    lpFrameInfo->hwndFrame = m_hwnd;
    lpFrameInfo->haccel = nullptr;
    lpFrameInfo->cAccelEntries = 0;
    return S_OK;
}
STDMETHODIMP TestSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP TestSite::OnUIDeactivate(BOOL)
{
    log.onUIDeactivate++;
    return S_OK;
}
STDMETHODIMP TestSite::OnInPlaceDeactivate()
{
    log.onInPlaceDeactivate++;
    return S_OK;
}
STDMETHODIMP TestSite::DiscardUndoState() { return S_OK; }
STDMETHODIMP TestSite::DeactivateAndUndo() { return S_OK; }
STDMETHODIMP TestSite::OnPosRectChange(LPCRECT)
{
    log.onPosRectChange++;
    return S_OK;
}

STDMETHODIMP TestSite::OnInPlaceActivateEx(BOOL *pfNoRedraw, DWORD dwFlags)
{
    if (pfNoRedraw)
        *pfNoRedraw = FALSE;
    log.onInPlaceActivateEx++;
    log.activateExFlags = dwFlags;
    return m_noticeAnswer;
}
STDMETHODIMP TestSite::OnInPlaceDeactivateEx(BOOL)
{
    // Shares its counter with the plain OnInPlaceDeactivate, unlike activation, where the two
    // forms are counted apart.
    log.onInPlaceDeactivate++;
    return S_OK;
}
STDMETHODIMP TestSite::RequestUIActivate() { return S_OK; }

STDMETHODIMP TestSite::CanWindowlessActivate() { return m_kind == SiteKind::WindowlessAgrees ? S_OK : S_FALSE; }
// Capture and focus are not tracked: the setters succeed, yet the getters go on answering S_FALSE,
// meaning the control has neither.
STDMETHODIMP TestSite::GetCapture() { return S_FALSE; }
STDMETHODIMP TestSite::SetCapture(BOOL) { return S_OK; }
STDMETHODIMP TestSite::GetFocus() { return S_FALSE; }
STDMETHODIMP TestSite::SetFocus(BOOL) { return S_OK; }
STDMETHODIMP TestSite::GetDC(LPCRECT, DWORD, HDC *phDC)
{
    *phDC = ::GetDC(m_hwnd);
    return *phDC ? S_OK : E_FAIL;
}
STDMETHODIMP TestSite::ReleaseDC(HDC hDC)
{
    ::ReleaseDC(m_hwnd, hDC);
    return S_OK;
}
STDMETHODIMP TestSite::InvalidateRect(LPCRECT pRect, BOOL fErase)
{
    Note();
    log.invalidate++;
    // A null rectangle means the whole control. A call with null and TRUE therefore raises
    // invalidate and invalidateErase but leaves invalidateWithRect alone.
    if (pRect)
        log.invalidateWithRect++;
    if (fErase)
        log.invalidateErase++;
    return m_invalidateAnswer;
}
STDMETHODIMP TestSite::InvalidateRgn(HRGN, BOOL) { return S_OK; }
STDMETHODIMP TestSite::ScrollRect(INT, INT, LPCRECT, LPCRECT) { return E_NOTIMPL; }
STDMETHODIMP TestSite::AdjustRect(LPRECT) { return S_OK; }
STDMETHODIMP TestSite::OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT *plResult)
{
    *plResult = 0;
    return S_OK;
}

STDMETHODIMP TestSite::OnControlInfoChanged() { return S_OK; }
STDMETHODIMP TestSite::LockInPlaceActive(BOOL) { return S_OK; }
STDMETHODIMP TestSite::GetExtendedControl(IDispatch **ppDisp)
{
    *ppDisp = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP TestSite::TransformCoords(POINTL *, POINTF *, DWORD) { return E_NOTIMPL; }
STDMETHODIMP TestSite::TranslateAccelerator(MSG *, DWORD) { return S_FALSE; }
STDMETHODIMP TestSite::OnFocus(BOOL fGotFocus)
{
    if (fGotFocus)
        log.focusTrue++;
    else
        log.focusFalse++;
    return S_OK;
}
STDMETHODIMP TestSite::ShowPropertyFrame() { return E_NOTIMPL; }

STDMETHODIMP_(void) TestSite::OnDataChange(FORMATETC *, STGMEDIUM *) {}
STDMETHODIMP_(void) TestSite::OnViewChange(DWORD dwAspect, LONG lindex)
{
    Note();
    log.viewChange++;
    // Whole-content changes carry DVASPECT_CONTENT and index -1. Anything else is counted in both
    // viewChange and viewChangeBad.
    if (dwAspect != DVASPECT_CONTENT || lindex != -1)
        log.viewChangeBad++;
}
STDMETHODIMP_(void) TestSite::OnRename(IMoniker *) {}
STDMETHODIMP_(void) TestSite::OnSave() {}
STDMETHODIMP_(void) TestSite::OnClose() {}

STDMETHODIMP TestSite::GetTypeInfoCount(UINT *pctinfo)
{
    *pctinfo = 0;
    return S_OK;
}
STDMETHODIMP TestSite::GetTypeInfo(UINT, LCID, ITypeInfo **) { return E_NOTIMPL; }
STDMETHODIMP TestSite::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) { return E_NOTIMPL; }
STDMETHODIMP TestSite::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *pVarResult, EXCEPINFO *,
                              UINT *)
{
    // User mode is the one ambient property offered; for others the control gets
    // DISP_E_MEMBERNOTFOUND and must manage without.
    if (dispIdMember != DISPID_AMBIENT_USERMODE || !pVarResult)
        return DISP_E_MEMBERNOTFOUND;
    V_VT(pVarResult) = VT_BOOL;
    V_BOOL(pVarResult) = m_ambient == Ambient::User ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP TestSite::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP TestSite::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP TestSite::SetBorderSpace(LPCBORDERWIDTHS) { return S_OK; }
STDMETHODIMP TestSite::SetActiveObject(IOleInPlaceActiveObject *, LPCOLESTR)
{
    log.setActiveObject++;
    return S_OK;
}
STDMETHODIMP TestSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP TestSite::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
STDMETHODIMP TestSite::RemoveMenus(HMENU) { return S_OK; }
STDMETHODIMP TestSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP TestSite::EnableModeless(BOOL) { return S_OK; }
STDMETHODIMP TestSite::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

// ---- sinks ----

STDMETHODIMP CountingSink::QueryInterface(REFIID riid, void **ppv)
{
    *ppv = nullptr;
    // IUnknown and the chosen interface return the same pointer. A sink built for an event
    // interface hands out its IDispatch side, yet refuses IID_IDispatch itself unless that was the
    // chosen id.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, m_iid)) {
        if (IsEqualIID(m_iid, IID_IPropertyNotifySink))
            *ppv = static_cast<IPropertyNotifySink *>(this);
        else
            *ppv = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CountingSink::Release()
{
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0)
        delete this;
    return n;
}

// ---- helpers ----

Canvas::Canvas(int w, int h) : width(w), height(h)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    // Negative height makes row 0 the top one, which the indexing in At relies on. Rows of 32-bit
    // pixels need no padding, so a row is exactly width * 4 bytes.
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    m_bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<uint32_t *>(bits);
    dc = CreateCompatibleDC(nullptr);
    m_old = SelectObject(dc, m_bmp);
    if (m_bits)
        memset(m_bits, 0xFF, size_t(w) * h * 4);
}

Canvas::~Canvas()
{
    // A bitmap cannot be deleted while selected into a DC, so the original object goes back first.
    SelectObject(dc, m_old);
    DeleteDC(dc);
    DeleteObject(m_bmp);
}

COLORREF Canvas::At(int x, int y) const
{
    // GDI may batch drawing calls, so they are flushed before memory is read directly. The point
    // must lie inside the canvas. For example, a stored 0x00FF8000 gives red 255, green 128, blue
    // 0, returned as COLORREF 0x000080FF.
    GdiFlush();
    uint32_t v = m_bits[size_t(y) * width + x]; // 0x00RRGGBB in memory order B, G, R
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

int OpenCameraHandles()
{
    // The copy the module loaded, if any: asking must not load one.
    HMODULE lib = GetModuleHandleW(L"KAM.dll");
    FARPROC f = lib ? sim::Export(lib, "KAMSimOpenCameraHandles", 0) : nullptr;
    // -1 keeps "could not ask" distinct from a true count of zero open handles.
    if (!f)
        return -1;
    return int(reinterpret_cast<uint32_t(WINAPI *)()>(reinterpret_cast<void *>(f))());
}

int ThreadsOfProcess()
{
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 te = {};
    // Thread32First fails unless the structure size is filled in beforehand.
    te.dwSize = sizeof te;
    int n = 0;
    const DWORD pid = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == pid)
            n++;
    CloseHandle(snap);
    return n;
}
