#pragma once
// The bookkeeping of the overview's refreshes on the UI thread: how two
// requests fold into one, the one request that waits while work runs, and
// the coordinator that lets a comparison-only calculation run beside a full
// one. Plain values; the refresh controller (overview_refresh_controller.h)
// drives them.

#include "overview/overview_refresh_scope.h"

#include <cstdint>
#include <optional>

namespace bh {

struct TOverviewRefreshRequest {
    TOverviewRefreshScope Scope = TOverviewRefreshScope::Full;
    TExistingRows Existing = TExistingRows::Replace;

    bool operator==(const TOverviewRefreshRequest&) const = default;
};

// Full covers discovery-only, which covers comparison-only.
TOverviewRefreshScope MergeOverviewScopes(TOverviewRefreshScope a, TOverviewRefreshScope b);
// The rows stay only when both requests keep them.
TOverviewRefreshRequest MergeOverviewRequests(const TOverviewRefreshRequest& a,
                                              const TOverviewRefreshRequest& b);
// A request whose scope covers what runs makes the running work stale.
bool CoversOverviewScope(TOverviewRefreshScope request, TOverviewRefreshScope running);

// The one request that waits; later requests merge into it.
class TPendingOverviewRefresh {
public:
    bool IsPending() const { return fRequest.has_value(); }
    const std::optional<TOverviewRefreshRequest>& Get() const { return fRequest; }
    void Record(const TOverviewRefreshRequest& request);
    // The waiting request, which waits no more.
    std::optional<TOverviewRefreshRequest> Take();
    void Clear() { fRequest.reset(); }

private:
    std::optional<TOverviewRefreshRequest> fRequest;
};

// Which full result leaves WHAT CHANGED to the concurrent comparison.
class TOverviewComparisonCoordinator {
public:
    void Reset() { fConcurrentOverviewGeneration = -1; }
    void StartConcurrent(int32_t overviewGeneration) { fConcurrentOverviewGeneration = overviewGeneration; }
    // The comparison that could not start beside the full calculation waits
    // as a comparison-only request; a request already waiting keeps its scope.
    void ConcurrentLaunchFailed(TPendingOverviewRefresh& pending, TExistingRows existing);
    bool TryTakePending(TPendingOverviewRefresh& pending, TOverviewRefreshRequest& request) const;
    bool SuppressFullPresentation(int32_t overviewGeneration) const {
        return fConcurrentOverviewGeneration >= 0 && fConcurrentOverviewGeneration == overviewGeneration;
    }
    int32_t GetConcurrentOverviewGeneration() const { return fConcurrentOverviewGeneration; }

private:
    int32_t fConcurrentOverviewGeneration = -1;
};

} // namespace bh
