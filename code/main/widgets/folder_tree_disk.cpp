// The folder tree following the disk where no watcher looked: a folder that
// opens, by the user or by the program, is compared with the disk off the
// UI thread while it shows what the scan read, and what changed meanwhile
// is read again; a command looks at its entries off the UI thread first, and
// one that is gone is named and its folder read again.

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/user_interaction.h"
#include "main/fake_folder.h"
#include "main/folder_disk_comparison.h"
#include "main/folder_watch_opener.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "platform/folder_stamp.h"
#include "platform/mount_table.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "ui/delete_confirmation.h"
#include "ui/paths_on_disk.h"

#include <algorithm>

namespace bh {

void TFolderTree::CheckOnDiskOnceWatched(TTreeNode* node) {
    TIndexedFolder* folder = node->Entry ? node->Entry->AsFolder() : nullptr;
    // A loose-files node shows what its folder's opening compared.
    if (!folder || TFakeFolder::From(folder))
        return;
    // What changes once the folder's watcher is in place, the watcher reports;
    // what changed before, the comparison finds: it reads the disk only then.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    std::weak_ptr<TFolderTree*> self = fSelf;
    const std::string path = folder->GetFullPath();
    fModel->GetWatchOpener().WhenSettled(path, [self, scan, generation, path](TWatchOpening opening) {
        auto tree = self.lock();
        if (!tree || !(*tree)->fSession.IsCurrentScan(scan, generation))
            return;
        if (opening == TWatchOpening::woNoAnswer)
            (*tree)->NoteNotCompared(path, MountPointHoldingResolvedPath(path));
        else if (TIndexedFolder* opened = FindScanFolderByPath(scan, path))
            (*tree)->CheckOnDisk(opened);
    });
}

void TFolderTree::CheckOnDisk(TIndexedFolder* folder) {
    // A folder whose listing has not ended is being read anyway. The folders
    // open below one read again show before that refresh is published: they
    // are compared too.
    if (!folder->GetIsInitialized() || !folder->GetWin32ActionsSafe() || !fSession.CanFollowUpScan())
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    const uint64_t asked = FileTimeTicks(CurrentFileStampTime());
    std::weak_ptr<TFolderTree*> self = fSelf;
    const std::string path = folder->GetFullPath();
    fDiskChecks.Start(SnapshotForDiskCheck(folder, fReadMoments), [self, scan, generation, asked, path](
                                                                      const TFolderComparisonAnswer& answer) {
        auto tree = self.lock();
        if (!tree || !(*tree)->fSession.IsCurrentScan(scan, generation))
            return;
        if (answer.NotCompared)
            (*tree)->NoteNotCompared(path, answer.MountPoint);
        else
            (*tree)->fNotCompared.erase(path);
        if (!answer.FoldersToReadAgain.empty())
            (*tree)->ReadAgain((*tree)->NotReadSince(answer.FoldersToReadAgain, asked), generation);
    });
}

bool TFolderTree::IsDiskCheckPending() const {
    return fDiskChecks.IsPending() || fModel->IsOpeningWatches();
}

void TFolderTree::NoteNotCompared(const std::string& path, const std::string& mountPoint) {
    fNotCompared.insert(path);
    LogDiagnostic("FolderRefresh",
                  "The file system does not answer; the folder shows what the scan read. Path=" +
                      Quoted(path) + "; MountPoint=" + Quoted(mountPoint));
    if (fEvents.ShowNote)
        fEvents.ShowNote(CompactDisplayPath(mountPoint.empty() ? path : mountPoint) +
                         " does not answer: " + CompactDisplayPath(path) + " shows what the scan read.");
}

std::vector<std::string> TFolderTree::NotReadSince(const std::vector<std::string>& folders,
                                                   uint64_t moment) const {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    std::vector<std::string> kept;
    for (const std::string& path : folders) {
        const TIndexedFolder* folder = FindScanFolderByPath(scan, path);
        if (!folder || fReadMoments.Of(folder) < moment)
            kept.push_back(path);
    }
    return kept;
}

void TFolderTree::ReadAgain(const std::vector<std::string>& folders, int32_t generation) {
    // A folder already waiting to be read again is read once; one being read
    // is read again (see ReleaseRefreshTargets).
    std::vector<std::string> paths;
    for (const std::string& folder : folders)
        if (fReadingAgain.insert(folder).second)
            paths.push_back(folder);
    if (paths.empty())
        return;
    LogDiagnostic("FolderRefresh", "Reading folders again that changed on disk. Path=" +
                                       Quoted(paths.front()) + "; Folders=" + std::to_string(paths.size()));
    std::weak_ptr<TFolderTree*> self = fSelf;
    TReviewRefreshRequest refresh;
    refresh.Paths = paths;
    refresh.Scope = TFolderRefreshScope::frsOwnEntries;
    // The scan it compared: once that is replaced the read is dropped.
    refresh.ScanGeneration = generation;
    refresh.OnComplete = [self, paths] {
        if (auto tree = self.lock())
            for (const std::string& path : paths)
                (*tree)->fReadingAgain.erase(path);
    };
    fSession.GetFolderRefresher().QueueReviewRefresh(std::move(refresh));
}

TOnDiskCheck TFolderTree::CheckPathsOnDisk(const std::vector<std::string>& paths, TGoneReport report) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    // What the scan holds at each path, taken now: the look runs elsewhere while the tree changes.
    std::vector<TExpectedOnDisk> expected;
    expected.reserve(paths.size());
    for (const std::string& path : paths) {
        TExpectedOnDisk entry;
        entry.Path = path;
        if (const TIndexedFile* held = FindScanItemByPath(scan, path)) {
            entry.IsFolder = held->IsFolder();
            entry.ScanRoot = held->GetRootFolder()->GetFullPath();
        }
        expected.push_back(std::move(entry));
    }
    auto folders = std::make_shared<std::vector<std::string>>();
    std::weak_ptr<TFolderTree*> self = fSelf;
    auto current = [self, scan, generation]() -> TFolderTree* {
        auto tree = self.lock();
        return tree && (*tree)->fSession.IsCurrentScan(scan, generation) ? *tree : nullptr;
    };
    return {.Look = [expected = std::move(expected)] { return LookOnDisk(expected); },
            .Take = [current, report,
                     folders](const std::vector<TFoundOnDisk>& found) -> std::vector<std::string> {
                TFolderTree* tree = current();
                if (!tree)
                    return {};
                std::vector<std::string> kept, gone;
                for (const TFoundOnDisk& entry : found) {
                    (entry.Gone ? gone : kept).push_back(entry.Path);
                    if (entry.Gone && !entry.NearestFolder.empty() &&
                        std::find(folders->begin(), folders->end(), entry.NearestFolder) == folders->end())
                        folders->push_back(entry.NearestFolder);
                }
                if (gone.empty())
                    return kept;
                LogDiagnostic("FolderRefresh", "Entries gone from disk; reading their folders again. Path=" +
                                                   Quoted(gone.front()) +
                                                   "; Count=" + std::to_string(gone.size()));
                if (report == TGoneReport::grAlways || kept.empty())
                    ShowMessageBoxFromAnyThread({.Owner = tree->fShell.GetOwner(),
                                                 .Caption = "Item no longer available",
                                                 .Text = FormatEntriesGoneText(gone),
                                                 .Icon = mbiInformation});
                return kept;
            },
            .Finish =
                [current, folders, generation] {
                    TFolderTree* tree = current();
                    if (tree && !folders->empty() && !tree->fSession.IsClosing())
                        tree->ReadAgain(*folders, generation);
                }};
}

void TFolderTree::WhenOnDisk(const std::vector<TIndexedFile*>& entries,
                             std::function<void(const std::vector<TIndexedFile*>& entries)> then,
                             TDiskQuestion question) {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const TIndexedFile* entry : entries)
        paths.push_back(entry->GetFullPath());
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    std::weak_ptr<TFolderTree*> self = fSelf;
    fDiskWait.Look(
        CheckPathsOnDisk(paths, TGoneReport::grAlways), paths,
        [self, scan, generation, paths, then = std::move(then)](const std::vector<std::string>& kept) {
            auto tree = self.lock();
            if (!tree || kept.size() != paths.size() || !(*tree)->fSession.IsCurrentScan(scan, generation))
                return;
            // The entries as the scan holds them now: a refresh may have replaced them meanwhile.
            std::vector<TIndexedFile*> entries;
            for (const std::string& path : paths)
                if (TIndexedFile* entry = FindScanItemByPath(scan, path))
                    entries.push_back(entry);
            if (entries.size() == paths.size())
                then(entries);
        },
        question);
}

} // namespace bh
