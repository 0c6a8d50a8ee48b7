#pragma once
// What the temporary-folder clean-up and its totals take from the shared
// temporary folder: the user's own top-level files and folders
// (SelectOwnTempFolderItems) that no running process holds, where an item is
// held when a descriptor, working directory, root or mapped file of a
// process lies at or below it. On Linux an open file does not protect
// itself (unlink succeeds), so a running program's sockets and working files
// would otherwise go. Each item is checked again just before it is removed.

#include "fileops/file_operation_sink.h"
#include "fileops/temp_folder_items.h"
#include "foundation/direct_delete_entry.h"
#include "foundation/file_operation.h"
#include "platform/process_held_paths.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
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

// One entry of the removal plan as it was listed: a selected item or an
// entry inside one.
struct TTempListedEntry {
    int32_t ItemIndex = 0; // of the selection's item it belongs to
    TFileKind Kind = fkFile;
    TEntryIdentity Identity{};
    uint64_t Size = 0;
    FILETIME LastWriteTime{};
};

// What the question offers, entry by entry: each selected item and the
// user's own entries inside a selected folder (never a socket, FIFO or
// device, nothing on another file system), every folder before its content.
struct TTempRemovalPlan {
    std::vector<TDirectDeleteEntry> Entries;
    std::unordered_map<std::string, TTempListedEntry> Listed; // by path
};
TTempRemovalPlan PlanTempCleanupRemoval(const TTempCleanupSelection& selection, uint32_t uid);

// The check of each planned entry just before it goes: still listed, the
// user's, the same kind and entry (TEntryIdentity), no process holding its
// item or anything below it, and for a file the listed size and
// modification time. The processes are read once, at the first check. A
// refusal is logged under `logCategory` with its reason. Safe to call from
// the deleting worker.
class TTempRemovalCheck {
public:
    TTempRemovalCheck(const TTempCleanupSelection& selection, const TTempRemovalPlan& plan, uint32_t uid,
                      std::function<THeldPaths()> readHeldPaths,
                      std::string logCategory = "TempFolderCleanup");
    bool Verify(const TFileOperationItem& found);

private:
    std::string fFolder;
    std::vector<std::string> fItemPaths;
    std::unordered_map<std::string, TTempListedEntry> fListed;
    uint32_t fUid = 0;
    std::function<THeldPaths()> fReadHeldPaths;
    std::string fLogCategory;
    std::mutex fMutex;
    std::optional<THeldPaths> fHeld;
};

// The folder's entries the selection leaves out (other users', links, held
// ones ...): they count as left in place.
int64_t CountNotOffered(const TTempCleanupSelection& selection);

// What a clean-up of the selection did, counted as the question counted:
// by selected item, a folder once.
struct TTempCleanupOutcome {
    int64_t FilesRemoved = 0;
    int64_t FoldersRemoved = 0;
    int64_t FilesLeft = 0; // selected, still there (changed, held, or not all its content went)
    int64_t FoldersLeft = 0;
    int64_t BytesFreed = 0; // allocated bytes of what was removed
};
// `result` is the deletion's, whose DeletedFiles name the items that went.
TTempCleanupOutcome TallyTempCleanup(const TTempCleanupSelection& selection,
                                     const TFileOperationResult& result);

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
