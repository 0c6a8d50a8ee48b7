/*
 * Builds the sentence about items in use from a count and the holders' names, choosing singular or
 * plural by the count.
 */
#include "fileops/held_items_text.h"

#include "foundation/size_format.h"

namespace bh {

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    // The last name is tested after the first, so a single name gets no "and".
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::string StaysOf(int64_t items) {
    return items == 1 ? "stays" : "stay";
}

std::string FormatHeldItemsReason(int64_t items, const std::vector<std::string>& holders) {
    return FormatCountOf(items, "item is", "items are") + " in use by " +
           (holders.empty() ? std::string("a program") : JoinNames(holders)) + " and " + StaysOf(items) + ".";
}

} // namespace bh
