/*
 * Runs one background pass over the rows of a review: an optional sort, an optional capture of
 * file identities, then the running sums of sizes. Execute drives the steps in that order, since
 * the sums depend on the final row order. Cancellation is a flag polled between and inside the
 * steps; it ends in WasCancelled with no sums, while other errors end in ErrorMessage.
 */
#include "ui/review_sort_context.h"

#include "foundation/parallel.h"
#include "ui/review_sort_keys.h"

#include <algorithm>

namespace bh {

void TReviewSortContext::SortRows() {
    if (IsCancellationRequested())
        throw EReviewSortCancelled("Review sort cancelled");
    // Assigned only when the sort returns, so a cancelled sort leaves the old row order in place.
    Indexes =
        SortReviewIndexes(*Files, Indexes, Column, Ascending, [this] { return IsCancellationRequested(); });
}

namespace {

// Rows of one task of the preparation: enough that a task pins its folders
// once for many rows.
constexpr int32_t kRowsPerTask = 512;

} // namespace

void TReviewSortContext::CaptureIdentities() {
    std::vector<TDownloadReviewFile>& files = *Files;
    const auto count = static_cast<int32_t>(Indexes.size());
    // Under 1024 rows one task does it all; 5000 rows allow 9 tasks, if there are that many
    // processors. BuildPrefix never calls this with no rows.
    const int32_t tasks = std::clamp(count / kRowsPerTask, 1, GetLogicalProcessorCount());
    // Each task keeps its own pinned folders over its rows, whatever order
    // of folders the rows come in.
    auto capture = [&](const TIndexRange& range, int32_t) {
        TReviewFolderPins pins;
        for (int32_t row = range.FirstIndex; row <= range.LastIndex; ++row) {
            // Just stops; BuildPrefix looks at the flag again afterwards and reports the
            // cancellation.
            if (IsCancellationRequested())
                return;
            CaptureReviewFileIdentity(files.at(static_cast<size_t>(Indexes[static_cast<size_t>(row)])), pins);
        }
    };
    const std::vector<TIndexRange> ranges = MakeIndexRanges(count, tasks);
    if (tasks == 1)
        capture(ranges.front(), 0);
    else
        TForEach<TIndexRange>::ForEach(ranges, nullptr, capture, tasks);
}

void TReviewSortContext::BuildPrefix() {
    if (CaptureIdentity && !Indexes.empty())
        CaptureIdentities();
    if (IsCancellationRequested()) {
        WasCancelled = true;
        return;
    }
    const std::vector<TDownloadReviewFile>& files = *Files;
    // Sizes 4 and 6 give 0, 4, 10; at() throws for a row whose index is outside the files.
    AllocatedPrefix.assign(Indexes.size() + 1, 0);
    for (size_t row = 0; row < Indexes.size(); ++row)
        AllocatedPrefix[row + 1] =
            AllocatedPrefix[row] + files.at(static_cast<size_t>(Indexes[row])).AllocatedSize;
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
        // Caught ahead of std::exception so that a cancellation sets no ErrorMessage.
        WasCancelled = true;
        AllocatedPrefix.clear();
    } catch (const std::exception& e) {
        ErrorMessage = e.what();
    }
    // Outside the try block, so it is reached after success, cancellation and a caught error
    // alike.
    if (OnFinished)
        OnFinished(Generation);
}

} // namespace bh
