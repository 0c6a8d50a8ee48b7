#pragma once
// The action data text that carries a row's paths from the overview to its
// clean-up action: one string per line, each ended by CR LF. Read back, a
// line ends at CR, LF or CR LF, an empty line between others is an empty
// string, and a final line break adds no entry. Linux names may hold CR and
// LF, which would split a line into other paths: the writer raises
// EArgumentException for such a string.

#include <string>
#include <vector>

namespace bh {

std::string StringArrayToText(const std::vector<std::string>& strings);
std::vector<std::string> TextToStringArray(const std::string& text);

} // namespace bh
