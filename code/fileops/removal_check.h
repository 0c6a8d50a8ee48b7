#pragma once
// The check of each planned entry just before it goes (by its index in the
// plan, TFileOperationItem::PlannedEntry): listed, the user's, the same kind
// and entry (TEntryIdentity), no process holding its item or any entry
// planned below it, and for a file the listed size, modification and change
// time (a file rewritten with its size and modification time put back, as
// `cp -p` or `rsync -t` do, still has a new change time). The processes are
// read once, at the first check. A refusal is logged under `logCategory`
// with its reason. Safe to call from the deleting worker.

#include "fileops/file_operation_sink.h"
#include "fileops/removal_plan.h"
#include "platform/process_held_entries.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class TTempRemovalCheck {
public:
    TTempRemovalCheck(const TRemovalPlan& plan, uint32_t uid, std::function<THeldEntries()> readHeldEntries,
                      std::string logCategory = "TempFolderCleanup");
    bool Verify(const TFileOperationItem& found);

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
    std::mutex fMutex;
    std::optional<std::vector<bool>> fItemHeld;
};

} // namespace bh
