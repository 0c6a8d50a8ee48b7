// Registry hive files of a Windows volume: opened from the input, then every
// key and value read as the analyses read them.

#include "platform/windows_hive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Keys met in the current walk, shared by all levels of the recursion. The fuzzer calls the target
// many times in one process, so it is set back to 0 before each walk.
size_t gKeys = 0;

void Walk(const bh::TWindowsHiveKey& key, int depth) {
    // The root is depth 0, so at most 25 levels and 2000 keys are read. Both limits keep the walk
    // finite and the stack small, whatever links between keys the input claims.
    if (depth > 24 || ++gKeys > 2000)
        return;
    std::string name;
    key.GetName(name);
    int64_t time = 0;
    key.GetLastWriteTime(time);
    std::vector<bh::TRegValue> values;
    key.EnumValues(values);
    // Every value goes through all four conversions whatever its type, so each conversion also
    // meets data of the wrong type or length.
    for (const auto& value : values) {
        std::string text;
        std::vector<std::string> items;
        uint32_t dword = 0;
        uint64_t qword = 0;
        bh::RegValueString(value, text);
        bh::RegValueMultiString(value, items);
        bh::RegValueDword(value, dword);
        bh::RegValueQword(value, qword);
        bh::TRegValue again;
        key.QueryValue(value.Name, again);
    }
    bh::TRegValue missing;
    key.QueryValue("SystemRoot", missing);
    std::vector<std::string> names;
    if (key.EnumSubKeyNames(names) != bh::ERROR_SUCCESS)
        return;
    for (const auto& child : names) {
        bh::TWindowsHiveKey sub;
        if (key.OpenSubKey(child, sub) == bh::ERROR_SUCCESS)
            Walk(sub, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bh::TWindowsHivePtr hive;
    if (bh::OpenWindowsHiveFromBytes(std::string_view(reinterpret_cast<const char*>(data), size), hive) !=
        bh::ERROR_SUCCESS)
        return 0;
    bh::TWindowsHiveKey root = bh::TWindowsHiveKey::Root(hive);
    bh::TWindowsHiveKey key;
    // The result is not needed: this only exercises the lookup of a path of several parts.
    root.OpenSubKey("Microsoft\\Windows NT\\CurrentVersion", key);
    gKeys = 0;
    Walk(root, 0);
    return 0;
}
