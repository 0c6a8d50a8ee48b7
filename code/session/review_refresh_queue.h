#pragma once
// The main window's queue of folder refreshes asked for by deletions, the
// clean-up actions, saved scans and the folder tree's disk checks: one
// request at a time re-reads its folders of the current scan; the next waits
// until no refresh, scan task or tree reader is active. A request belongs to
// the tree shown when it was queued: once that tree is replaced it is
// dropped. UI thread only.

#include "session/folder_refresh.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace bh {

struct TReviewRefreshRequest {
    std::vector<std::string> Paths;
    std::function<void()> OnComplete{}; // may be empty
    std::string ErrorTitle;
    std::string ErrorLead;
    // 0 or more: dropped when the overview's presentation generation moved on
    // before the request's turn; -1: tied to none.
    int32_t ExpectedPresentationGeneration = -1;
    // The scan generation it was asked in, which the folder refresher fills in
    // when it queues a request without one.
    int32_t ScanGeneration = -1;
    bool RefreshOverview = false;
    TFolderRefreshScope Scope = TFolderRefreshScope::frsSubtree;
};

class TReviewRefreshQueue {
public:
    void Append(TReviewRefreshRequest request) { fRequests.push_back(std::move(request)); }
    // Back at the front, for a request that could not start yet.
    void Restore(TReviewRefreshRequest request) { fRequests.push_front(std::move(request)); }
    bool IsEmpty() const { return fRequests.empty(); }
    size_t GetCount() const { return fRequests.size(); }

    // The next request that may still run: requests of an older presentation
    // generation, or asked before the shown tree's generation, are dropped
    // first (their OnComplete runs). False when none is left.
    bool TakeNext(int32_t presentationGeneration, int32_t treeGeneration, TReviewRefreshRequest& request);

    // Drops every request without running it (the window closes).
    void Clear() { fRequests.clear(); }
    // Drops every request; their OnComplete runs (the shown tree is replaced).
    void DropAll();

private:
    std::deque<TReviewRefreshRequest> fRequests;
};

} // namespace bh
