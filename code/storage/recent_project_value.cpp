/*
 * Finds where a quoted path starts in a recent-project value and undoubles its quotes, or, when
 * there is no such quote, takes the text up to the first bar.
 */
#include "storage/recent_project_value.h"

#include "platform/text.h"

namespace bh {

namespace {

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

} // namespace

std::string ParseRecentProjectValue(std::string_view value) {
    const std::string text = Trim(value);
    if (text.empty())
        return {};
    size_t quote = std::string::npos;
    if (text.front() == '\'')
        quote = 0;
    else if (StartsWithAscii(text, "TBaseProject,") || StartsWithAscii(text, "TProjectGroup,")) {
        const size_t comma = text.find(',');
        // In "TBaseProject,'C:\a.dproj'" the comma is at 12 and the quote at 13. Without a quote
        // right after the comma the value is treated as a plain path.
        if (comma + 1 < text.size() && text[comma + 1] == '\'')
            quote = comma + 1;
    }
    if (quote == std::string::npos) {
        const size_t bar = text.find('|');
        return Trim(bar != std::string::npos && bar > 0 ? std::string_view(text).substr(0, bar) : text);
    }
    std::string path;
    // A single quote ends the path and what follows is ignored; if none comes, the path runs to
    // the end of the text.
    for (size_t i = quote + 1; i < text.size(); ++i) {
        if (text[i] != '\'') {
            path.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\'') {
            path.push_back('\'');
            ++i;
        } else {
            break;
        }
    }
    return Trim(path);
}

} // namespace bh
