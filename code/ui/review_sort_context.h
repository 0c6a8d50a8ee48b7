#pragma once
// The background pass of a deletion review, shared by the window and one
// pool task: the preparation (each listed file's identity and the running
// sums of allocated sizes) or a sort of the rows, with cancellation. The
// task reports its end through the completion it was given, whatever
// happened.

#include "fileops/review_file_identity.h"
#include "foundation/file_operation.h"
#include "platform/exceptions.h"
#include "ui/review_rows.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

BH_DECLARE_EXCEPTION(EReviewSortCancelled, EAbort);

// The files a deletion review may show; rows name them by index. The
// preparation writes the identity fields while the window reads the others.
using TReviewFileArray = std::shared_ptr<std::vector<TDownloadReviewFile>>;

class TReviewSortContext {
public:
    TReviewFileArray Files;
    std::vector<int32_t> Indexes;         // the row order
    std::vector<int32_t> SelectedIndexes; // file indexes of the selected rows, unless AllSelected
    bool AllSelected = false;
    bool SortIndexes = false;     // sort Indexes
    bool CaptureIdentity = false; // capture each listed file's identity
    int32_t Column = rcModified;
    bool Ascending = true;
    int32_t Generation = 0;
    // Called last on the task, with Generation.
    std::function<void(int32_t generation)> OnFinished;

    // Results, read once OnFinished ran.
    std::string ErrorMessage;
    std::vector<int64_t> AllocatedPrefix;
    bool WasCancelled = false;

    void Cancel() { fCancelRequested.store(1); }
    bool IsCancellationRequested() const { return fCancelRequested.load() != 0; }
    // Counts one running file operation until released; each happens once.
    void RegisterPendingOperation() { fPendingOperation.Begin(); }
    void ReleasePendingOperation() { fPendingOperation.End(); }
    // The pass itself, on the pool.
    void Execute();

private:
    void SortRows();
    void CaptureIdentities();
    void BuildPrefix();

    std::atomic<int32_t> fCancelRequested{0};
    TFileOperationHold fPendingOperation;
};

using TReviewSortContextPtr = std::shared_ptr<TReviewSortContext>;

} // namespace bh
