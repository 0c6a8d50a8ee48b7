#pragma once
// The swap files the kernel uses now (/proc/swaps), so that the overview
// counts them as space the system manages, never as a large file to clean up.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The paths of the lines of type "file" of a /proc/swaps text, with their
// octal escapes ("\040" for a blank) decoded; the header and partitions are
// left out.
std::vector<std::string> ParseSwapFiles(std::string_view text);

// The active swap files; none when /proc/swaps cannot be read.
std::vector<std::string> GetActiveSwapFiles();

} // namespace bh
