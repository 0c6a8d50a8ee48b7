/*
 * Converts registry value bytes to typed results, and numbers to and from bytes. Each RegValue
 * reader checks the type before it writes, so a mismatch leaves the caller's output unchanged; the
 * number readers also check the size, then share RegFromLittleEndian.
 */
#include "platform/registry_value.h"

namespace bh {

std::string RegLittleEndian(uint64_t value, size_t bytes) {
    std::string out(bytes, '\0');
    // 0x1234 in 4 bytes gives 34 12 00 00; `bytes` must not exceed 8, as a wider shift is
    // undefined.
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

uint64_t RegFromLittleEndian(std::string_view bytes) {
    uint64_t value = 0;
    // The last byte is the most significant; the unsigned cast keeps bytes from 0x80 up from
    // sign-extending.
    for (size_t i = bytes.size(); i > 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[i - 1]);
    return value;
}

DWORD RegValueString(const TRegValue& value, std::string& text) {
    if (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    text = value.Data.substr(0, value.Data.find('\0'));
    return ERROR_SUCCESS;
}

DWORD RegValueMultiString(const TRegValue& value, std::vector<std::string>& items) {
    if (value.Type != REG_MULTI_SZ)
        return ERROR_INVALID_DATA;
    items.clear();
    size_t pos = 0;
    while (pos < value.Data.size()) {
        size_t end = value.Data.find('\0', pos);
        // A last item without its NUL still counts; `pos` then passes the end and stops the loop.
        if (end == std::string::npos)
            end = value.Data.size();
        if (end == pos)
            break;
        items.push_back(value.Data.substr(pos, end - pos));
        pos = end + 1;
    }
    return ERROR_SUCCESS;
}

DWORD RegValueDword(const TRegValue& value, uint32_t& result) {
    if (value.Type != REG_DWORD || value.Data.size() != 4)
        return ERROR_INVALID_DATA;
    result = static_cast<uint32_t>(RegFromLittleEndian(value.Data));
    return ERROR_SUCCESS;
}

DWORD RegValueQword(const TRegValue& value, uint64_t& result) {
    if (value.Type != REG_QWORD || value.Data.size() != 8)
        return ERROR_INVALID_DATA;
    result = RegFromLittleEndian(value.Data);
    return ERROR_SUCCESS;
}

DWORD RegValueBinary(const TRegValue& value, std::string& bytes) {
    if (value.Type != REG_BINARY)
        return ERROR_INVALID_DATA;
    bytes = value.Data;
    return ERROR_SUCCESS;
}

} // namespace bh
