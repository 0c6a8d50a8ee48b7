/*
 * Reads JSON settings files and hands out their members as text. ReadJsonObjectFile loads the
 * bytes and passes them to ParseJsonObjects, which cuts the text into top-level objects with
 * FindObjectEnd and gives each piece to the JSON parser. Failures along the way come back as an
 * empty optional, and the readers accept that optional directly, so a caller can ask for a member
 * without checking first and gets an empty string or false.
 */
#include "storage/json_settings.h"

#include "platform/text.h"
#include "storage/configured_path.h"
#include "storage/settings_file_reader.h"

#include <cstring>

namespace bh {

namespace {

bool IsJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position of the double quote that ends the string whose opening quote
// is at `open`, or npos. A quote preceded by an odd number of backslashes is
// escaped.
size_t FindStringEnd(std::string_view text, size_t open) {
    for (size_t at = open + 1;; ++at) {
        const void* found = std::memchr(text.data() + at, '"', text.size() - at);
        if (!found)
            return std::string_view::npos;
        at = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        // Counts the backslashes directly before the quote, going back no further than the opening
        // one. Two of them are an escaped backslash, so the quote ends the string; with one or
        // three the quote itself is escaped and the search goes on.
        size_t backslashes = 0;
        while (at - backslashes > open + 1 && text[at - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return at;
    }
}

// The end of the object starting at `start` (its closing brace plus one),
// or 0 when it is unbalanced or nested too deep.
size_t FindObjectEnd(std::string_view text, size_t start) {
    // depth counts braces and brackets together for the nesting limit, while braces alone decides
    // where the object ends. Mismatched brackets such as "{]}" still yield an end here and are
    // left for the parser to refuse.
    int braces = 0, depth = 0;
    for (size_t i = start; i < text.size(); ++i) {
        switch (text[i]) {
        case '"':
            // Jumps over the whole string, so that braces inside it are not counted.
            i = FindStringEnd(text, i);
            if (i == std::string_view::npos)
                return 0;
            break;
        case '{':
            ++braces;
            [[fallthrough]];
        case '[':
            if (++depth > kMaximumJsonDepth)
                return 0;
            break;
        case '}':
            --depth;
            if (--braces == 0)
                return i + 1;
            break;
        case ']':
            --depth;
            break;
        default:
            break;
        }
    }
    return 0;
}

} // namespace

std::optional<nlohmann::json> ParseJsonObjects(std::string_view text, TJsonObjectCount count) {
    const int allowed = count == TJsonObjectCount::OneOrTwo ? 2 : 1;
    std::optional<nlohmann::json> result;
    int found = 0;
    for (size_t pos = 0;;) {
        while (pos < text.size() && IsJsonBlank(text[pos]))
            ++pos;
        if (pos == text.size())
            break;
        // The count is checked before parsing, so a second object under One fails the whole text
        // instead of being ignored.
        if (text[pos] != '{' || ++found > allowed)
            return std::nullopt;
        size_t end = FindObjectEnd(text, pos);
        if (end == 0)
            return std::nullopt;
        // The parser takes exactly one value and fails on text after it, hence the cut at the
        // object's end. With exceptions turned off a syntax error gives a discarded value, which
        // is not an object.
        nlohmann::json object = nlohmann::json::parse(text.begin() + pos, text.begin() + end, nullptr, false);
        if (!object.is_object())
            return std::nullopt;
        // A later object replaces the earlier one, so of a header and settings the settings
        // remain.
        result = std::move(object);
        pos = end;
    }
    return found == 0 ? std::nullopt : std::move(result);
}

std::optional<nlohmann::json> ReadJsonObjectFile(const std::string& fileName, TJsonObjectCount count,
                                                 const TReadCancellationCheck& isCancelled) {
    // The catch below also covers errors such as running out of memory, so a caller sees them as
    // an unreadable file.
    try {
        if (!IsLocalDrivePath(fileName) || IsReadCancelled(isCancelled))
            return std::nullopt;
        std::string bytes;
        if (!ReadSettingsFileBytes(fileName,
                                   TSettingsFileLimits{.MinimumSize = 1, .MaximumSize = 4 * 1024 * 1024},
                                   isCancelled, bytes) ||
            IsReadCancelled(isCancelled))
            return std::nullopt;
        std::string_view text(bytes);
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        // Bytes that are not UTF-8 read as replacement characters; the check
        // is only made when the text as it is does not parse.
        std::optional<nlohmann::json> object = ParseJsonObjects(text, count);
        // The parsed object owns its strings, so the converted text may go away after the call.
        if (!object && !IsValidUtf8(text))
            object = ParseJsonObjects(ToDisplayUtf8(text), count);
        return object;
    } catch (...) {
        return std::nullopt;
    }
}

std::string ReadJsonString(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object())
        return {};
    auto member = object.find(name);
    if (member == object.end())
        return {};
    // Only strings lose their quotes; dump writes the other plain values as JSON does, so null
    // becomes the text "null" and not an empty string.
    switch (member->type()) {
    case nlohmann::json::value_t::string:
        return member->get<std::string>();
    case nlohmann::json::value_t::boolean:
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return member->dump();
    default:
        return {};
    }
}

std::string ReadJsonString(const std::optional<nlohmann::json>& object, std::string_view name) {
    return object ? ReadJsonString(*object, name) : std::string();
}

// Compares text, so the string "TRUE" counts as true just like the JSON literal, while the number
// 1 does not.
bool ReadJsonBoolean(const std::optional<nlohmann::json>& object, std::string_view name) {
    return SameTextAscii(ReadJsonString(object, name), "true");
}

} // namespace bh
