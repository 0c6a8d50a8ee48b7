// The folder tree following the disk where no watcher looked: a folder that
// opens, by the user or by the program, is compared with the disk off the
// UI thread while it shows what the scan read, and what changed meanwhile
// is read again; a command on an entry that is gone says so and reads its
// folder again.

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/user_interaction.h"
#include "main/fake_folder.h"
#include "main/folder_disk_check.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"

#include <algorithm>

namespace bh {

void TFolderTree::CheckOnDisk(TTreeNode* node) {
    TIndexedFolder* folder = node->Entry ? node->Entry->AsFolder() : nullptr;
    // A loose-files node shows what its folder's opening compared; a folder
    // whose listing has not ended is being read anyway. The folders open below
    // one read again show before that refresh is published: they are compared too.
    if (!folder || TFakeFolder::From(folder) || !folder->GetIsInitialized() ||
        !folder->GetWin32ActionsSafe() || !fSession.CanFollowUpScan())
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    std::weak_ptr<TFolderTree*> self = fSelf;
    fDiskChecks.Start(SnapshotForDiskCheck(folder, fReadMoments),
                      [self, scan, generation](const std::vector<std::string>& folders) {
                          auto tree = self.lock();
                          if (tree && !folders.empty() && (*tree)->fSession.IsCurrentScan(scan, generation))
                              (*tree)->ReadAgain(folders);
                      });
}

void TFolderTree::ReadAgain(const std::vector<std::string>& folders) {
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
    refresh.OnComplete = [self, paths] {
        if (auto tree = self.lock())
            for (const std::string& path : paths)
                (*tree)->fReadingAgain.erase(path);
    };
    fSession.GetFolderRefresher().QueueReviewRefresh(std::move(refresh));
}

bool TFolderTree::EnsureEntriesOnDisk(const std::vector<TIndexedFile*>& entries) {
    return ReportGone(EntriesGoneFromDisk(entries), {});
}

bool TFolderTree::EnsurePathsOnDisk(const std::vector<std::string>& paths) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    std::vector<TIndexedFile*> entries;
    std::vector<std::string> outside;
    for (const std::string& path : paths)
        if (TIndexedFile* entry = FindScanItemByPath(scan, path))
            entries.push_back(entry);
        else
            outside.push_back(path);
    return ReportGone(EntriesGoneFromDisk(entries), PathsGoneFromDisk(outside));
}

bool TFolderTree::ReportGone(const std::vector<TIndexedFile*>& goneEntries,
                             const std::vector<std::string>& gonePaths) {
    if (goneEntries.empty() && gonePaths.empty())
        return true;
    std::vector<std::string> paths, folders;
    for (const TIndexedFile* entry : goneEntries) {
        paths.push_back(entry->GetFullPath());
        const std::string folder = NearestFolderOnDisk(paths.back(), entry->GetRootFolder()->GetFullPath());
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    paths.insert(paths.end(), gonePaths.begin(), gonePaths.end());
    LogDiagnostic("FolderRefresh", "Entries gone from disk; reading their folders again. Path=" +
                                       Quoted(paths.front()) + "; Count=" + std::to_string(paths.size()));
    ShowMessageBoxFromAnyThread({.Owner = fShell.GetOwner(),
                                 .Caption = "Item no longer available",
                                 .Text = FormatEntriesGoneText(paths),
                                 .Icon = mbiInformation});
    if (!folders.empty() && !fSession.IsClosing()) {
        TReviewRefreshRequest refresh;
        refresh.Paths = std::move(folders);
        refresh.Scope = TFolderRefreshScope::frsOwnEntries;
        fSession.GetFolderRefresher().QueueReviewRefresh(std::move(refresh));
    }
    return false;
}

} // namespace bh
