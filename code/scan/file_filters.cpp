#include "scan/file_filters.h"

#include "foundation/file_time_helpers.h"
#include "foundation/wildcard_match.h"
#include "scan/indexed_file.h"

namespace bh {

bool TCreateFilter::IncludeFileOrFolder(const TIndexedFile& FileOrFolder) const {
    return FileOrFolder.IsFolder() || FileTimeToDateTime(FileOrFolder.GetCreationTime()) >= fDateTime;
}

bool TModifiedFilter::IncludeFileOrFolder(const TIndexedFile& FileOrFolder) const {
    return FileOrFolder.IsFolder() || FileTimeToDateTime(FileOrFolder.GetLastWriteTime()) >= fDateTime;
}

bool TFileNameFilter::IncludeFileOrFolder(const TIndexedFile& FileOrFolder) const {
    return FileOrFolder.IsFolder() || MatchesWildcard(FileOrFolder.GetName(), fWildCard);
}

bool TExcludeFileNameFilter::IncludeFileOrFolder(const TIndexedFile& FileOrFolder) const {
    return FileOrFolder.IsFolder() || !MatchesWildcard(FileOrFolder.GetName(), fWildCard);
}

bool TIncludeExcludeFileNameFilter::IncludeFileOrFolder(const TIndexedFile& FileOrFolder) const {
    if (FileOrFolder.IsFolder())
        return true;
    const auto name = FileOrFolder.GetName();
    return MatchesWildcard(name, fWildCard) && !MatchesWildcard(name, fExcludeMask);
}

} // namespace bh
