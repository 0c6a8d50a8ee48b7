/*
 * Resolves a full path to an entry of a scan tree. NamesBelowRoot checks the path against the root
 * and splits the rest into names, then FindChildFolder is applied name by name from the root down.
 * The three public lookups differ in what they do when a name has no folder: fail, stop at the
 * last folder reached, or accept a file as the last name.
 */
#include "session/scan_path_lookup.h"

#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"

#include <string_view>
#include <vector>

namespace bh {

namespace {

// The child folder of that name; a file of the same name does not hide it.
TIndexedFolder* FindChildFolder(TIndexedFolder* folder, std::string_view name, TNameComparison comparison) {
    TIndexedFile* child = folder->FindChild(name);
    if (!child)
        return nullptr;
    if (child->IsFolder())
        return child->AsFolder();
    // FindChild gave a file, so a folder of the same name can only be found by going through the
    // folder list.
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    folder->GetChildrenSnapshot(files, folders);
    for (TIndexedFolder* candidate : folders)
        if (SameNames(candidate->GetName(), name, comparison))
            return candidate;
    return nullptr;
}

// The names of Path below the root, or false when Path is not the root or below it.
bool NamesBelowRoot(TIndexedRootFolder* root, const std::string& path, std::vector<std::string_view>& names,
                    bool& isRoot) {
    const std::string rootPath = NormalizePath(root->GetFullPath());
    // The names are views into path, so path must outlive them. A lone "/" keeps its slash.
    const std::string_view wanted = path.size() > 1 && path.back() == '/'
                                        ? std::string_view(path).substr(0, path.size() - 1)
                                        : std::string_view(path);
    const TNameComparison comparison = root->GetComparison();
    isRoot = SameNames(wanted, rootPath, comparison);
    if (isRoot)
        return true;
    // Index of the first character after the root and its slash. For root "/data" it is 6:
    // "/data/a/b" has a slash at index 5 and gives "a" and "b", while "/database" has a "b" there
    // and is refused. For root "/" it is 1.
    const size_t prefix = rootPath == "/" ? 1 : rootPath.size() + 1;
    if (wanted.size() <= prefix || wanted[prefix - 1] != '/' ||
        !SameNames(wanted.substr(0, prefix - 1), std::string_view(rootPath).substr(0, prefix - 1),
                   comparison))
        return false;
    for (size_t from = prefix; from <= wanted.size();) {
        size_t to = wanted.find('/', from);
        if (to == std::string_view::npos)
            to = wanted.size();
        // Empty names from doubled slashes are skipped, so "/data//a" gives just "a".
        if (to > from)
            names.push_back(wanted.substr(from, to - from));
        from = to + 1;
    }
    // A true result without isRoot therefore promises at least one name, which FindScanItemByPath
    // relies on.
    return !names.empty();
}

// The folder reached from the root through the first `count` names, or null.
TIndexedFolder* Descend(TIndexedRootFolder* root, const std::vector<std::string_view>& names, size_t count) {
    TIndexedFolder* folder = root;
    for (size_t i = 0; folder && i < count; ++i)
        folder = FindChildFolder(folder, names[i], root->GetComparison());
    return folder;
}

} // namespace

TIndexedFolder* FindScanFolderByPath(TIndexedRootFolder* root, const std::string& path) {
    std::vector<std::string_view> names;
    bool isRoot = false;
    if (!root || !NamesBelowRoot(root, path, names, isRoot))
        return nullptr;
    // For the root itself names is empty, so Descend takes no step and returns the root.
    return Descend(root, names, names.size());
}

TIndexedFolder* FindScanFolderHolding(TIndexedRootFolder* root, const std::string& path) {
    std::vector<std::string_view> names;
    bool isRoot = false;
    if (!root || !NamesBelowRoot(root, path, names, isRoot))
        return nullptr;
    TIndexedFolder* folder = root;
    // Stops at the first name that is no folder: for "/data/a/b.txt" the result is the folder "a"
    // when "b.txt" is a file or absent.
    for (std::string_view name : names) {
        TIndexedFolder* child = FindChildFolder(folder, name, root->GetComparison());
        if (!child)
            break;
        folder = child;
    }
    return folder;
}

TIndexedFile* FindScanItemByPath(TIndexedRootFolder* root, const std::string& path) {
    std::vector<std::string_view> names;
    bool isRoot = false;
    if (!root || !NamesBelowRoot(root, path, names, isRoot))
        return nullptr;
    // Must come before the descent, since names is empty here and names.size() - 1 would wrap
    // around.
    if (isRoot)
        return root;
    TIndexedFolder* folder = Descend(root, names, names.size() - 1);
    if (!folder)
        return nullptr;
    if (TIndexedFolder* child = FindChildFolder(folder, names.back(), root->GetComparison()))
        return child;
    return folder->FindChild(names.back());
}

} // namespace bh
