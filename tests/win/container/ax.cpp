#include "ax.h"

#include <tlhelp32.h>

#include <stdio.h>

#include <algorithm>

#include "bars.h"
#include "pump.h"

namespace {

typedef BOOL(WINAPI *AxWinInitFn)();
typedef HRESULT(WINAPI *AxGetControlFn)(HWND, IUnknown **);
typedef HRESULT(WINAPI *AxCreateControlFn)(LPCOLESTR, HWND, IStream *, IUnknown **);

struct Atl {
    const wchar_t *hostClass = nullptr;
    AxGetControlFn getControl = nullptr;
    AxCreateControlFn createControl = nullptr;
} g_atl;

const wchar_t kFrameClass[] = L"KamContainerTestFrame";

} // namespace

// Wine's ATL: atl.dll registers "AtlAxWin", its versioned copies "AtlAxWin<version>".
bool AxLoad()
{
    static const struct {
        const wchar_t *dll, *hostClass;
    } kAtls[] = {{L"atl.dll", L"AtlAxWin"}, {L"atl100.dll", L"AtlAxWin100"}};
    for (const auto &a : kAtls) {
        HMODULE m = LoadLibraryW(a.dll);
        if (!m)
            continue;
        auto init = reinterpret_cast<AxWinInitFn>(reinterpret_cast<void *>(GetProcAddress(m, "AtlAxWinInit")));
        g_atl.getControl =
            reinterpret_cast<AxGetControlFn>(reinterpret_cast<void *>(GetProcAddress(m, "AtlAxGetControl")));
        g_atl.createControl =
            reinterpret_cast<AxCreateControlFn>(reinterpret_cast<void *>(GetProcAddress(m, "AtlAxCreateControl")));
        if (init && g_atl.getControl && g_atl.createControl && init()) {
            g_atl.hostClass = a.hostClass;
            printf("control host: %ls of %ls\n", a.hostClass, a.dll);
            break;
        }
        FreeLibrary(m);
    }
    if (!g_atl.hostClass)
        return false;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    wc.lpszClassName = kFrameClass;
    return RegisterClassExW(&wc) != 0;
}

const wchar_t *AxClass() { return g_atl.hostClass; }

HRESULT AxGetControl(HWND host, IUnknown **control) { return g_atl.getControl(host, control); }

HRESULT AxCreateControl(const wchar_t *name, HWND host, IStream *stream, IUnknown **container)
{
    return g_atl.createControl(name, host, stream, container);
}

bool AxWindow::Create(int width, int height, const wchar_t *control)
{
    Destroy();
    RECT rc = {0, 0, width, height};
    AdjustWindowRectEx(&rc, WS_POPUP, FALSE, 0);
    frame =
        CreateWindowExW(0, kFrameClass, L"KamControl container test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                        rc.right - rc.left, rc.bottom - rc.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!frame)
        return false;
    if (control && !CreateHost(control)) {
        Destroy();
        return false;
    }
    return true;
}

bool AxWindow::CreateHost(const wchar_t *control)
{
    DestroyHost();
    RECT rc;
    GetClientRect(frame, &rc);
    host = CreateWindowExW(0, AxClass(), control, WS_CHILD | WS_VISIBLE, 0, 0, rc.right, rc.bottom, frame, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    if (host)
        UpdateWindow(frame);
    return host != nullptr;
}

void AxWindow::DestroyHost()
{
    if (host)
        DestroyWindow(host);
    host = nullptr;
}

HRESULT AxWindow::Camera(IKamCamera **camera) const
{
    *camera = nullptr;
    KamComPtr<IUnknown> unk;
    HRESULT hr = AxGetControl(host, unk.Put());
    if (FAILED(hr))
        return hr;
    if (!unk)
        return E_FAIL;
    return unk->QueryInterface(IID_IKamCamera, reinterpret_cast<void **>(camera));
}

void AxWindow::Destroy()
{
    // The host lets go of its control when its window goes.
    if (frame)
        DestroyWindow(frame);
    frame = host = nullptr;
}

// ---- pixels ----

bool Grab(HWND hwnd, Pixels *out)
{
    RECT rc;
    if (!GetClientRect(hwnd, &rc))
        return false;
    const int w = rc.right, h = rc.bottom;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h; // top row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC screen = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (mem && dib && bits) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(mem, old);
        if (ok) {
            out->width = w;
            out->height = h;
            const uint32_t *p = static_cast<const uint32_t *>(bits);
            out->rgb.assign(p, p + (size_t)w * h);
            for (auto &v : out->rgb)
                v &= 0xFFFFFF;
        }
    }
    if (dib)
        DeleteObject(dib);
    if (mem)
        DeleteDC(mem);
    ReleaseDC(hwnd, screen);
    return ok;
}

bool WaitForChange(HWND hwnd, const Pixels &before, DWORD timeoutMs, Pixels *out)
{
    DWORD start = GetTickCount();
    bool changed = false;
    Pixels last;
    for (;;) {
        Pump(20);
        Pixels now;
        if (Grab(hwnd, &now)) {
            if (changed && now == last) {
                *out = now;
                return true;
            }
            if (now != before)
                changed = true;
            last = now;
        }
        if (GetTickCount() - start > timeoutMs) {
            *out = last;
            return false;
        }
    }
}

int FindBarMismatch(const Pixels &px, std::string *why)
{
    std::vector<int32_t> edges(bars::Count());
    bars::Edges(0, px.width, edges.data());
    int bar = 0;
    for (int x = 0; x < px.width; x++) {
        while (bar < bars::Count() - 1 && x >= edges[bar])
            bar++;
        const uint32_t want = bars::Rgb(bar);
        for (int y = 0; y < px.height; y++) {
            if (px.At(x, y) != want) {
                char buf[128];
                snprintf(buf, sizeof buf, "pixel (%d, %d) is %06X, bar %d is %06X", x, y, px.At(x, y), bar, want);
                *why = buf;
                return x;
            }
        }
    }
    return -1;
}

namespace {

bool WriteFile(const wchar_t *path, const std::vector<uint8_t> &data)
{
    FILE *f = _wfopen(path, L"wb");
    if (!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

void Put32le(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v.push_back((uint8_t)(x >> (8 * i)));
}

void Put32be(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 3; i >= 0; i--)
        v.push_back((uint8_t)(x >> (8 * i)));
}

uint32_t Crc32(const uint8_t *p, size_t n, uint32_t crc = 0)
{
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    crc = ~crc;
    for (size_t i = 0; i < n; i++)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PngChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    Put32be(out, (uint32_t)data.size());
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32be(out, Crc32(out.data() + start, out.size() - start));
}

} // namespace

bool SaveBmp(const Pixels &px, const wchar_t *path)
{
    const uint32_t rowBytes = ((uint32_t)px.width * 3 + 3) & ~3u;
    const uint32_t bits = rowBytes * (uint32_t)px.height;
    std::vector<uint8_t> f = {'B', 'M'};
    Put32le(f, 54 + bits);
    Put32le(f, 0);
    Put32le(f, 54);
    Put32le(f, 40);
    Put32le(f, (uint32_t)px.width);
    Put32le(f, (uint32_t)px.height); // bottom row first
    f.push_back(1), f.push_back(0), f.push_back(24), f.push_back(0);
    for (int i = 0; i < 6; i++)
        Put32le(f, 0);
    for (int y = px.height - 1; y >= 0; y--) {
        size_t start = f.size();
        for (int x = 0; x < px.width; x++) {
            uint32_t v = px.At(x, y);
            f.push_back((uint8_t)v), f.push_back((uint8_t)(v >> 8)), f.push_back((uint8_t)(v >> 16));
        }
        f.resize(start + rowBytes, 0);
    }
    return WriteFile(path, f);
}

bool SavePng(const Pixels &px, const wchar_t *path)
{
    std::vector<uint8_t> raw; // filter byte 0, then RGB, per row
    for (int y = 0; y < px.height; y++) {
        raw.push_back(0);
        for (int x = 0; x < px.width; x++) {
            uint32_t v = px.At(x, y);
            raw.push_back((uint8_t)(v >> 16)), raw.push_back((uint8_t)(v >> 8)), raw.push_back((uint8_t)v);
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back((uint8_t)n), z.push_back((uint8_t)(n >> 8));
        z.push_back((uint8_t)~n), z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32be(z, (b << 16) | a);

    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32be(ihdr, (uint32_t)px.width);
    Put32be(ihdr, (uint32_t)px.height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    PngChunk(f, "IHDR", ihdr);
    PngChunk(f, "IDAT", z);
    PngChunk(f, "IEND", {});
    return WriteFile(path, f);
}

// ---- accounting ----

namespace {

// GDI objects where GetGuiResources gives nothing (Wine): the live entries of the handle
// table, which Wine's gdi32 also answers for handles given by table index alone.
long ProbeGdiHandles()
{
    long n = 0;
    for (ULONG_PTR i = 1; i < 0x10000; i++)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)))
            n++;
    return n;
}

} // namespace

Holdings Count()
{
    Holdings h;
    h.windows = WindowsOfThread();
    DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    h.gdiObjects = gdi ? (long)gdi : ProbeGdiHandles();
    h.userObjects = user ? (long)user : -1;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap != INVALID_HANDLE_VALUE) {
        THREADENTRY32 te = {};
        te.dwSize = sizeof te;
        for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
            if (te.th32OwnerProcessID == GetCurrentProcessId())
                h.threads++;
        CloseHandle(snap);
    }
    return h;
}

std::string Holdings::Show() const
{
    char buf[160];
    snprintf(buf, sizeof buf, "windows %ld, GDI objects %ld, USER objects %ld, threads %ld", windows, gdiObjects,
             userObjects, threads);
    return buf;
}

// ---- watchdog ----

namespace {

volatile LONG g_stageCount;
const char *volatile g_stage = "start";

DWORD WINAPI Watch(void *limit)
{
    LONG seen = -1;
    DWORD still = 0;
    for (;;) {
        Sleep(250);
        LONG now = g_stageCount;
        still = now == seen ? still + 250 : 0;
        seen = now;
        if (still >= (DWORD)(ULONG_PTR)limit) {
            printf("hang: no progress for %lu ms at stage \"%s\"\n0 passed, 1 failed\n", (unsigned long)still, g_stage);
            fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

} // namespace

void StartWatchdog(DWORD limitMs)
{
    HANDLE h = CreateThread(nullptr, 0, Watch, reinterpret_cast<void *>((ULONG_PTR)limitMs), 0, nullptr);
    if (h)
        CloseHandle(h);
}

void Stage(const char *what)
{
    g_stage = what;
    InterlockedIncrement(&g_stageCount);
}
