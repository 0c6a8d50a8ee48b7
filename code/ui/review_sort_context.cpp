#include "ui/review_sort_context.h"

#include <algorithm>

namespace bh {

namespace {

constexpr uint32_t kCancelCheckInterval = 1024;

} // namespace

void TReviewSortContext::SortRows() {
    if (IsCancellationRequested())
        throw EReviewSortCancelled("Review sort cancelled");
    const std::vector<TDownloadReviewFile>& files = *Files;
    std::vector<int32_t> sorted = Indexes;
    uint32_t comparisons = 0;
    std::sort(sorted.begin(), sorted.end(), [&](int32_t a, int32_t b) {
        if (++comparisons % kCancelCheckInterval == 0 && IsCancellationRequested())
            throw EReviewSortCancelled("Review sort cancelled");
        return CompareReviewRows(files[static_cast<size_t>(a)], files[static_cast<size_t>(b)], Column,
                                 Ascending) < 0;
    });
    Indexes = std::move(sorted);
}

void TReviewSortContext::BuildPrefix() {
    std::vector<TDownloadReviewFile>& files = *Files;
    AllocatedPrefix.assign(Indexes.size() + 1, 0);
    for (size_t row = 0; row < Indexes.size(); ++row) {
        if (IsCancellationRequested()) {
            WasCancelled = true;
            return;
        }
        TDownloadReviewFile& file = files.at(static_cast<size_t>(Indexes[row]));
        if (CaptureIdentity)
            CaptureReviewFileIdentity(file);
        AllocatedPrefix[row + 1] = AllocatedPrefix[row] + file.AllocatedSize;
    }
}

void TReviewSortContext::Execute() {
    try {
        if (SortIndexes)
            SortRows();
        WasCancelled = IsCancellationRequested();
        if (!WasCancelled)
            BuildPrefix();
        if (WasCancelled)
            AllocatedPrefix.clear();
    } catch (const EReviewSortCancelled&) {
        WasCancelled = true;
        AllocatedPrefix.clear();
    } catch (const std::exception& e) {
        ErrorMessage = e.what();
    }
    if (OnFinished)
        OnFinished(Generation);
}

} // namespace bh
