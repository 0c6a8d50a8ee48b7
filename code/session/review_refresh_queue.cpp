/*
 * Hands out queued refreshes in order and discards outdated ones on the way, running their
 * callbacks so that the callers still go on.
 */
#include "session/review_refresh_queue.h"

namespace bh {

bool TReviewRefreshQueue::TakeNext(int32_t presentationGeneration, int32_t treeGeneration,
                                   TReviewRefreshRequest& request) {
    while (!fRequests.empty()) {
        TReviewRefreshRequest next = std::move(fRequests.front());
        fRequests.pop_front();
        // A negative value in the request switches its test off; scan generation 3 is dropped at
        // tree generation 4 but kept at 3.
        if ((next.ExpectedPresentationGeneration >= 0 &&
             next.ExpectedPresentationGeneration != presentationGeneration) ||
            (next.ScanGeneration >= 0 && next.ScanGeneration < treeGeneration)) {
            if (next.OnComplete)
                next.OnComplete();
            continue;
        }
        request = std::move(next);
        return true;
    }
    return false;
}

void TReviewRefreshQueue::DropAll() {
    // A caller's OnComplete may queue again: what it queues is not in this round.
    std::deque<TReviewRefreshRequest> dropped = std::move(fRequests);
    // A moved-from deque has no guaranteed content, so it is emptied explicitly.
    fRequests.clear();
    for (TReviewRefreshRequest& request : dropped)
        if (request.OnComplete)
            request.OnComplete();
}

} // namespace bh
