#pragma once
// What the overview's refreshes tell the pane that shows them, on the UI
// thread; the overview pane's host passes the calls on (a test records them).
// Results stay the caller's.

#include "apps/automatic_duplicate_types.h"
#include "overview/overview_refresh_scope.h"
#include "overview/overview_result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

class IOverviewPresenter {
public:
    virtual ~IOverviewPresenter() = default;
    // Scan null: back to the empty overview.
    virtual void BeginOverviewRefresh(const TIndexedRootFolder* scan, int32_t presentationGeneration,
                                      TExistingRows existing, TOverviewRefreshScope scope) = 0;
    virtual void ApplyOverviewProgress(TOverviewProgressStage stage, const TScanOverviewResult* result,
                                       TExistingRows existing) = 0;
    virtual void ApplyOverview(const TScanOverviewResult* result) = 0;
    virtual void SetOverviewRefreshError(const std::string& errorMessage, TExistingRows existing,
                                         TOverviewRefreshScope scope) = 0;
    virtual void CancelOverviewRefresh() = 0;
    // The tree changed since the last calculation read it: the total it holds now shows.
    virtual void ShowScannedTotal(const TIndexedRootFolder& scan) = 0;
    // The indicator of a refresh the user started.
    virtual void SetRefreshingOverview(bool refreshing) = 0;
    // The clean-up folders the shown rows cover, which a comparison leaves out.
    virtual std::vector<std::string> GetComparisonExcludedPaths() const = 0;
    // POSSIBLE DUPLICATES while a search runs, with its result, or with what kept it from running.
    virtual void BeginPossibleDuplicateRefresh(TExistingRows existing) = 0;
    virtual void ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& result,
                                                  int32_t resultGeneration) = 0;
    virtual void SetPossibleDuplicateRefreshError(const std::string& errorMessage) = 0;
};

} // namespace bh
