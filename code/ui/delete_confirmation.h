#pragma once
// The question asked before selected items are moved to the Trash or deleted
// permanently: the listing of the first ten paths, each shortened for
// display, and the caption and text of the box.

#include <string>
#include <vector>

namespace bh {

// Longest path shown in a listing, in characters.
constexpr size_t kMaxDisplayPathLength = 120;

// The path as one line of a listing: control characters become their visible
// symbols (U+2400 block), bytes that are not UTF-8 the replacement character,
// and a path longer than 120 characters keeps its first 58 and last 59
// characters around "...". Characters are never split.
std::string CompactDisplayPath(const std::string& path);

// The first ten paths, one per line (CR LF between them), and for more than
// ten a last line "...and 2 more selected items.".
std::string FormatDeleteSelectionList(const std::vector<std::string>& paths);

struct TDeleteQuestion {
    std::string Caption;
    std::string Text;
};

// The question for moving the paths to the Trash (`recycle`) or deleting them
// permanently.
TDeleteQuestion FormatDeleteQuestion(const std::vector<std::string>& paths, bool recycle);

} // namespace bh
