#pragma once
// A removal planned entry by entry when a clean-up's question lists what it
// offers: each listed item and, below a folder item, the entries of the
// user it is planned for, every folder before its content. An entry below a
// planned folder keeps its name and that folder's index, never its path
// (TDirectDeleteEntry::Parent), so that a deep tree costs its names however
// long its paths grow; what each entry was when listed stays beside it for
// the check just before it goes. A plan is bounded, so that what a user can
// put below an item never grows the program's memory without end: one that
// would hold more entries or more bytes of names than its limits is refused
// whole (nothing of it may go), or, where the caller takes items one by
// one, the item that does not fit is left out whole; and its listing can be
// cancelled.

#include "fileops/listed_item.h"
#include "fileops/own_unlinks.h"
#include "fileops/untaken_entries.h"
#include "foundation/direct_delete_entry.h"
#include "platform/file_time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

constexpr size_t kMaxPlannedEntries = 1'000'000;
constexpr size_t kMaxPlannedNameBytes = size_t{64} << 20;

struct TRemovalPlanLimits {
    size_t MaxEntries = kMaxPlannedEntries;
    size_t MaxNameBytes = kMaxPlannedNameBytes;
};

enum class TPlanState {
    psComplete,
    psOverBound, // more than the limits allow: refused whole, the plan is empty
    psCancelled, // the listing was cancelled: the plan is empty
};

// What a planned entry was when listed, beyond its identity.
struct TPlannedDetail {
    uint64_t Size = 0;
    FILETIME LastWriteTime{};
    FILETIME ChangeTime{};
};

struct TRemovalPlan {
    std::vector<TDirectDeleteEntry> Entries; // RootIndex: the item's index among those planned
    std::vector<TPlannedDetail> Details;     // by the same index
    TPlanState State = TPlanState::psComplete;
    size_t NameBytes = 0;
    // The items (RootIndex) below which an entry was left out (another
    // user's, a socket or device, one changed since, or unreadable): their
    // folders stay with it. In order, each once.
    std::vector<int32_t> HoldingUnplanned;
    // By the same index: what the entries left out below each are, the first kind of TUntaken.
    std::vector<TUntaken> HoldingUnplannedKinds;

    bool HoldsUnplanned(int32_t item) const;
    // What the entries left out below the item are (HoldingUnplannedKinds); none when nothing was.
    std::optional<TUntaken> UnplannedIn(int32_t item) const;

    std::string PathOf(size_t index) const { return PlannedEntryPath(Entries, index); }
};

// What becomes of a plan that an item would take beyond its limits.
enum class TOverBound {
    obRefuseWhole, // the plan is refused whole: it is empty, and stays so
    obLeaveItem,   // the item is left out whole; what was planned before stays
};

struct TRemovalPlanOptions {
    // Below a folder item only this user's entries are planned, and never a
    // socket, FIFO or device: the rest stays, and so do the folders holding it.
    uint32_t EntriesOwnedBy = 0;
    int MaxDepth = 256;
    TRemovalPlanLimits Limits{};
    TOverBound OverBound = TOverBound::obRefuseWhole;
    // Asked per folder listed.
    std::function<bool()> IsCancelled{};
    // Given: below an item only entries that last changed before this moment
    // are planned, their changes by `OwnUnlinks` set aside; one changed since
    // stays, and so do the folders that hold it.
    std::optional<FILETIME> UnchangedBefore{};
    const TOwnUnlinks* OwnUnlinks = nullptr;
};

// What a plan keeps room for beside an item: the entries another plan
// takes with it (a Trash item's .trashinfo), within the same limits.
struct TPlanReserve {
    size_t Entries = 0;
    size_t NameBytes = 0;
};

enum class TItemPlanning {
    ipPlanned,
    ipOverBound, // the item does not fit: left out, or the plan refused (TOverBound)
    ipCancelled, // the plan is empty, and stays so
};

class TRemovalPlanner {
public:
    TRemovalPlanner(TRemovalPlan& plan, TRemovalPlanOptions options);

    // Plans the item of the folder open on dirFd at `folderPath`, as it was
    // listed, under `rootIndex`, and for a folder what lies below it (only
    // while the folder opened is the one listed). Nothing more is planned
    // once the plan was refused or cancelled.
    TItemPlanning AddItem(int dirFd, const std::string& folderPath, const TListedItem& item,
                          int32_t rootIndex, const TPlanReserve& alongside = {});
    // The plan holds no entry yet, nor keeps room for one.
    bool IsEmpty() const { return fPlan.Entries.empty() && fReserved.Entries == 0; }
    // Takes the item planned last out of the plan again, whole.
    void TakeBackLastItem();

private:
    class TWalk;
    bool Add(TDirectDeleteEntry entry, const TPlannedDetail& detail);
    void Stop(TPlanState state);
    bool IsStopped() const { return fPlan.State != TPlanState::psComplete || fItemOverBound; }

    TRemovalPlan& fPlan;
    TRemovalPlanOptions fOptions;
    bool fItemOverBound = false;
    // Kept for the items planned, and for the one being planned.
    TPlanReserve fReserved{};
    TPlanReserve fItemReserve{};
    // Where the item planned last began.
    struct TItemStart {
        int32_t RootIndex = -1;
        size_t Entries = 0;
        size_t NameBytes = 0;
        TPlanReserve Reserve{};
    } fLastItem{};
    void TruncateTo(const TItemStart& start);
};

// The items of the folder at `folderPath`, open on folderFd, planned in
// order (the n-th item under RootIndex n).
TRemovalPlan PlanItemsRemoval(int folderFd, const std::string& folderPath,
                              const std::vector<TListedItem>& items, const TRemovalPlanOptions& options);

} // namespace bh
