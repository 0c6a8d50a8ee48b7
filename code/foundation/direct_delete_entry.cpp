/*
 * Builds an entry's full path by climbing from it to its topmost planned folder, then joining the
 * names in reverse: "/a", "b" and "c", each the parent of the next, give "/a/b/c".
 */
#include "foundation/direct_delete_entry.h"

#include <cassert>

namespace bh {

std::string PlannedEntryPath(std::span<const TDirectDeleteEntry> plan, size_t index) {
    assert(index < plan.size());
    std::vector<size_t> chain{index};
    size_t length = 0;
    for (size_t at = index; plan[at].Parent != kNoPlannedParent;) {
        const auto parent = static_cast<size_t>(plan[at].Parent);
        assert(parent < at);
        length += plan[at].Path.size() + 1;
        chain.push_back(at = parent);
    }
    std::string path;
    path.reserve(length + plan[chain.back()].Path.size());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += '/';
        path += plan[*it].Path;
    }
    return path;
}

} // namespace bh
