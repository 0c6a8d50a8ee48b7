#pragma once
// Folder chains deeper than one path string may reach, made one level at a
// time relative to descriptors.

#include <string>

namespace bh::test {

// Creates `depth` nested folders named `name` below `base` and returns the
// deepest one's full path.
std::string MakeDeepFolder(const std::string& base, int depth, const std::string& name);

// MakeDeepFolder, then a file `fileName` holding `bytes` in the deepest
// folder; returns the file's full path.
std::string MakeDeepFile(const std::string& base, int depth, const std::string& name,
                         const std::string& fileName, const std::string& bytes);

} // namespace bh::test
