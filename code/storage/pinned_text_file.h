#pragma once
// A small text file of another program read in one go.

#include <cstdint>
#include <string>

namespace bh {

// The file's text, trimmed: a regular file below its pinned folder (never
// through a symbolic link), of 1 to maximumSize bytes, read whole. True
// when the trimmed text is not empty.
bool ReadPinnedTextFile(const std::string& fileName, int64_t maximumSize, std::string& text);

} // namespace bh
