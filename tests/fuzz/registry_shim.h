// The in-memory registry of the fuzzing shim, for the fuzz target to inspect.
#ifndef KAM_FUZZ_REGISTRY_SHIM_H
#define KAM_FUZZ_REGISTRY_SHIM_H

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct ShimValue {
    DWORD type;
    std::vector<uint8_t> data;
    bool operator==(const ShimValue &o) const { return type == o.type && data == o.data; }
    bool operator!=(const ShimValue &o) const { return !(*this == o); }
};

struct ShimKey {
    std::map<std::wstring, std::unique_ptr<ShimKey>> keys; // by lower-case name
    std::map<std::wstring, ShimValue> values;
    bool SameAs(const ShimKey &o) const;
    size_t Count() const; // keys and values, this key included
};

void ShimRegistryReset();
const ShimKey &ShimRegistryRoot();

#endif
