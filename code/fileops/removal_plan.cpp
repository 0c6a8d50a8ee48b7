#include "fileops/removal_plan.h"

#include "platform/directory_enumerator.h"
#include "platform/entry_identity.h"
#include "platform/file_status.h"
#include "platform/known_folders.h"
#include "platform/tree_walk.h"

#include <cassert>
#include <utility>

namespace bh {

// Appends the planned user's entries below an item, each under the folder
// entry the walk is in.
class TRemovalPlanner::TWalk : public ITreeWalkVisitor {
public:
    TWalk(TRemovalPlanner& planner, int32_t rootIndex, int32_t itemEntry)
        : fPlanner(planner), fRootIndex(rootIndex) {
        fLevels.push_back({itemEntry, {}, 0});
    }

    bool ShouldContinue() override {
        if (IsStopped())
            return false;
        if (fPlanner.fOptions.IsCancelled && fPlanner.fOptions.IsCancelled()) {
            fPlanner.Stop(TPlanState::psCancelled);
            return false;
        }
        return true;
    }

    bool Visit(int dirFd, const std::string&, const TDirectoryEntry& entry) override {
        // Another user's entry, a socket or device: not planned, and its folder stays with it.
        if (IsStopped() || entry.StatError != ERROR_SUCCESS || entry.Status.Kind == fkOther ||
            entry.Status.OwnerId != fPlanner.fOptions.EntriesOwnedBy)
            return false;
        TEntryIdentity identity = EntryIdentityOf(entry.Status);
        CompleteEntryIdentityAt(dirFd, entry.Name.data(), identity);
        TLevel& level = fLevels.back();
        const auto index = static_cast<int32_t>(fPlanner.fPlan.Entries.size());
        const bool isFolder = entry.Status.Kind == fkDirectory;
        if (!fPlanner.Add({.Path = std::string(entry.Name),
                           .IsDirectory = isFolder,
                           .RootIndex = fRootIndex,
                           .IsSymbolicLink = entry.Status.Kind == fkSymbolicLink,
                           .Device = identity.Device,
                           .Inode = identity.Inode,
                           .BirthTime = identity.BirthTime,
                           .Generation = identity.Generation,
                           .Parent = level.Folder},
                          {entry.Status.Size, entry.Status.LastWriteTime, entry.Status.ChangeTime}))
            return false;
        if (isFolder)
            level.Subfolders.push_back(index);
        return isFolder;
    }

    // The walk enters the planned subfolders of a listing in its order.
    void OnEnterFolder(const std::string& name) override {
        TLevel& level = fLevels.back();
        const std::vector<TDirectDeleteEntry>& entries = fPlanner.fPlan.Entries;
        while (!IsStopped() && level.Next < level.Subfolders.size() &&
               entries[static_cast<size_t>(level.Subfolders[level.Next])].Path != name)
            ++level.Next;
        if (IsStopped() || level.Next == level.Subfolders.size()) {
            assert(IsStopped());
            fLevels.push_back({kNoPlannedParent, {}, 0});
            return;
        }
        fLevels.push_back({level.Subfolders[level.Next++], {}, 0});
    }

    void OnLeaveFolder() override { fLevels.pop_back(); }

private:
    struct TLevel {
        int32_t Folder;                  // the plan's entry of the folder listed
        std::vector<int32_t> Subfolders; // its planned subfolders, as listed
        size_t Next;
    };

    bool IsStopped() const { return fPlanner.fPlan.State != TPlanState::psComplete; }

    TRemovalPlanner& fPlanner;
    int32_t fRootIndex;
    std::vector<TLevel> fLevels;
};

TRemovalPlanner::TRemovalPlanner(TRemovalPlan& plan, TRemovalPlanOptions options)
    : fPlan(plan), fOptions(std::move(options)) {}

bool TRemovalPlanner::Add(TDirectDeleteEntry entry, const TPlannedDetail& detail) {
    if (fPlan.Entries.size() >= fOptions.Limits.MaxEntries ||
        fPlan.NameBytes + entry.Path.size() > fOptions.Limits.MaxNameBytes) {
        Stop(TPlanState::psOverBound);
        return false;
    }
    fPlan.NameBytes += entry.Path.size();
    fPlan.Entries.push_back(std::move(entry));
    fPlan.Details.push_back(detail);
    return true;
}

void TRemovalPlanner::Stop(TPlanState state) {
    fPlan.State = state;
    // Nothing of a refused plan may go: its memory goes back at once.
    std::vector<TDirectDeleteEntry>().swap(fPlan.Entries);
    std::vector<TPlannedDetail>().swap(fPlan.Details);
    fPlan.NameBytes = 0;
}

bool TRemovalPlanner::AddItem(int dirFd, const std::string& folderPath, const TTempFolderItem& item,
                              int32_t rootIndex) {
    if (fPlan.State != TPlanState::psComplete)
        return false;
    if (fOptions.IsCancelled && fOptions.IsCancelled()) {
        Stop(TPlanState::psCancelled);
        return false;
    }
    const auto index = static_cast<int32_t>(fPlan.Entries.size());
    if (!Add({.Path = JoinPath(folderPath, item.Name),
              .IsDirectory = item.IsFolder,
              .RootIndex = rootIndex,
              .IsSymbolicLink = item.IsSymbolicLink,
              .Device = item.Identity.Device,
              .Inode = item.Identity.Inode,
              .BirthTime = item.Identity.BirthTime,
              .Generation = item.Identity.Generation},
             {item.Size, item.LastWriteTime, item.ChangeTime}))
        return false;
    if (!item.IsFolder || item.IsSymbolicLink)
        return true;
    // The folder opened must be the one listed, or nothing below it is planned.
    TUniqueFd child;
    TEntryIdentity opened;
    if (OpenDirectoryAt(dirFd, item.Name.c_str(), child) != ERROR_SUCCESS ||
        ReadEntryIdentityAt(child.Get(), "", opened) != ERROR_SUCCESS || !item.Identity.SameEntry(opened))
        return true;
    TWalk walk(*this, rootIndex, index);
    WalkTreeBelow(child.Get(), {}, 1, fOptions.MaxDepth, walk);
    return fPlan.State == TPlanState::psComplete;
}

TRemovalPlan PlanItemsRemoval(int folderFd, const std::string& folderPath,
                              const std::vector<TTempFolderItem>& items, const TRemovalPlanOptions& options) {
    TRemovalPlan plan;
    TRemovalPlanner planner(plan, options);
    for (size_t i = 0; i < items.size(); ++i)
        if (!planner.AddItem(folderFd, folderPath, items[i], static_cast<int32_t>(i)))
            break;
    return plan;
}

} // namespace bh
