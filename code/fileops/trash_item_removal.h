#pragma once
// The removal of a Trash folder's items as a question lists them. An item
// is its entry in files/ together with its info/<name>.trashinfo: both go,
// or both stay. Every entry is planned when the question is asked
// (fileops/removal_plan.h) and checked again just before it goes
// (TPlannedRemovalCheck); an item's .trashinfo goes only once nothing of the
// item is left in files/, so an item that changed, or anything in it that
// stays, keeps it restorable. What the Trash holds beside its items follows
// the same rule: listed when asked, unchanged, else it stays.
//
// A Trash may hold more than one plan may (a trashed project with its
// node_modules, or a million items): the listing plans whole items while
// they fit in one pass and keeps the rest by identity alone, and the removal
// goes pass by pass: after the first, one listing of files/ plans the kept
// items it finds, their entries only while they are as old as the listing,
// and removes each pass as it fills. A pass takes items while it is within
// its budget; an item alone may take the plan's whole limits, and only an
// item beyond those stays. Every folder is listed a part at a time, so the
// memory is what the kept items take plus the pass under way, whatever the
// Trash holds.

#include "fileops/listed_item.h"
#include "fileops/listed_removal_tally.h"
#include "fileops/removal_plan.h"
#include "fileops/untaken_entries.h"
#include "foundation/file_operation.h"
#include "platform/process_held_entries.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// How much one pass plans at most before an item is added to it.
constexpr TRemovalPlanLimits kTrashPassBudget{.MaxEntries = 8'192, .MaxNameBytes = size_t{2} << 20};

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
    TRemovalPlanLimits PassBudget = kTrashPassBudget;
    // What the processes hold as the question is asked: an item held then
    // is not offered (it stays, in use).
    const THeldEntries* Held = nullptr;
};

enum class TTrashEntryRole {
    teItem,  // an entry of files/
    teInfo,  // a .trashinfo, of an item or of none
    teStray, // anything else the Trash folder holds
};

// One listed top-level entry; its path is its plan's entry (PlanEntry).
struct TTrashListedEntry {
    TTrashEntryRole Role = TTrashEntryRole::teItem;
    bool IsFolder = false;
    size_t PlanEntry = 0;
    // An item's .trashinfo: its index among the pass's Infos; -1 for none.
    int32_t Info = -1;
};

// What one pass removes: the items and strays, then the .trashinfo files,
// each list by its plan's RootIndex.
struct TTrashPass {
    std::vector<TTrashListedEntry> Items;
    TRemovalPlan Plan;
    std::vector<TTrashListedEntry> Infos;
    TRemovalPlan InfoPlan;
};

// What an entry was when listed, without its name, device or kind: a
// Trash may keep hundreds of thousands of these.
struct TTrashKeptEntry {
    uint64_t Inode = 0;
    uint64_t Stamp = 0; // its birth time's ticks where it has one, else its generation
    uint64_t Size = 0;
    uint64_t LastWriteTicks = 0;
    uint64_t ChangeTicks = 0;
};

// An item the first pass could not take: what it and its .trashinfo were
// when listed, without their names (found again by identity), each device
// an index into the plan's KeptDevices.
struct TTrashKeptItem {
    uint64_t NameHash = 0;
    TTrashKeptEntry Item;
    TTrashKeptEntry Info; // as HasInfo says
    uint16_t ItemDevice = 0;
    uint16_t InfoDevice = 0;
    bool HasInfo : 1 = false;
    bool IsFolder : 1 = false;
    bool IsSymbolicLink : 1 = false;
    bool ItemBorn : 1 = false; // Item.Stamp is a birth time
    bool InfoBorn : 1 = false;
};
static_assert(sizeof(TTrashKeptItem) <= 96);

struct TTrashFolderPlan {
    std::string Folder;
    uint32_t Uid = 0;
    TRemovalPlanLimits Limits{};
    TRemovalPlanLimits PassBudget = kTrashPassBudget;
    // Later passes plan only entries changed before this moment.
    FILETIME ListedAt{};
    TTrashPass First;
    // In blocks, so that growing it never holds it twice.
    std::deque<TTrashKeptItem> Later;
    // The devices of the kept entries (as a rule the Trash folder's alone).
    std::vector<uint64_t> KeptDevices;
    // The items of files/ the question offers: those of the first pass and the later ones.
    int64_t Offered = 0;
    // Items that stay whatever happens: held when listed, beyond the limits;
    // by kind, and why.
    int64_t StayingFiles = 0;
    int64_t StayingFolders = 0;
    TStayedItems Stayed{};
    // Entries seen but not listed: another user's, unreadable, a socket ...
    int64_t NotOffered = 0;
    TUntakenEntries NotOfferedBy{};
    bool Cancelled = false;      // nothing is offered then
    DWORD Error = ERROR_SUCCESS; // of listing files/
};

// Lists and plans the Trash folder open (pinned as the rules allow a Trash
// folder) on trashFd. Reads the disk: never on the UI thread.
TTrashFolderPlan PlanTrashFolderRemoval(int trashFd, const std::string& trash,
                                        const TTrashListingOptions& options);

struct TTrashRemovalRun {
    // The processes, read once for the whole removal.
    std::function<THeldEntries()> ReadHeldEntries;
    std::string LogCategory;
    // Asked before each entry: once it says so, nothing more of an item goes
    // (the .trashinfo files of the items already gone still do: they go a
    // few at a time right after their items, so that only those few remain).
    std::function<bool()> IsCancelled{};
    // On the removing thread as items go: how many of the offered ones this
    // removal took so far.
    std::function<void(int64_t done, int64_t offered)> OnProgress{};
};

// Removes what the plan offers from the Trash folder open on trashFd, pass
// by pass, and counts it by listed item (TListedRemovalTally); `result`
// takes the first failure's code. What a cancel left stays, counted as such.
TListedRemovalTally RemoveListedTrash(int trashFd, TTrashFolderPlan& plan, const TTrashRemovalRun& run,
                                      TFileOperationResult& result);

// What stays of a plan none of which may go (its folder is not the user's
// own any more): every item offered, left.
TListedRemovalTally TallyTrashLeftWhole(const TTrashFolderPlan& plan);

} // namespace bh
