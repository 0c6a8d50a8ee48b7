#include "ui/file_name_filter.h"

#include "foundation/wildcard_match.h"
#include "platform/text.h"

namespace bh {

std::string NormalizeFilterMask(std::string_view text) {
    std::string mask = Trim(text);
    if (mask == "*" || mask == "*.*")
        mask.clear();
    return mask;
}

bool TFileNameFilterMasks::PassesFilter(std::string_view fileName) const {
    if (!Include.empty() && !MatchesWildcard(fileName, Include))
        return false;
    return Exclude.empty() || !MatchesWildcard(fileName, Exclude);
}

TFileNameFilterMasks MakeFileNameFilter(std::string_view includeText, std::string_view excludeText) {
    return {NormalizeFilterMask(includeText), NormalizeFilterMask(excludeText)};
}

} // namespace bh
