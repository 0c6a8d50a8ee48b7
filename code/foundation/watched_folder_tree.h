#pragma once
// The inotify watches of one watched folder and, when asked, of every folder
// below it: which watch stands for which folder, kept right as folders
// appear, go and move. Folders are entered without following symbolic links
// and without crossing into other mounted file systems. Not thread-safe: the
// reader thread of the watch alone uses it once it runs.

#include "foundation/inotify_hub.h"
#include "foundation/opened_folder_tree.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bh {

class TWatchedFolderTree {
public:
    // `folder` ends with "/"; `mask` is what every watch reports.
    TWatchedFolderTree(IInotifyWatches& inotify, std::string folder, uint32_t mask, bool subtree);

    // Watches the folder (a symbolic link to it is followed) and, with
    // subfolders, every folder below it. Returns the Win32 code of a failed
    // watch of the folder itself; folders below that cannot be watched are
    // left out.
    DWORD WatchFolder();
    // The same for the folder open on `dirFd` (opened where waiting on its
    // file system does no harm): its own watch needs no look at the disk.
    DWORD WatchOpenedFolder(int dirFd);
    // The same for the folders opened already (with subfolders, those below
    // it too): no look at the disk at all.
    DWORD WatchOpenedTree(const TOpenedFolderTree& tree);

    // The full path of `name` in the folder of the watch, and its path
    // relative to the watched folder; false for a watch no longer known.
    bool Resolve(int watchId, const std::string& name, std::string& fullPath, std::string& relative) const;
    // The watched folder itself, without the final "/" (except for "/").
    std::string GetFolderPath() const;
    bool GetSubtree() const { return fSubtree; }

    // A folder appeared at `relative`: watches it and every folder below it.
    // With onEntry, every entry found below it is passed (full path, and
    // whether it is a folder).
    using TEntryProc = std::function<void(const std::string& fullPath, bool isDir)>;
    void AddFolder(const std::string& relative, const TEntryProc& onEntry = {});
    // A folder went from `relative`: drops its watches and those below it.
    void RemoveFolder(const std::string& relative);
    // A folder moved inside the watched tree.
    void MoveFolder(const std::string& from, const std::string& to);
    // The kernel ended the watch.
    void Forget(int watchId);
    // After lost events: watches every folder found now and drops the
    // watches of folders that are gone.
    void Rewalk();

private:
    // Watches the folder open on dirFd and, with subfolders, walks below it.
    DWORD WatchOpenFolder(int dirFd, const std::string& relative, int depth, const TEntryProc& onEntry);
    void Record(int watchId, const std::string& relative);
    // Takes the folder at `relative` and those below it out of the path index.
    std::vector<std::pair<std::string, int>> TakeSubtree(const std::string& relative);
    std::string FullPath(const std::string& relative) const;

    IInotifyWatches& fInotify;
    const std::string fFolder;
    const uint32_t fMask;
    const bool fSubtree;
    std::unordered_map<int, std::string> fRelative; // by watch
    std::map<std::string, int> fWatchIds;           // by relative path, so a subtree is one range
};

} // namespace bh
