#include "storage/json_comments.h"

namespace bh {

namespace {

bool IsJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Copies the string that starts with the double quote at `i` and moves `i`
// to its closing quote; false when it does not end.
bool CopyString(std::string_view text, size_t& i, std::string& out) {
    out.push_back(text[i]);
    while (++i < text.size()) {
        out.push_back(text[i]);
        if (text[i] == '"')
            return true;
        // The escaped character is copied together with its backslash, so an escaped quote does
        // not end the string.
        if (text[i] == '\\' && i + 1 < text.size())
            out.push_back(text[++i]);
    }
    return false;
}

// Blanks in place of comments; false for an unterminated comment or string.
bool BlankComments(std::string_view text, std::string& out) {
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            if (!CopyString(text, i, out))
                return false;
            continue;
        }
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') {
                out.push_back(' ');
                ++i;
            }
            // Steps back so that the loop's own step lands on the line break, which is then copied
            // like any other character.
            --i;
        } else if (c == '/' && next == '*') {
            out += "  ";
            size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos)
                return false;
            for (size_t j = i + 2; j < close; ++j)
                out.push_back(text[j] == '\n' || text[j] == '\r' ? text[j] : ' ');
            out += "  ";
            i = close + 1;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

std::string DropTrailingCommas(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            // The result needs no check: the first pass has already failed on an unterminated
            // string.
            CopyString(text, i, out);
            continue;
        }
        if (c == ',') {
            // Only the comma directly before the bracket goes: "[1,,]" becomes "[1,]", which a
            // strict parser still refuses.
            size_t j = i + 1;
            while (j < text.size() && IsJsonBlank(text[j]))
                ++j;
            if (j < text.size() && (text[j] == ']' || text[j] == '}'))
                continue;
        }
        out.push_back(c);
    }
    return out;
}

} // namespace

std::string StripJsonComments(std::string_view text) {
    std::string blanked;
    if (!BlankComments(text, blanked))
        return {};
    return DropTrailingCommas(blanked);
}

} // namespace bh
