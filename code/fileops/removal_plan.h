#pragma once
// A removal planned entry by entry when a clean-up's question lists what it
// offers: each listed item and, below a folder item, the entries of the
// user it is planned for, every folder before its content. An entry below a
// planned folder keeps its name and that folder's index, never its path
// (TDirectDeleteEntry::Parent), so that a deep tree costs its names however
// long its paths grow; what each entry was when listed stays beside it for
// the check just before it goes. A plan is bounded: one that would hold
// more entries or more bytes of names than its limits is refused whole
// (nothing of it may go), so that what a user can put below an item never
// grows the program's memory without end; and its listing can be cancelled.

#include "fileops/temp_folder_items.h"
#include "foundation/direct_delete_entry.h"
#include "platform/file_time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

    std::string PathOf(size_t index) const { return PlannedEntryPath(Entries, index); }
};

struct TRemovalPlanOptions {
    // Below a folder item only this user's entries are planned, and never a
    // socket, FIFO or device: the rest stays, and so do the folders holding it.
    uint32_t EntriesOwnedBy = 0;
    int MaxDepth = 256;
    TRemovalPlanLimits Limits{};
    // Asked per folder listed.
    std::function<bool()> IsCancelled{};
};

class TRemovalPlanner {
public:
    TRemovalPlanner(TRemovalPlan& plan, TRemovalPlanOptions options);

    // Plans the item of the folder open on dirFd at `folderPath`, as it was
    // listed, under `rootIndex`, and for a folder what lies below it (only
    // while the folder opened is the one listed). False once the plan is
    // over its limits or cancelled: it is then empty, and stays so.
    bool AddItem(int dirFd, const std::string& folderPath, const TTempFolderItem& item, int32_t rootIndex);

private:
    class TWalk;
    bool Add(TDirectDeleteEntry entry, const TPlannedDetail& detail);
    void Stop(TPlanState state);

    TRemovalPlan& fPlan;
    TRemovalPlanOptions fOptions;
};

// The items of the folder at `folderPath`, open on folderFd, planned in
// order (the n-th item under RootIndex n).
TRemovalPlan PlanItemsRemoval(int folderFd, const std::string& folderPath,
                              const std::vector<TTempFolderItem>& items, const TRemovalPlanOptions& options);

} // namespace bh
