#include "cleanup/recycle_bin_cleanup.h"

#include "cleanup/temp_folder_totals.h"
#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "platform/win32_error.h"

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

std::string FormatEmptyTrashQuestion(int64_t itemCount, int64_t heldCount, const std::string& volumeRoot) {
    const std::string items = FormatCountOf(itemCount, "item", "items");
    const std::string where = volumeRoot.empty() ? std::string() : " on " + volumeRoot;
    const std::string held = heldCount > 0 ? " (" + FormatHeldTempItems(heldCount) + ")" : std::string();
    return fmt::format("Permanently delete {} from your Trash{}{}?", items, where, held);
}

std::string DescribeTrashFailure(const std::string& lead, HRESULT result) {
    // A volume swapped under the mount point says so as the volume test does.
    return lead + "\r\n\r\n" +
           (result == kVolumeChangedHResult ? std::string(kVolumeTestFailedText)
                                            : DescribeFailureCause(result));
}

namespace {

// What the Trash folder of a volume's top folder ($top/.Trash-UID,
// $top/.Trash/UID) is on; "" for another.
std::string TopFolderOfTrash(const std::string& trash) {
    const std::string parent = ExtractFileDir(trash);
    if (ExtractFileName(trash).starts_with(".Trash-"))
        return parent;
    if (ExtractFileName(parent) == ".Trash")
        return ExtractFileDir(parent);
    return {};
}

// Why a Trash folder could not be read: a mount that does not answer is named.
std::string DescribeTrashReadFailure(const TUnreadableTrash& trash) {
    if (!trash.Mount.empty())
        return trash.Mount + " does not answer.";
    const std::string top = TopFolderOfTrash(trash.Folder);
    if (IsNotAnsweringError(trash.Error) && !top.empty())
        return top + " does not answer.";
    return DescribeFailureCause(HResultFromWin32(trash.Error));
}

} // namespace

std::string DescribeUnreadableTrash(const std::vector<TUnreadableTrash>& unreadable) {
    std::string text;
    for (const TUnreadableTrash& trash : unreadable)
        // A mount point that did not answer was not looked into: which trash folder it holds is not known.
        text += (text.empty() ? "" : "\r\n") +
                fmt::format("The {} {} could not be read and stays as it is: {}",
                            trash.Mount.empty() || trash.Folder != trash.Mount ? "Trash folder" : "Trash on",
                            trash.Folder, DescribeTrashReadFailure(trash));
    return text;
}

std::string FormatTrashEmptyingProgress(int64_t done, int64_t offered) {
    return fmt::format("Brenhavel is emptying the Trash: {} of {} done.", FormatCount(done),
                       FormatCountOf(offered, "item", "items"));
}

namespace {

bool IsEmpty(const TListedRemovalTally& removal) {
    return removal.FilesRemoved + removal.FoldersRemoved + removal.FilesLeft + removal.FoldersLeft +
                   removal.NotOffered ==
               0 &&
           removal.Stayed.IsEmpty();
}

} // namespace

TEmptyingOutcome DecideEmptyingOutcome(HRESULT result, const TListedRemovalTally& emptying) {
    const bool removedNothing = emptying.FilesRemoved + emptying.FoldersRemoved == 0;
    // A cancel that removed nothing is the user's choice, not a failure.
    if (removedNothing && result == kCancelledHResult)
        return TEmptyingOutcome::eoCancelledQuiet;
    // What stayed is told in the summary with its reasons; only an emptying
    // that never came to the items is a failure.
    if (IsEmpty(emptying) && result < 0)
        return TEmptyingOutcome::eoFailed;
    return TEmptyingOutcome::eoSummary;
}

TUserFolderOutcome DecideUserFolderOutcome(const TCacheItemEnumerationResult& enumeration,
                                           const TFileOperationResult& operation,
                                           const TListedRemovalTally& removal) {
    if (enumeration.UnreadableRoots > 0)
        return TUserFolderOutcome::ufUnverifiable;
    // A cancel that removed nothing is the user's choice, as when emptying.
    if (removal.FilesRemoved + removal.FoldersRemoved == 0 && operation.HResult == kCancelledHResult)
        return TUserFolderOutcome::ufRefreshOnly;
    if (IsEmpty(removal))
        return operation.HResult < 0 && operation.HResult != kCancelledHResult
                   ? TUserFolderOutcome::ufStartFailed
                   : TUserFolderOutcome::ufRefreshOnly;
    return TUserFolderOutcome::ufSummaryAndRefresh;
}

std::string FormatTempCleanupQuestion(int64_t itemCount, int64_t heldCount, const std::string& folder) {
    return fmt::format("Delete as many as possible of the {} inside{}:\r\n{}\r\n\r\nFiles that are in use "
                       "or protected will be left in place. The temporary folder itself will not be deleted.",
                       FormatCountOf(itemCount, "item", "items"),
                       heldCount > 0 ? " (" + FormatHeldTempItems(heldCount) + ")" : std::string(), folder);
}

} // namespace bh
