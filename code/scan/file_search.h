#pragma once
// File search below a folder of the scan tree: names (or paths) matched in
// memory, contents read only for the candidates of a content search.
// TIndexedFolder::FindFilesOrFolders (defined in file_search.cpp) is the
// entry point; the name matcher is here for its tests and other callers.

#include <functional>
#include <string>

namespace bh {

class TIndexedFile;

// True when the entry (a file or a folder) matches the name pattern.
using TFileNameMatcher = std::function<bool(const TIndexedFile& entry)>;

// The matcher of a pattern, by the first rule that applies:
//  - empty, "*" or "*.*": every entry;
//  - "*" or "?" and a "/": the entry's full path by MatchesWildcard;
//  - "*" or "?": the entry's name by MatchesWildcard;
//  - a "/": the pattern occurs in the full path;
//  - otherwise: the pattern occurs in the name.
// The occurrence tests fold the letters a-z only.
TFileNameMatcher GetFileMatcher(const std::string& fileWildcard);

// True for an empty pattern, "*" and "*.*".
bool MatchesAllEntries(const std::string& fileWildcard);

} // namespace bh
