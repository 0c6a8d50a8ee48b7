#include "schedule/schedule_text.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <charconv>

namespace bh {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool ParseHex(const std::string& text, size_t pos, size_t count, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = HexDigitValue(text[pos + i]);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

} // namespace

std::string EncodeBase64Utf8(const std::string& Text) {
    std::string out;
    out.reserve((Text.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < Text.size(); i += 3) {
        const uint32_t n = static_cast<uint8_t>(Text[i]) << 16 | static_cast<uint8_t>(Text[i + 1]) << 8 |
                           static_cast<uint8_t>(Text[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    const size_t rest = Text.size() - i;
    if (rest > 0) {
        uint32_t n = static_cast<uint8_t>(Text[i]) << 16;
        if (rest == 2)
            n |= static_cast<uint8_t>(Text[i + 1]) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

bool TryDecodeBase64Utf8(const std::string& Text, std::string& Value) {
    Value.clear();
    if (Text.size() % 4 != 0)
        return false;
    std::string bytes;
    bytes.reserve(Text.size() / 4 * 3);
    for (size_t i = 0; i < Text.size(); i += 4) {
        const bool last = i + 4 == Text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = Text[i + static_cast<size_t>(k)];
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                return false;
            values[k] = Base64Value(c);
            if (values[k] < 0)
                return false;
        }
        const uint32_t n =
            static_cast<uint32_t>(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
        bytes += static_cast<char>(n >> 16 & 0xFF);
        if (padding < 2)
            bytes += static_cast<char>(n >> 8 & 0xFF);
        if (padding < 1)
            bytes += static_cast<char>(n & 0xFF);
    }
    if (!IsValidUtf8(bytes))
        return false;
    Value = std::move(bytes);
    return true;
}

bool TryParseGuidText(const std::string& Text, TGUID& Guid) {
    if (Text.size() != 38 || Text.front() != '{' || Text.back() != '}' || Text[9] != '-' || Text[14] != '-' ||
        Text[19] != '-' || Text[24] != '-')
        return false;
    uint64_t data1 = 0, data2 = 0, data3 = 0, clock = 0, node = 0;
    if (!ParseHex(Text, 1, 8, data1) || !ParseHex(Text, 10, 4, data2) || !ParseHex(Text, 15, 4, data3) ||
        !ParseHex(Text, 20, 4, clock) || !ParseHex(Text, 25, 12, node))
        return false;
    Guid.Data1 = static_cast<uint32_t>(data1);
    Guid.Data2 = static_cast<uint16_t>(data2);
    Guid.Data3 = static_cast<uint16_t>(data3);
    Guid.Data4[0] = static_cast<uint8_t>(clock >> 8);
    Guid.Data4[1] = static_cast<uint8_t>(clock);
    for (int i = 0; i < 6; ++i)
        Guid.Data4[2 + i] = static_cast<uint8_t>(node >> (8 * (5 - i)));
    return true;
}

bool IsGuidText(const std::string& Text) {
    TGUID guid;
    return TryParseGuidText(Text, guid);
}

std::string CreateGuidText() {
    TGUID guid;
    if (!CreateGuid(guid))
        RaiseOSError(ERROR_GEN_FAILURE, "Could not create a schedule identifier");
    return GuidToString(guid);
}

} // namespace bh

namespace bh {

bool TryParseDecimal(std::string_view Text, int64_t& Value) {
    if (!Text.empty() && Text.front() == '+')
        Text.remove_prefix(1);
    if (Text.empty())
        return false;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return error == std::errc{} && end == Text.data() + Text.size();
}

} // namespace bh

namespace bh {

bool TryParseTimeOfDay(const std::string& Text, const std::string& TimeSeparator, int& Hour, int& Minute,
                       int& Second) {
    std::string text = Trim(Text);
    int meridiem = 0; // 1 am, 2 pm
    auto endsWith = [&text](const char* suffix) {
        const std::string_view s(suffix);
        return text.size() >= s.size() &&
               SameTextAscii(std::string_view(text).substr(text.size() - s.size()), s);
    };
    if (endsWith("am") || endsWith("pm")) {
        meridiem = endsWith("am") ? 1 : 2;
        text = Trim(text.substr(0, text.size() - 2));
    }
    std::vector<int> parts;
    size_t pos = 0;
    for (;;) {
        size_t digits = 0;
        int value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 2) {
            value = value * 10 + (text[pos++] - '0');
            ++digits;
        }
        if (digits == 0)
            return false;
        parts.push_back(value);
        if (pos == text.size())
            break;
        if (!TimeSeparator.empty() && text.compare(pos, TimeSeparator.size(), TimeSeparator) == 0)
            pos += TimeSeparator.size();
        else if (text[pos] == ':')
            ++pos;
        else
            return false;
        if (parts.size() == 3)
            return false;
    }
    if (parts.size() < 2)
        return false;
    Hour = parts[0];
    Minute = parts[1];
    Second = parts.size() == 3 ? parts[2] : 0;
    if (meridiem != 0) {
        if (Hour < 1 || Hour > 12)
            return false;
        Hour = Hour % 12 + (meridiem == 2 ? 12 : 0);
    }
    return Hour < 24 && Minute < 60 && Second < 60;
}

} // namespace bh
