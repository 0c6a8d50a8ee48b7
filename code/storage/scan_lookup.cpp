/*
 * Resolves a full path to the folder or file the scan holds for it. The file lookup splits the
 * path at its last slash, sends the folder part through the folder lookup, and compares the rest
 * with the names in that folder.
 */
#include "storage/scan_lookup.h"

#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_paths.h"

namespace bh {

TIndexedFolder* FindFolder(TIndexedRootFolder* scan, const std::string& path,
                           const TConsumerStorageCancellationCheck& isCancelled) {
    if (!scan || path.empty())
        return nullptr;
    return FindIndexedFolder(scan, path, isCancelled, itcaDirect);
}

TIndexedFile* FindScannedFile(TIndexedRootFolder* scan, const std::string& fileName,
                              const TConsumerStorageCancellationCheck& isCancelled) {
    if (!scan || fileName.empty())
        return nullptr;
    const std::string_view trimmed = TrimTrailingSeparators(fileName);
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == trimmed.size())
        return nullptr;
    // A file directly under the root keeps its slash as the folder: "/notes.txt" has its slash at
    // 0 and gives "/", where substr(0, 0) would give an empty path that FindFolder refuses.
    const std::string folderPath = slash == 0 ? std::string("/") : std::string(trimmed.substr(0, slash));
    TIndexedFolder* folder = FindFolder(scan, folderPath, isCancelled);
    if (!folder)
        return nullptr;
    const std::string_view name = trimmed.substr(slash + 1);
    const TNameComparison rule = scan->GetComparison();
    for (TIndexedFile* entry : folder->GetFiles()) {
        if (isCancelled && isCancelled())
            return nullptr;
        if (SameNames(entry->GetName(), name, rule))
            return entry;
    }
    return nullptr;
}

} // namespace bh
