/*
 * Carries one move of reviewed files from check to result. ValidateSelectedFiles checks the whole
 * selection and builds the path lookup that VerifyItemAtMove then uses for each item as it is
 * moved; PrepareReconciliation finally works out the remaining rows from the deleted paths. An
 * atomic state decides whether an invalidation or the start of the move came first. The validation
 * has to end before TryBeginDelete, because IsInvalidated is true for a begun move as well.
 */
#include "ui/review_reconcile_context.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

#include <unordered_set>

namespace bh {

void TReviewReconcileContext::Invalidate() {
    int32_t expected = 0;
    // Only 0 becomes 1: a begun move stays at 2, and a second invalidation changes nothing.
    fDeleteState.compare_exchange_strong(expected, 1);
}

bool TReviewReconcileContext::TryBeginDelete() {
    int32_t expected = 0;
    // Succeeds for one caller at most; after an invalidation or an earlier begin the state is no
    // longer 0 and the answer is false.
    return fDeleteState.compare_exchange_strong(expected, 2);
}

bool TReviewReconcileContext::ValidateSelectedFiles() {
    ValidationError.clear();
    if (InitiallyAllSelected)
        SelectedFileIndexes = Indexes;
    // Element i belongs to SelectedFileIndexes[i]. After a failure the elements not reached stay
    // empty, so the list is complete only when the result is true.
    RequestedFiles.assign(SelectedFileIndexes.size(), std::string());
    fRequestedIndexes.clear();
    const std::vector<TDownloadReviewFile>& files = *Files;
    for (size_t i = 0; i < SelectedFileIndexes.size(); ++i) {
        if (IsInvalidated()) {
            ValidationError = kReviewScanChangedText;
            return false;
        }
        const int32_t index = SelectedFileIndexes[i];
        if (index < 0 || static_cast<size_t>(index) >= files.size()) {
            ValidationError = kReviewSnapshotInvalidText;
            return false;
        }
        const TDownloadReviewFile& file = files[static_cast<size_t>(index)];
        RequestedFiles[i] = file.Path;
        // Keyed by the normalized path, since VerifyItemAtMove normalizes the item's path in the
        // same way before it looks it up.
        fRequestedIndexes[NormalizePath(file.Path)] = index;
        std::string reason;
        if (!VerifyReviewFileIdentity(file, reason)) {
            ValidationError = "No files were moved because \"" + file.Path + "\" " + reason + ".";
            return false;
        }
    }
    // Catches an invalidation that came during the last file's check, or with an empty selection,
    // where the loop never looks.
    if (IsInvalidated()) {
        ValidationError = kReviewScanChangedText;
        return false;
    }
    return true;
}

bool TReviewReconcileContext::VerifyItemAtMove(const TFileOperationItem& item) const {
    // A path that was not requested is refused. The index found needs no range check here, as the
    // validation stores only indexes it has checked.
    auto found = fRequestedIndexes.find(NormalizePath(item.Path));
    if (found == fRequestedIndexes.end())
        return false;
    std::string reason;
    if (MatchesReviewFileIdentity((*Files)[static_cast<size_t>(found->second)], item, reason))
        return true;
    LogDiagnostic("DeletionReview", "Left in place: Path=\"" + item.Path + "\"; Reason=\"" + reason + "\"");
    return false;
}

void TReviewReconcileContext::PrepareReconciliation(const std::vector<std::string>& deletedFiles) {
    if (deletedFiles.empty())
        return;
    try {
        const std::vector<TDownloadReviewFile>& files = *Files;
        // Compared by exact text, not normalized: a deleted path has to be spelled as in the file
        // snapshot to drop its row.
        std::unordered_set<std::string> deleted(deletedFiles.begin(), deletedFiles.end());
        std::unordered_set<int32_t> selected;
        if (!InitiallyAllSelected)
            selected.insert(SelectedFileIndexes.begin(), SelectedFileIndexes.end());
        const std::vector<int32_t>& selection = InitiallyAllSelected ? Indexes : SelectedFileIndexes;
        int64_t deletedSelected = 0;
        for (int32_t index : selection) {
            if (index < 0 || static_cast<size_t>(index) >= files.size())
                throw EArgumentOutOfRangeException("The selected review index is outside the file snapshot.");
            if (deleted.count(files[static_cast<size_t>(index)].Path))
                ++deletedSelected;
        }
        const int64_t rows = static_cast<int64_t>(Indexes.size());
        const int64_t selectedCount = static_cast<int64_t>(selection.size());
        const int64_t unselected = rows - selectedCount;
        if (unselected < 0)
            throw EInvalidOperation("The review selection exceeds the file list.");
        const int64_t stillSelected = selectedCount - deletedSelected;
        // Picks the shorter exception list. With 10 rows, 7 selected and 3 of those deleted, 3
        // unselected stand against 4 still selected, so all are selected by default with 3
        // exceptions. On a tie the default is unselected.
        SelectAllByDefault = unselected < stillSelected;

        RemainingIndexes.clear();
        RemainingIndexes.reserve(Indexes.size());
        SelectionExceptions.clear();
        // Starts with one 0, so n rows give n + 1 sums, as TAllocatedPrefix::FitsRows expects:
        // sizes 5 and 7 give 0, 5, 12.
        AllocatedPrefix.assign(1, 0);
        TotalAllocatedSize = SelectedAllocatedSize = SelectedCount = 0;
        for (int32_t index : Indexes) {
            if (index < 0 || static_cast<size_t>(index) >= files.size())
                throw EArgumentOutOfRangeException("The review index is outside the file snapshot.");
            const TDownloadReviewFile& file = files[static_cast<size_t>(index)];
            if (deleted.count(file.Path))
                continue;
            // The row number in the new list, taken before the push; exceptions name rows, while
            // selected holds file indexes.
            const int32_t row = static_cast<int32_t>(RemainingIndexes.size());
            RemainingIndexes.push_back(index);
            TotalAllocatedSize += file.AllocatedSize;
            AllocatedPrefix.push_back(TotalAllocatedSize);
            const bool isSelected = InitiallyAllSelected || selected.count(index) != 0;
            if (isSelected) {
                ++SelectedCount;
                SelectedAllocatedSize += file.AllocatedSize;
            }
            if (isSelected != SelectAllByDefault)
                SelectionExceptions.push_back(row);
        }
        RemainingIndexes.shrink_to_fit();
    } catch (const std::exception& e) {
        // The results may be partly filled at this point; a non-empty ReconcileError marks them as
        // unusable.
        ReconcileError = e.what();
    }
}

} // namespace bh
