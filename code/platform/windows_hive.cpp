/*
 * Opens registry hives through libhivex and walks their keys and values. Both ways in end with a
 * sealed memory file that hivex_open reads; the handle then lives in a shared object together with
 * a mutex. A key is a shared pointer to that object plus a node number, so the handle closes once
 * the last key or pointer is gone. The public methods check that the key is open, take the hive's
 * lock and call the helpers below, which expect the lock to be held already.
 */
#include "platform/windows_hive.h"

#include "platform/read_only_file.h"
#include "platform/sealed_memory_file.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <hivex.h>
#include <mutex>

namespace bh {

// Owns the libhivex handle. Copying is deleted because a second owner would close the same handle
// again.
class TWindowsHive {
public:
    explicit TWindowsHive(hive_h* handle) : fHandle(handle) {}
    ~TWindowsHive() { hivex_close(fHandle); }
    TWindowsHive(const TWindowsHive&) = delete;
    TWindowsHive& operator=(const TWindowsHive&) = delete;

    hive_h* Handle() const { return fHandle; }
    std::mutex& Lock() const { return fLock; }

private:
    hive_h* fHandle;
    // Mutable so that the const Lock() can hand out a reference that callers can lock.
    mutable std::mutex fLock;
};

namespace {

// The library returns its strings and arrays from malloc, so they must go back through free; the
// default deleter of unique_ptr would use delete.
struct TFreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using TMallocPtr = std::unique_ptr<T, TFreeDeleter>;

// Lets libhivex open the sealed memory file read-only.
DWORD OpenFromMemoryFile(const TUniqueFd& fd, TWindowsHivePtr& hive) {
    const std::string path = GetSealedMemoryFilePath(fd);
    // Cleared first, so that an ENOMEM left by an earlier call is not taken for the reason of this
    // failure.
    errno = 0;
    hive_h* handle = hivex_open(path.c_str(), 0);
    if (!handle)
        return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_BADDB;
    hive = std::make_shared<TWindowsHive>(handle);
    return ERROR_SUCCESS;
}

// Joins little-endian byte pairs into UTF-16 units: 0x41 0x00 becomes 0x0041, "A". An odd last
// byte is dropped, so 5 bytes give 2 units. The casts to uint8_t stop a byte such as 0xE9 from
// being sign-extended into the upper half.
std::string ToUtf8(const char* utf16, size_t bytes) {
    std::u16string units(bytes / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(utf16[2 * i]) |
                                         static_cast<uint8_t>(utf16[2 * i + 1]) << 8);
    return Utf16ToUtf8(units);
}

// The library stores any type number of the file in its enumeration, so it
// is read back as a plain number.
static_assert(sizeof(hive_type) == sizeof(uint32_t));

// Asks for the length without fetching the data, so a caller can refuse a large value before
// memory is allocated for it.
bool ValueLength(hive_h* h, hive_value_h value, size_t& length) {
    uint32_t type = 0;
    return hivex_value_type(h, value, reinterpret_cast<hive_type*>(&type), &length) == 0;
}

// Needs the hive's lock. False covers an unreadable name, a value over the bound and unreadable
// data alike; `out` is filled only after those checks, so it is untouched on false.
bool ReadValueLocked(hive_h* h, hive_value_h value, TRegValue& out) {
    TMallocPtr<char> name(hivex_value_key(h, value));
    if (!name)
        return false;
    size_t length = 0;
    if (!ValueLength(h, value, length) || length > kMaxWindowsHiveValueSize)
        return false;
    uint32_t type = 0;
    size_t read = 0;
    TMallocPtr<char> data(hivex_value_value(h, value, reinterpret_cast<hive_type*>(&type), &read));
    if (!data)
        return false;
    out.Name = name.get();
    out.Type = type;
    // The string types hold UTF-16 and become UTF-8. Other types keep their raw bytes, zeros
    // included, because the length is passed along: a four-byte number stays four bytes.
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK:
    case REG_MULTI_SZ:
        out.Data = ToUtf8(data.get(), read);
        break;
    default:
        out.Data.assign(data.get(), read);
        break;
    }
    return true;
}

enum class TListKind : uint8_t { SubKeys, Values };

// A node's subkeys or values, as a list ending in 0; ERROR_MORE_DATA over
// the bound, ERROR_BADDB when the hive cannot tell.
DWORD ListLocked(hive_h* h, size_t node, TListKind kind, TMallocPtr<size_t>& list) {
    const bool subKeys = kind == TListKind::SubKeys;
    // The count is checked before the array is fetched: 65536 entries pass, 65537 are refused.
    if ((subKeys ? hivex_node_nr_children(h, node) : hivex_node_nr_values(h, node)) >
        kMaxWindowsHiveListCount)
        return ERROR_MORE_DATA;
    // A node without entries still gives an array, holding just the closing 0, so an empty listing
    // succeeds and null means failure.
    list.reset(subKeys ? hivex_node_children(h, node) : hivex_node_values(h, node));
    return list ? ERROR_SUCCESS : ERROR_BADDB;
}

} // namespace

DWORD OpenWindowsHive(const std::string& path, TWindowsHivePtr& hive) {
    hive.reset();
    TReadOnlyFile file;
    if (DWORD e = file.Open(path, rpSequential))
        return e;
    if (file.GetSize() > kMaxWindowsHiveSize)
        return ERROR_BADDB;
    // The size seen at opening bounds the copy; a file that shrinks meanwhile
    // gives a shorter copy, which libhivex then judges.
    TUniqueFd memory;
    if (DWORD e = CopyToSealedMemoryFile("brenhavel-hive", file, memory))
        return e;
    // From here on only the copy is read, so the original need not stay open while libhivex
    // parses.
    file.Close();
    return OpenFromMemoryFile(memory, hive);
}

DWORD OpenWindowsHiveFromBytes(std::string_view bytes, TWindowsHivePtr& hive) {
    hive.reset();
    if (static_cast<int64_t>(bytes.size()) > kMaxWindowsHiveSize)
        return ERROR_BADDB;
    TUniqueFd memory;
    if (DWORD e = CreateSealedMemoryFile("brenhavel-hive", bytes, memory))
        return e;
    return OpenFromMemoryFile(memory, hive);
}

TWindowsHiveKey TWindowsHiveKey::Root(const TWindowsHivePtr& hive) {
    // A null hive or an unreadable root gives a closed key, for which IsOpen() is false.
    if (!hive)
        return {};
    std::lock_guard lock(hive->Lock());
    hive_node_h root = hivex_root(hive->Handle());
    return root ? TWindowsHiveKey(hive, root) : TWindowsHiveKey();
}

DWORD TWindowsHiveKey::OpenSubKey(std::string_view path, TWindowsHiveKey& key) const {
    // Reset before the check, so `key` must be another object than this one: passing the same
    // object closes it and gives ERROR_INVALID_HANDLE.
    key = {};
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    std::vector<std::string_view> names;
    // For "A\B", pos 0 finds end 1 and takes "A", then pos 2 finds no separator, so end is clipped
    // to 3 and takes "B"; pos 4 ends the loop. Leading or doubled separators give end == pos and
    // add nothing.
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = std::min(path.find('\\', pos), path.size());
        if (end > pos)
            names.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    // Checked before locking, since each name costs a listing of a key's children while other
    // threads wait.
    if (names.size() > kMaxWindowsHivePathDepth)
        return ERROR_BAD_PATHNAME;
    std::lock_guard lock(fHive->Lock());
    hive_h* h = fHive->Handle();
    size_t node = fNode;
    for (std::string_view wanted : names) {
        TMallocPtr<size_t> children;
        if (DWORD e = ListLocked(h, node, TListKind::SubKeys, children))
            return e;
        // 0 can stand for "not found" because it ends the lists and so is no node in them. The
        // first match wins, and a child with an unreadable name is passed over.
        size_t found = 0;
        for (size_t i = 0; children.get()[i] != 0 && found == 0; ++i) {
            TMallocPtr<char> name(hivex_node_name(h, children.get()[i]));
            if (name && SameNames(name.get(), wanted, TNameComparison::CaseInsensitive))
                found = children.get()[i];
        }
        if (found == 0)
            return ERROR_FILE_NOT_FOUND;
        node = found;
    }
    key = TWindowsHiveKey(fHive, node);
    return ERROR_SUCCESS;
}

DWORD TWindowsHiveKey::GetName(std::string& name) const {
    name.clear();
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    std::lock_guard lock(fHive->Lock());
    TMallocPtr<char> text(hivex_node_name(fHive->Handle(), fNode));
    if (!text)
        return ERROR_BADDB;
    name = text.get();
    return ERROR_SUCCESS;
}

DWORD TWindowsHiveKey::GetLastWriteTime(int64_t& fileTime) const {
    fileTime = 0;
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    std::lock_guard lock(fHive->Lock());
    int64_t stamp = hivex_node_timestamp(fHive->Handle(), fNode);
    // The library reports failure as a negative number, so a stamp with its top bit set counts as
    // damaged too.
    if (stamp < 0)
        return ERROR_BADDB;
    fileTime = stamp;
    return ERROR_SUCCESS;
}

DWORD TWindowsHiveKey::EnumSubKeyNames(std::vector<std::string>& names) const {
    names.clear();
    std::vector<TWindowsHiveSubKey> subKeys;
    // No lock is taken here: EnumSubKeys takes it, and a std::mutex must not be locked twice by
    // one thread. On failure the list is empty, so `names` stays empty too.
    DWORD e = EnumSubKeys(subKeys);
    for (TWindowsHiveSubKey& subKey : subKeys)
        names.push_back(std::move(subKey.Name));
    return e;
}

DWORD TWindowsHiveKey::EnumSubKeys(std::vector<TWindowsHiveSubKey>& subKeys) const {
    subKeys.clear();
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    std::lock_guard lock(fHive->Lock());
    hive_h* h = fHive->Handle();
    TMallocPtr<size_t> children;
    if (DWORD e = ListLocked(h, fNode, TListKind::SubKeys, children))
        return e;
    for (size_t i = 0; children.get()[i] != 0; ++i) {
        TMallocPtr<char> name(hivex_node_name(h, children.get()[i]));
        if (name)
            subKeys.push_back({name.get(), TWindowsHiveKey(fHive, children.get()[i])});
    }
    return ERROR_SUCCESS;
}

DWORD TWindowsHiveKey::EnumValues(std::vector<TRegValue>& values) const {
    values.clear();
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    std::lock_guard lock(fHive->Lock());
    hive_h* h = fHive->Handle();
    TMallocPtr<size_t> list;
    if (DWORD e = ListLocked(h, fNode, TListKind::Values, list))
        return e;
    for (size_t i = 0; list.get()[i] != 0; ++i) {
        TRegValue value;
        // A value over the size bound is skipped here like a damaged one, while QueryValue reports
        // it with ERROR_MORE_DATA.
        if (ReadValueLocked(h, list.get()[i], value))
            values.push_back(std::move(value));
    }
    return ERROR_SUCCESS;
}

DWORD TWindowsHiveKey::QueryValue(std::string_view name, TRegValue& value) const {
    value = {};
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    std::lock_guard lock(fHive->Lock());
    hive_h* h = fHive->Handle();
    TMallocPtr<size_t> list;
    if (DWORD e = ListLocked(h, fNode, TListKind::Values, list))
        return e;
    // Only names are compared until one matches, so no other value's data is loaded.
    for (size_t i = 0; list.get()[i] != 0; ++i) {
        TMallocPtr<char> key(hivex_value_key(h, list.get()[i]));
        if (!key || !SameNames(key.get(), name, TNameComparison::CaseInsensitive))
            continue;
        // ReadValueLocked returns the same false for a large value and a damaged one. Asking for
        // the length first tells them apart: 5 MiB gives ERROR_MORE_DATA, unreadable data
        // ERROR_BADDB.
        size_t length = 0;
        if (ValueLength(h, list.get()[i], length) && length > kMaxWindowsHiveValueSize)
            return ERROR_MORE_DATA;
        return ReadValueLocked(h, list.get()[i], value) ? ERROR_SUCCESS : ERROR_BADDB;
    }
    return ERROR_FILE_NOT_FOUND;
}

// This and the getters below hold no lock of their own, because the key's methods lock for
// themselves.
DWORD TWindowsHiveKey::GetString(std::string_view name, std::string& text) const {
    return QueryRegValueAs(*this, name, RegValueString, text);
}

DWORD TWindowsHiveKey::GetMultiString(std::string_view name, std::vector<std::string>& items) const {
    return QueryRegValueAs(*this, name, RegValueMultiString, items);
}

DWORD TWindowsHiveKey::GetDword(std::string_view name, uint32_t& value) const {
    return QueryRegValueAs(*this, name, RegValueDword, value);
}

DWORD TWindowsHiveKey::GetQword(std::string_view name, uint64_t& value) const {
    return QueryRegValueAs(*this, name, RegValueQword, value);
}

} // namespace bh
