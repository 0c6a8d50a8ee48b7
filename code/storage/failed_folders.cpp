/*
 * Keeps the failed paths, trimmed of trailing separators, in a set sorted as a tree, and trims
 * each asked path the same way before searching.
 */
#include "storage/failed_folders.h"

#include "storage/analysis_paths.h"

namespace bh {

TFailedFolders::TFailedFolders(const std::vector<TScanError>& errors, TNameComparison rule)
    : fPaths(TPathTreeOrder{rule}) {
    for (const TScanError& error : errors)
        if (std::string_view path = TrimTrailingSeparators(error.FileName); !path.empty())
            fPaths.emplace(path);
}

bool TFailedFolders::HasAtOrBelow(std::string_view path) const {
    path = TrimTrailingSeparators(path);
    if (path.empty() || fPaths.empty())
        return false;
    // In tree order a folder is followed directly by everything below it.
    auto it = fPaths.lower_bound(path);
    // The first entry not before the path decides: for "/a/b", a failed "/a/b/c" is found here.
    return it != fPaths.end() && IsSameOrBelowPath(*it, path, GetRule());
}

bool TFailedFolders::Contains(std::string_view path) const {
    path = TrimTrailingSeparators(path);
    return !path.empty() && fPaths.find(path) != fPaths.end();
}

} // namespace bh
