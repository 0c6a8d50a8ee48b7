#pragma once
// The removal of a Trash folder's items as a question lists them. An item
// is its entry in files/ together with its info/<name>.trashinfo: both go,
// or both stay. Every entry is planned when the question is asked
// (fileops/removal_plan.h) and checked again just before it goes
// (TTempRemovalCheck); an item's .trashinfo goes only once nothing of the
// item is left in files/, so an item that changed, or anything in it that
// stays, keeps it restorable. What the Trash holds beside its items follows
// the same rule: listed when asked, unchanged, else it stays.

#include "fileops/file_operation_sink.h"
#include "fileops/removal_plan.h"
#include "fileops/verified_cache_deletion.h"
#include "foundation/file_operation.h"
#include "platform/entry_identity.h"
#include "platform/process_held_entries.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// What the listing takes beside the items and their .trashinfo files.
enum class TTrashStrays {
    // The .trashinfo files of no item (one of a recycle under way, which
    // writes it before it moves the item in, is young and stays).
    tsOrphanedInfo,
    // Those, and every other entry of the Trash folder and of info/
    // (directorysizes ...).
    tsAll,
};

struct TTrashListingOptions {
    uint32_t Uid = 0; // whose entries are listed: the rest stays
    TTrashStrays Strays = TTrashStrays::tsOrphanedInfo;
    std::function<bool()> IsCancelled{};
    TRemovalPlanLimits Limits{};
};

enum class TTrashEntryRole {
    teItem,  // an entry of files/
    teInfo,  // a .trashinfo, of an item or of none
    teStray, // anything else the Trash folder holds
};

// One listed top-level entry: a path the removal asks for.
struct TTrashListedEntry {
    std::string Path;
    TTrashEntryRole Role = TTrashEntryRole::teItem;
    bool IsFolder = false;
    TEntryIdentity Identity{};
    std::string ItemName; // of a .trashinfo: the name in files/ it is for
};

struct TTrashFolderPlan {
    std::string Folder;
    uint32_t Uid = 0;
    // In the order of the plan's RootIndex: the .trashinfo files first, so
    // that they go last (a plan goes from its end).
    std::vector<TTrashListedEntry> Entries;
    TRemovalPlan Plan;
    // Entries seen but not listed: another user's, unreadable, a socket ...
    int64_t NotOffered = 0;
    DWORD Error = ERROR_SUCCESS; // of listing files/
};

// Lists and plans the Trash folder open (pinned as the rules allow a Trash
// folder) on trashFd. Reads the disk: never on the UI thread.
TTrashFolderPlan PlanTrashFolderRemoval(int trashFd, const std::string& trash,
                                        const TTrashListingOptions& options);

// The removal for the permanent deletion, which takes the plan's entries
// over: each entry is checked by TTempRemovalCheck with the processes read
// once by `readHeldEntries`, and a .trashinfo also only while files/ holds
// nothing under its item's name.
TListedCacheRemoval MakeTrashRemoval(TTrashFolderPlan& plan, std::function<THeldEntries()> readHeldEntries,
                                     const std::string& logCategory);

// What a removal did, by listed item or stray, a folder once; a .trashinfo
// counts with its item. `isStillListed` (when given) tells whether an entry
// that did not go is still the one listed: one that is not counts as
// neither removed nor left.
struct TTrashRemovalTally {
    int64_t FilesRemoved = 0;
    int64_t FoldersRemoved = 0;
    int64_t FilesLeft = 0;
    int64_t FoldersLeft = 0;
    int64_t BytesFreed = 0; // allocated bytes of all that went, .trashinfo files too
};
TTrashRemovalTally TallyTrashRemoval(const TTrashFolderPlan& plan, const TFileOperationResult& result,
                                     const std::function<bool(const TTrashListedEntry&)>& isStillListed = {});

} // namespace bh
