#pragma once
// The overview pane's eight sections, and what is done across all of them:
// their orders, the key of their layout and the warming of rows ahead of time.

#include <array>
#include <cstdint>
#include <string>

namespace bh {

class TOverviewSection;

// Each section named by its field.
struct TOverviewSectionSet {
    TOverviewSection* Changed = nullptr;
    TOverviewSection* Cleanup = nullptr;
    TOverviewSection* Review = nullptr;
    TOverviewSection* PossibleDuplicates = nullptr;
    TOverviewSection* InstalledApps = nullptr;
    TOverviewSection* Concentrations = nullptr;
    TOverviewSection* LargeFiles = nullptr;
    TOverviewSection* System = nullptr;
};

using TOverviewSectionOrder = std::array<TOverviewSection*, 8>;

// As they stand on screen, WHAT CHANGED first.
TOverviewSectionOrder SectionsInDisplayOrder(const TOverviewSectionSet& sections);
// As rows are made ahead of time: the sections a scan fills first come first.
TOverviewSectionOrder SectionsInWarmupOrder(const TOverviewSectionSet& sections);

// The width, then each section's visible flag and height in display order,
// then the empty message's: equal keys need no new layout.
std::string BuildOverviewLayoutKey(int32_t width, const TOverviewSectionSet& sections, bool emptyVisible,
                                   const std::string& emptyText);

// Rows each section holds once warmed.
constexpr int32_t kWarmRowsPerSection = 7;

// Makes at most one row: in the first section, in warm-up order from
// nextSection, whose pool holds fewer than kWarmRowsPerSection rows.
// nextSection only grows and ends at 8. True when a row was made.
bool WarmOverviewRows(const TOverviewSectionSet& sections, int32_t& nextSection);

} // namespace bh
