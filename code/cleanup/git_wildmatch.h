#pragma once
// Git's wildcard matching (wildmatch), as Git matches the conditions of its
// configuration's includes: "*", "?", "[...]" with ranges, negation and
// "[:class:]", "\" quoting, and with kPathName "**" across folders where a
// single "*" or "?" stops at "/".

#include <cstdint>
#include <optional>
#include <string_view>

namespace bh {

enum TGitWildmatchFlag : uint8_t {
    gwPathName = 1, // "/" is matched only by "/" or "**"
    gwCaseFold = 2, // ASCII letters match either case
};

// Whether the text matches the pattern; both end at their first NUL, if
// any. Nothing when a pattern needs more work than a budget allows (many
// stars in a row, or nested deeper than the stack takes): then it is not
// known whether it matches.
std::optional<bool> GitWildmatch(std::string_view pattern, std::string_view text, uint8_t flags);

} // namespace bh
