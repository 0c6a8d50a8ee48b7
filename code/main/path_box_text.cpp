/*
 * Prepares typed text in two independent steps: one strips blanks and a surrounding pair of
 * quotes, the other scans once from left to right and copies everything except the variables it
 * can resolve.
 */
#include "main/path_box_text.h"

#include <cctype>
#include <cstdlib>

namespace bh {

namespace {

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The cast matters: std::isalnum is undefined for negative char values, which bytes of UTF-8 text
// can be.
bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

std::string CleanPathBoxText(const std::string& text) {
    std::string result = Trim(text);
    if (result.size() >= 2 && result.front() == '"' && result.back() == '"')
        result = Trim(result.substr(1, result.size() - 2));
    return result;
}

std::string ExpandEnvironmentVariables(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '$') {
            result += text[i++];
            continue;
        }
        size_t nameStart = i + 1;
        size_t nameEnd = nameStart;
        size_t next = nameStart;
        if (nameStart < text.size() && text[nameStart] == '{') {
            size_t close = text.find('}', nameStart + 1);
            // Without a closing brace only the '$' is copied here; the scan goes on behind it, so
            // a later $NAME is still expanded.
            if (close == std::string::npos) {
                result += text[i++];
                continue;
            }
            nameStart += 1;
            nameEnd = close;
            next = close + 1;
        } else {
            while (nameEnd < text.size() && IsNameCharacter(text[nameEnd]))
                ++nameEnd;
            next = nameEnd;
        }
        std::string name = text.substr(nameStart, nameEnd - nameStart);
        // A lone "$" or "${}" has no name to look up and is copied as written, like an unset
        // variable. A variable set to an empty value is replaced by nothing.
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value)
            result += value;
        else
            result += text.substr(i, next - i);
        // Continues behind the reference, so a '$' inside an inserted value is not expanded again.
        i = next;
    }
    return result;
}

} // namespace bh
