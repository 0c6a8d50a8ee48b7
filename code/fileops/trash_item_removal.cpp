#include "fileops/trash_item_removal.h"

#include "fileops/removal_check.h"
#include "fileops/trash_info.h"
#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace bh {

namespace {

constexpr const char* kFilesFolder = "files";
constexpr const char* kInfoFolder = "info";
// How long a .trashinfo of no item is taken for a recycle under way.
constexpr uint64_t kRecycleUnderWayTicks = 60ull * kFileTimeTicksPerSecond;

// An entry found while listing, before it is planned.
struct TCandidate {
    int DirFd = -1;
    std::string FolderPath;
    TTempFolderItem Item;
    TTrashEntryRole Role = TTrashEntryRole::teItem;
    std::string ItemName;
};

// The user's own file, folder or link, as read: anything else stays.
bool IsListable(const TDirectoryEntry& entry, uint32_t uid) {
    return entry.StatError == ERROR_SUCCESS && entry.Status.OwnerId == uid &&
           (entry.Status.Kind == fkFile || entry.Status.Kind == fkDirectory ||
            entry.Status.Kind == fkSymbolicLink);
}

TCandidate CandidateOf(int dirFd, const std::string& folderPath, const TDirectoryEntry& entry,
                       TTrashEntryRole role, std::string itemName = {}) {
    TEntryIdentity identity = EntryIdentityOf(entry.Status);
    CompleteEntryIdentityAt(dirFd, entry.Name.data(), identity);
    return {.DirFd = dirFd,
            .FolderPath = folderPath,
            .Item = {.Name = std::string(entry.Name),
                     .IsFolder = entry.Status.Kind == fkDirectory,
                     .IsSymbolicLink = entry.Status.Kind == fkSymbolicLink,
                     .Identity = identity,
                     .Size = entry.Status.Size,
                     .LastWriteTime = entry.Status.LastWriteTime,
                     .ChangeTime = entry.Status.ChangeTime},
            .Role = role,
            .ItemName = std::move(itemName)};
}

// The name in files/ a .trashinfo is for; "" for another name.
std::string ItemNameOfInfo(std::string_view name) {
    const std::string_view extension = kTrashInfoExtension;
    if (name.size() <= extension.size() || !name.ends_with(extension))
        return {};
    return std::string(name.substr(0, name.size() - extension.size()));
}

bool IsMissing(DWORD e) {
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

bool IsGone(const std::string& path) {
    TFileStatus status;
    return IsMissing(StatPath(path, status));
}

class TTrashLister {
public:
    TTrashLister(int trashFd, const std::string& trash, const TTrashListingOptions& options,
                 TTrashFolderPlan& plan)
        : fTrashFd(trashFd), fTrash(trash), fOptions(options), fPlan(plan) {}

    void List() {
        ListItems();
        ListInfo();
        if (fOptions.Strays == TTrashStrays::tsAll)
            ListTopStrays();
    }

    // The .trashinfo files first and the items last: the removal goes from
    // the plan's end, so an item has had its turn before its .trashinfo.
    void Plan() {
        TRemovalPlanner planner(
            fPlan.Plan,
            {.EntriesOwnedBy = fOptions.Uid, .Limits = fOptions.Limits, .IsCancelled = fOptions.IsCancelled});
        for (const std::vector<TCandidate>* group : {&fInfos, &fStrays, &fItems})
            for (const TCandidate& candidate : *group) {
                const auto index = static_cast<int32_t>(fPlan.Entries.size());
                fPlan.Entries.push_back({.Path = JoinPath(candidate.FolderPath, candidate.Item.Name),
                                         .Role = candidate.Role,
                                         .IsFolder = candidate.Item.IsFolder,
                                         .Identity = candidate.Item.Identity,
                                         .ItemName = candidate.ItemName});
                if (!planner.AddItem(candidate.DirFd, candidate.FolderPath, candidate.Item, index)) {
                    fPlan.Entries.clear();
                    return;
                }
            }
    }

private:
    DWORD Open(const char* name, TUniqueFd& fd) {
        const DWORD e = OpenDirectoryAt(fTrashFd, name, fd);
        return IsMissing(e) ? ERROR_SUCCESS : e;
    }

    void ListItems() {
        if ((fPlan.Error = Open(kFilesFolder, fFiles)) != ERROR_SUCCESS || !fFiles.Valid())
            return;
        const std::string folder = JoinPath(fTrash, kFilesFolder);
        fPlan.Error = fEnumerator.List(fFiles.Get());
        for (const TDirectoryEntry& entry : fEnumerator.Entries()) {
            if (!IsListable(entry, fOptions.Uid)) {
                ++fPlan.NotOffered;
                continue;
            }
            fItemNames.insert(std::string(entry.Name));
            fItems.push_back(CandidateOf(fFiles.Get(), folder, entry, TTrashEntryRole::teItem));
        }
    }

    void ListInfo() {
        if (Open(kInfoFolder, fInfo) != ERROR_SUCCESS || !fInfo.Valid())
            return;
        const std::string folder = JoinPath(fTrash, kInfoFolder);
        const uint64_t now = FileTimeTicks(CurrentFileTime());
        fEnumerator.List(fInfo.Get());
        for (const TDirectoryEntry& entry : fEnumerator.Entries()) {
            std::string itemName = ItemNameOfInfo(entry.Name);
            const bool isInfo =
                !itemName.empty() && entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkFile;
            if (isInfo && !fItemNames.contains(itemName) &&
                FileTimeTicks(entry.Status.LastWriteTime) + kRecycleUnderWayTicks > now)
                continue;
            if (!isInfo && fOptions.Strays != TTrashStrays::tsAll)
                continue;
            if (!IsListable(entry, fOptions.Uid)) {
                ++fPlan.NotOffered;
                continue;
            }
            if (isInfo)
                fInfos.push_back(
                    CandidateOf(fInfo.Get(), folder, entry, TTrashEntryRole::teInfo, std::move(itemName)));
            else
                fStrays.push_back(CandidateOf(fInfo.Get(), folder, entry, TTrashEntryRole::teStray));
        }
    }

    void ListTopStrays() {
        fEnumerator.List(fTrashFd);
        for (const TDirectoryEntry& entry : fEnumerator.Entries()) {
            const bool structure = (entry.Name == kFilesFolder || entry.Name == kInfoFolder) &&
                                   entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkDirectory;
            if (structure)
                continue;
            if (!IsListable(entry, fOptions.Uid)) {
                ++fPlan.NotOffered;
                continue;
            }
            fStrays.push_back(CandidateOf(fTrashFd, fTrash, entry, TTrashEntryRole::teStray));
        }
    }

    int fTrashFd;
    const std::string& fTrash;
    const TTrashListingOptions& fOptions;
    TTrashFolderPlan& fPlan;
    TUniqueFd fFiles, fInfo;
    TDirectoryEnumerator fEnumerator;
    std::unordered_set<std::string> fItemNames;
    std::vector<TCandidate> fItems, fInfos, fStrays;
};

} // namespace

TTrashFolderPlan PlanTrashFolderRemoval(int trashFd, const std::string& trash,
                                        const TTrashListingOptions& options) {
    TTrashFolderPlan plan;
    plan.Folder = trash;
    plan.Uid = options.Uid;
    TTrashLister lister(trashFd, trash, options, plan);
    lister.List();
    lister.Plan();
    return plan;
}

TListedCacheRemoval MakeTrashRemoval(TTrashFolderPlan& plan, std::function<THeldEntries()> readHeldEntries,
                                     const std::string& logCategory) {
    TListedCacheRemoval removal;
    for (const TTrashListedEntry& entry : plan.Entries) {
        removal.Items.push_back(entry.Path);
        removal.ItemIdentities.push_back(entry.Identity);
    }
    // The planned .trashinfo files, each with the path of its item in files/.
    auto itemOfInfo = std::make_shared<std::unordered_map<int32_t, std::string>>();
    const std::string files = JoinPath(plan.Folder, kFilesFolder);
    for (size_t i = 0; i < plan.Plan.Entries.size(); ++i) {
        const TDirectDeleteEntry& planned = plan.Plan.Entries[i];
        const TTrashListedEntry& listed = plan.Entries[static_cast<size_t>(planned.RootIndex)];
        if (planned.Parent == kNoPlannedParent && listed.Role == TTrashEntryRole::teInfo)
            itemOfInfo->emplace(static_cast<int32_t>(i), JoinPath(files, listed.ItemName));
    }
    auto check =
        std::make_shared<TTempRemovalCheck>(plan.Plan, plan.Uid, std::move(readHeldEntries), logCategory);
    removal.Entries = std::move(plan.Plan.Entries);
    removal.VerifyEntry = [check, itemOfInfo, logCategory](const TFileOperationItem& item) {
        // An item that stays, whole or in part, keeps its .trashinfo.
        if (auto it = itemOfInfo->find(item.PlannedEntry); it != itemOfInfo->end() && !IsGone(it->second)) {
            LogDiagnostic(logCategory, "Kept=" + Quoted(item.Path) + "; Reason=" + Quoted("its item stays"));
            return false;
        }
        return check->Verify(item);
    };
    return removal;
}

TTrashRemovalTally TallyTrashRemoval(const TTrashFolderPlan& plan, const TFileOperationResult& result,
                                     const std::function<bool(const TTrashListedEntry&)>& isStillListed) {
    TTrashRemovalTally tally{.BytesFreed = result.BytesFreed};
    const std::unordered_set<std::string> gone(result.DeletedFiles.begin(), result.DeletedFiles.end());
    for (const TTrashListedEntry& entry : plan.Entries) {
        if (entry.Role == TTrashEntryRole::teInfo)
            continue;
        if (gone.contains(entry.Path))
            ++(entry.IsFolder ? tally.FoldersRemoved : tally.FilesRemoved);
        else if (!isStillListed || isStillListed(entry))
            ++(entry.IsFolder ? tally.FoldersLeft : tally.FilesLeft);
    }
    return tally;
}

} // namespace bh
