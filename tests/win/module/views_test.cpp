// The rule registration applies to keys that the 32- and 64-bit registry views share (the
// ProgIDs): unregistering leaves them while the other view still holds the class, as the
// other build of the module does when both are installed. The other build is stood in for
// by its class key written in the other view. A system with one view has no other build:
// there the flag names this view, and unregistering removes everything as before.
#include "fixture.h"

namespace {

#ifdef _WIN64
const REGSAM kOtherView = KEY_WOW64_32KEY;
#else
const REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

bool TwoViews()
{
#ifdef _WIN64
    return true;
#else
    BOOL wow = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
#endif
}

std::wstring GuidText(REFGUID g)
{
    WCHAR s[40];
    StringFromGUID2(g, s, 40);
    return s;
}

bool KeyExists(const std::wstring &path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace

KAM_TEST(ViewsSharedProgIdsStayForTheOtherBuild)
{
    const bool two = TwoViews();
    printf("    %s\n", two ? "two registry views" : "one registry view");
    struct Class {
        const CLSID *clsid;
        const wchar_t *progIds[2];
    } classes[] = {
        {&CLSID_KamCamera, {L"KamControl.KamCamera", L"KamControl.KamCamera.1"}},
        {&CLSID_KamComm, {L"KamControl.KamComm", L"KamControl.KamComm.1"}},
    };
    // The other build holds the camera control only: the bus control's ProgIDs go.
    std::wstring otherCamera = L"CLSID\\" + GuidText(CLSID_KamCamera) + L"\\InprocServer32";
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
    HKEY key = nullptr;
    KAM_REQUIRE_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, otherCamera.c_str(), 0, nullptr, 0, KEY_WRITE | kOtherView,
                                   nullptr, &key, nullptr),
                   (LONG)ERROR_SUCCESS);
    RegCloseKey(key);
    KAM_REQUIRE_HR(Module().unregisterServer(), S_OK);
    for (const Class &c : classes) {
        bool cameraKept = two && c.clsid == &CLSID_KamCamera;
        // This view's class key goes in any case.
        KAM_EXPECT(!KeyExists(L"CLSID\\" + GuidText(*c.clsid)));
        for (const wchar_t *p : c.progIds)
            KAM_EXPECT_EQ(KeyExists(p), cameraKept);
        if (cameraKept) {
            CLSID got = GUID_NULL;
            KAM_EXPECT_HR(CLSIDFromProgID(c.progIds[0], &got), S_OK);
            KAM_EXPECT(IsEqualCLSID(got, *c.clsid));
        }
    }
    // Once the other build is gone too, unregistering removes the rest.
    if (two) {
        HKEY clsid = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ | KEY_WRITE | kOtherView, &clsid) == ERROR_SUCCESS) {
            RegDeleteTreeW(clsid, GuidText(CLSID_KamCamera).c_str());
            RegCloseKey(clsid);
        }
    }
    KAM_REQUIRE_HR(Module().registerServer(), S_OK);
    KAM_REQUIRE_HR(Module().unregisterServer(), S_OK);
    for (const Class &c : classes)
        for (const wchar_t *p : c.progIds)
            KAM_EXPECT(!KeyExists(p));
    KAM_EXPECT(!KeyExists(L"CLSID\\" + GuidText(CLSID_KamCamera), kOtherView));
}
