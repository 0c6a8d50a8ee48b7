#pragma once
// The check of each planned entry just before it goes (by its index in the
// plan, TFileOperationItem::PlannedEntry): listed, the user's, the same kind
// and entry (TEntryIdentity), no process holding its item or any entry
// planned below it, and for a file the listed size, modification and change
// time (a file rewritten with its size and modification time put back, as
// `cp -p` or `rsync -t` do, still has a new change time). What the removal
// did itself to a file's other links is no change (the deletion shows the
// file as it was before, TOwnUnlinks). The processes are read once, at the
// first check. A refusal is logged under `logCategory` with its reason, and
// kept by item for the summary. Safe to call from the deleting worker.

#include "fileops/file_operation_sink.h"
#include "fileops/removal_plan.h"
#include "platform/process_held_entries.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

// Why something of a planned item stayed.
enum class TKeptReason : uint8_t {
    krNone,
    krHeld,    // a process holds it, or something below it
    krChanged, // changed or replaced since it was listed
};

struct TItemKept {
    TKeptReason Reason = TKeptReason::krNone;
    std::string Holder{}; // of a held item: the process's name, when known
};

class TPlannedRemovalCheck {
public:
    TPlannedRemovalCheck(const TRemovalPlan& plan, uint32_t uid,
                         std::function<THeldEntries()> readHeldEntries, std::string logCategory);
    bool Verify(const TFileOperationItem& found);
    // The first reason this check kept something of the item (its RootIndex) for.
    TItemKept KeptOf(int32_t item) const;

private:
    // What a planned entry was when listed.
    struct TListed {
        int32_t Item = 0;
        TFileKind Kind = fkFile;
        TEntryIdentity Identity{};
        TPlannedDetail Detail{};
    };
    // Marks the items a process holds, by their planned entries.
    void ReadHeldItems();

    std::vector<TListed> fListed;
    uint32_t fUid = 0;
    std::function<THeldEntries()> fReadHeldEntries;
    std::string fLogCategory;
    mutable std::mutex fMutex;
    bool fHeldRead = false;
    // Of the held items: the holder's name.
    std::unordered_map<int32_t, std::string> fItemHolder;
    std::unordered_map<int32_t, TItemKept> fKept;
};

} // namespace bh
