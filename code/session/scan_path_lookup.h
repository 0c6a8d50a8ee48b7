#pragma once
// Finding an entry of a scan tree by its full path, under the tree's name
// rule. Safe on any thread while the tree is not changed meanwhile (a lease,
// or the task that owns the tree's changes).

#include <string>

namespace bh {

class TIndexedFile;
class TIndexedFolder;
class TIndexedRootFolder;

// The folder of the scan whose full path is Path (one trailing "/"
// ignored): the root itself, or the folder reached from it name by name;
// null when there is none.
TIndexedFolder* FindScanFolderByPath(TIndexedRootFolder* root, const std::string& path);

// The innermost folder of the scan that is Path or holds it: the root, or
// the deepest folder reached from it name by name; null for a path outside
// the scan.
TIndexedFolder* FindScanFolderHolding(TIndexedRootFolder* root, const std::string& path);

// The file or folder of the scan with exactly that path: the root, or the
// child of that name (a folder before a file) of the folder that holds it.
TIndexedFile* FindScanItemByPath(TIndexedRootFolder* root, const std::string& path);

} // namespace bh
