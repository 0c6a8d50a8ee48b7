#pragma once
// Why items that a removal left stayed, in the words every road that removes
// files gives: a sentence per cause, each with its own count.

#include "fileops/listed_removal_tally.h"

#include <string>
#include <vector>

namespace bh {

// The reasons items stayed, in words: "1 item is in use by tail and stays."
std::vector<std::string> FormatStayReasons(const TStayedItems& stayed);

} // namespace bh
