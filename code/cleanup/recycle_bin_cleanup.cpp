#include "cleanup/recycle_bin_cleanup.h"

#include "cleanup/temp_folder_totals.h"
#include "foundation/size_format.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

const char* const kVolumeTestFailedText =
    "Brenhavel cannot verify that this is still the volume represented by the scan. Reconnect the original "
    "volume or run a new scan before cleaning it.";

bool PassesVolumeTest(const TVolumeTest& test) {
    // Mount points compare exactly, as the tree's paths do.
    return test.ScanVolumeSerial != 0 && !test.ScanVolumeRoot.empty() &&
           test.ScanVolumeRoot == test.RowVolumeRoot && test.IsSameVolume &&
           test.IsSameVolume(test.ScanVolumeRoot, test.ScanVolumeSerial);
}

std::string TrashCleanupName(const std::string& userName) {
    return userName.empty() ? std::string("Trash") : "Trash for " + userName;
}

std::string FormatEmptyTrashQuestion(int64_t itemCount, const std::string& volumeRoot) {
    const std::string items = FormatCountOf(itemCount, "item", "items");
    if (volumeRoot.empty())
        return fmt::format("Permanently delete {} from your Trash?", items);
    return fmt::format("Permanently delete {} from your Trash on {}?", items, volumeRoot);
}

std::string FormatHResult(HRESULT value) {
    return fmt::format("0x{:08X}", static_cast<uint32_t>(value));
}

TEmptyingReport DecideEmptyingReport(HRESULT result, const TRecycleBinEmptying& emptying) {
    TEmptyingReport report{.Outcome = TEmptyingOutcome::eoSummary,
                           .Removed = emptying.FilesRemoved + emptying.FoldersRemoved,
                           .Left = emptying.FilesLeft + emptying.FoldersLeft,
                           .FilesRemoved = emptying.FilesRemoved,
                           .FoldersRemoved = emptying.FoldersRemoved,
                           .FilesLeft = emptying.FilesLeft,
                           .FoldersLeft = emptying.FoldersLeft,
                           .BytesFreed = emptying.BytesFreed};
    // A cancel that removed nothing is the user's choice, not a failure.
    if (report.Removed == 0 && result == kCancelledHResult)
        report.Outcome = TEmptyingOutcome::eoCancelledQuiet;
    else if (report.Removed == 0 && result < 0)
        report.Outcome = TEmptyingOutcome::eoFailed;
    return report;
}

TUserFolderReport DecideUserFolderReport(const TCacheItemEnumerationResult& enumeration,
                                         const TFileOperationResult& operation) {
    const int64_t items = static_cast<int64_t>(enumeration.Items.size());
    if (items == 0) {
        if (operation.HResult < 0)
            return {.Outcome = TUserFolderOutcome::ufStartFailed};
        if (enumeration.UnreadableRoots < 1)
            return {.Outcome = TUserFolderOutcome::ufRefreshOnly};
        return {.Outcome = TUserFolderOutcome::ufUnverifiable};
    }
    const int64_t removed = static_cast<int64_t>(operation.DeletedFiles.size());
    const int64_t skipped = items - removed + enumeration.UnreadableRoots;
    const bool userCancelled =
        operation.AnyOperationsAborted && (operation.HResult >= 0 || operation.HResult == kCancelledHResult);
    if (removed == 0 && userCancelled)
        return {.Outcome = TUserFolderOutcome::ufRefreshOnly, .Removed = 0, .Skipped = skipped};
    return {.Outcome = TUserFolderOutcome::ufSummaryAndRefresh, .Removed = removed, .Skipped = skipped};
}

std::string FormatTempCleanupQuestion(int64_t itemCount, int64_t heldCount, const std::string& folder) {
    return fmt::format("Delete as many as possible of the {} inside{}:\r\n{}\r\n\r\nFiles that are in use "
                       "or protected will be left in place. The temporary folder itself will not be deleted.",
                       FormatCountOf(itemCount, "item", "items"),
                       heldCount > 0 ? " (" + FormatHeldTempItems(heldCount) + ")" : std::string(), folder);
}

} // namespace bh
