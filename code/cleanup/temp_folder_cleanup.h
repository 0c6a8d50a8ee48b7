#pragma once
// What the temporary-folder clean-up and its totals take from the shared
// temporary folder: the user's own top-level files and folders
// (SelectOwnTempFolderItems) that no running process holds, where an item is
// held when a descriptor, working directory, root or mapped file of a
// process is the item or anything below it, by device and inode
// (THeldEntries: a service in a mount namespace of its own sees its files
// under other names). On Linux an open file does not protect itself
// (unlink succeeds), so a running program's sockets and working files would
// otherwise go. What the question offers is planned entry by entry
// (fileops/removal_plan.h) and each entry is checked again just before it
// goes.

#include "fileops/file_operation_sink.h"
#include "fileops/listed_removal_tally.h"
#include "fileops/removal_check.h"
#include "fileops/removal_plan.h"
#include "fileops/temp_folder_items.h"
#include "foundation/file_operation.h"
#include "platform/process_held_entries.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

struct TTempCleanupSelection {
    std::string Folder; // without a trailing "/" ("/" stays)
    std::vector<TListedItem> Items;
    // Own items a process holds: they stay.
    int64_t HeldCount = 0;
    int64_t HeldFolders = 0;           // of them
    std::vector<std::string> HeldBy{}; // the processes' names, each once
    // Every top-level entry of the folder, whoever's: what is not offered
    // counts as left in place too.
    int64_t EntryCount = 0;
    // Of those, the ones told by what they are (a FIFO, a socket ...).
    TUntakenEntries Untaken{};
    DWORD Error = ERROR_SUCCESS; // of opening or listing the folder
};

// The folder's items that a clean-up may offer: own, plain, not held. A
// held check that `isCancelled` stops counts the item as held.
TTempCleanupSelection SelectTempCleanupItems(const std::string& folder, uint32_t uid,
                                             const THeldEntries& held,
                                             const std::function<bool()>& isCancelled = {});
// The same in the folder at `folder`, open on folderFd.
TTempCleanupSelection SelectTempCleanupItemsIn(int folderFd, const std::string& folder, uint32_t uid,
                                               const THeldEntries& held,
                                               const std::function<bool()>& isCancelled = {});

std::string TempItemPath(const std::string& folder, const TListedItem& item);

// What the question offers, entry by entry: each selected item and the
// user's own entries inside a selected folder (never a socket, FIFO or
// device, nothing on another file system), every folder before its
// content; within `limits`, and cancelled when `isCancelled` says so.
TRemovalPlan PlanTempCleanupRemoval(const TTempCleanupSelection& selection, uint32_t uid,
                                    const std::function<bool()>& isCancelled = {},
                                    const TRemovalPlanLimits& limits = {});
// The same in the selection's folder open on folderFd.
TRemovalPlan PlanTempCleanupRemovalIn(int folderFd, const TTempCleanupSelection& selection, uint32_t uid,
                                      const std::function<bool()>& isCancelled = {},
                                      const TRemovalPlanLimits& limits = {});

// What a clean-up of the selection did, counted as the question counted
// (TListedRemovalTally): `result` is the deletion's, whose DeletedFiles name
// the items that went, `check` the one it asked and `plan` what it planned.
// The items a process held when listed are left, in use; the folder's other
// entries (other users', links ...) are left, never offered.
TListedRemovalTally TallyTempCleanup(const TTempCleanupSelection& selection,
                                     const TFileOperationResult& result, const TPlannedRemovalCheck& check,
                                     const TRemovalPlan& plan);

// The folder has no entry at all; a listing error counts as not empty.
bool IsFolderWithoutEntries(const std::string& folder);

struct TTempFolderTotals {
    int64_t Size = 0;  // allocated bytes (blocks x 512), hard links once
    int64_t Files = 0; // files below and among the items; folders not counted
    bool Cancelled = false;
    DWORD Error = ERROR_SUCCESS;
};

// The selection's size and files, walked without following links or
// entering other mounted file systems. `isCancelled` is asked per folder.
TTempFolderTotals MeasureTempCleanupItems(const TTempCleanupSelection& selection,
                                          const std::function<bool()>& isCancelled);

} // namespace bh
