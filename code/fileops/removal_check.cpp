#include "fileops/removal_check.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"

#include <utility>

namespace bh {

TTempRemovalCheck::TTempRemovalCheck(const TRemovalPlan& plan, uint32_t uid,
                                     std::function<THeldEntries()> readHeldEntries, std::string logCategory)
    : fUid(uid), fReadHeldEntries(std::move(readHeldEntries)), fLogCategory(std::move(logCategory)) {
    fListed.reserve(plan.Entries.size());
    for (size_t i = 0; i < plan.Entries.size(); ++i) {
        const TDirectDeleteEntry& entry = plan.Entries[i];
        const TFileKind kind = entry.IsSymbolicLink ? fkSymbolicLink
                               : entry.IsDirectory  ? fkDirectory
                                                    : fkFile;
        fListed.push_back({.Item = entry.RootIndex,
                           .Kind = kind,
                           .Identity = {.Kind = kind,
                                        .Device = entry.Device,
                                        .Inode = entry.Inode,
                                        .BirthTime = entry.BirthTime,
                                        .Generation = entry.Generation},
                           .Detail = plan.Details[i]});
    }
}

void TTempRemovalCheck::ReadHeldItems() {
    const THeldEntries held = fReadHeldEntries ? fReadHeldEntries() : THeldEntries();
    std::vector<bool>& itemHeld = fItemHeld.emplace();
    for (const TListed& listed : fListed) {
        const auto item = static_cast<size_t>(listed.Item);
        if (item >= itemHeld.size())
            itemHeld.resize(item + 1, false);
        if (held.Holds(listed.Identity.Device, listed.Identity.Inode))
            itemHeld[item] = true;
    }
}

bool TTempRemovalCheck::Verify(const TFileOperationItem& found) {
    const char* reason = nullptr;
    const TListed* listed =
        found.PlannedEntry >= 0 && static_cast<size_t>(found.PlannedEntry) < fListed.size()
            ? &fListed[static_cast<size_t>(found.PlannedEntry)]
            : nullptr;
    if (!listed) {
        reason = "not listed";
    } else if (found.Identity.Kind != listed->Kind) {
        reason = "kind changed";
    } else if (!listed->Identity.SameEntry(found.Identity)) {
        reason = "replaced";
    } else if (!found.OwnerId || *found.OwnerId != fUid) {
        reason = "owner changed";
    } else if (listed->Kind == fkFile &&
               (found.Size != listed->Detail.Size || found.LastWriteTime != listed->Detail.LastWriteTime ||
                found.ChangeTime != listed->Detail.ChangeTime)) {
        reason = "changed since listed";
    } else {
        std::lock_guard<std::mutex> lock(fMutex);
        // One reading of the processes for the whole run.
        if (!fItemHeld)
            ReadHeldItems();
        if ((*fItemHeld)[static_cast<size_t>(listed->Item)])
            reason = "in use by a process";
    }
    if (!reason)
        return true;
    LogDiagnostic(fLogCategory, "Kept=" + Quoted(found.Path) + "; Reason=" + Quoted(reason));
    return false;
}

} // namespace bh
