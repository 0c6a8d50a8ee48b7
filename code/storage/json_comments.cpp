#include "storage/json_comments.h"

namespace bh {

namespace {

bool IsJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Blanks in place of comments; false for an unterminated comment or string.
bool BlankComments(std::string_view text, std::string& out) {
    out.reserve(text.size());
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size())
                out.push_back(text[++i]);
            else if (c == '"')
                inString = false;
            continue;
        }
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') {
                out.push_back(' ');
                ++i;
            }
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
            if (c == '"')
                inString = true;
            out.push_back(c);
        }
    }
    return !inString;
}

std::string DropTrailingCommas(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size())
                out.push_back(text[++i]);
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ',') {
            size_t j = i + 1;
            while (j < text.size() && IsJsonBlank(text[j]))
                ++j;
            if (j < text.size() && (text[j] == ']' || text[j] == '}'))
                continue;
        }
        if (c == '"')
            inString = true;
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
