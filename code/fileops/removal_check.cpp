/*
 * Turns a removal plan into a test that is asked for each entry just before it goes, and remembers
 * why an item was kept. The constructor copies what the plan recorded in the plan's order, so an
 * entry's index in the plan is also its index here. Verify compares the entry found with that copy
 * and then with the items that processes hold, and KeptOf gives the first reason noted for an
 * item. Both work under one mutex.
 */
#include "fileops/removal_check.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"

#include <utility>

namespace bh {

TPlannedRemovalCheck::TPlannedRemovalCheck(const TRemovalPlan& plan, uint32_t uid,
                                           std::function<THeldEntries()> readHeldEntries,
                                           std::string logCategory)
    : fUid(uid), fReadHeldEntries(std::move(readHeldEntries)), fLogCategory(std::move(logCategory)) {
    fListed.reserve(plan.Entries.size());
    for (size_t i = 0; i < plan.Entries.size(); ++i) {
        const TDirectDeleteEntry& entry = plan.Entries[i];
        // The link flag is looked at first, so an entry flagged as link and folder is listed as a
        // link.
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

// Needs fMutex held. One held entry marks its whole item: if item 2 has the entries 5 to 7 and a
// process holds 7, item 2 is marked, and Verify then refuses 5 and 6 too. The first holder found
// names the item; without a callback nothing counts as held.
void TPlannedRemovalCheck::ReadHeldItems() {
    const THeldEntries held = fReadHeldEntries ? fReadHeldEntries() : THeldEntries();
    fHeldRead = true;
    for (const TListed& listed : fListed)
        if (!fItemHolder.contains(listed.Item) && held.Holds(listed.Identity.Device, listed.Identity.Inode))
            fItemHolder.emplace(listed.Item, held.HolderOf(listed.Identity.Device, listed.Identity.Inode));
}

bool TPlannedRemovalCheck::Verify(const TFileOperationItem& found) {
    const char* reason = nullptr;
    TKeptReason kept = TKeptReason::krChanged;
    const TListed* listed =
        found.PlannedEntry >= 0 && static_cast<size_t>(found.PlannedEntry) < fListed.size()
            ? &fListed[static_cast<size_t>(found.PlannedEntry)]
            : nullptr;
    std::lock_guard<std::mutex> lock(fMutex);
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
        // One reading of the processes for the whole run.
        if (!fHeldRead)
            ReadHeldItems();
        if (fItemHolder.contains(listed->Item)) {
            reason = "in use by a process";
            kept = TKeptReason::krHeld;
        }
    }
    if (!reason)
        return true;
    // An unlisted entry has no item to be kept under and is only logged. A later refusal in the
    // same item leaves the first reason standing.
    if (listed && !fKept.contains(listed->Item))
        fKept.emplace(
            listed->Item,
            TItemKept{.Reason = kept,
                      .Holder = kept == TKeptReason::krHeld ? fItemHolder[listed->Item] : std::string()});
    LogDiagnostic(fLogCategory, "Kept=" + Quoted(found.Path) + "; Reason=" + Quoted(reason));
    return false;
}

TItemKept TPlannedRemovalCheck::KeptOf(int32_t item) const {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fKept.find(item);
    return it == fKept.end() ? TItemKept{} : it->second;
}

} // namespace bh
