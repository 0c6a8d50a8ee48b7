/*
 * Pulls quoted values out of key-value text, one line at a time and without keeping state between
 * calls. ForEachLine cuts the text and stops as soon as its visitor answers false, while
 * ReadVdfValue finds the key on a line and unescapes the text after it. The two text readers
 * differ in that one stops at the first non-empty value and the other goes on to the end.
 */
#include "apps/steam_vdf.h"

#include <algorithm>

namespace bh {

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `pos` is the place of the opening quote and the 2 counts both quotes, so the key must fill the
// whole quoted text: "name" does not match inside "names".
bool MatchesAt(std::string_view line, size_t pos, std::string_view key) {
    if (pos + key.size() + 2 > line.size() || line[pos] != '"' || line[pos + key.size() + 1] != '"')
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (LowerAscii(line[pos + 1 + i]) != LowerAscii(key[i]))
            return false;
    return true;
}

template <typename TVisit> void ForEachLine(std::string_view text, TVisit visit) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!visit(line))
            return;
        pos = end + 1;
    }
}

} // namespace

std::string ReadVdfValue(std::string_view line, std::string_view key) {
    size_t found = std::string_view::npos;
    for (size_t pos = line.find('"'); pos != std::string_view::npos; pos = line.find('"', pos + 1))
        if (MatchesAt(line, pos, key)) {
            found = pos;
            break;
        }
    if (found == std::string_view::npos)
        return {};
    // Starts just past the key's closing quote: for "path" found at 0 the search begins at 6, so
    // that quote is not taken for the value's opening one.
    const size_t open = line.find('"', found + key.size() + 2);
    if (open == std::string_view::npos)
        return {};
    size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos)
        close = line.size();
    const std::string_view raw = line.substr(open + 1, close - open - 1);
    std::string value;
    value.reserve(raw.size());
    // Keeps the first backslash of a pair and steps over the second, so four become two and a lone
    // one stays.
    for (size_t i = 0; i < raw.size(); ++i) {
        value.push_back(raw[i]);
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\')
            ++i;
    }
    return value;
}

std::string ReadVdfTextValue(std::string_view text, std::string_view key) {
    std::string value;
    ForEachLine(text, [&](std::string_view line) {
        value = ReadVdfValue(line, key);
        // Each line overwrites `value`, so it is empty after the last line when no line had one.
        return value.empty();
    });
    return value;
}

std::vector<std::string> ReadVdfTextValues(std::string_view text, std::string_view key) {
    std::vector<std::string> values;
    ForEachLine(text, [&](std::string_view line) {
        std::string value = ReadVdfValue(line, key);
        if (!value.empty())
            values.push_back(std::move(value));
        return true;
    });
    return values;
}

bool IsSteamAppId(std::string_view appId) {
    return !appId.empty() && appId.size() <= 10 &&
           std::all_of(appId.begin(), appId.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPlainFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace bh
