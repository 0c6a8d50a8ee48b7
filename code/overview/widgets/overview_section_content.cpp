/*
 * Decides what the pane's sections show by combining the lists and flags in fState with calls on
 * the sections and the host. The pane fills fState through State() and then calls an Update
 * method, since changing a list there redraws nothing by itself. BeginPresentationScan clears what
 * belonged to the previous scan and, unless the old view is preserved, goes on through
 * ResetSections to the empty state. UpdateReviewSection and UpdateChangedSection rebuild their
 * section from the stored lists on each call, so they can be repeated whenever a source, a flag or
 * the search changes.
 */
#include "overview/widgets/overview_section_content.h"

#include "overview/overview_changed_display.h"
#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_titles.h"

#include <algorithm>
#include <cassert>

namespace bh {

const char* const kOverviewWaitingMessage =
    "After a scan, Brenhavel will show specific space concentrations, "
    "unusually large files, and what changed since a saved scan.";

namespace {

// Both the limit a new scan starts with and the growth per click; the initial
// ChangedIndividualLimit in the state struct has the same value.
constexpr int32_t kChangedRowsPerStep = 7;

} // namespace

TOverviewSectionContent::TOverviewSectionContent(TOverviewSectionSet sections,
                                                 IOverviewSectionContentHost& host)
    : fSections(sections), fHost(host) {
    // The methods use these pointers without null checks.
    assert(sections.Changed && sections.Cleanup && sections.Review && sections.PossibleDuplicates &&
           sections.InstalledApps && sections.Concentrations && sections.LargeFiles && sections.System);
}

void TOverviewSectionContent::SetPathComparison(TNameComparison rule) {
    fPathComparison = rule;
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        section->SetPathComparison(rule);
}

// DatabaseStorageEntries, PrintQueueEntries and ChangedIndividualLimit are left as they are;
// BeginPresentationScan resets them before it calls this.
void TOverviewSectionContent::ResetSections() {
    fState.ReviewEntries.clear();
    fSections.Cleanup->SetEntries(kCleanupTitle, {}, false);
    fSections.Review->SetEntries(kReviewTitle, {}, true);
    fSections.PossibleDuplicates->SetEntries(kPossibleDuplicatesTitle, {}, true);
    fSections.InstalledApps->SetEntries(kInstalledAppsTitle, {}, true);
    fState.ChangedEntries.clear();
    fState.ChangedMissingEntries.clear();
    fState.LastChangeCaption.clear();
    fSections.Changed->SetEntries(kWhatChangedTitle, {}, false);
    fSections.Concentrations->SetEntries(kLargestFoldersTitle, {}, true);
    fSections.LargeFiles->SetEntries(kLargeFilesTitle, {}, true);
    fSections.System->SetEntries(kSystemManagedTitle, {}, false);
    fHost.SetEmptyMessage(kOverviewWaitingMessage, true);
    fHost.LayoutSections();
}

void TOverviewSectionContent::BeginPresentationScan(int32_t generation, bool preserve) {
    // Repeated calls within one scan must not wipe results already shown. The initialized flag
    // lets the very first scan through even if its generation is 0, the field's initial value.
    if (fState.PresentationScanInitialized && fState.PresentationScanGeneration == generation)
        return;
    fState.PresentationScanGeneration = generation;
    fState.PresentationScanInitialized = true;
    fState.ComparisonRefreshPending = false;
    fState.ComparisonExcludedPaths.clear();
    // The review sources go even when the old view is preserved, so that the next merge cannot mix
    // in the previous scan's entries. The rows on screen stay, because no section is touched
    // before the preserve check.
    fState.ReviewEntries.clear();
    fState.DatabaseStorageEntries.clear();
    fState.PrintQueueEntries.clear();
    fHost.ForgetRefreshScrollPosition();
    // A rescan that keeps the old overview until new results arrive.
    if (preserve)
        return;
    for (TOverviewSection* section : {fSections.Cleanup, fSections.Review, fSections.PossibleDuplicates,
                                      fSections.InstalledApps, fSections.Changed})
        section->ResetPresentation();
    fState.ChangedIndividualLimit = kChangedRowsPerStep;
    fState.ChangedEntries.clear();
    fState.ChangedMissingEntries.clear();
    for (TOverviewSection* section : {fSections.Concentrations, fSections.LargeFiles, fSections.System})
        section->ResetPresentation();
    ResetSections();
    fHost.ScrollTo(0);
}

void TOverviewSectionContent::BeginComparisonRefresh() {
    fState.ComparisonRefreshPending = true;
    fHost.SetEmptyMessage(kOverviewWaitingMessage, false);
    fHost.ShowChangeLine("Calculating comparison...");
    fSections.Changed->SetStatus(kWhatChangedTitle, "Preparing saved-scan comparison...", true);
    fHost.LayoutSections();
    fHost.LayoutHeader();
}

void TOverviewSectionContent::UpdateReviewSection() {
    std::vector<TOverviewEntry> list;
    list.reserve(fState.ReviewEntries.size() + fState.DatabaseStorageEntries.size() +
                 fState.PrintQueueEntries.size());
    for (const auto* source :
         {&fState.ReviewEntries, &fState.DatabaseStorageEntries, &fState.PrintQueueEntries})
        list.insert(list.end(), source->begin(), source->end());
    // Stable, so equal sizes keep the source order: review 5, database 9, print queue 5 becomes
    // database 9, review 5, print queue 5.
    std::stable_sort(list.begin(), list.end(), [](const TOverviewEntry& a, const TOverviewEntry& b) {
        return a.BarValue > b.BarValue;
    });
    if (fState.ReviewAnalysisLoading)
        fSections.Review->SetEntriesWithStatus(kReviewTitle, list, true,
                                               "Analyzing additional storage opportunities...", true);
    else
        fSections.Review->SetEntries(kReviewTitle, list, true);
}

void TOverviewSectionContent::UpdateChangedSection() {
    if (!fHost.GetSearchQuery().empty()) {
        // A search sees every change row, paged by the section itself.
        fSections.Changed->SetEntries(kWhatChangedTitle, fState.ChangedEntries, true);
        return;
    }
    const int32_t total = static_cast<int32_t>(fState.ChangedEntries.size());
    // With 16 changes and a limit of 7, 7 are shown and more remain; at a limit of 16 the two are
    // equal and "Show more..." is no longer offered.
    const int32_t shown = std::min(fState.ChangedIndividualLimit, total);
    fSections.Changed->SetProvidedEntries(
        kWhatChangedTitle, BuildChangedDisplayEntries(fState.ChangedIndividualLimit), shown < total);
}

std::vector<TOverviewEntry> TOverviewSectionContent::BuildChangedDisplayEntries(int32_t count) const {
    // The bh:: is needed: unqualified, the name would find this one-parameter member instead of
    // the free function.
    return bh::BuildChangedDisplayEntries(fState.ChangedEntries, fState.ChangedMissingEntries, count,
                                          fPathComparison);
}

void TOverviewSectionContent::ChangedShowMore() {
    const int32_t total = static_cast<int32_t>(fState.ChangedEntries.size());
    if (fState.ChangedIndividualLimit >= total)
        return;
    // Read before the rows change, since the new layout may move the view.
    const int32_t position = fHost.GetScrollPosition();
    // For 16 changes the limit goes 7, 14, 16. The check above means it can only grow here, so a
    // short list never pulls it below its starting value.
    fState.ChangedIndividualLimit = std::min(total, fState.ChangedIndividualLimit + kChangedRowsPerStep);
    UpdateChangedSection();
    fHost.LayoutSections();
    fHost.ScrollTo(position);
}

} // namespace bh
