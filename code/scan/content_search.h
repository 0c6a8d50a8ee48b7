#pragma once
// Whether one file contains a text in any of several byte forms (ANSI,
// UTF-8, UTF-16, hexadecimal bytes), read in 4 MiB windows, each searched
// with Boyer-Moore-Horspool. Reentrant: any number of threads may search
// different files at once.

#include "scan/horspool_search.h"
#include "scan/search_match.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The read window; its buffer also holds the longest pattern's length less
// one byte of overlap, so a match that starts in a window is found there.
constexpr int64_t kContentSearchWindow = 4194304;

// The byte forms of one text, prepared once for all files of a search.
class TContentPatterns {
public:
    TContentPatterns(const std::string& text, TSearchMatches matches);

    bool IsEmpty() const { return fSearchers.empty(); }
    int64_t GetLongestLength() const { return fLongest; }
    // The smallest offset at which any form matches, or -1.
    int64_t Find(const uint8_t* data, int64_t dataLength) const;

private:
    void Add(std::vector<uint8_t> pattern, TPatternKind kind);

    std::vector<TPatternSearcher> fSearchers;
    int64_t fLongest = 0;
};

// The offset of a match in the file, or -1. ErrorCode is 0, or the Win32
// code of the failure when opening or reading fails; then EInOutError is
// raised ("Error opening file", "Error reading file", or the short read).
// The file is opened below its pinned folder, never through a symbolic link.
int64_t FindInFile(const std::string& fileName, const std::string& text, TSearchMatches matches,
                   int32_t& errorCode);
int64_t FindInFile(const std::string& fileName, const TContentPatterns& patterns, int32_t& errorCode);

} // namespace bh
