/*
 * Fixes two orders over the same eight sections and builds on them: the display order feeds the
 * layout key, the warm-up order picks where the next spare row is made. The section pointers are
 * dereferenced without a null check, so the set must be filled first.
 */
#include "overview/widgets/overview_section_set.h"

#include "overview/widgets/overview_section.h"

namespace bh {

TOverviewSectionOrder SectionsInDisplayOrder(const TOverviewSectionSet& s) {
    return {s.Changed,       s.Cleanup,        s.Review,     s.PossibleDuplicates,
            s.InstalledApps, s.Concentrations, s.LargeFiles, s.System};
}

TOverviewSectionOrder SectionsInWarmupOrder(const TOverviewSectionSet& s) {
    return {s.Cleanup,    s.Review, s.PossibleDuplicates, s.Concentrations,
            s.LargeFiles, s.System, s.InstalledApps,      s.Changed};
}

std::string BuildOverviewLayoutKey(int32_t width, const TOverviewSectionSet& sections, bool emptyVisible,
                                   const std::string& emptyText) {
    std::string key = std::to_string(width);
    for (const TOverviewSection* section : SectionsInDisplayOrder(sections)) {
        key += section->IsSectionVisible() ? "|1:" : "|0:";
        key += std::to_string(section->height());
    }
    key += emptyVisible ? "|1:" : "|0:";
    // The free text goes last, so a "|" inside it cannot shift the fields before it.
    key += emptyText;
    return key;
}

bool WarmOverviewRows(const TOverviewSectionSet& sections, int32_t& nextSection) {
    const TOverviewSectionOrder order = SectionsInWarmupOrder(sections);
    while (nextSection >= 0 && nextSection < static_cast<int32_t>(order.size())) {
        TOverviewSection* section = order[static_cast<size_t>(nextSection)];
        const int32_t pool = static_cast<int32_t>(section->GetRows().size());
        // A pool of 6 grows to 7 and the call ends; the next call finds 7 and moves on.
        if (pool < kWarmRowsPerSection) {
            section->EnsureRows(pool + 1);
            return true;
        }
        ++nextSection;
    }
    return false;
}

} // namespace bh
