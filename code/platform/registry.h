#pragma once
// The emulated Windows registry. Each hive is an SQLite database:
// HKEY_CURRENT_USER is "$XDG_CONFIG_HOME/Tollerbyworks/registry/current-user.db",
// the other roots are read-only hives beside it (an absent one is empty).
// Key and value names match without regard to ASCII case; values enumerate in
// the order they were created. Every write is one transaction, and several can
// be joined into one with Transact, so another process never sees half a
// change. Failures are Win32 codes.
//
// A key object and the subkeys opened through it share one connection: use
// them from one thread at a time. Separate Open calls are independent.

#include "platform/registry_value.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum TRegistryRoot : uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
};

// Read: queries only. ReadWrite: also changes; refused with ERROR_ACCESS_DENIED
// in the read-only hives. Provision: changes in any hive (tests and set-up
// fill the read-only hives with it).
enum class TRegAccess : uint8_t { Read, ReadWrite, Provision };

enum class TRegTransaction : uint8_t { Read, Write };

// Windows' limits on names.
constexpr size_t kMaxRegistryKeyNameLength = 255;
constexpr size_t kMaxRegistryValueNameLength = 16383;

// The hive file of a root.
std::string GetRegistryHivePath(TRegistryRoot root);

class TRegistryHive;

class TRegistryKey {
public:
    TRegistryKey();
    ~TRegistryKey();
    TRegistryKey(TRegistryKey&&) noexcept;
    TRegistryKey& operator=(TRegistryKey&&) noexcept;

    // Key paths use "\" between names; a leading "\" is allowed.
    // ERROR_FILE_NOT_FOUND when the key does not exist.
    static DWORD Open(TRegistryRoot root, std::string_view path, TRegAccess access, TRegistryKey& key);
    // Opens the key, creating it and its missing parents.
    static DWORD Create(TRegistryRoot root, std::string_view path, TRegistryKey& key,
                        TRegAccess access = TRegAccess::ReadWrite);
    // Subkeys opened through a key share its connection and its transactions.
    DWORD OpenSubKey(std::string_view path, TRegAccess access, TRegistryKey& key) const;
    DWORD CreateSubKey(std::string_view path, TRegistryKey& key) const;

    bool IsOpen() const { return fHive != nullptr; }
    void Close();

    // ERROR_FILE_NOT_FOUND for a missing value.
    DWORD QueryValue(std::string_view name, TRegValue& value) const;
    // REG_SZ or REG_EXPAND_SZ, up to the first NUL; ERROR_INVALID_DATA for another type.
    DWORD GetString(std::string_view name, std::string& text) const;
    DWORD GetMultiString(std::string_view name, std::vector<std::string>& items) const;
    DWORD GetDword(std::string_view name, uint32_t& value) const;
    DWORD GetQword(std::string_view name, uint64_t& value) const;
    DWORD GetBinary(std::string_view name, std::string& bytes) const;

    // Creates or replaces a value; a replaced value keeps its place and spelling.
    DWORD SetValue(std::string_view name, DWORD type, std::string_view data);
    DWORD SetString(std::string_view name, std::string_view text) { return SetValue(name, REG_SZ, text); }
    DWORD SetExpandString(std::string_view name, std::string_view text) {
        return SetValue(name, REG_EXPAND_SZ, text);
    }
    DWORD SetMultiString(std::string_view name, const std::vector<std::string>& items);
    DWORD SetDword(std::string_view name, uint32_t value);
    DWORD SetQword(std::string_view name, uint64_t value);
    DWORD SetBinary(std::string_view name, std::string_view bytes) {
        return SetValue(name, REG_BINARY, bytes);
    }
    DWORD DeleteValue(std::string_view name);

    // Deletes the subkey with everything below it.
    DWORD DeleteSubKey(std::string_view path);

    // Subkey names in name order; values in creation order.
    DWORD EnumSubKeyNames(std::vector<std::string>& names) const;
    DWORD EnumValueNames(std::vector<std::string>& names) const;
    DWORD EnumValues(std::vector<TRegValue>& values) const;

    // Runs `body` in one transaction of the key's connection: it commits when
    // `body` returns ERROR_SUCCESS and rolls back otherwise (also when it
    // raises). A Read transaction sees one consistent state of the hive.
    DWORD Transact(TRegTransaction kind, const std::function<DWORD()>& body);

private:
    static DWORD OpenFrom(const std::shared_ptr<TRegistryHive>& hive, int64_t startId, std::string_view path,
                          TRegAccess access, bool create, TRegistryKey& key);
    DWORD CheckWritable() const;
    DWORD CheckExists() const;
    // One write transaction on a key that must still exist.
    DWORD WriteToExistingKey(const std::function<DWORD()>& write);

    std::shared_ptr<TRegistryHive> fHive;
    int64_t fKeyId = 0;
    bool fWritable = false;
};

} // namespace bh
