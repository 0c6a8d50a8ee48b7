#include "fileops/trash_item_removal.h"

#include "fileops/permanent_delete.h"
#include "fileops/removal_check.h"
#include "fileops/trash_info.h"
#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace bh {

namespace {

constexpr const char* kFilesFolder = "files";
constexpr const char* kInfoFolder = "info";
// How many items' .trashinfo files wait for removal at most: what a cancel still removes.
constexpr size_t kInfosAtOnce = 32;
// How long a .trashinfo of no item is taken for a recycle under way.
constexpr uint64_t kRecycleUnderWayTicks = 60ull * kFileTimeTicksPerSecond;

// The user's own file, folder or link, as read: anything else stays.
bool IsListable(const TDirectoryEntry& entry, uint32_t uid) {
    return entry.StatError == ERROR_SUCCESS && entry.Status.OwnerId == uid &&
           (entry.Status.Kind == fkFile || entry.Status.Kind == fkDirectory ||
            entry.Status.Kind == fkSymbolicLink);
}

TListedItem ItemOfStatus(int dirFd, std::string name, const TFileStatus& status) {
    TEntryIdentity identity = EntryIdentityOf(status);
    CompleteEntryIdentityAt(dirFd, name.c_str(), identity);
    return {.Name = std::move(name),
            .IsFolder = status.Kind == fkDirectory,
            .IsSymbolicLink = status.Kind == fkSymbolicLink,
            .Identity = identity,
            .Size = status.Size,
            .LastWriteTime = status.LastWriteTime,
            .ChangeTime = status.ChangeTime};
}

TListedItem ItemOf(int dirFd, const TDirectoryEntry& entry) {
    return ItemOfStatus(dirFd, std::string(entry.Name), entry.Status);
}

// The name in files/ a .trashinfo is for; "" for another name.
std::string ItemNameOfInfo(std::string_view name) {
    const std::string_view extension = kTrashInfoExtension;
    if (name.size() <= extension.size() || !name.ends_with(extension))
        return {};
    return std::string(name.substr(0, name.size() - extension.size()));
}

size_t HashOfName(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

// How many devices the kept items may be on: as a rule they are on the
// Trash folder's alone.
constexpr size_t kMaxKeptDevices = 1024;

bool IsBorn(const TListedItem& item) {
    return !IsEmptyFileTime(item.Identity.BirthTime);
}

TTrashKeptEntry KeptOf(const TListedItem& item) {
    return {.Inode = item.Identity.Inode,
            .Stamp = IsBorn(item) ? FileTimeTicks(item.Identity.BirthTime) : item.Identity.Generation,
            .Size = item.Size,
            .LastWriteTicks = FileTimeTicks(item.LastWriteTime),
            .ChangeTicks = FileTimeTicks(item.ChangeTime)};
}

// The index of `device` among the kept ones, added when new; false when
// there is no room for another.
bool KeptDeviceOf(std::vector<uint64_t>& devices, uint64_t device, uint16_t& index) {
    auto found = std::find(devices.begin(), devices.end(), device);
    if (found == devices.end()) {
        if (devices.size() >= kMaxKeptDevices)
            return false;
        found = devices.insert(devices.end(), device);
    }
    index = static_cast<uint16_t>(found - devices.begin());
    return true;
}

TListedItem ListedOf(const TTrashKeptEntry& kept, TFileKind kind, uint64_t device, bool born,
                     std::string name) {
    TEntryIdentity identity{.Kind = kind, .Device = device, .Inode = kept.Inode};
    if (born)
        identity.BirthTime = FileTimeFromTicks(kept.Stamp);
    else
        identity.Generation = kept.Stamp;
    return {.Name = std::move(name),
            .IsFolder = kind == fkDirectory,
            .IsSymbolicLink = kind == fkSymbolicLink,
            .Identity = identity,
            .Size = kept.Size,
            .LastWriteTime = FileTimeFromTicks(kept.LastWriteTicks),
            .ChangeTime = FileTimeFromTicks(kept.ChangeTicks)};
}

// A kept item and its .trashinfo as listed, named `name`.
TListedItem KeptItemAs(const TTrashKeptItem& kept, const std::vector<uint64_t>& devices, std::string name) {
    const TFileKind kind = kept.IsFolder ? fkDirectory : kept.IsSymbolicLink ? fkSymbolicLink : fkFile;
    return ListedOf(kept.Item, kind, devices[kept.ItemDevice], kept.ItemBorn, std::move(name));
}
TListedItem KeptInfoAs(const TTrashKeptItem& kept, const std::vector<uint64_t>& devices, std::string name) {
    assert(kept.HasInfo);
    return ListedOf(kept.Info, fkFile, devices[kept.InfoDevice], kept.InfoBorn, std::move(name));
}

// The .trashinfo of the item `itemName` as it is now: a regular file of the user.
std::optional<TListedItem> FindInfoOf(int infoFd, const std::string& itemName, uint32_t uid) {
    if (infoFd < 0)
        return std::nullopt;
    std::string name = itemName + kTrashInfoExtension;
    TFileStatus status;
    if (StatAt(infoFd, name.c_str(), status) != ERROR_SUCCESS || status.Kind != fkFile ||
        status.OwnerId != uid)
        return std::nullopt;
    return ItemOfStatus(infoFd, std::move(name), status);
}

// A folder of the Trash folder (files/, info/), open for listing; invalid when there is none.
DWORD OpenTrashPart(int trashFd, const char* name, TUniqueFd& fd) {
    const DWORD e = OpenDirectoryAt(trashFd, name, fd);
    return IsNotFoundError(e) ? ERROR_SUCCESS : e;
}

// Lists a folder a part at a time; `visit` returns false to stop.
template <typename TVisit> DWORD ListInParts(int dirFd, TVisit visit) {
    TDirectoryEnumerator enumerator;
    bool more = true;
    for (bool restart = true; more; restart = false) {
        if (DWORD e = enumerator.ListPart(dirFd, TListingDetail::Status, restart, more))
            return e;
        for (const TDirectoryEntry& entry : enumerator.Entries())
            if (!visit(entry))
                return ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

// Plans one pass: each item with room kept for its .trashinfo, which is
// planned beside it in the pass's second plan.
class TPassPlanner {
public:
    TPassPlanner(TTrashPass& pass, TRemovalPlanOptions options, TRemovalPlanLimits budget)
        : fPass(pass), fBudget(budget), fItems(pass.Plan, options), fInfos(pass.InfoPlan, options) {}

    TItemPlanning AddItem(int dirFd, const std::string& folderPath, const TListedItem& item,
                          TTrashEntryRole role, const std::optional<TListedItem>& info, int infoFd,
                          const std::string& infoPath) {
        // A pass past its budget is full; an item alone may still take the whole limits.
        if (!IsEmpty() && IsOverBudget())
            return TItemPlanning::ipOverBound;
        const size_t planEntry = fPass.Plan.Entries.size();
        const TPlanReserve reserve =
            info ? TPlanReserve{.Entries = 1, .NameBytes = JoinPath(infoPath, info->Name).size()}
                 : TPlanReserve{};
        const TItemPlanning planning = fItems.AddItem(dirFd, folderPath, item, Index(fPass.Items), reserve);
        if (planning != TItemPlanning::ipPlanned)
            return planning;
        fPass.Items.push_back({.Role = role, .IsFolder = item.IsFolder, .PlanEntry = planEntry});
        fLastHadInfo = info && AddInfo(infoFd, infoPath, *info) == TItemPlanning::ipPlanned;
        if (fLastHadInfo)
            fPass.Items.back().Info = Index(fPass.Infos) - 1;
        return planning;
    }

    // A .trashinfo of no item.
    TItemPlanning AddInfo(int infoFd, const std::string& infoPath, const TListedItem& info) {
        const size_t planEntry = fPass.InfoPlan.Entries.size();
        const TItemPlanning planning = fInfos.AddItem(infoFd, infoPath, info, Index(fPass.Infos));
        if (planning == TItemPlanning::ipPlanned)
            fPass.Infos.push_back(
                {.Role = TTrashEntryRole::teInfo, .IsFolder = false, .PlanEntry = planEntry});
        return planning;
    }

    // A process holds the item planned last, or an entry planned below it: its holder.
    std::optional<std::string> HolderOfLast(const THeldEntries& held) const {
        const std::vector<TDirectDeleteEntry>& entries = fPass.Plan.Entries;
        for (size_t i = fPass.Items.back().PlanEntry; i < entries.size(); ++i)
            if (held.Holds(entries[i].Device, entries[i].Inode))
                return held.HolderOf(entries[i].Device, entries[i].Inode);
        return std::nullopt;
    }

    void TakeBackLast() {
        fItems.TakeBackLastItem();
        fPass.Items.pop_back();
        if (fLastHadInfo) {
            fInfos.TakeBackLastItem();
            fPass.Infos.pop_back();
        }
        fLastHadInfo = false;
    }

    bool IsEmpty() const { return fItems.IsEmpty(); }

private:
    static int32_t Index(const std::vector<TTrashListedEntry>& entries) {
        return static_cast<int32_t>(entries.size());
    }

    bool IsOverBudget() const {
        return fPass.Plan.Entries.size() + fPass.InfoPlan.Entries.size() >= fBudget.MaxEntries ||
               fPass.Plan.NameBytes + fPass.InfoPlan.NameBytes >= fBudget.MaxNameBytes;
    }

    TTrashPass& fPass;
    TRemovalPlanLimits fBudget;
    TRemovalPlanner fItems;
    TRemovalPlanner fInfos;
    bool fLastHadInfo = false;
};

// The listing when the question is asked.
class TTrashLister {
public:
    TTrashLister(int trashFd, const std::string& trash, const TTrashListingOptions& options,
                 TTrashFolderPlan& plan)
        : fTrashFd(trashFd), fTrash(trash), fFilesPath(JoinPath(trash, kFilesFolder)),
          fInfoPath(JoinPath(trash, kInfoFolder)), fOptions(options), fPlan(plan),
          fPlanner(plan.First,
                   {.EntriesOwnedBy = options.Uid,
                    .Limits = options.Limits,
                    .OverBound = TOverBound::obLeaveItem,
                    .IsCancelled = options.IsCancelled},
                   options.PassBudget) {}

    void List() {
        fPlan.ListedAt = CurrentCoarseFileTime();
        if ((fPlan.Error = OpenTrashPart(fTrashFd, kFilesFolder, fFiles)) != ERROR_SUCCESS)
            return;
        OpenTrashPart(fTrashFd, kInfoFolder, fInfo);
        // The strays first: small as a rule, they are not kept for a later pass.
        if (fOptions.Strays == TTrashStrays::tsAll)
            ListInParts(fTrashFd, [this](const TDirectoryEntry& entry) { return ListTopStray(entry); });
        if (!fCancelled && fFiles.Valid())
            fPlan.Error =
                ListInParts(fFiles.Get(), [this](const TDirectoryEntry& entry) { return ListItem(entry); });
        if (!fCancelled && fInfo.Valid())
            ListInParts(fInfo.Get(), [this](const TDirectoryEntry& entry) { return ListInfo(entry); });
        if (fCancelled) {
            // Nothing of a cancelled listing is offered: its memory goes back at once.
            TTrashFolderPlan cancelled;
            cancelled.Folder = fPlan.Folder;
            cancelled.Uid = fPlan.Uid;
            cancelled.Cancelled = true;
            fPlan = std::move(cancelled);
        }
    }

private:
    // An item that stays whatever the answer, counted by its kind: why is the caller's to add.
    TStayedItems& Stays(bool isFolder) {
        ++(isFolder ? fPlan.StayingFolders : fPlan.StayingFiles);
        return fPlan.Stayed;
    }

    // An entry that stays, not the user's own file, folder or link: counted by what it is.
    void NotOffer(const TDirectoryEntry& entry) {
        ++fPlan.NotOffered;
        if (const std::optional<TUntaken> untaken = UntakenOf(entry, fOptions.Uid))
            fPlan.NotOfferedBy.Add(*untaken);
    }

    bool Stop(TItemPlanning planning) {
        fCancelled = planning == TItemPlanning::ipCancelled;
        return !fCancelled;
    }

    bool ListTopStray(const TDirectoryEntry& entry) {
        const bool structure = (entry.Name == kFilesFolder || entry.Name == kInfoFolder) &&
                               entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkDirectory;
        if (structure)
            return true;
        return ListStray(fTrashFd, fTrash, entry);
    }

    bool ListStray(int dirFd, const std::string& folderPath, const TDirectoryEntry& entry) {
        if (!IsListable(entry, fOptions.Uid)) {
            NotOffer(entry);
            return true;
        }
        const TItemPlanning planning = fPlanner.AddItem(dirFd, folderPath, ItemOf(dirFd, entry),
                                                        TTrashEntryRole::teStray, std::nullopt, -1, {});
        if (planning == TItemPlanning::ipOverBound)
            Stays(entry.Status.Kind == fkDirectory).TooLarge++;
        return Stop(planning);
    }

    bool ListItem(const TDirectoryEntry& entry) {
        // Asked per item too: beyond the first pass's limits nothing else asks.
        if (fOptions.IsCancelled && fOptions.IsCancelled()) {
            fCancelled = true;
            return false;
        }
        if (!IsListable(entry, fOptions.Uid)) {
            NotOffer(entry);
            return true;
        }
        TListedItem item = ItemOf(fFiles.Get(), entry);
        std::optional<TListedItem> info = FindInfoOf(fInfo.Get(), item.Name, fOptions.Uid);
        if (fFull) {
            Keep(item, info);
            return true;
        }
        const TItemPlanning planning = fPlanner.AddItem(
            fFiles.Get(), fFilesPath, item, TTrashEntryRole::teItem, info, fInfo.Get(), fInfoPath);
        if (planning == TItemPlanning::ipPlanned) {
            if (fOptions.Held)
                if (std::optional<std::string> holder = fPlanner.HolderOfLast(*fOptions.Held)) {
                    fPlanner.TakeBackLast();
                    Stays(item.IsFolder).AddHeld(1, *holder);
                    return true;
                }
            ++fPlan.Offered;
        } else if (planning == TItemPlanning::ipOverBound) {
            // Beyond the limits alone, it stays; else it waits for a later pass, and so do the rest.
            if (fPlanner.IsEmpty()) {
                Stays(item.IsFolder).TooLarge++;
            } else {
                fFull = true;
                Keep(item, info);
            }
        }
        return Stop(planning);
    }

    void Keep(const TListedItem& item, const std::optional<TListedItem>& info) {
        TTrashKeptItem kept{.NameHash = HashOfName(item.Name),
                            .Item = KeptOf(item),
                            .Info = {},
                            .HasInfo = info.has_value(),
                            .IsFolder = item.IsFolder,
                            .IsSymbolicLink = item.IsSymbolicLink,
                            .ItemBorn = IsBorn(item)};
        if (info) {
            kept.Info = KeptOf(*info);
            kept.InfoBorn = IsBorn(*info);
        }
        // What is kept is bounded by the same limits: an item beyond them stays.
        if (fPlan.Later.size() >= fOptions.Limits.MaxEntries ||
            !KeptDeviceOf(fPlan.KeptDevices, item.Identity.Device, kept.ItemDevice) ||
            (info && !KeptDeviceOf(fPlan.KeptDevices, info->Identity.Device, kept.InfoDevice))) {
            Stays(item.IsFolder).BeyondListing++;
            return;
        }
        fPlan.Later.push_back(kept);
        ++fPlan.Offered;
    }

    bool ListInfo(const TDirectoryEntry& entry) {
        const std::string itemName = ItemNameOfInfo(entry.Name);
        const bool isInfo =
            !itemName.empty() && entry.StatError == ERROR_SUCCESS && entry.Status.Kind == fkFile;
        if (!isInfo)
            return fOptions.Strays != TTrashStrays::tsAll || ListStray(fInfo.Get(), fInfoPath, entry);
        TFileStatus item;
        // With its item, it went with it into a plan, or stays with it.
        if (fFiles.Valid() && !IsNotFoundError(StatAt(fFiles.Get(), itemName.c_str(), item)))
            return true;
        if (FileTimeTicks(entry.Status.LastWriteTime) + kRecycleUnderWayTicks >
            FileTimeTicks(CurrentFileTime()))
            return true;
        if (!IsListable(entry, fOptions.Uid)) {
            NotOffer(entry);
            return true;
        }
        return Stop(fPlanner.AddInfo(fInfo.Get(), fInfoPath, ItemOf(fInfo.Get(), entry)));
    }

    int fTrashFd;
    const std::string& fTrash;
    const std::string fFilesPath;
    const std::string fInfoPath;
    const TTrashListingOptions& fOptions;
    TTrashFolderPlan& fPlan;
    TPassPlanner fPlanner;
    TUniqueFd fFiles, fInfo;
    bool fFull = false;
    bool fCancelled = false;
};

// The removal, pass by pass.
class TTrashRemover {
public:
    TTrashRemover(int trashFd, TTrashFolderPlan& plan, const TTrashRemovalRun& run,
                  TFileOperationResult& result)
        : fTrashFd(trashFd), fPlan(plan), fRun(run), fResult(result),
          fFilesPath(JoinPath(plan.Folder, kFilesFolder)) {}

    TListedRemovalTally Run() {
        fTally.NotOffered = fPlan.NotOffered;
        fTally.NotOfferedBy = fPlan.NotOfferedBy;
        fTally.FilesLeft = fPlan.StayingFiles;
        fTally.FoldersLeft = fPlan.StayingFolders;
        fTally.Stayed = fPlan.Stayed;
        RunPass(fPlan.First);
        fPlan.First = {};
        DWORD error = ERROR_SUCCESS;
        while (!fPlan.Later.empty() && !IsCancelled() && SweepLater(error)) {
        }
        // What no pass could decide stays: left by the cancel, or by the failure that ended them.
        for (const TTrashKeptItem& kept : fPlan.Later) {
            ++(kept.IsFolder ? fTally.FoldersLeft : fTally.FilesLeft);
            if (error != ERROR_SUCCESS) {
                fTally.Stayed.AddFailed(error);
            } else if (IsCancelled()) {
                ++fTally.Stayed.Cancelled;
            } else {
                ++fTally.Stayed.Changed;
            }
        }
        fPlan.Later.clear();
        fTally.LinkedElsewhere = fOwnUnlinks.CountLinkedElsewhere();
        if (error != ERROR_SUCCESS && !Failed(fResult.HResult))
            fResult.HResult = HResultFromWin32(error);
        return fTally;
    }

private:
    bool IsCancelled() const { return fRun.IsCancelled && fRun.IsCancelled(); }

    void ReportProgress() const {
        if (fRun.OnProgress)
            fRun.OnProgress(fGone, fPlan.Offered);
    }

    const THeldEntries& Held() {
        if (!fHeld)
            fHeld = fRun.ReadHeldEntries ? fRun.ReadHeldEntries() : THeldEntries();
        return *fHeld;
    }

    void NoteResult(const TFileOperationResult& deletion) {
        fResult.BytesFreed += deletion.BytesFreed;
        fResult.AnyOperationsAborted = fResult.AnyOperationsAborted || deletion.AnyOperationsAborted;
        if (Failed(deletion.HResult) && !Failed(fResult.HResult)) {
            fResult.HResult = deletion.HResult;
            fResult.FailureDetail = deletion.FailureDetail;
        }
    }

    std::vector<std::string> PathsOf(const TRemovalPlan& plan,
                                     const std::vector<TTrashListedEntry>& entries) {
        std::vector<std::string> paths;
        paths.reserve(entries.size());
        for (const TTrashListedEntry& entry : entries)
            paths.push_back(plan.PathOf(entry.PlanEntry));
        return paths;
    }

    // Removes the pass's .trashinfo files at `infos` (indexes of pass.Infos),
    // each only once nothing of its item is left in files/.
    void RemoveInfos(TTrashPass& pass, TPlannedRemovalCheck& check, const std::vector<size_t>& infos,
                     const std::function<bool()>& isCancelled) {
        if (infos.empty())
            return;
        std::vector<std::string> paths;
        std::vector<TDirectDeleteEntry> entries;
        paths.reserve(infos.size());
        entries.reserve(infos.size());
        for (size_t k = 0; k < infos.size(); ++k) {
            const size_t planEntry = pass.Infos[infos[k]].PlanEntry;
            // A .trashinfo is a regular file: one entry of its own.
            assert(pass.InfoPlan.Entries[planEntry].Parent == kNoPlannedParent);
            paths.push_back(pass.InfoPlan.PathOf(planEntry));
            TDirectDeleteEntry& entry = entries.emplace_back(pass.InfoPlan.Entries[planEntry]);
            entry.RootIndex = static_cast<int32_t>(k);
        }
        TFileOperationResult deletion;
        ExecutePermanentDeleteFiles(
            deletion, {.FileNames = paths,
                       .PreparedEntries = entries,
                       .VerifyItem =
                           [&](const TFileOperationItem& item) {
                               const std::string itemPath =
                                   JoinPath(fFilesPath, ItemNameOfInfo(ExtractFileName(item.Path)));
                               if (!IsEntryGone(itemPath)) {
                                   LogDiagnostic(fRun.LogCategory, "Kept=" + Quoted(item.Path) + "; Reason=" +
                                                                       Quoted("its item stays"));
                                   return false;
                               }
                               TFileOperationItem planned = item;
                               planned.PlannedEntry = static_cast<int32_t>(
                                   pass.Infos[infos[static_cast<size_t>(item.PlannedEntry)]].PlanEntry);
                               return check.Verify(planned);
                           },
                       .LateContent = TLateContent::lcKeep,
                       .OwnUnlinks = &fOwnUnlinks,
                       .IsCancelled = isCancelled,
                       .Log = TDeletionLog::dlNone});
        fTally.BytesFreed += deletion.BytesFreed;
        NoteResult(deletion);
    }

    void RunPass(TTrashPass& pass) {
        auto readHeld = [this] { return Held(); };
        TPlannedRemovalCheck infoCheck(pass.InfoPlan, fPlan.Uid, readHeld, fRun.LogCategory);
        std::vector<bool> infoTried(pass.Infos.size(), false);
        if (!pass.Items.empty()) {
            const std::vector<std::string> paths = PathsOf(pass.Plan, pass.Items);
            TPlannedRemovalCheck check(pass.Plan, fPlan.Uid, readHeld, fRun.LogCategory);
            // The items reached whose .trashinfo files are still to go: they
            // go a few at a time right after their items, so that a cancel
            // leaves only those few to remove.
            std::vector<size_t> reached;
            const auto removeReachedInfos = [&] {
                std::vector<size_t> infos;
                for (size_t i : reached) {
                    if (!IsEntryGone(paths[i]))
                        continue;
                    fGone += pass.Items[i].Role == TTrashEntryRole::teItem;
                    if (pass.Items[i].Info >= 0) {
                        infos.push_back(static_cast<size_t>(pass.Items[i].Info));
                        infoTried[static_cast<size_t>(pass.Items[i].Info)] = true;
                    }
                }
                reached.clear();
                RemoveInfos(pass, infoCheck, infos, {});
                ReportProgress();
            };
            TFileOperationResult deletion;
            // An item's own entry is checked last of it: then the item is dealt with.
            const auto verify = [&](const TFileOperationItem& item) {
                if (item.PlannedEntry >= 0) {
                    const TDirectDeleteEntry& entry =
                        pass.Plan.Entries[static_cast<size_t>(item.PlannedEntry)];
                    if (entry.Parent == kNoPlannedParent) {
                        if (reached.size() >= kInfosAtOnce)
                            removeReachedInfos();
                        reached.push_back(static_cast<size_t>(entry.RootIndex));
                    }
                }
                return check.Verify(item);
            };
            ExecutePermanentDeleteFiles(deletion, {.FileNames = paths,
                                                   .PreparedEntries = pass.Plan.Entries,
                                                   .VerifyItem = verify,
                                                   .LateContent = TLateContent::lcKeep,
                                                   .OwnUnlinks = &fOwnUnlinks,
                                                   .IsCancelled = fRun.IsCancelled});
            // After a cancel too: no item that went leaves its .trashinfo.
            removeReachedInfos();
            const std::unordered_set<std::string> gone(deletion.DeletedFiles.begin(),
                                                       deletion.DeletedFiles.end());
            for (size_t i = 0; i < pass.Items.size(); ++i) {
                const auto item = static_cast<int32_t>(i);
                fTally.AddItem(pass.Items[i].IsFolder, gone.contains(paths[i]), deletion.RequestedPaths[i],
                               check.KeptOf(item), pass.Plan.UnplannedIn(item));
            }
            fTally.BytesFreed += deletion.BytesFreed;
            NoteResult(deletion);
        }
        // The rest: those of no item. An item not found at its turn (taken
        // out of the Trash, files/ moved aside) may be somewhere still: its
        // .trashinfo is what restores it, and it stays.
        for (const TTrashListedEntry& item : pass.Items)
            if (item.Info >= 0)
                infoTried[static_cast<size_t>(item.Info)] = true;
        std::vector<size_t> rest;
        for (size_t k = 0; k < pass.Infos.size(); ++k)
            if (!infoTried[k])
                rest.push_back(k);
        if (!IsCancelled())
            RemoveInfos(pass, infoCheck, rest, fRun.IsCancelled);
    }

    // The kept items, looked up by identity and by name: their indexes in
    // each order, four bytes an item.
    class TLaterIndex {
    public:
        TLaterIndex(const std::deque<TTrashKeptItem>& later, const std::vector<uint64_t>& devices)
            : fLater(later), fDevices(devices) {
            assert(later.size() <= UINT32_MAX);
            fByIdentity.resize(later.size());
            for (size_t i = 0; i < later.size(); ++i)
                fByIdentity[i] = static_cast<uint32_t>(i);
            fByName = fByIdentity;
            std::sort(fByIdentity.begin(), fByIdentity.end(), [this](uint32_t a, uint32_t b) {
                return std::pair{IdentityOf(a), a} < std::pair{IdentityOf(b), b};
            });
            std::sort(fByName.begin(), fByName.end(), [this](uint32_t a, uint32_t b) {
                return std::pair{fLater[a].NameHash, a} < std::pair{fLater[b].NameHash, b};
            });
        }
        // The kept item of that identity not yet taken (`taken`), the one of
        // that name first (two items may be links of one file); `none` for none.
        template <typename TTaken>
        size_t Find(uint64_t device, uint64_t inode, size_t nameHash, size_t none, TTaken taken) const {
            const std::pair identity{inode, device};
            size_t any = none;
            for (auto it = std::lower_bound(fByIdentity.begin(), fByIdentity.end(), identity,
                                            [this](uint32_t i, const std::pair<uint64_t, uint64_t>&sought) {
                                                return IdentityOf(i) < sought;
                                            });
                 it != fByIdentity.end() && IdentityOf(*it) == identity; ++it) {
                if (taken(*it))
                    continue;
                if (fLater[*it].NameHash == nameHash)
                    return *it;
                if (any == none)
                    any = *it;
            }
            return any;
        }
        template <typename TVisit> void ForName(size_t hash, TVisit visit) const {
            for (auto it = std::lower_bound(
                     fByName.begin(), fByName.end(), hash,
                     [this](uint32_t i, size_t sought) { return fLater[i].NameHash < sought; });
                 it != fByName.end() && fLater[*it].NameHash == hash; ++it)
                visit(size_t{*it});
        }

    private:
        std::pair<uint64_t, uint64_t> IdentityOf(uint32_t i) const {
            return {fLater[i].Item.Inode, fDevices[fLater[i].ItemDevice]};
        }

        const std::deque<TTrashKeptItem>& fLater;
        const std::vector<uint64_t>& fDevices;
        std::vector<uint32_t> fByIdentity;
        std::vector<uint32_t> fByName;
    };

    // One listing of files/: the kept items it finds are planned into a
    // pass, each pass removed as it fills. An item not found stays undecided
    // while a pass ran during the listing (what is removed under a listing
    // may hide another entry from it), and is decided by a listing during
    // which none ran: gone, or, when its name now holds another entry,
    // replaced. False when nothing was decided, or the listing failed
    // (`error`) or was cancelled.
    bool SweepLater(DWORD& error) {
        std::deque<TTrashKeptItem>& later = fPlan.Later;
        TUniqueFd files, info;
        if ((error = OpenTrashPart(fTrashFd, kFilesFolder, files)) != ERROR_SUCCESS)
            return false;
        if (!files.Valid()) {
            // files/ went whole, and every kept item with it, none by this removal.
            later.clear();
            return true;
        }
        OpenTrashPart(fTrashFd, kInfoFolder, info);
        const std::string infoPath = JoinPath(fPlan.Folder, kInfoFolder);
        const TLaterIndex index(later, fPlan.KeptDevices);
        std::vector<bool> decided(later.size(), false);
        std::vector<bool> nameTaken(later.size(), false);
        std::vector<bool> planned(later.size(), false);
        std::vector<size_t> inPass;
        TTrashPass pass;
        const TRemovalPlanOptions options{.EntriesOwnedBy = fPlan.Uid,
                                          .Limits = fPlan.Limits,
                                          .OverBound = TOverBound::obLeaveItem,
                                          .IsCancelled = fRun.IsCancelled,
                                          .UnchangedBefore = fPlan.ListedAt,
                                          .OwnUnlinks = &fOwnUnlinks};
        auto planner = std::make_unique<TPassPlanner>(pass, options, fPlan.PassBudget);
        bool passRan = false;
        bool decidedAny = false;
        const auto runPass = [&] {
            RunPass(pass);
            for (size_t i : inPass)
                decided[i] = true;
            decidedAny = decidedAny || !inPass.empty();
            inPass.clear();
            pass = {};
            planner = std::make_unique<TPassPlanner>(pass, options, fPlan.PassBudget);
            passRan = true;
        };
        bool stopped = false;
        const DWORD listError = ListInParts(files.Get(), [&](const TDirectoryEntry& entry) {
            if (IsCancelled()) {
                stopped = true;
                return false;
            }
            if (entry.StatError != ERROR_SUCCESS)
                return true;
            const size_t nameHash = HashOfName(entry.Name);
            index.ForName(nameHash, [&](size_t i) { nameTaken[i] = true; });
            const size_t i = index.Find(entry.Status.Device, entry.Status.Inode, nameHash, later.size(),
                                        [&](size_t k) { return decided[k] || planned[k]; });
            if (i == later.size())
                return true;
            const TListedItem item = KeptItemAs(later[i], fPlan.KeptDevices, std::string(entry.Name));
            if (!item.Identity.SameEntry(ItemOf(files.Get(), entry).Identity))
                return true;
            std::optional<TListedItem> infoNow;
            if (later[i].HasInfo) {
                infoNow = FindInfoOf(info.Get(), item.Name, fPlan.Uid);
                std::optional<TListedItem> infoThen;
                if (infoNow)
                    infoThen = KeptInfoAs(later[i], fPlan.KeptDevices, infoNow->Name);
                if (!infoNow || !infoNow->Identity.SameEntry(infoThen->Identity)) {
                    // Its .trashinfo is not the one listed: the item stays restorable as it is.
                    decided[i] = decidedAny = true;
                    ++(item.IsFolder ? fTally.FoldersLeft : fTally.FilesLeft);
                    ++fTally.Stayed.Changed;
                    return true;
                }
                infoNow = std::move(infoThen);
            }
            TItemPlanning planning = planner->AddItem(files.Get(), fFilesPath, item, TTrashEntryRole::teItem,
                                                      infoNow, info.Get(), infoPath);
            if (planning == TItemPlanning::ipOverBound && !planner->IsEmpty()) {
                runPass();
                if (IsCancelled()) {
                    stopped = true;
                    return false;
                }
                planning = planner->AddItem(files.Get(), fFilesPath, item, TTrashEntryRole::teItem, infoNow,
                                            info.Get(), infoPath);
            }
            switch (planning) {
            case TItemPlanning::ipPlanned:
                inPass.push_back(i);
                planned[i] = true;
                return true;
            case TItemPlanning::ipOverBound:
                // Alone beyond the limits.
                decided[i] = decidedAny = true;
                ++(item.IsFolder ? fTally.FoldersLeft : fTally.FilesLeft);
                ++fTally.Stayed.TooLarge;
                return true;
            case TItemPlanning::ipCancelled:
                break;
            }
            stopped = true;
            return false;
        });
        if (!stopped && listError == ERROR_SUCCESS && !pass.Items.empty())
            runPass();
        const bool complete = !stopped && listError == ERROR_SUCCESS;
        // A pass that was planned but not run leaves its items undecided;
        // they are kept in place.
        size_t kept = 0;
        for (size_t i = 0; i < later.size(); ++i) {
            if (decided[i])
                continue;
            if (!complete || passRan) {
                if (kept != i)
                    later[kept] = std::move(later[i]);
                ++kept;
                continue;
            }
            decidedAny = true;
            // Not found: taken out of the Trash meanwhile, by another than this removal.
            if (nameTaken[i]) {
                ++(later[i].IsFolder ? fTally.FoldersLeft : fTally.FilesLeft);
                ++fTally.Stayed.Changed;
            }
        }
        later.resize(kept);
        ReportProgress();
        error = listError;
        return complete && decidedAny;
    }

    int fTrashFd;
    TTrashFolderPlan& fPlan;
    const TTrashRemovalRun& fRun;
    TFileOperationResult& fResult;
    const std::string fFilesPath;
    TListedRemovalTally fTally;
    TOwnUnlinks fOwnUnlinks;
    std::optional<THeldEntries> fHeld;
    // The offered items this removal took so far.
    int64_t fGone = 0;
};

} // namespace

TTrashFolderPlan PlanTrashFolderRemoval(int trashFd, const std::string& trash,
                                        const TTrashListingOptions& options) {
    TTrashFolderPlan plan;
    plan.Folder = trash;
    plan.Uid = options.Uid;
    plan.Limits = options.Limits;
    plan.PassBudget = options.PassBudget;
    TTrashLister lister(trashFd, trash, options, plan);
    lister.List();
    return plan;
}

TListedRemovalTally RemoveListedTrash(int trashFd, TTrashFolderPlan& plan, const TTrashRemovalRun& run,
                                      TFileOperationResult& result) {
    result = {};
    return TTrashRemover(trashFd, plan, run, result).Run();
}

TListedRemovalTally TallyTrashLeftWhole(const TTrashFolderPlan& plan) {
    TListedRemovalTally tally{.FilesLeft = plan.StayingFiles,
                              .FoldersLeft = plan.StayingFolders,
                              .NotOffered = plan.NotOffered,
                              .NotOfferedBy = plan.NotOfferedBy,
                              .Stayed = plan.Stayed};
    for (const TTrashListedEntry& entry : plan.First.Items)
        ++(entry.IsFolder ? tally.FoldersLeft : tally.FilesLeft);
    for (const TTrashKeptItem& kept : plan.Later)
        ++(kept.IsFolder ? tally.FoldersLeft : tally.FilesLeft);
    return tally;
}

} // namespace bh
