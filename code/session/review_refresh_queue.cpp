#include "session/review_refresh_queue.h"

namespace bh {

bool TReviewRefreshQueue::TakeNext(int32_t presentationGeneration, TReviewRefreshRequest& request) {
    while (!fRequests.empty()) {
        TReviewRefreshRequest next = std::move(fRequests.front());
        fRequests.pop_front();
        if (next.ExpectedPresentationGeneration >= 0 &&
            next.ExpectedPresentationGeneration != presentationGeneration) {
            if (next.OnComplete)
                next.OnComplete();
            continue;
        }
        request = std::move(next);
        return true;
    }
    return false;
}

} // namespace bh
