/*
 * Turns the paths of a finished deletion into at most two refresh requests: the first for the
 * folders that held them, the second, only after a move to the Trash, for the Trash folders that
 * took them. Holders are gathered without repeats, so many items deleted from one folder cost one
 * entry. Nothing is refreshed here; the requests are only built and returned.
 */
#include "session/deletion_refresh.h"

#include "fileops/recycle_bin.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "session/trash_refresh_folders.h"

#include <algorithm>

namespace bh {

namespace {

// The folder of the scan that holds `path`, each once; none outside the scan.
void AddHolderOnce(std::vector<std::string>& folders, TIndexedRootFolder* scan, const std::string& path) {
    const TIndexedFolder* holder = FindScanFolderHolding(scan, path);
    if (holder && std::find(folders.begin(), folders.end(), holder->GetFullPath()) == folders.end())
        folders.push_back(holder->GetFullPath());
}

} // namespace

std::vector<TReviewRefreshRequest> MakeDeletionRefreshes(TIndexedRootFolder* scan,
                                                         const std::vector<std::string>& deletedPaths,
                                                         TDeletionMode mode) {
    std::vector<TReviewRefreshRequest> refreshes;
    if (!scan || deletedPaths.empty())
        return refreshes;
    std::vector<std::string> holders;
    for (const std::string& path : deletedPaths) {
        // The parent is looked up instead of the path itself, so a deleted folder leads to the
        // folder that listed it. For an item /t/files/a deleted permanently the parent is
        // /t/files, and if /t is a user's Trash folder, /t/info is looked up as well.
        const std::string parent = ExtractFileDir(path);
        AddHolderOnce(holders, scan, parent);
        // An item of a Trash deleted for good took its .trashinfo along.
        if (mode == TDeletionMode::dmPermanently && ExtractFileName(parent) == "files" &&
            IsRecycleBinUserFolder(ExtractFileDir(parent)))
            AddHolderOnce(holders, scan, JoinPath(ExtractFileDir(parent), "info"));
    }
    // Failures are only logged: the deletion itself went as reported.
    if (!holders.empty())
        refreshes.push_back({.Paths = std::move(holders),
                             .OnComplete = {},
                             .ErrorTitle = {},
                             .ErrorLead = {},
                             .ExpectedPresentationGeneration = -1,
                             .RefreshOverview = true,
                             .Scope = TFolderRefreshScope::frsOwnEntries});
    // Does not depend on holders having been found, so this request can be the only one returned.
    // Unlike the first it carries an error title and lead, and it leaves Scope at its default.
    if (mode == TDeletionMode::dmToTrash)
        if (std::vector<std::string> trashFolders = ScanFoldersOfTrashTaking(scan, deletedPaths);
            !trashFolders.empty())
            refreshes.push_back(
                {.Paths = std::move(trashFolders),
                 .OnComplete = {},
                 .ErrorTitle = "Trash refresh",
                 .ErrorLead = "Could not completely refresh the Trash after moving items to it.",
                 .ExpectedPresentationGeneration = -1,
                 .RefreshOverview = true});
    return refreshes;
}

} // namespace bh
