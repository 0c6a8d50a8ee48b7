/*
 * Joins the summary and details of an error into one text for copying, with CR LF turned into LF
 * in both.
 */
#include "ui/application_error_info.h"

namespace bh {

namespace {

std::string WithLineFeeds(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    // A CR goes only when an LF follows: "a\r\nb" becomes "a\nb".
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            result += text[i];
    return result;
}

} // namespace

std::string FormatErrorDetailsCopyText(const std::string& summary, const std::string& details) {
    return WithLineFeeds(summary) + "\n\n--- Full Error Details ---\n" + WithLineFeeds(details);
}

} // namespace bh
