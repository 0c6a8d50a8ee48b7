#pragma once
// Texts of one string per line, as the review lists and the action data of
// the overview rows are written.

#include <string>
#include <vector>

namespace bh {

// The lines of a text split at CR LF, CR or LF; a final line break adds no
// empty line.
std::vector<std::string> SplitTextLines(const std::string& text);

// Raises EArgumentException when the path holds a CR or LF: written as a
// line it would read back as other paths.
void CheckLineSafePath(const std::string& path);

} // namespace bh
