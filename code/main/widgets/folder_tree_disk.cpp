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
#include "platform/folder_stamp.h"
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
    const uint64_t asked = FileTimeTicks(CurrentFileStampTime());
    std::weak_ptr<TFolderTree*> self = fSelf;
    fDiskChecks.Start(SnapshotForDiskCheck(folder, fReadMoments),
                      [self, scan, generation, asked](const std::vector<std::string>& folders) {
                          auto tree = self.lock();
                          if (tree && !folders.empty() && (*tree)->fSession.IsCurrentScan(scan, generation))
                              (*tree)->ReadAgain((*tree)->NotReadSince(folders, asked), generation);
                      });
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

namespace {

// Whether the path still names what the scan holds there; a path the scan
// does not hold is looked at on disk alone.
bool IsGoneFromDisk(TIndexedRootFolder* scan, const std::string& path, TIndexedFile*& entry) {
    entry = FindScanItemByPath(scan, path);
    return entry ? !EntriesGoneFromDisk({entry}).empty() : !PathsGoneFromDisk({path}).empty();
}

} // namespace

bool TFolderTree::EnsureEntriesOnDisk(const std::vector<TIndexedFile*>& entries) {
    return ReportGone(EntriesGoneFromDisk(entries), {});
}

bool TFolderTree::EnsurePathsOnDisk(const std::vector<std::string>& paths) {
    return KeepPathsOnDisk(paths).size() == paths.size();
}

std::vector<std::string> TFolderTree::KeepPathsOnDisk(const std::vector<std::string>& paths) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    std::vector<std::string> kept, gonePaths;
    std::vector<TIndexedFile*> goneEntries;
    for (const std::string& path : paths) {
        TIndexedFile* entry = nullptr;
        if (!IsGoneFromDisk(scan, path, entry))
            kept.push_back(path);
        else if (entry)
            goneEntries.push_back(entry);
        else
            gonePaths.push_back(path);
    }
    if (kept.empty())
        ReportGone(goneEntries, gonePaths);
    else
        ReadGoneAgain(DescribeGoneFromDisk(goneEntries, gonePaths));
    return kept;
}

bool TFolderTree::ReportGone(const std::vector<TIndexedFile*>& goneEntries,
                             const std::vector<std::string>& gonePaths) {
    const TGoneFromDisk gone = DescribeGoneFromDisk(goneEntries, gonePaths);
    if (gone.Paths.empty())
        return true;
    ReadGoneAgain(gone);
    ShowMessageBoxFromAnyThread({.Owner = fShell.GetOwner(),
                                 .Caption = "Item no longer available",
                                 .Text = FormatEntriesGoneText(gone.Paths),
                                 .Icon = mbiInformation});
    return false;
}

void TFolderTree::ReadGoneAgain(const TGoneFromDisk& gone) {
    if (gone.Paths.empty())
        return;
    LogDiagnostic("FolderRefresh",
                  "Entries gone from disk; reading their folders again. Path=" + Quoted(gone.Paths.front()) +
                      "; Count=" + std::to_string(gone.Paths.size()));
    if (!gone.Folders.empty() && !fSession.IsClosing())
        ReadAgain(gone.Folders, fSession.GetGeneration());
}

} // namespace bh
