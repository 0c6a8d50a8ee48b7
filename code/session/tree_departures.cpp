/*
 * Narrows down which rows of a list may be stale by comparing path texts, then confirms a single
 * row by a lookup in the tree.
 */
#include "session/tree_departures.h"

#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"

namespace bh {

// The departures are kept by reference and must outlive the check. fHolders gets one parent per
// departed path, at the same index.
TTreeDepartureCheck::TTreeDepartureCheck(TIndexedRootFolder* scan, const TTreeDepartures& departures)
    : fScan(scan), fDepartures(departures),
      fComparison(scan ? scan->GetComparison() : TNameComparison::Exact) {
    for (const std::string& path : departures.Paths)
        fHolders.push_back(ExtractFileDir(path));
}

// With "/a/b" departed, "/a/b/c" and "/a" answer true, "/" and "/a/d" false.
bool TTreeDepartureCheck::MayHaveLeft(const std::string& folder) const {
    for (size_t i = 0; i < fDepartures.Paths.size(); ++i)
        if (IsSameOrInsidePath(folder, fDepartures.Paths[i], fComparison) ||
            SameNames(folder, fHolders[i], fComparison))
            return true;
    return false;
}

bool TTreeDepartureCheck::HasLeft(const std::string& path, bool isFolder) const {
    const TIndexedFile* entry = FindScanItemByPath(fScan, path);
    return !entry || entry->IsFolder() != isFolder;
}

} // namespace bh
