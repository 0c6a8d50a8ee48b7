#pragma once
// The captions and messages of the "Find Files" commands.

#include <cstdint>
#include <string>

namespace bh {

// "%s files" with the count in the user's format.
std::string FileListCaption(size_t fileCount);
// "%s file types in \"%s\"".
std::string FileTypesCaption(size_t typeCount, const std::string& folder);
// "%s - %d matches found in %s".
std::string SearchResultsCaption(const std::string& mask, size_t matchCount, const std::string& folder);
// "%s duplicate sets in \"%s\"", "No duplicate sets in \"%s\"".
std::string DuplicateSetsCaption(size_t setCount, const std::string& folder);
// "%s possible duplicate sets - metadata matches", "No possible duplicate sets".
std::string PossibleDuplicatesCaption(size_t setCount);

// What a search without a match says: the folder, the hint about a higher
// folder unless it is the scan root, and the online-only files skipped.
std::string NoMatchesMessage(const std::string& folder, bool isScanRoot, int32_t skippedOnlineOnlyFileCount);
std::string NoDuplicatesMessage(const std::string& folder, bool isScanRoot,
                                int32_t skippedOnlineOnlyFileCount);

} // namespace bh
