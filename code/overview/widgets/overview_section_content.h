#pragma once
// What whole sections of the overview pane show at the turning points of a
// scan's presentation: the empty start, a new scan, the start of a
// comparison, the REVIEW TO FREE UP SPACE list merged from its three sources
// and the WHAT CHANGED list, a few change rows at a time with the vanished
// folders summed in one row. The pane owns one and implements its host. UI
// thread only.

#include "overview/overview_entry.h"
#include "overview/widgets/overview_section_set.h"
#include "platform/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The pane's side of the section content.
class IOverviewSectionContentHost {
public:
    virtual ~IOverviewSectionContentHost() = default;
    // The message in place of the sections, and whether it shows.
    virtual void SetEmptyMessage(const std::string& text, bool visible) = 0;
    // The change line's text, shown.
    virtual void ShowChangeLine(const std::string& text) = 0;
    virtual void LayoutSections() = 0;
    virtual void LayoutHeader() = 0;
    virtual int32_t GetScrollPosition() = 0;
    virtual void ScrollTo(int32_t position) = 0;
    // A refresh no longer restores the scroll position it remembered.
    virtual void ForgetRefreshScrollPosition() = 0;
    // The normalised search text; empty when no search is active.
    virtual const std::string& GetSearchQuery() = 0;
};

// The pane's state these routines read and write; the pane's operations fill
// the sources and flags between the calls.
struct TOverviewPresentationState {
    std::vector<TOverviewEntry> ReviewEntries;
    std::vector<TOverviewEntry> DatabaseStorageEntries;
    std::vector<TOverviewEntry> PrintQueueEntries;
    bool ReviewAnalysisLoading = false;
    // The WHAT CHANGED rows of the last calculation, in display order, and the
    // vanished folders of the saved scan (more than may be shown singly).
    std::vector<TOverviewEntry> ChangedEntries;
    std::vector<TOverviewEntry> ChangedMissingEntries;
    int32_t ChangedIndividualLimit = 7;
    std::string LastChangeCaption;
    int32_t PresentationScanGeneration = 0;
    bool PresentationScanInitialized = false;
    bool ComparisonRefreshPending = false;
    std::vector<std::string> ComparisonExcludedPaths;
};

// "After a scan, ..." : the message of the empty overview.
extern const char* const kOverviewWaitingMessage;

class TOverviewSectionContent {
public:
    TOverviewSectionContent(TOverviewSectionSet sections, IOverviewSectionContentHost& host);

    TOverviewPresentationState& State() { return fState; }
    const TOverviewPresentationState& State() const { return fState; }
    // How paths of missing folders compare with the shown rows: the scan tree's rule.
    // Also the sections' rows' rule.
    void SetPathComparison(TNameComparison rule);
    TNameComparison GetPathComparison() const { return fPathComparison; }

    // The empty state: no rows anywhere and the waiting message.
    void ResetSections();
    // A scan generation starts being presented; the same generation again changes nothing.
    void BeginPresentationScan(int32_t generation, bool preserve);
    // A comparison with a saved scan starts.
    void BeginComparisonRefresh();
    // REVIEW TO FREE UP SPACE from its three sources, largest first.
    void UpdateReviewSection();
    // WHAT CHANGED: every change row during a search, else the first ones and the summary row.
    void UpdateChangedSection();
    // The list WHAT CHANGED shows outside a search (the report uses it too).
    std::vector<TOverviewEntry> BuildChangedDisplayEntries(int32_t count) const;
    // "Show more..." of WHAT CHANGED: seven more change rows, the view kept where it is.
    void ChangedShowMore();

private:
    TOverviewSectionSet fSections;
    IOverviewSectionContentHost& fHost;
    TOverviewPresentationState fState;
    TNameComparison fPathComparison = TNameComparison::CaseInsensitive;
};

} // namespace bh
