#pragma once
// File-name masks with "*" and "?", as the file filters, the file search and
// the duplicate search use them.

#include <string>
#include <string_view>

namespace bh {

// A mask made ready once for matching many names (MatchesWildcard's rules).
class TWildcardMask {
public:
    explicit TWildcardMask(std::string_view mask = {});
    bool Matches(std::string_view name) const;
    const std::string& GetMask() const { return fMask; }

private:
    std::string fMask;
    std::u32string fCodePoints;
    bool fMatchesAll = true;
    // "*suffix" with one star and no "?": the suffix test first.
    bool fSuffixRule = false;
    bool fAsciiSuffix = false;
};

// Empty, "*" and "*.*" match everything. A mask "*suffix" (one star, no "?")
// matches names ending in the suffix without regard to case. Otherwise the
// mask is matched character by character, letters a-z folded to upper case,
// "?" one character, "*" any run (a "*" followed by more mask characters
// needs at least one name character).
bool MatchesWildcard(std::string_view name, std::string_view mask);

} // namespace bh
