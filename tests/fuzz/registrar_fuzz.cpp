// The registration-script interpreter of the module, built natively over the shim's
// in-memory registry. Any text as a script: one that does not parse changes nothing; one
// that registers does so again to the same registry, unregisters, and registers once more to
// the same registry.
#include "registry_shim.h"

#include "server/registrar.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "registrar: %s\n", what);
        abort();
    }
}

// A copy of the registry to compare with later.
std::unique_ptr<ShimKey> Snapshot(const ShimKey &k)
{
    std::unique_ptr<ShimKey> out(new ShimKey);
    out->values = k.values;
    for (auto &sub : k.keys)
        out->keys[sub.first] = Snapshot(*sub.second);
    return out;
}

const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Empties the registry as an input ends: what an input allocates is then freed within it,
// and libFuzzer does not run it again to look for a leak.
struct EmptiedAtEnd {
    ~EmptiedAtEnd() { ShimRegistryReset(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // First byte: how the rest becomes text (bytes as characters, or 16-bit units).
    std::vector<wchar_t> script;
    if (data[0] & 1) {
        for (size_t i = 1; i < size; i++)
            script.push_back((wchar_t)data[i]);
    } else {
        for (size_t i = 1; i + 1 < size; i += 2)
            script.push_back((wchar_t)(data[i] | (data[i + 1] << 8)));
    }
    const KamRegVariable vars[] = {{L"Module", L"C:\\Program Files\\It''s\\KamControl.DLL"},
                                   {L"Module_Raw", L"C:\\Program Files\\It''s\\KamControl.DLL"},
                                   {L"APPID", L""}};
    // Exactly as long as the script: a read past its end shows.
    std::unique_ptr<wchar_t[]> text(new wchar_t[script.size() ? script.size() : 1]);
    std::copy(script.begin(), script.end(), text.get());

    ShimRegistryReset();
    EmptiedAtEnd emptied;
    HRESULT hr = KamRunRegistryScript(text.get(), script.size(), vars, 3, true, HKEY_CLASSES_ROOT);
    if (hr == kBadScript) {
        Check(ShimRegistryRoot().Count() == 1, "a script that does not parse changed the registry");
        Check(KamRunRegistryScript(text.get(), script.size(), vars, 3, false, HKEY_CLASSES_ROOT) == kBadScript,
              "parses for unregistration but not for registration");
        return 0;
    }
    if (FAILED(hr))
        return 0;
    std::unique_ptr<ShimKey> once = Snapshot(ShimRegistryRoot());
    Check(KamRunRegistryScript(text.get(), script.size(), vars, 3, true, HKEY_CLASSES_ROOT) == S_OK,
          "a second registration failed");
    Check(ShimRegistryRoot().SameAs(*once), "a second registration changed the registry");
    HRESULT un = KamRunRegistryScript(text.get(), script.size(), vars, 3, false, HKEY_CLASSES_ROOT);
    Check(SUCCEEDED(un), "unregistration failed");
    Check(ShimRegistryRoot().Count() <= once->Count(), "unregistration added to the registry");
    Check(KamRunRegistryScript(text.get(), script.size(), vars, 3, true, HKEY_CLASSES_ROOT) == S_OK,
          "registration after unregistration failed");
    Check(ShimRegistryRoot().SameAs(*once), "registration after unregistration differs from the first");
    return 0;
}
