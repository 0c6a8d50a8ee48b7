#pragma once
// File-name masks with "*" and "?", as the file filters, the file search and
// the duplicate search use them.

#include <string_view>

namespace bh {

// Empty, "*" and "*.*" match everything. A mask "*suffix" (one star, no "?")
// matches names ending in the suffix without regard to case. Otherwise the
// mask is matched character by character, letters a-z folded to upper case,
// "?" one character, "*" any run (a "*" followed by more mask characters
// needs at least one name character).
bool MatchesWildcard(std::string_view name, std::string_view mask);

} // namespace bh
