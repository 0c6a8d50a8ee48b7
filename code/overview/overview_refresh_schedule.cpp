/*
 * Folds overview refresh requests together so that at most one waits, and puts a comparison that
 * could not start back into that slot. Merging and the covering test share one ranking of the
 * scopes, so they agree on which is wider.
 */
#include "overview/overview_refresh_schedule.h"

#include <utility>

namespace bh {

namespace {

// The enum's own values can't be compared for this: Full is 0 there but must rank highest, at 2.
int32_t Breadth(TOverviewRefreshScope scope) {
    switch (scope) {
    case TOverviewRefreshScope::ComparisonOnly:
        return 0;
    case TOverviewRefreshScope::DiscoveryOnly:
        return 1;
    case TOverviewRefreshScope::Full:
        break;
    }
    return 2;
}

} // namespace

TOverviewRefreshScope MergeOverviewScopes(TOverviewRefreshScope a, TOverviewRefreshScope b) {
    return Breadth(a) >= Breadth(b) ? a : b;
}

TOverviewRefreshRequest MergeOverviewRequests(const TOverviewRefreshRequest& a,
                                              const TOverviewRefreshRequest& b) {
    const bool preserve = a.Existing == TExistingRows::Preserve && b.Existing == TExistingRows::Preserve;
    return {.Scope = MergeOverviewScopes(a.Scope, b.Scope),
            .Existing = preserve ? TExistingRows::Preserve : TExistingRows::Replace};
}

bool CoversOverviewScope(TOverviewRefreshScope request, TOverviewRefreshScope running) {
    return Breadth(request) >= Breadth(running);
}

void TPendingOverviewRefresh::Record(const TOverviewRefreshRequest& request) {
    fRequest = fRequest ? MergeOverviewRequests(*fRequest, request) : request;
}

std::optional<TOverviewRefreshRequest> TPendingOverviewRefresh::Take() {
    // A plain move would leave the optional engaged, and IsPending() would go on answering true.
    return std::exchange(fRequest, std::nullopt);
}

void TOverviewComparisonCoordinator::ConcurrentLaunchFailed(TPendingOverviewRefresh& pending,
                                                            TExistingRows existing) {
    // With the generation back at -1, SuppressFullPresentation() is false for every generation.
    Reset();
    if (!pending.IsPending()) {
        pending.Record({.Scope = TOverviewRefreshScope::ComparisonOnly, .Existing = existing});
        return;
    }
    // Take() empties the slot, so Record() below stores the request unmerged. Replace overrides a
    // waiting Preserve, but Preserve never weakens a waiting Replace.
    TOverviewRefreshRequest request = *pending.Take();
    if (existing == TExistingRows::Replace)
        request.Existing = TExistingRows::Replace;
    pending.Record(request);
}

bool TOverviewComparisonCoordinator::TryTakePending(TPendingOverviewRefresh& pending,
                                                    TOverviewRefreshRequest& request) const {
    std::optional<TOverviewRefreshRequest> taken = pending.Take();
    if (!taken)
        return false;
    request = *taken;
    return true;
}

} // namespace bh
