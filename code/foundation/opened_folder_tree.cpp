/*
 * Opens a folder and, on request, walks depth-first through the folders under it, collecting an
 * open descriptor for each. The list in the tree is both the result and the state of the walk: a
 * child is opened by name relative to its parent's stored descriptor, so no full path is resolved
 * again.
 */
#include "foundation/opened_folder_tree.h"

#include "foundation/safe_directory_tree.h"
#include "platform/directory_enumerator.h"

namespace bh {

namespace {

void OpenBelow(TOpenedFolderTree& tree, size_t at, int depth) {
    if (depth >= kSafeDirectoryMaxDepth)
        return;
    std::vector<std::string> subfolders;
    {
        TDirectoryEnumerator enumerator;
        enumerator.List(tree.Folders[at].Folder.Get());
        for (const TDirectoryEntry& entry : enumerator.Entries())
            if (entry.Status.Kind == fkDirectory && !entry.IsMountPoint)
                subfolders.emplace_back(entry.Name);
    }
    for (const std::string& name : subfolders) {
        TUniqueFd child;
        // The parent is looked up by index each time, because push_back here and in the recursion
        // may move the vector's elements and leave references dangling.
        if (OpenDirectoryAt(tree.Folders[at].Folder.Get(), name.c_str(), child) != ERROR_SUCCESS)
            continue;
        const std::string& relative = tree.Folders[at].Relative;
        tree.Folders.push_back(
            {.Relative = relative.empty() ? name : relative + "/" + name, .Folder = std::move(child)});
        OpenBelow(tree, tree.Folders.size() - 1, depth + 1);
    }
}

} // namespace

TOpenedFolderTree OpenFolderTree(const std::string& folder, TFolderTreeReach reach) {
    TOpenedFolderTree tree;
    TUniqueFd opened;
    tree.Error = OpenNamedDirectory(folder, opened);
    if (tree.Error != ERROR_SUCCESS)
        return tree;
    tree.Folders.push_back({.Relative = {}, .Folder = std::move(opened)});
    if (reach == TFolderTreeReach::frSubtree)
        OpenBelow(tree, 0, 0);
    return tree;
}

} // namespace bh
