#pragma once
// The move of a deletion review's selection to the Trash, shared by the
// window, the verification task and the file operation's worker: the
// identity check of every selected file, the per-item check as the move
// reaches each file, and the new rows and selection once files are gone.

#include "fileops/file_operation_sink.h"
#include "foundation/file_operation.h"
#include "ui/review_sort_context.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TReviewReconcileContext {
public:
    TReviewFileArray Files;
    std::vector<int32_t> Indexes;             // the row order when the move began
    std::vector<int32_t> SelectedFileIndexes; // ignored when InitiallyAllSelected
    bool InitiallyAllSelected = false;

    // Filled by the verification.
    std::vector<std::string> RequestedFiles;
    std::string ValidationError;

    // Filled by PrepareReconciliation: the remaining rows, their running
    // sums and totals, and the selection kept as the smaller of two sets:
    // with SelectAllByDefault every remaining row but the exceptions is
    // selected, else only the exceptions are.
    std::vector<int32_t> RemainingIndexes;
    std::vector<int64_t> AllocatedPrefix;
    std::vector<int32_t> SelectionExceptions; // row numbers
    int64_t TotalAllocatedSize = 0;
    int64_t SelectedAllocatedSize = 0;
    int64_t SelectedCount = 0;
    bool SelectAllByDefault = false;
    std::string ReconcileError;

    // 0 open, 1 invalidated, 2 move begun: invalidation does not stop a move that began.
    void Invalidate();
    bool IsInvalidated() const { return fDeleteState.load() != 0; }
    bool TryBeginDelete();
    // Counts one running file operation until released; each happens once.
    void RegisterValidationLifetime() { fValidationPending.Begin(); }
    void ReleaseValidationLifetime() { fValidationPending.End(); }

    // On the pool: fills RequestedFiles and checks every selected file's
    // identity; false with ValidationError at the first failure.
    bool ValidateSelectedFiles();
    // On the file operation's worker, as it reaches a requested path: true
    // only when the file there still has the identity captured at listing.
    bool VerifyItemAtMove(const TFileOperationItem& item) const;
    // On the file operation's worker once it ended; nothing for none deleted.
    void PrepareReconciliation(const std::vector<std::string>& deletedFiles);

private:
    std::atomic<int32_t> fDeleteState{0};
    TFileOperationHold fValidationPending;
    // Requested path -> file index, made by the verification.
    std::unordered_map<std::string, int32_t> fRequestedIndexes;
};

using TReviewReconcileContextPtr = std::shared_ptr<TReviewReconcileContext>;

// The texts of a failed verification.
inline constexpr const char* kReviewScanChangedText =
    "No files were moved because the scan changed while the files were being verified.";
inline constexpr const char* kReviewSnapshotInvalidText = "The review snapshot is no longer valid.";

} // namespace bh
