#pragma once
// The typed reading of one registry value, shared by the emulated registry and
// the reader of Windows hive files. Strings are UTF-8; REG_MULTI_SZ holds each
// item followed by a NUL; REG_DWORD and REG_QWORD are little-endian.

#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

// One value.
struct TRegValue {
    std::string Name;
    DWORD Type = REG_NONE;
    std::string Data;
};

// Each returns ERROR_INVALID_DATA when the value's type (or, for the numbers,
// its size) does not fit.
// REG_SZ or REG_EXPAND_SZ, up to the first NUL.
DWORD RegValueString(const TRegValue& value, std::string& text);
// The items up to the first empty one, as Windows reads the list.
DWORD RegValueMultiString(const TRegValue& value, std::vector<std::string>& items);
DWORD RegValueDword(const TRegValue& value, uint32_t& result);
DWORD RegValueQword(const TRegValue& value, uint64_t& result);
DWORD RegValueBinary(const TRegValue& value, std::string& bytes);

// A value of `key` (anything with QueryValue) read and converted by one of
// the functions above.
template <typename TKey, typename TResult>
DWORD QueryRegValueAs(const TKey& key, std::string_view name, DWORD (*convert)(const TRegValue&, TResult&),
                      TResult& result) {
    TRegValue value;
    if (DWORD e = key.QueryValue(name, value))
        return e;
    return convert(value, result);
}

// Little-endian bytes of a number, and back.
std::string RegLittleEndian(uint64_t value, size_t bytes);
uint64_t RegFromLittleEndian(std::string_view bytes);

} // namespace bh
