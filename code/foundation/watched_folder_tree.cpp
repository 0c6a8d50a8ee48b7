/*
 * Keeps two indexes in step, watch to relative path and relative path to watch, while folders are
 * added, moved and dropped. A walk adds a watch on an open folder, records it, then lists the
 * folder and goes into its subfolders. Events are turned into paths through the first index;
 * removals and moves take a whole subtree through the second, whose sorted keys make it a range.
 * The watched folder itself has the empty relative path.
 */
#include "foundation/watched_folder_tree.h"

#include "foundation/safe_directory_tree.h"
#include "platform/directory_enumerator.h"

#include <vector>

namespace bh {

namespace {

std::string JoinRelative(const std::string& relative, std::string_view name) {
    return relative.empty() ? std::string(name) : relative + "/" + std::string(name);
}

} // namespace

TWatchedFolderTree::TWatchedFolderTree(IInotifyWatches& inotify, std::string folder, uint32_t mask,
                                       bool subtree)
    : fInotify(inotify), fFolder(std::move(folder)), fMask(mask), fSubtree(subtree) {}

std::string TWatchedFolderTree::FullPath(const std::string& relative) const {
    return fFolder + relative;
}

std::string TWatchedFolderTree::GetFolderPath() const {
    return fFolder.size() > 1 ? fFolder.substr(0, fFolder.size() - 1) : fFolder;
}

DWORD TWatchedFolderTree::WatchFolder() {
    TUniqueFd folder;
    if (DWORD e = OpenNamedDirectory(fFolder, folder))
        return e;
    return WatchOpenFolder(folder.Get(), "", 0, {});
}

DWORD TWatchedFolderTree::WatchOpenedFolder(int dirFd) {
    return WatchOpenFolder(dirFd, "", 0, {});
}

DWORD TWatchedFolderTree::WatchOpenedTree(const TOpenedFolderTree& tree) {
    if (tree.Error != ERROR_SUCCESS)
        return tree.Error;
    if (tree.Folders.empty())
        return ERROR_PATH_NOT_FOUND;
    for (const TOpenedFolder& folder : tree.Folders) {
        // The folder itself must come before those below it in the list: without subfolders the
        // loop ends at the first entry that has a relative path.
        if (!fSubtree && !folder.Relative.empty())
            break;
        int watchId = -1;
        if (DWORD e = fInotify.AddWatchAt(folder.Folder.Get(), fMask, watchId)) {
            // Only a failed watch of the folder itself fails the call; a subfolder that cannot be
            // watched is left out.
            if (folder.Relative.empty())
                return e;
            continue;
        }
        Record(watchId, folder.Relative);
    }
    return ERROR_SUCCESS;
}

bool TWatchedFolderTree::Resolve(int watchId, const std::string& name, std::string& fullPath,
                                 std::string& relative) const {
    auto it = fRelative.find(watchId);
    if (it == fRelative.end())
        return false;
    relative = name.empty() ? it->second : JoinRelative(it->second, name);
    fullPath = relative.empty() ? GetFolderPath() : FullPath(relative);
    return true;
}

void TWatchedFolderTree::Record(int watchId, const std::string& relative) {
    // Inotify gives the same watch for a folder already watched, even when it is reached by a new
    // path. The old path is dropped first, or it would go on pointing at this watch.
    auto known = fRelative.find(watchId);
    if (known != fRelative.end())
        fWatchIds.erase(known->second);
    fRelative[watchId] = relative;
    fWatchIds[relative] = watchId;
}

DWORD TWatchedFolderTree::WatchOpenFolder(int dirFd, const std::string& relative, int depth,
                                          const TEntryProc& onEntry) {
    int watchId = -1;
    // The watch comes before the listing: an entry made in between is then reported by the watch,
    // though it may also turn up in the listing.
    if (DWORD e = fInotify.AddWatchAt(dirFd, fMask, watchId))
        return e;
    Record(watchId, relative);
    if (!fSubtree || depth >= kSafeDirectoryMaxDepth)
        return ERROR_SUCCESS;
    std::vector<std::string> subfolders;
    {
        TDirectoryEnumerator enumerator;
        enumerator.List(dirFd);
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            std::string entryRelative = JoinRelative(relative, entry.Name);
            if (onEntry)
                onEntry(FullPath(entryRelative), entry.Status.Kind == fkDirectory);
            // A mount point is still passed to onEntry above, but it is not entered.
            if (entry.Status.Kind == fkDirectory && !entry.IsMountPoint)
                subfolders.emplace_back(entry.Name);
        }
    }
    // One descriptor per level: the listing is done before going deeper.
    for (const std::string& name : subfolders) {
        TUniqueFd child;
        if (OpenDirectoryAt(dirFd, name.c_str(), child) == ERROR_SUCCESS)
            WatchOpenFolder(child.Get(), JoinRelative(relative, name), depth + 1, onEntry);
    }
    return ERROR_SUCCESS;
}

void TWatchedFolderTree::AddFolder(const std::string& relative, const TEntryProc& onEntry) {
    if (!fSubtree)
        return;
    TUniqueFd folder;
    if (OpenDirectory(FullPath(relative), folder) == ERROR_SUCCESS)
        WatchOpenFolder(folder.Get(), relative, 1, onEntry);
}

std::vector<std::pair<std::string, int>> TWatchedFolderTree::TakeSubtree(const std::string& relative) {
    std::vector<std::pair<std::string, int>> taken;
    // The folder is looked up apart from the range, because names such as "a-b" sort between "a"
    // and "a/" and must not be taken along.
    auto self = fWatchIds.find(relative);
    if (self != fWatchIds.end())
        taken.push_back(*self);
    // Below "a" lie the keys from "a/" up to "a0" ('0' follows '/').
    auto first = fWatchIds.lower_bound(relative + "/");
    auto last = fWatchIds.lower_bound(relative + "0");
    taken.insert(taken.end(), first, last);
    for (const auto& entry : taken)
        fWatchIds.erase(entry.first);
    return taken;
}

void TWatchedFolderTree::RemoveFolder(const std::string& relative) {
    for (const auto& [path, watchId] : TakeSubtree(relative)) {
        fInotify.RemoveWatch(watchId);
        fRelative.erase(watchId);
    }
}

void TWatchedFolderTree::MoveFolder(const std::string& from, const std::string& to) {
    for (const auto& [path, watchId] : TakeSubtree(from)) {
        // Moving "a/b" to "c" turns "a/b/x" into "c" + "/x". The watches themselves stay, since
        // they follow the folder and not its name.
        std::string renamed = to + path.substr(from.size());
        fWatchIds[renamed] = watchId;
        fRelative[watchId] = renamed;
    }
}

void TWatchedFolderTree::Forget(int watchId) {
    auto it = fRelative.find(watchId);
    if (it == fRelative.end())
        return;
    auto path = fWatchIds.find(it->second);
    // The path may by now belong to a newer watch, when a folder was made again under the same
    // name; that entry must stay.
    if (path != fWatchIds.end() && path->second == watchId)
        fWatchIds.erase(path);
    fRelative.erase(it);
}

void TWatchedFolderTree::Rewalk() {
    std::unordered_map<int, std::string> before = std::move(fRelative);
    fRelative.clear();
    fWatchIds.clear();
    // If the folder itself cannot be opened or watched, nothing is recorded and the loop below
    // removes every old watch.
    WatchFolder();
    // Adding a folder already watched gives its watch again, so what is not
    // found now belongs to folders that are gone.
    for (const auto& entry : before)
        if (!fRelative.contains(entry.first))
            fInotify.RemoveWatch(entry.first);
}

} // namespace bh
