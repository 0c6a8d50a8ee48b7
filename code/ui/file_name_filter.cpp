/*
 * Cleans the two mask texts and tests file names against the resulting pair.
 */
#include "ui/file_name_filter.h"

#include "platform/text.h"

namespace bh {

std::string NormalizeFilterMask(std::string_view text) {
    std::string mask = Trim(text);
    if (mask == "*" || mask == "*.*")
        mask.clear();
    return mask;
}

TFileNameFilterMasks::TFileNameFilterMasks(std::string include, std::string exclude)
    : fInclude(include), fExclude(exclude) {}

// Exclusion wins when both masks match: with include "*.txt" and exclude "a*", "b.txt" passes
// while "a.txt" does not, and neither does "b.doc".
bool TFileNameFilterMasks::PassesFilter(std::string_view fileName) const {
    if (!GetInclude().empty() && !fInclude.Matches(fileName))
        return false;
    return GetExclude().empty() || !fExclude.Matches(fileName);
}

TFileNameFilterMasks MakeFileNameFilter(std::string_view includeText, std::string_view excludeText) {
    return {NormalizeFilterMask(includeText), NormalizeFilterMask(excludeText)};
}

} // namespace bh
