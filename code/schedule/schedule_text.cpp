/*
 * Converts between text and the values schedules use: Base64, GUIDs, decimal numbers and times of
 * day. The parsers accept a text only as a whole and answer false for malformed input. Their
 * outputs count only after true, since the number and time parsers can write to them before a
 * later test fails. Creating a GUID is different: its failure is raised as an error.
 */
#include "schedule/schedule_text.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <charconv>

namespace bh {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position of the character in kAlphabet, or -1. The padding sign "=" also gives -1, so the
// decoder has to handle it before calling.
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

// Reads without a bounds check: the caller ensures that pos + count lies within the text. More
// than 16 digits would push the first ones out of the value.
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

std::string EncodeBase64Utf8(const std::string& text) {
    std::string out;
    out.reserve((text.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        // The casts to uint8_t keep a signed char above 127 from spreading its sign over the
        // higher bits. The text Man gives 0x4D616E and so TWFu.
        const uint32_t n = static_cast<uint8_t>(text[i]) << 16 | static_cast<uint8_t>(text[i + 1]) << 8 |
                           static_cast<uint8_t>(text[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    const size_t rest = text.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero and "=" stands for them: M gives TQ==, Ma gives TWE=.
        uint32_t n = static_cast<uint8_t>(text[i]) << 16;
        if (rest == 2)
            n |= static_cast<uint8_t>(text[i + 1]) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// The value is cleared before the text is read, so the two must be different strings; after a
// failure it is empty.
bool TryDecodeBase64Utf8(const std::string& text, std::string& value) {
    value.clear();
    if (text.size() % 4 != 0)
        return false;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<size_t>(k)];
            // Padding is taken only in the last two places of the last group; elsewhere "=" fails
            // as a character outside the alphabet.
            if (c == '=' && last && k >= 2) {
                values[k] = 0;
                ++padding;
                continue;
            }
            // Only padding may follow padding: TQ=A is refused.
            if (padding > 0)
                return false;
            values[k] = Base64Value(c);
            if (values[k] < 0)
                return false;
        }
        const uint32_t n =
            static_cast<uint32_t>(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
        // Two padding signs leave one byte, one sign leaves two: TQ== gives M alone.
        bytes += static_cast<char>(n >> 16 & 0xFF);
        if (padding < 2)
            bytes += static_cast<char>(n >> 8 & 0xFF);
        if (padding < 1)
            bytes += static_cast<char>(n & 0xFF);
    }
    if (!IsValidUtf8(bytes))
        return false;
    value = std::move(bytes);
    return true;
}

bool TryParseGuidText(const std::string& text, TGUID& guid) {
    // The length is tested first, which makes the fixed positions here and in the ParseHex calls
    // valid.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    uint64_t data1 = 0, data2 = 0, data3 = 0, clock = 0, node = 0;
    if (!ParseHex(text, 1, 8, data1) || !ParseHex(text, 10, 4, data2) || !ParseHex(text, 15, 4, data3) ||
        !ParseHex(text, 20, 4, clock) || !ParseHex(text, 25, 12, node))
        return false;
    guid.Data1 = static_cast<uint32_t>(data1);
    guid.Data2 = static_cast<uint16_t>(data2);
    guid.Data3 = static_cast<uint16_t>(data3);
    guid.Data4[0] = static_cast<uint8_t>(clock >> 8);
    guid.Data4[1] = static_cast<uint8_t>(clock);
    // The bytes keep the order of the text: the shifts run from 40 down to 0, so the first two
    // digits of the node land in Data4[2].
    for (int i = 0; i < 6; ++i)
        guid.Data4[2 + i] = static_cast<uint8_t>(node >> (8 * (5 - i)));
    return true;
}

bool IsGuidText(const std::string& text) {
    TGUID guid;
    return TryParseGuidText(text, guid);
}

std::string CreateGuidText() {
    TGUID guid;
    if (!CreateGuid(guid))
        RaiseOSError(ERROR_GEN_FAILURE, "Could not create a schedule identifier");
    return GuidToString(guid);
}

} // namespace bh

namespace bh {

bool TryParseDecimal(std::string_view text, int64_t& value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    // from_chars takes a minus but no plus, hence the plus dropped above. It stops at the first
    // foreign character, so the end test refuses 12x; a number beyond int64_t comes back as an
    // error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace bh

namespace bh {

bool TryParseTimeOfDay(const std::string& input, const std::string& timeSeparator, int& hour, int& minute,
                       int& second) {
    std::string text = Trim(input);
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
        // A part has at most two digits: in 123:00 the 3 is met where a separator must stand, and
        // the text is refused.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 2) {
            value = value * 10 + (text[pos++] - '0');
            ++digits;
        }
        if (digits == 0)
            return false;
        parts.push_back(value);
        if (pos == text.size())
            break;
        if (!timeSeparator.empty() && text.compare(pos, timeSeparator.size(), timeSeparator) == 0)
            pos += timeSeparator.size();
        else if (text[pos] == ':')
            ++pos;
        else
            return false;
        if (parts.size() == 3)
            return false;
    }
    // Minutes are required, so 9 pm is refused while 9:00 pm passes.
    if (parts.size() < 2)
        return false;
    hour = parts[0];
    minute = parts[1];
    second = parts.size() == 3 ? parts[2] : 0;
    if (meridiem != 0) {
        if (hour < 1 || hour > 12)
            return false;
        // The remainder turns 12 into 0 before the afternoon is added: 12 am gives 0, 12 pm gives
        // 12 and 1 pm gives 13.
        hour = hour % 12 + (meridiem == 2 ? 12 : 0);
    }
    return hour < 24 && minute < 60 && second < 60;
}

} // namespace bh
