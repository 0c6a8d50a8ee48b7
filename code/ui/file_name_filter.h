#pragma once
// The name filters of the file-list window: an include mask and an exclude
// mask, each applied to the file name alone.

#include "foundation/wildcard_match.h"

#include <string>
#include <string_view>

namespace bh {

// "*" and "*.*" (after trimming) mean no filter and become empty; any other
// text stays as it is, trimmed.
std::string NormalizeFilterMask(std::string_view text);

class TFileNameFilterMasks {
public:
    TFileNameFilterMasks() = default;
    // Each mask empty for none.
    TFileNameFilterMasks(std::string include, std::string exclude);

    const std::string& GetInclude() const { return fInclude.GetMask(); }
    const std::string& GetExclude() const { return fExclude.GetMask(); }
    bool IsEmpty() const { return GetInclude().empty() && GetExclude().empty(); }
    // False when the include mask is set and the name does not match it, or
    // the exclude mask is set and the name matches it (MatchesWildcard).
    bool PassesFilter(std::string_view fileName) const;

private:
    TWildcardMask fInclude;
    TWildcardMask fExclude;
};

// The masks of the two edits' texts.
TFileNameFilterMasks MakeFileNameFilter(std::string_view includeText, std::string_view excludeText);

} // namespace bh
