#pragma once
// Folder chains deeper than one path string may reach, made one level at a
// time relative to descriptors.

#include <string>

namespace bh::test {

// Creates `depth` nested folders named `name` below `base` and returns the
// deepest one's full path.
std::string MakeDeepFolder(const std::string& base, int depth, const std::string& name);

constexpr unsigned kKeepOwner = ~0u;

// MakeDeepFolder, then `count` empty files in the deepest folder, each
// named `stem` followed by its number, all given to `owner` (as root);
// returns the folder's full path.
std::string MakeDeepFiles(const std::string& base, int depth, const std::string& name,
                          const std::string& stem, int count, unsigned owner = kKeepOwner);

// MakeDeepFolder, then a file `fileName` holding `bytes` in the deepest
// folder; returns the file's full path.
std::string MakeDeepFile(const std::string& base, int depth, const std::string& name,
                         const std::string& fileName, const std::string& bytes);

} // namespace bh::test
