/*
 * Decides for each entry whether it passes a time or name filter. Folders are accepted before
 * their time or name is looked at, and the methods only read their fields, which lets threads
 * share a filter.
 */
#include "scan/file_filters.h"

#include "foundation/file_time_helpers.h"
#include "foundation/wildcard_match.h"
#include "scan/indexed_file.h"

namespace bh {

bool TCreateFilter::IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const {
    return fileOrFolder.IsFolder() || FileTimeToDateTime(fileOrFolder.GetCreationTime()) >= fDateTime;
}

bool TModifiedFilter::IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const {
    return fileOrFolder.IsFolder() || FileTimeToDateTime(fileOrFolder.GetLastWriteTime()) >= fDateTime;
}

bool TFileNameFilter::IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const {
    return fileOrFolder.IsFolder() || MatchesWildcard(fileOrFolder.GetName(), fWildCard);
}

bool TExcludeFileNameFilter::IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const {
    return fileOrFolder.IsFolder() || !MatchesWildcard(fileOrFolder.GetName(), fWildCard);
}

// The exclude mask wins when both match: with "*.txt" and "a*", "abc.txt" is refused and "b.txt"
// passes.
bool TIncludeExcludeFileNameFilter::IncludeFileOrFolder(const TIndexedFile& fileOrFolder) const {
    if (fileOrFolder.IsFolder())
        return true;
    const auto name = fileOrFolder.GetName();
    return MatchesWildcard(name, fWildCard) && !MatchesWildcard(name, fExcludeMask);
}

} // namespace bh
