#pragma once
// INI settings files of other programs (qBittorrent's is one): sections of
// key=value lines, values possibly written with backslash escapes.

#include "storage/read_cancellation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Decodes backslash escapes: \" \' \? \\ give that character; \a \b \f \n
// \r \t \v the control characters; \x and hexadecimal digits one character
// of the digits' value kept to 16 bits (nothing when no digit follows); a
// backslash before any other character drops both; a backslash at the end
// stays. A value that would hold a NUL or half of a UTF-16 surrogate pair
// (which would cut or break a path) reads as empty.
std::string UnescapeIniValue(std::string_view text);

// A setting's text as a 32-bit integer: decimal with an optional sign, or
// hexadecimal after "$" or "0x"; nothing for any other text.
std::optional<int32_t> ParseIntegerSetting(std::string_view text);

// An INI file read whole. Section and key names compare without regard to
// ASCII case; of repeated keys the first counts; lines starting with ";" or
// "#" are comments.
class TIniSettingsFile {
public:
    TIniSettingsFile() = default;

    // The UTF-8 text (a byte-order mark skipped).
    static TIniSettingsFile Parse(std::string_view text);
    // A file of at most 4 MiB, read as ReadSettingsFileBytes reads; nothing
    // when it cannot be read.
    static std::optional<TIniSettingsFile> Load(const std::string& fileName,
                                                const TReadCancellationCheck& isCancelled);

    // The value as written (trimmed), or the default.
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& defaultValue) const;
    // The value taken as an integer is not 0; a value that is no integer
    // gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

private:
    struct TValue {
        std::string Section;
        std::string Key;
        std::string Value;
    };
    const TValue* Find(std::string_view section, std::string_view key) const;

    std::vector<TValue> fValues;
};

// The file's string value, decoded with UnescapeIniValue.
std::string ReadEscapedIniString(const TIniSettingsFile& file, std::string_view section,
                                 std::string_view key);

} // namespace bh
