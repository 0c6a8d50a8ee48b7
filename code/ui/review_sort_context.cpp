#include "ui/review_sort_context.h"

#include "ui/review_sort_keys.h"

namespace bh {

void TReviewSortContext::SortRows() {
    if (IsCancellationRequested())
        throw EReviewSortCancelled("Review sort cancelled");
    Indexes =
        SortReviewIndexes(*Files, Indexes, Column, Ascending, [this] { return IsCancellationRequested(); });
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
