#pragma once
// A failure recorded with more text than a message box should hold: shown by
// the error-details dialog and kept in the application error list.

#include <string>

namespace bh {

struct TApplicationErrorInfo {
    std::string Caption; // the dialog's caption, also the error's category
    std::string Summary; // one paragraph
    std::string Details; // any length, lines separated by CR LF
};

// What the copy button puts on the clipboard: the summary, a blank line,
// "--- Full Error Details ---" and the details, lines separated by LF.
std::string FormatErrorDetailsCopyText(const std::string& summary, const std::string& details);

} // namespace bh
