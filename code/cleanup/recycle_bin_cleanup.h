#pragma once
// The decisions and texts of emptying the Trash: the test that the row's
// volume is still the scanned one, the question, and what the end of an
// emptying or of a user folder's verified deletion shows.

#include "fileops/cache_item_enumeration.h"
#include "fileops/listed_removal_tally.h"
#include "fileops/recycle_bin.h"
#include "foundation/file_operation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

constexpr const char* kTrashCleanupCaption = "Trash cleanup";
constexpr const char* kTemporaryFilesCleanupCaption = "Temporary files cleanup";
// Of a Trash emptied while the volume under the mount point changed.
constexpr HRESULT kVolumeChangedHResult = static_cast<HRESULT>(0x80070011); // ERROR_NOT_SAME_DEVICE
constexpr HRESULT kCancelledHResult = static_cast<HRESULT>(0x800704C7);

extern const char* const kVolumeTestFailedText;

// The scan's volume as the session keeps it, and the mount point that holds
// the row's path: the scan has a volume, its root is that mount point and
// the same volume is still mounted there.
struct TVolumeTest {
    std::string ScanVolumeRoot;
    uint32_t ScanVolumeSerial = 0;
    std::string RowVolumeRoot;
    std::function<bool(const std::string& root, uint32_t serial)> IsSameVolume;
};
bool PassesVolumeTest(const TVolumeTest& test);

// "Trash", or "Trash for " and the user's name.
std::string TrashCleanupName(const std::string& userName);
// The question before the user's own Trash is emptied: on the mount point
// VolumeRoot only, or everywhere when it is empty; the items a process
// holds are named as staying.
std::string FormatEmptyTrashQuestion(int64_t itemCount, int64_t heldCount, const std::string& volumeRoot);
// Why the Trash could not be read or emptied, in words: the result's system
// reason (the code itself goes to the log only).
std::string DescribeTrashFailure(const std::string& lead, HRESULT result);
// The trash folders that could not be read, a sentence each with the
// system's reason, and the mounts that did not answer in time: they are left
// as they are.
std::string DescribeUnreadableTrash(const std::vector<TUnreadableTrash>& unreadable);
// The wait window's line while a Trash is emptied.
std::string FormatTrashEmptyingProgress(int64_t done, int64_t offered);

// The end of an emptying, from its result and what it did to the listed items.
enum class TEmptyingOutcome {
    eoFailed,         // nothing was tried: "could not be emptied" with the reason in words
    eoSummary,        // the summary of removed and left items, with why they stayed
    eoCancelledQuiet, // cancelled with nothing removed: nothing shown
};
TEmptyingOutcome DecideEmptyingOutcome(HRESULT result, const TListedRemovalTally& emptying);

// The end of the verified deletion of one user's Trash folder.
enum class TUserFolderOutcome {
    ufStartFailed,       // nothing was tried, and the result failed
    ufRefreshOnly,       // nothing to report, the folder is read again
    ufSummaryAndRefresh, // the summary, then the folder is read again
    ufUnverifiable,      // the folder could not be verified: nothing removed
};
TUserFolderOutcome DecideUserFolderOutcome(const TCacheItemEnumerationResult& enumeration,
                                           const TFileOperationResult& operation,
                                           const TListedRemovalTally& removal);

// The temporary folder's question; the items a process holds are named as staying.
std::string FormatTempCleanupQuestion(int64_t itemCount, int64_t heldCount, const std::string& folder);

} // namespace bh
