#pragma once
// What the temporary-folder clean-up and its totals take from the shared
// temporary folder: the user's own top-level files and folders
// (SelectOwnTempFolderItems) that no running process holds, where an item is
// held when a descriptor, working directory, root or mapped file of a
// process lies at or below it. On Linux an open file does not protect
// itself (unlink succeeds), so a running program's sockets and working files
// would otherwise go. Each item is checked again just before it is removed.

#include "fileops/temp_folder_items.h"
#include "platform/process_held_paths.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

struct TTempCleanupSelection {
    std::string Folder; // without a trailing "/" ("/" stays)
    std::vector<TTempFolderItem> Items;
    // Own items a process holds: they stay.
    int64_t HeldCount = 0;
    // Every top-level entry of the folder, whoever's: what is not offered
    // counts as left in place too.
    int64_t EntryCount = 0;
    DWORD Error = ERROR_SUCCESS; // of opening or listing the folder
};

// The folder's items that a clean-up may offer: own, plain, not held.
TTempCleanupSelection SelectTempCleanupItems(const std::string& folder, uint32_t uid, const THeldPaths& held);

std::string TempItemPath(const std::string& folder, const TTempFolderItem& item);

// Just before removal: the entry at the item's path is still the user's,
// the same kind and the same entry (TEntryIdentity).
bool VerifyTempItem(const std::string& folder, const TTempFolderItem& item, uint32_t uid);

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
