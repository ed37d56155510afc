/*
 * Runs a camera viewer in one window: a panel of buttons, lists and sliders, a log, and the camera
 * control embedded in the view area. WndProc makes a KamView object on WM_CREATE, keeps its
 * pointer in the window's user data and hands it commands, slider moves, timer and bus messages
 * until WM_DESTROY. Commands become calls on the camera or bus interface, and their result codes
 * go to the log list. Bus events take a detour through BusSink, which posts them to the window.
 * Opening a camera fills the mode list and the slider rows, and the later commands work from
 * these.
 */
#include "kamview.h"

#include <ole2.h>
#include <ocidl.h>
#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <vector>

#include "KamControl_h.h"
#include "site.h"

const wchar_t kKamViewClass[] = L"KamView";

namespace {

const UINT WM_KAM_BUSEVENT = WM_APP + 1; // wParam: the event's member id
const int kViewX = 10, kViewY = 10, kViewW = 640, kViewH = 480;
const int kPanelX = 665;
const DWORD kFrameWaitMs = 2000;

// Feature values as the type library numbers them.
const long kBrightness = 0, kWhiteBalance = 3, kShutter = 7, kGain = 8;
const long kFilterRGGB = 1, kConvFilter = 3; // KAMA_FRGGB, KAMA_CFilter
const long kColorRaw = 9, kColorRaw16 = 10;

// One row of the slider panel. Its index in kRows is the row number that SliderId, ValueId, AutoId
// and OnePushId turn into control ids.
struct Row {
    const wchar_t *label;
    long feature;
};
// White balance is one feature with two values, so it takes two rows with the same feature number.
// Code that must tell them apart compares the row index with kRowWhiteU and kRowWhiteV, so the
// order here has to agree with those constants.
const Row kRows[kRowCount] = {
    {L"Brightness", kBrightness},
    {L"Shutter", kShutter},
    {L"Gain", kGain},
    {L"White balance U/B", kWhiteBalance},
    {L"White balance V/R", kWhiteBalance},
};

// An entry of the mode list. The last field holds a frame rate number when standard is true and a
// colour number when it is false, so it must be read together with the flag.
struct Mode {
    bool standard;
    long mode, rateOrColor;
};

// Receives the bus control's events on whatever thread they come and hands them to the
// window's thread: the handler there does the work.
class BusSink : public IDispatch {
public:
    explicit BusSink(HWND hwnd) : m_hwnd(hwnd) {}
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // The event interface is a dispinterface, called through IDispatch, so one pointer answers
        // for all three ids. Each successful query adds a reference that the asker has to release.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID__IKamCommEvents)) {
            *ppv = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_ref); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because m_ref no longer exists once the object has
        // deleted itself.
        LONG n = InterlockedDecrement(&m_ref);
        if (n == 0)
            delete this;
        return n;
    }
    STDMETHODIMP GetTypeInfoCount(UINT *p) override
    {
        if (p)
            *p = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        // Posting returns at once, so the event's source does not wait for the window's work. Just
        // the member id travels; the event's arguments are dropped.
        PostMessageW(m_hwnd, WM_KAM_BUSEVENT, (WPARAM)id, 0);
        return S_OK;
    }

private:
    // The private destructor leaves Release as the way to end the object, so a sink has to be made
    // with new and cannot live on the stack.
    virtual ~BusSink() = default;
    // The count starts at 1 for the creator. KamView gives that reference back in Destroy, and the
    // connection point holds its own.
    LONG m_ref = 1;
    HWND m_hwnd;
};

// Holds the state behind one window. The interface pointers are plain counted references with no
// destructor to release them, so Destroy must run before the object is deleted.
class KamView {
public:
    explicit KamView(const KamViewOptions &o) : m_options(o) {}
    bool Create(HWND hwnd);
    void Destroy();
    LRESULT Command(int id, int code);
    void Scroll(HWND slider);
    void BusEvent(DISPID id);
    IKamCamera *Camera() const { return m_cam; }

private:
    HWND Item(int id) const { return GetDlgItem(m_hwnd, id); }
    void Log(const std::wstring &line);
    HRESULT Logged(const wchar_t *call, HRESULT hr);
    // The mode probes make many calls: their results are counted and logged once per code.
    HRESULT Counted(std::map<HRESULT, int> *counts, HRESULT hr)
    {
        (*counts)[hr]++;
        return hr;
    }
    void LogCounts(const wchar_t *call, const std::map<HRESULT, int> &counts);
    std::wstring StatusName(long status) const;
    void ReadNames();
    void RefreshCameras();
    void Open();
    void Close();
    void FillModes();
    void SetMode();
    void FillFeatures();
    void Snapshot();
    int RowOf(int id) const;

    // A copy, because the caller's options need to last no longer than the creation of the window,
    // while the snapshot path is used later.
    KamViewOptions m_options;
    HWND m_hwnd = nullptr;
    IKamCamera *m_cam = nullptr;
    IKamComm *m_bus = nullptr;
    KamSite *m_site = nullptr;
    BusSink *m_sink = nullptr;
    IConnectionPoint *m_point = nullptr;
    // The number Advise gives back for Unadvise; 0 means that no connection was made.
    DWORD m_cookie = 0;
    // Entry i belongs to item i of the camera list. The list box is unsorted and both are filled
    // and cleared together, which lets a selection index serve as a vector index.
    std::vector<std::pair<long, long>> m_uids;
    // Runs in step with the items of the mode list in the same way, so an item added to one needs
    // its partner in the other.
    std::vector<Mode> m_modes;
    // Names of the type library's enumerations, by enumeration and value.
    std::map<std::wstring, std::map<long, std::wstring>> m_names;
};

// For a child window the menu argument carries the control id, which Item later looks up. The font
// is set by hand because a new control otherwise draws in the old system font.
HWND MakeChild(HWND parent, const wchar_t *cls, const wchar_t *text, DWORD style, int x, int y, int w, int h, int id)
{
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, (HMENU)(INT_PTR)id,
                             (HINSTANCE)GetWindowLongPtrW(parent, GWLP_HINSTANCE), nullptr);
    SendMessageW(c, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
    return c;
}

// Pads to eight digits, so 0x12 gives 0x00000012. That is ten characters and a terminator, within
// the buffer of 16.
std::wstring Hex(unsigned long v)
{
    wchar_t buf[16];
    swprintf(buf, 16, L"0x%08lX", v);
    return buf;
}

// Needs COM initialised on this thread. The controls come first because Logged writes to the log
// list from the first COM call on. False is returned when either object cannot be made or the
// activation fails; WndProc turns that into -1, which destroys the window and so leads to Destroy.
bool KamView::Create(HWND hwnd)
{
    m_hwnd = hwnd;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    MakeChild(hwnd, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kPanelX, 10, 200, 200, IDC_CAMERAS);
    MakeChild(hwnd, L"BUTTON", L"Refresh", button, kPanelX + 205, 10, 95, 24, IDC_REFRESH);
    MakeChild(hwnd, L"BUTTON", L"Open", button, kPanelX, 40, 95, 24, IDC_OPEN);
    MakeChild(hwnd, L"BUTTON", L"Close", button, kPanelX + 100, 40, 95, 24, IDC_CLOSE);
    MakeChild(hwnd, L"BUTTON", L"Reset bus", button, kPanelX + 205, 40, 95, 24, IDC_RESET);
    MakeChild(hwnd, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kPanelX, 75, 200, 300, IDC_MODES);
    MakeChild(hwnd, L"BUTTON", L"Set mode", button, kPanelX + 205, 75, 95, 24, IDC_SETMODE);
    MakeChild(hwnd, L"BUTTON", L"Start", button, kPanelX, 110, 95, 24, IDC_START);
    MakeChild(hwnd, L"BUTTON", L"Stop", button, kPanelX + 100, 110, 95, 24, IDC_STOP);
    MakeChild(hwnd, L"BUTTON", L"Snapshot", button, kPanelX + 205, 110, 95, 24, IDC_SNAPSHOT);
    for (int r = 0; r < kRowCount; r++) {
        // Rows are 56 pixels apart: row 0 starts at 150 and row 4 at 374, with its slider ending
        // at 420, above the log at 500.
        int y = 150 + r * 56;
        MakeChild(hwnd, L"STATIC", kRows[r].label, 0, kPanelX, y, 170, 16, -1);
        MakeChild(hwnd, TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, kPanelX, y + 18, 170, 28,
                  SliderId(r));
        MakeChild(hwnd, L"STATIC", L"-", 0, kPanelX + 172, y + 22, 40, 16, ValueId(r));
        MakeChild(hwnd, L"BUTTON", L"auto", BS_AUTOCHECKBOX | WS_TABSTOP, kPanelX + 212, y + 20, 45, 22, AutoId(r));
        MakeChild(hwnd, L"BUTTON", L"1-push", button, kPanelX + 258, y + 20, 45, 22, OnePushId(r));
    }
    MakeChild(hwnd, L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 10, 500, 960, 130, IDC_LOG);

    HRESULT hr = CoCreateInstance(CLSID_KamComm, nullptr, CLSCTX_INPROC_SERVER, IID_IKamComm, (void **)&m_bus);
    if (FAILED(Logged(L"CoCreateInstance(KamComm)", hr)))
        return false;
    hr = CoCreateInstance(CLSID_KamCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IKamCamera, (void **)&m_cam);
    if (FAILED(Logged(L"CoCreateInstance(KamCamera)", hr)))
        return false;
    ReadNames();

    // The camera control in the view area, active in place with its own window.
    RECT pos = {kViewX, kViewY, kViewX + kViewW, kViewY + kViewH};
    m_site = new KamSite(hwnd, pos);
    if (FAILED(Logged(L"activate KamCamera in place", m_site->Embed(m_cam))))
        return false;
    if (HWND view = m_site->ControlWindow())
        SetWindowLongPtrW(view, GWLP_ID, IDC_VIEW);

    // Bus events through the bus control's connection point.
    IConnectionPointContainer *cpc = nullptr;
    // A failure from here on does not stop the creation: without a connection point the window
    // works on, but the camera list is renewed by the Refresh button alone.
    if (SUCCEEDED(m_bus->QueryInterface(IID_IConnectionPointContainer, (void **)&cpc))) {
        if (SUCCEEDED(cpc->FindConnectionPoint(DIID__IKamCommEvents, &m_point))) {
            m_sink = new BusSink(hwnd);
            Logged(L"Advise(_IKamCommEvents)", m_point->Advise(m_sink, &m_cookie));
        }
        cpc->Release();
    }
    long revision = 0;
    if (Logged(L"GetKAMRevision", m_bus->GetKAMRevision(&revision)) == S_OK)
        Log(L"camera library revision " + Hex((unsigned long)revision));
    // Has to come before Open, which takes its camera from the list's selection.
    RefreshCameras();
    if (m_options.open)
        Open();
    if (m_options.start)
        Logged(L"StartView", m_cam->StartView());
    if (m_options.exitAfterMs)
        SetTimer(hwnd, 1, m_options.exitAfterMs, nullptr);
    return true;
}

// The event connection is cut first so that no further events are posted while the rest is taken
// down. The camera is closed and the control taken out of its site before the last references go.
// Each pointer is tested, because Create may have stopped half way and left some of them null.
void KamView::Destroy()
{
    if (m_point) {
        if (m_cookie)
            m_point->Unadvise(m_cookie);
        m_point->Release();
        m_point = nullptr;
    }
    if (m_sink) {
        m_sink->Release();
        m_sink = nullptr;
    }
    if (m_cam)
        m_cam->CloseCamera();
    if (m_site) {
        m_site->Unembed();
        m_site->Release();
        m_site = nullptr;
    }
    if (m_cam) {
        m_cam->Release();
        m_cam = nullptr;
    }
    if (m_bus) {
        m_bus->Release();
        m_bus = nullptr;
    }
}

void KamView::Log(const std::wstring &line)
{
    HWND log = Item(IDC_LOG);
    LRESULT n = SendMessageW(log, LB_ADDSTRING, 0, (LPARAM)line.c_str());
    SendMessageW(log, LB_SETTOPINDEX, (WPARAM)(n > 5 ? n - 5 : 0), 0);
}

void KamView::LogCounts(const wchar_t *call, const std::map<HRESULT, int> &counts)
{
    // The map sorts by signed code, so failures, being negative, are logged before S_OK. A line
    // reads like "StdMode (184 calls) -> 0x00000000 S_OK".
    for (const auto &c : counts)
        Logged((std::wstring(call) + L" (" + std::to_wstring(c.second) + L" calls)").c_str(), c.first);
}

std::wstring KamView::StatusName(long status) const
{
    // Uses find because this method is const and must not add an entry. Without type information,
    // or for an unlisted value, the number is shown: 18 becomes "status 18".
    auto e = m_names.find(L"_STATUS_RTNCODE");
    if (e != m_names.end()) {
        auto v = e->second.find(status);
        if (v != e->second.end())
            return v->second;
    }
    return L"status " + std::to_wstring(status);
}

// Every result code goes to the log: 0, a camera result 0x8004xxxx with its status's name, or
// another failure as it is.
HRESULT KamView::Logged(const wchar_t *call, HRESULT hr)
{
    // The code is passed back unchanged so that callers can log and test in one expression. For
    // example 0x80040012 matches the 0x8004 upper half, and its low 16 bits, 18, go to StatusName;
    // 0x80004002 does not match and stays a bare number.
    std::wstring line = std::wstring(call) + L" -> " + Hex((unsigned long)hr);
    if (hr == S_OK)
        line += L" S_OK";
    else if (((unsigned long)hr & 0xFFFF0000ul) == 0x80040000ul)
        line += L" " + StatusName((long)(hr & 0xFFFF));
    Log(line);
    return hr;
}

// The status and value names come from the control's own type library.
void KamView::ReadNames()
{
    // The way leads from the camera object to its class description and from there to the library
    // that contains it. The chain can stop at any step, so all three pointers start null and are
    // released below only when set.
    IProvideClassInfo *pci = nullptr;
    ITypeInfo *coclass = nullptr;
    ITypeLib *lib = nullptr;
    UINT index = 0;
    if (SUCCEEDED(m_cam->QueryInterface(IID_IProvideClassInfo, (void **)&pci)) &&
        SUCCEEDED(pci->GetClassInfo(&coclass)) && SUCCEEDED(coclass->GetContainingTypeLib(&lib, &index))) {
        for (UINT i = 0; i < lib->GetTypeInfoCount(); i++) {
            TYPEKIND kind;
            ITypeInfo *ti = nullptr;
            // GetTypeInfo stands last in the test, so a type that is not an enumeration is skipped
            // before there is a reference to release.
            if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_ENUM || FAILED(lib->GetTypeInfo(i, &ti)))
                continue;
            BSTR enumName = nullptr;
            TYPEATTR *a = nullptr;
            if (SUCCEEDED(ti->GetDocumentation(MEMBERID_NIL, &enumName, nullptr, nullptr, nullptr)) &&
                SUCCEEDED(ti->GetTypeAttr(&a))) {
                auto &names = m_names[enumName];
                for (UINT v = 0; v < a->cVars; v++) {
                    VARDESC *vd = nullptr;
                    if (FAILED(ti->GetVarDesc(v, &vd)))
                        continue;
                    BSTR name = nullptr;
                    VARIANT value;
                    VariantInit(&value);
                    // The conversion to VT_I4 gives each constant a long key, whatever integer
                    // type the library stores it in. The result is a plain number, so value needs
                    // no clearing.
                    if (SUCCEEDED(ti->GetDocumentation(vd->memid, &name, nullptr, nullptr, nullptr)) &&
                        SUCCEEDED(VariantChangeType(&value, vd->lpvarValue, 0, VT_I4)) && !names.count(value.lVal))
                        names[value.lVal] = name; // a value's first name (NO_ERROR before COMPLETE)
                    // Still null when the name could not be read, which SysFreeString accepts.
                    SysFreeString(name);
                    ti->ReleaseVarDesc(vd);
                }
                ti->ReleaseTypeAttr(a);
            }
            SysFreeString(enumName);
            ti->Release();
        }
    }
    if (lib)
        lib->Release();
    if (coclass)
        coclass->Release();
    if (pci)
        pci->Release();
    if (m_names.empty())
        Log(L"no type information: values are shown as numbers");
}

void KamView::RefreshCameras()
{
    HWND combo = Item(IDC_CAMERAS);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    m_uids.clear();
    long hi = 0, lo = 0;
    Logged(L"GetFirstCameraUID", m_bus->GetFirstCameraUID(&hi, &lo));
    // A UID of 0:0 ends the list, and as both halves start at 0, a first call that sets nothing
    // gives an empty one. The cap of 64 ends the loop even if 0:0 does not come.
    while ((hi != 0 || lo != 0) && m_uids.size() < 64) {
        m_uids.push_back({hi, lo});
        // The second half loses its 0x: 0x1234 and 0xAB are shown as 0x00001234:000000AB.
        std::wstring text = Hex((unsigned long)hi) + L":" + Hex((unsigned long)lo).substr(2);
        SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)text.c_str());
        Logged(L"GetNextCameraUID", m_bus->GetNextCameraUID(&hi, &lo));
    }
    Log(std::to_wstring(m_uids.size()) + L" camera(s) on the bus");
    // With an empty list this selects nothing, and Open then falls back to OpenCamera.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void KamView::Open()
{
    LRESULT sel = SendMessageW(Item(IDC_CAMERAS), CB_GETCURSEL, 0, 0);
    HRESULT hr;
    if (sel >= 0 && (size_t)sel < m_uids.size())
        hr = Logged(L"OpenUIDCamera", m_cam->OpenUIDCamera(m_uids[sel].first, m_uids[sel].second));
    else
        hr = Logged(L"OpenCamera", m_cam->OpenCamera());
    if (hr != S_OK)
        return;
    // Both start null because the model is not asked for when the first call fails, and both are
    // freed below either way. The title changes only when both texts arrive.
    BSTR vender = nullptr, model = nullptr;
    if (Logged(L"VenderName", m_cam->VenderName(&vender)) == S_OK &&
        Logged(L"ModelName", m_cam->ModelName(&model)) == S_OK) {
        std::wstring title = std::wstring(L"KamView - ") + vender + L" " + model;
        SetWindowTextW(m_hwnd, title.c_str());
    }
    SysFreeString(vender);
    SysFreeString(model);
    FillModes();
    FillFeatures();
}

void KamView::Close()
{
    Logged(L"CloseCamera", m_cam->CloseCamera());
    SetWindowTextW(m_hwnd, L"KamView");
    SendMessageW(Item(IDC_MODES), CB_RESETCONTENT, 0, 0);
    // Emptied together with the list, so that SetMode finds no entry to apply after a close.
    m_modes.clear();
}

void KamView::FillModes()
{
    HWND combo = Item(IDC_MODES);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    m_modes.clear();
    // Looks up a value's name and drops its prefix, so KAMA_Fps_30 becomes Fps_30. A value without
    // a name is shown as its number.
    auto name = [this](const wchar_t *e, long v) {
        auto &names = m_names[e];
        auto it = names.find(v);
        std::wstring s = it != names.end() ? it->second : std::to_wstring(v);
        return s.compare(0, 5, L"KAMA_") == 0 ? s.substr(5) : s;
    };
    std::map<HRESULT, int> stdCalls, rectCalls, colorCalls;
    // Every pair is tried, 23 modes by 8 rates or 184 calls, and the offered ones are kept. Rates
    // run downwards, so a mode's highest rate number is listed first.
    for (long m = 0; m <= 22; m++)
        for (long rate = 7; rate >= 0; rate--) {
            VARIANT_BOOL ok = 0;
            if (Counted(&stdCalls, m_cam->StdMode(m, rate, &ok)) == S_OK && ok != 0) {
                m_modes.push_back({true, m, rate});
                std::wstring text = name(L"_KAM_STDMODE", m) + L" at " + name(L"_KAM_FPS", rate);
                SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)text.c_str());
            }
        }
    long count = 0;
    Logged(L"GetExtModeCount", m_cam->GetExtModeCount(&count));
    // The count merely tells whether to probe at all. It is not the loop's bound, since the
    // offered numbers may have gaps: modes 0 and 5 would give a count of 2.
    for (long m = 0; m < 8 && count > 0; m++) {
        long w = 0, h = 0;
        if (Counted(&rectCalls, m_cam->GetExtModeRect(m, &w, &h)) != S_OK)
            continue; // 0x80040001: mode m is not offered
        for (long c = 0; c <= 10; c++) {
            VARIANT_BOOL ok = 0;
            if (Counted(&colorCalls, m_cam->ExtModeColorID(m, c, &ok)) == S_OK && ok != 0) {
                m_modes.push_back({false, m, c});
                std::wstring text = L"extended " + std::to_wstring(m) + L" " + name(L"_KAM_COLORID", c) + L" " +
                                    std::to_wstring(w) + L"x" + std::to_wstring(h);
                SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)text.c_str());
            }
        }
    }
    LogCounts(L"StdMode", stdCalls);
    LogCounts(L"GetExtModeRect", rectCalls);
    LogCounts(L"ExtModeColorID", colorCalls);
    Log(std::to_wstring(m_modes.size()) + L" mode(s) offered");
    VARIANT_BOOL std = 0;
    long sm = 0, sr = 0, em = 0, ec = 0, ef = 0;
    if (Logged(L"GetNowMode", m_cam->GetNowMode(&std, &sm, &sr, &em, &ec, &ef)) == S_OK)
        for (size_t i = 0; i < m_modes.size(); i++) {
            // The camera's flag picks the pair to compare: mode and rate for a standard mode, mode
            // and colour for an extended one. With no match the list stays unselected, and SetMode
            // then does nothing.
            const Mode &md = m_modes[i];
            if (md.standard == (std != 0) && md.mode == (std ? sm : em) && md.rateOrColor == (std ? sr : ec))
                SendMessageW(combo, CB_SETCURSEL, i, 0);
        }
}

// A mode change needs the run stopped; the view starts again when it was running.
void KamView::SetMode()
{
    LRESULT sel = SendMessageW(Item(IDC_MODES), CB_GETCURSEL, 0, 0);
    if (sel < 0 || (size_t)sel >= m_modes.size())
        return;
    const Mode md = m_modes[sel];
    // 0x80040012 here only says that the view was not running.
    bool running = Logged(L"StopView (for the mode change)", m_cam->StopView()) == S_OK;
    if (md.standard) {
        Logged(L"SetStdMode", m_cam->SetStdMode(md.mode, md.rateOrColor));
        Logged(L"ResetRAWFilter", m_cam->ResetRAWFilter());
    } else {
        // Raw colours need a filter pattern and a conversion: colour 9 leads to SetExtMode with
        // pattern 1 and then SetRAWFilter(3, 1). Other colours pass 0 and reset the filter, so
        // that one left from an earlier raw mode does not stay on.
        bool raw = md.rateOrColor == kColorRaw || md.rateOrColor == kColorRaw16;
        Logged(L"SetExtMode", m_cam->SetExtMode(md.mode, md.rateOrColor, raw ? kFilterRGGB : 0));
        if (raw)
            Logged(L"SetRAWFilter", m_cam->SetRAWFilter(kConvFilter, kFilterRGGB));
        else
            Logged(L"ResetRAWFilter", m_cam->ResetRAWFilter());
        // The whole sensor as the image area.
        long x, y, w, h, c, rl, bl, mx = 0, my = 0, ux, uy, upx, upy, packet = 0;
        // Of these results only the largest width and height, mx and my, are used. They become the
        // size of an area that starts at 0, 0.
        if (Logged(L"GetExtRawImageInfo",
                   m_cam->GetExtRawImageInfo(&x, &y, &w, &h, &c, &rl, &bl, &mx, &my, &ux, &uy, &upx, &upy)) == S_OK)
            Logged(L"SetExtRawImageInfo", m_cam->SetExtRawImageInfo(0, 0, mx, my, 512, &packet));
    }
    // Depends on the earlier StopView alone, so the view is also started again after a mode the
    // camera refused.
    if (running)
        Logged(L"StartView", m_cam->StartView());
}

void KamView::FillFeatures()
{
    long ub = 0, vr = 0;
    bool haveWhite = false;
    for (int r = 0; r < kRowCount; r++) {
        const long f = kRows[r].feature;
        VARIANT_BOOL present = 0, autoOk = 0, onePush = 0, isAuto = 0;
        long mn = 0, mx = 0, value = 0;
        std::wstring label = std::wstring(L" ") + kRows[r].label;
        Logged((L"FeaturePresence" + label).c_str(), m_cam->FeaturePresence(f, &present));
        // An absent feature, or one whose range cannot be read, keeps the zeros above: its
        // controls are disabled and its value shows as a dash.
        bool usable =
            present != 0 && Logged((L"FeatureValue" + label).c_str(), m_cam->FeatureValue(f, &mn, &mx)) == S_OK;
        if (usable) {
            Logged((L"FeatureAuto" + label).c_str(), m_cam->FeatureAuto(f, &autoOk));
            Logged((L"FeatureOnePush" + label).c_str(), m_cam->FeatureOnePush(f, &onePush));
            Logged((L"GetFeatureAuto" + label).c_str(), m_cam->GetFeatureAuto(f, &isAuto));
            // One call brings both values, so the second row reuses them. If the call failed for
            // the first row, the second tries again.
            if (f == kWhiteBalance) {
                if (!haveWhite)
                    haveWhite = Logged(L"GetWhiteBalanceValue", m_cam->GetWhiteBalanceValue(&ub, &vr)) == S_OK;
                value = r == kRowWhiteU ? ub : vr;
            } else {
                Logged((L"GetFeatureValue" + label).c_str(), m_cam->GetFeatureValue(f, &value));
            }
        }
        HWND slider = Item(SliderId(r));
        EnableWindow(slider, usable);
        // The range goes in before the position, because a trackbar limits a position to its
        // current range. Setting the position by message sends no WM_HSCROLL, so filling the rows
        // does not write values back to the camera.
        SendMessageW(slider, TBM_SETRANGEMIN, FALSE, mn);
        SendMessageW(slider, TBM_SETRANGEMAX, FALSE, mx);
        // A sixteenth of the range: 0 to 255 gives 255 / 16 + 1 = 16. The added 1 keeps the step
        // from being 0 for ranges under 16.
        SendMessageW(slider, TBM_SETPAGESIZE, 0, (mx - mn) / 16 + 1);
        SendMessageW(slider, TBM_SETPOS, TRUE, value);
        SetWindowTextW(Item(ValueId(r)), usable ? std::to_wstring(value).c_str() : L"-");
        EnableWindow(Item(AutoId(r)), usable && autoOk != 0);
        SendMessageW(Item(AutoId(r)), BM_SETCHECK, isAuto != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        EnableWindow(Item(OnePushId(r)), usable && onePush != 0);
    }
}

int KamView::RowOf(int id) const
{
    // Each row owns four ids in a run, so the tenth id, at offset 9, belongs to row 2. The lower
    // bound is tested as well because division rounds towards zero: offset -1 would also give row
    // 0.
    int r = (id - IDC_FEATURE_FIRST) / 4;
    return id >= IDC_FEATURE_FIRST && r < kRowCount ? r : -1;
}

void KamView::Scroll(HWND slider)
{
    int r = RowOf(GetDlgCtrlID(slider));
    if (r < 0)
        return;
    long pos = (long)SendMessageW(slider, TBM_GETPOS, 0, 0);
    SetWindowTextW(Item(ValueId(r)), std::to_wstring(pos).c_str());
    // A value set by hand ends automatic control, and the box has to show that. BM_SETCHECK sends
    // no click, so this does not lead back into Command.
    SendMessageW(Item(AutoId(r)), BM_SETCHECK, BST_UNCHECKED, 0);
    if (kRows[r].feature == kWhiteBalance) {
        // The camera takes both white balance values in one call, so the row that did not move
        // supplies its current position. Its auto box is cleared too, as both boxes stand for the
        // same feature.
        long ub = (long)SendMessageW(Item(SliderId(kRowWhiteU)), TBM_GETPOS, 0, 0);
        long vr = (long)SendMessageW(Item(SliderId(kRowWhiteV)), TBM_GETPOS, 0, 0);
        SendMessageW(Item(AutoId(r == kRowWhiteU ? kRowWhiteV : kRowWhiteU)), BM_SETCHECK, BST_UNCHECKED, 0);
        Logged(L"SetWhiteBalanceValue", m_cam->SetWhiteBalanceValue(ub, vr));
    } else {
        std::wstring call = std::wstring(L"SetFeatureValue ") + kRows[r].label + L" " + std::to_wstring(pos);
        Logged(call.c_str(), m_cam->SetFeatureValue(kRows[r].feature, pos));
    }
}

void KamView::Snapshot()
{
    long infoLen = 0, bitsLen = 0;
    // The size query: capacities 0 bring back the sizes with 0x80040002.
    HRESULT hr =
        Logged(L"GetBitMapImage (sizes)", m_cam->GetBitMapImage(kFrameWaitMs, nullptr, &infoLen, nullptr, &bitsLen));
    // Anything but the buffer-short status means there are no sizes to go by. The info block must
    // hold at least a BITMAPINFOHEADER, because one is copied out of it below.
    if (hr != (HRESULT)0x80040002 || infoLen < (long)sizeof(BITMAPINFOHEADER) || bitsLen <= 0)
        return;
    std::vector<char> info(infoLen), bits(bitsLen);
    if (Logged(L"GetBitMapImage", m_cam->GetBitMapImage(kFrameWaitMs, info.data(), &infoLen, bits.data(), &bitsLen)) !=
        S_OK)
        return;
    BITMAPINFOHEADER h;
    memcpy(&h, info.data(), sizeof h);
    DWORD masks[3] = {0xF800, 0x07E0, 0x001F}; // a 16-bit bitmap in 5-6-5 carries its masks
    DWORD extra = h.biCompression == BI_BITFIELDS ? sizeof masks : 0;
    BITMAPFILEHEADER f = {};
    f.bfType = 0x4D42;
    // The pixels start after 14 + 40 = 54 bytes, or 66 with the three masks. A 640 by 480 image at
    // 16 bits with masks thus makes a file of 66 + 614400 = 614466 bytes.
    f.bfOffBits = sizeof f + sizeof h + extra;
    f.bfSize = f.bfOffBits + (DWORD)bits.size();
    FILE *out = _wfopen(m_options.snapshotPath.c_str(), L"wb");
    bool ok = out && fwrite(&f, sizeof f, 1, out) == 1 && fwrite(&h, sizeof h, 1, out) == 1 &&
              (!extra || fwrite(masks, extra, 1, out) == 1) && fwrite(bits.data(), 1, bits.size(), out) == bits.size();
    // Buffered data may be written only at the close, so a failing fclose counts as a failed
    // snapshot.
    if (out && fclose(out) != 0)
        ok = false;
    Log(ok ? L"snapshot " + m_options.snapshotPath + L": " + std::to_wstring(h.biWidth) + L"x" +
                 std::to_wstring(h.biHeight) + L", " + std::to_wstring(f.bfSize) + L" bytes"
           : L"snapshot " + m_options.snapshotPath + L" could not be written");
}

// Returns 0 for a command it knows and 1 for any other, including notifications from the lists and
// the log.
LRESULT KamView::Command(int id, int code)
{
    switch (id) {
    case IDC_REFRESH: RefreshCameras(); break;
    case IDC_OPEN: Open(); break;
    case IDC_CLOSE: Close(); break;
    case IDC_RESET: {
        // The one method that answers a bare status.
        HRESULT st = m_bus->ExecReset();
        Log(L"ExecReset -> " + std::to_wstring((long)st) + L" " + StatusName((long)st));
        break;
    }
    case IDC_SETMODE: SetMode(); break;
    case IDC_START: Logged(L"StartView", m_cam->StartView()); break;
    case IDC_STOP: Logged(L"StopView", m_cam->StopView()); break;
    case IDC_SNAPSHOT: Snapshot(); break;
    default: {
        int r = RowOf(id);
        if (r < 0 || code != BN_CLICKED)
            return 1;
        if (id == AutoId(r)) {
            // An automatic check box has already changed its state when the click arrives, so this
            // reads the new state.
            bool on = SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (on)
                Logged(L"SetFeatureAuto", m_cam->SetFeatureAuto(kRows[r].feature));
            else
                Scroll(Item(SliderId(r))); // back to the slider's value
        } else if (id == OnePushId(r)) {
            Logged(L"SetFeatureOnePush", m_cam->SetFeatureOnePush(kRows[r].feature));
        }
        return 0;
    }
    }
    return 0;
}

void KamView::BusEvent(DISPID id)
{
    // Cameras may have come or gone with a bus reset, so the list is read anew. The camera that is
    // open is left as it is.
    if (id == 1) {
        Log(L"event OnBusReset");
        RefreshCameras();
    } else if (id == 2) {
        Log(L"event OnSystemWakeUp");
    } else {
        Log(L"event " + std::to_wstring((long)id));
    }
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that come before WM_CREATE and after WM_DESTROY, which is why the cases
    // below test it.
    KamView *view = reinterpret_cast<KamView *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_CREATE: {
        auto *cs = reinterpret_cast<CREATESTRUCTW *>(lParam);
        view = new KamView(*static_cast<const KamViewOptions *>(cs->lpCreateParams));
        // Stored before Create runs, so that WM_DESTROY can find and delete the object when Create
        // fails.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)view);
        return view->Create(hwnd) ? 0 : -1;
    }
    case WM_COMMAND:
        if (view)
            return view->Command(LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_HSCROLL:
        // A trackbar sends its own handle in lParam; it is 0 for a scroll bar that belongs to the
        // window itself.
        if (view && lParam)
            view->Scroll((HWND)lParam);
        return 0;
    case WM_TIMER:
        if (wParam == 1)
            DestroyWindow(hwnd);
        return 0;
    case WM_KAM_BUSEVENT:
        if (view)
            view->BusEvent((DISPID)wParam);
        return 0;
    case WM_DESTROY:
        if (view) {
            // Destroy lets go of the COM objects first, as deleting the object does not. Clearing
            // the user data then keeps the messages that still follow from reaching the deleted
            // object.
            view->Destroy();
            delete view;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        }
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

HWND KamViewCreate(HINSTANCE instance, const KamViewOptions &options)
{
    // The bar classes include the trackbar, whose window class must exist before Create makes the
    // sliders.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc = {};
    // The class is registered once per process, so a second window finds it here and skips the
    // registration.
    if (!GetClassInfoW(instance, kKamViewClass, &wc)) {
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
        wc.lpszClassName = kKamViewClass;
        if (!RegisterClassW(&wc))
            return nullptr;
    }
    // This is the client area; AdjustWindowRect adds the frame and caption. The log ends at 970 by
    // 630, which leaves a margin of 10.
    RECT rc = {0, 0, 980, 640};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&rc, style, FALSE);
    // WM_CREATE arrives inside this call and copies the options, so the pointer does not have to
    // outlast it.
    HWND hwnd = CreateWindowExW(0, kKamViewClass, L"KamView", style, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                                nullptr, nullptr, instance, const_cast<KamViewOptions *>(&options));
    if (hwnd) {
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
    }
    return hwnd;
}

IKamCamera *KamViewCamera(HWND hwnd)
{
    wchar_t cls[32];
    // The class is checked first because the user data of a foreign window would not be a KamView
    // pointer.
    if (!GetClassNameW(hwnd, cls, 32) || wcscmp(cls, kKamViewClass) != 0)
        return nullptr;
    KamView *view = reinterpret_cast<KamView *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    IKamCamera *cam = view ? view->Camera() : nullptr;
    // The caller gets a reference of its own and must release it. Null comes back for a foreign
    // window or one without a camera object.
    if (cam)
        cam->AddRef();
    return cam;
}

// Unknown arguments are passed over, and so is an option whose value is missing at the end. Asking
// for --start sets open as well. A value for --exit-after that is not a number reads as 0, which
// sets no timer.
KamViewOptions KamViewParse(int argc, wchar_t **argv)
{
    KamViewOptions o;
    for (int i = 1; i < argc; i++) {
        if (wcscmp(argv[i], L"--snapshot") == 0 && i + 1 < argc)
            o.snapshotPath = argv[++i];
        else if (wcscmp(argv[i], L"--open") == 0)
            o.open = true;
        else if (wcscmp(argv[i], L"--start") == 0)
            o.open = o.start = true;
        else if (wcscmp(argv[i], L"--exit-after") == 0 && i + 1 < argc)
            o.exitAfterMs = (unsigned)_wtoi(argv[++i]);
    }
    return o;
}
