#pragma once
// Registry hive files of a Windows installation (SOFTWARE, SYSTEM, NTUSER.DAT)
// read with libhivex. A file is opened without following a symbolic link at
// any depth, copied into a sealed memory file (at most 512 MiB), so that a
// file changing underneath cannot fault the mapping libhivex reads, and
// opened read-only from there; nothing is ever written. Transaction logs
// (.LOG1, .LOG2) are not replayed. Key and value names match without regard
// to case; every listing is bounded. Failures are Win32 codes: a file that is
// not a hive, or one too damaged to read, gives ERROR_BADDB.
//
// A hive and its keys may be used from several threads: the calls into the
// library are serialised per hive.

#include "platform/registry_value.h"
#include "platform/win32_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The largest hive file that is read.
constexpr int64_t kMaxWindowsHiveSize = int64_t{512} << 20;
// The most subkeys or values one listing returns; a key holding more is
// refused with ERROR_MORE_DATA.
constexpr size_t kMaxWindowsHiveListCount = 65536;
// The largest value data read; a larger value is refused with ERROR_MORE_DATA.
constexpr size_t kMaxWindowsHiveValueSize = size_t{4} << 20;
// The most key names one path may hold.
constexpr size_t kMaxWindowsHivePathDepth = 512;

class TWindowsHive;
using TWindowsHivePtr = std::shared_ptr<TWindowsHive>;

// Opens the hive file at `path`.
DWORD OpenWindowsHive(const std::string& path, TWindowsHivePtr& hive);
// Opens a hive held in memory (the bytes are copied).
DWORD OpenWindowsHiveFromBytes(std::string_view bytes, TWindowsHivePtr& hive);

struct TWindowsHiveSubKey;

class TWindowsHiveKey {
public:
    TWindowsHiveKey() = default;
    // The hive's root key.
    static TWindowsHiveKey Root(const TWindowsHivePtr& hive);

    bool IsOpen() const { return fHive != nullptr && fNode != 0; }

    // Key paths use "\" between names; empty names are skipped, so "" is the
    // key itself. ERROR_FILE_NOT_FOUND when a key of the path is missing.
    DWORD OpenSubKey(std::string_view path, TWindowsHiveKey& key) const;

    // The key's own name.
    DWORD GetName(std::string& name) const;
    // The last-write time of the key as a FILETIME count.
    DWORD GetLastWriteTime(int64_t& fileTime) const;

    // Names in the order the hive keeps them; names that cannot be read are left out.
    DWORD EnumSubKeyNames(std::vector<std::string>& names) const;
    // The subkeys with their names, in the same order: one pass, where
    // opening each listed name would search the list again.
    DWORD EnumSubKeys(std::vector<TWindowsHiveSubKey>& subKeys) const;
    // Values in the order the hive keeps them, strings converted to UTF-8
    // (see registry_value.h); values that cannot be read are left out.
    DWORD EnumValues(std::vector<TRegValue>& values) const;
    // "" is the key's default value. ERROR_FILE_NOT_FOUND for a missing value.
    DWORD QueryValue(std::string_view name, TRegValue& value) const;

    DWORD GetString(std::string_view name, std::string& text) const;
    DWORD GetMultiString(std::string_view name, std::vector<std::string>& items) const;
    DWORD GetDword(std::string_view name, uint32_t& value) const;
    DWORD GetQword(std::string_view name, uint64_t& value) const;

private:
    TWindowsHiveKey(TWindowsHivePtr hive, size_t node) : fHive(std::move(hive)), fNode(node) {}

    TWindowsHivePtr fHive;
    size_t fNode = 0;
};

struct TWindowsHiveSubKey {
    std::string Name;
    TWindowsHiveKey Key;
};

} // namespace bh
