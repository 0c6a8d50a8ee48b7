#pragma once
// The one sentence every road that removes files gives for items a program
// holds: "1 item is in use by tail and stays."

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// "tail", "tail and vim", "tail, vim and code".
std::string JoinNames(const std::vector<std::string>& names);

// "stays" for one item, "stay" for more.
std::string StaysOf(int64_t items);

// The items a program holds, with their holders ("a program" for none found).
std::string FormatHeldItemsReason(int64_t items, const std::vector<std::string>& holders);

} // namespace bh
