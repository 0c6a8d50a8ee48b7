/*
 * Keeps lists of one path per line unambiguous. CheckLineSafePath refuses a path that
 * SplitTextLines would later read back as several lines, and LogRefusedLineBreakPaths reports how
 * many paths a row lost that way.
 */
#include "storage/line_text.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "storage/analysis_paths.h"

#include <exception>
#include <fmt/format.h>

namespace bh {

void CheckLineSafePath(const std::string& path) {
    if (HasLineBreak(path))
        throw EArgumentException("A path holds a line break and cannot be listed: \"" + ToDisplayUtf8(path) +
                                 "\"");
}

// Empty lines in the middle are kept: "a", two line feeds and "b" give "a", "" and "b". An empty
// text gives no lines at all.
std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one break; stepping by 1 there would add an empty line after each such
        // line.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

void LogRefusedLineBreakPaths(const std::string& logCategory, const std::string& caption,
                              int32_t count) noexcept {
    if (count == 0)
        return;
    try {
        LogDiagnostic(logCategory,
                      fmt::format("Category=\"{}\"; RefusedPaths={}; Reason=\"Path holds a line break\"",
                                  caption, count));
    } catch (const std::exception&) {
        // Formatting the line failed: the log misses it, the caller goes on.
    }
}

} // namespace bh
