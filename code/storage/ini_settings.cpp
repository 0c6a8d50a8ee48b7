/*
 * Turns INI text into a flat list of section, key and value entries and answers lookups by
 * scanning it. A file goes from ReadSettingsFileBytes into Parse, which trims the parts but leaves
 * backslashes as written. The getters find an entry and interpret its text only when asked, so one
 * stored value can be read raw, as a flag through ParseIntegerSetting, or decoded through
 * UnescapeIniValue.
 */
#include "storage/ini_settings.h"

#include "platform/text.h"
#include "storage/settings_file_reader.h"

#include <charconv>

namespace bh {

// Each turn consumes one plain byte or one whole escape, so decoded output is not decoded again:
// two backslashes and an "n" give a backslash and an "n", not a line feed.
std::string UnescapeIniValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 == text.size()) {
            out.push_back('\\');
            break;
        }
        char e = text[i + 1];
        i += 2;
        switch (e) {
        case '"':
        case '\'':
        case '?':
        case '\\':
            out.push_back(e);
            break;
        case 'a':
            out.push_back('\a');
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'v':
            out.push_back('\v');
            break;
        case 'x': {
            uint32_t code = 0;
            bool any = false;
            // Takes as many hexadecimal digits as follow, so \x41b is the single character U+041B,
            // not "A" and "b". The mask keeps the last four digits: \x12345 gives U+2345.
            for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i) {
                code = ((code << 4) | static_cast<uint32_t>(HexDigitValue(text[i]))) & 0xFFFF;
                any = true;
            }
            if (!any)
                break;
            if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
                return {};
            AppendUtf8(out, code);
            break;
        }
        default: {
            // The whole character after the backslash goes, however many bytes it has.
            size_t at = i - 1;
            DecodeUtf8(text, at);
            i = at;
            break;
        }
        }
    }
    // \x0 has already returned above; this catches a NUL byte that stood in the text itself.
    if (out.find('\0') != std::string::npos)
        return {};
    return out;
}

// The sign comes off before the base prefix, so "-$10" is -16. from_chars accepts no sign for an
// unsigned number, which makes "--5" and "$-5" fail.
std::optional<int32_t> ParseIntegerSetting(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("$")) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // The whole text must be used up, so "12px" and a bare "$" are refused. The limit depends on
    // the sign: -2147483648 passes, 2147483648 does not, and "$FFFFFFFF" is refused rather than
    // wrapped to -1.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        number > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return std::nullopt;
    // Negated in 64 bits, because 0x80000000 has no positive 32-bit counterpart.
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(number) : static_cast<int64_t>(number));
}

TIniSettingsFile TIniSettingsFile::Parse(std::string_view text) {
    TIniSettingsFile file;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::string section;
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        std::string line = Trim(text.substr(0, end));
        // Removes one break character only; the empty line this leaves inside a CR LF pair is
        // skipped below.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Trim(std::string_view(line).substr(1, line.size() - 2));
            continue;
        }
        // The first "=" splits the line, so "a=b=c" is the key "a" with the value "b=c".
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        file.fValues.push_back(TValue{section, Trim(std::string_view(line).substr(0, equals)),
                                      Trim(std::string_view(line).substr(equals + 1))});
    }
    return file;
}

std::optional<TIniSettingsFile> TIniSettingsFile::Load(const std::string& fileName,
                                                       const TReadCancellationCheck& isCancelled) {
    std::string bytes;
    if (!ReadSettingsFileBytes(fileName,
                               TSettingsFileLimits{.MinimumSize = 0, .MaximumSize = 4 * 1024 * 1024},
                               isCancelled, bytes))
        return std::nullopt;
    return Parse(bytes);
}

const TIniSettingsFile::TValue* TIniSettingsFile::Find(std::string_view section, std::string_view key) const {
    for (const TValue& value : fValues)
        if (SameTextAscii(value.Section, section) && SameTextAscii(value.Key, key))
            return &value;
    return nullptr;
}

std::string TIniSettingsFile::ReadString(std::string_view section, std::string_view key,
                                         const std::string& defaultValue) const {
    const TValue* value = Find(section, key);
    return value ? value->Value : defaultValue;
}

bool TIniSettingsFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    const TValue* value = Find(section, key);
    if (!value)
        return defaultValue;
    // "2" is true and "0" is false, while the word "true" or an empty value falls back to the
    // default.
    const std::optional<int32_t> number = ParseIntegerSetting(value->Value);
    return number ? *number != 0 : defaultValue;
}

std::string ReadEscapedIniString(const TIniSettingsFile& file, std::string_view section,
                                 std::string_view key) {
    // A missing key reads as empty. Trimming ran before decoding, so a blank written as \x20 at
    // either end of the value survives.
    return UnescapeIniValue(file.ReadString(section, key, {}));
}

} // namespace bh
