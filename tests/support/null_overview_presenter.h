#pragma once
// An overview pane that takes every call and does nothing: a test overrides
// only the calls it looks at.

#include "overview/overview_presenter.h"

namespace bh::test {

class NullOverviewPresenter : public IOverviewPresenter {
public:
    void BeginOverviewRefresh(const TIndexedRootFolder*, int32_t, TExistingRows,
                              TOverviewRefreshScope) override {}
    void ApplyOverviewProgress(TOverviewProgressStage, const TScanOverviewResult*, TExistingRows) override {}
    void ApplyOverview(const TScanOverviewResult*) override {}
    void SetOverviewRefreshError(const std::string&, TExistingRows, TOverviewRefreshScope) override {}
    void CancelOverviewRefresh() override {}
    void ShowScannedTotal(const TIndexedRootFolder&) override {}
    void SetRefreshingOverview(bool) override {}
    std::vector<std::string> GetComparisonExcludedPaths() const override { return {}; }
    void BeginPossibleDuplicateRefresh(TExistingRows) override {}
    void ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult&, int32_t) override {}
    void SetPossibleDuplicateRefreshError(const std::string&) override {}
};

} // namespace bh::test
