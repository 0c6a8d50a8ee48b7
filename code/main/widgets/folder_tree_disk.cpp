// The folder tree following the disk where no watcher looked: a folder the
// user opens is compared with the disk first, and what changed meanwhile is
// read again before its rows show; a command on an entry that is gone says
// so and reads its folder again.

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/user_interaction.h"
#include "main/fake_folder.h"
#include "main/folder_disk_check.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>

namespace bh {

bool TFolderTree::ReadAgainBeforeOpening(TTreeNode* node) {
    TIndexedFolder* folder = node->Entry ? node->Entry->AsFolder() : nullptr;
    // A loose-files node shows what its folder's opening read; a folder whose
    // listing has not ended is being read anyway.
    if (!folder || TFakeFolder::From(folder) || !folder->GetIsInitialized() ||
        !folder->GetWin32ActionsSafe() || !fSession.CanFollowUpShownScan() || !CanExpandNode(node))
        return false;
    std::vector<std::string> paths = FoldersToReadAgain(folder, fReadMoments);
    if (paths.empty())
        return false;
    const std::string path = folder->GetFullPath();
    LogDiagnostic("FolderRefresh", "Reading folders again that changed on disk before they show. Path=" +
                                       Quoted(path) + "; Folders=" + std::to_string(paths.size()));
    // While a reader holds the tree the folder opens as it is, and its rows
    // follow once the refresh could run; the task of the last scan or
    // refresh is let go within a tick of the window's timer.
    const bool openAfterwards = !fSession.HasActiveTreeReaders();
    if (openAfterwards)
        fView->SetNodeExpanded(node, false);
    // After this event: the refresh lets go of rows, this node's among them.
    std::weak_ptr<TFolderTree*> self = fSelf;
    QMetaObject::invokeMethod(
        this,
        [this, self, path, openAfterwards, paths = std::move(paths)]() mutable {
            TReviewRefreshRequest refresh;
            refresh.Paths = std::move(paths);
            refresh.Scope = TFolderRefreshScope::frsOwnEntries;
            if (openAfterwards)
                refresh.OnComplete = [self, path] {
                    if (auto tree = self.lock())
                        (*tree)->OpenAfterReading(path);
                };
            fSession.GetFolderRefresher().QueueReviewRefresh(std::move(refresh));
        },
        Qt::QueuedConnection);
    return openAfterwards;
}

void TFolderTree::OpenAfterReading(const std::string& path) {
    if (fSession.IsClosing())
        return;
    TTreeNode* node = fModel->FindNodeByPath(path);
    // A node made again meanwhile has no record yet: it is found in its
    // folder's node, which is open.
    if (!node)
        if (TTreeNode* parent = fModel->FindNodeByPath(ExtractFileDir(path)))
            node = MatchingChildNode(parent, ExtractFileName(path));
    // Not compared again: what it shows was just read.
    if (node)
        fView->SetNodeExpanded(node, true);
}

bool TFolderTree::EnsureEntriesOnDisk(const std::vector<TIndexedFile*>& entries) {
    const std::vector<TIndexedFile*> gone = EntriesGoneFromDisk(entries);
    if (gone.empty())
        return true;
    std::vector<std::string> paths, folders;
    for (const TIndexedFile* entry : gone) {
        paths.push_back(entry->GetFullPath());
        TIndexedFolder* folder = NearestFolderOnDisk(entry);
        if (folder && std::find(folders.begin(), folders.end(), folder->GetFullPath()) == folders.end())
            folders.push_back(folder->GetFullPath());
    }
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
