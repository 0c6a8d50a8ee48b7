#pragma once
// Texts of one string per line, as the review lists and the action data of
// the overview rows are written.

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The lines of a text split at CR LF, CR or LF; a final line break adds no
// empty line.
std::vector<std::string> SplitTextLines(const std::string& text);

// Raises EArgumentException when the path holds a CR or LF: written as a
// line it would read back as other paths.
void CheckLineSafePath(const std::string& path);

// The one log line of a row that refused paths holding a line break:
// "Category=\"<caption>\"; RefusedPaths=<count>; Reason=\"Path holds a line
// break\"" under `logCategory`. Nothing for a count of 0; never raises.
void LogRefusedLineBreakPaths(const std::string& logCategory, const std::string& caption,
                              int32_t count) noexcept;

} // namespace bh
