#pragma once
// Reading a clean-up command's console output as it grows: the last
// percentage it printed and the position of a bar of 0 to 1000 for it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

// The run of digits and points before the last "%" at or after SearchFrom,
// with the "%" ("45.3%"); the run may begin before SearchFrom, so a
// percentage split across two reads is found whole. "" when there is no
// "%" there, the "%" stands first, or no digit or point precedes it.
std::string FindLastPercentage(std::string_view output, size_t searchFrom = 0);

// The bar position of a percentage text: its number times 10, rounded and
// kept within 0 and 1000; nothing when the text before "%" is no number.
std::optional<int> PercentageBarPosition(std::string_view percentage);

// How many bytes of Bytes end on a whole UTF-8 character: a sequence cut at
// the end is held back until the rest arrives.
size_t CompleteUtf8Length(std::string_view bytes);

} // namespace bh
