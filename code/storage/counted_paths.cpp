#include "storage/counted_paths.h"

#include "storage/analysis_paths.h"

namespace bh {

namespace {

// The deepest common ancestor of two paths, or "" when they share none.
std::string_view CommonAncestor(std::string_view a, std::string_view b, TNameComparison rule) {
    std::string_view best;
    size_t start = 0;
    while (start <= a.size()) {
        size_t end = a.find('/', start);
        if (end == std::string_view::npos)
            end = a.size();
        // "/" itself is the first ancestor of an absolute path.
        const std::string_view prefix = a.substr(0, end == 0 ? 1 : end);
        if (!IsSameOrBelowPath(b, prefix, rule))
            break;
        best = prefix;
        if (end >= a.size())
            break;
        start = end + 1;
    }
    return best;
}

} // namespace

const TCountedPaths::TEntry* TCountedPaths::Find(std::string_view path) const {
    auto it = fEntries.find(path);
    return it == fEntries.end() ? nullptr : &it->second;
}

bool TCountedPaths::CoveredBefore(std::string_view path, TMap::const_iterator next) const {
    // In tree order everything between a counted ancestor and the path lies
    // below that ancestor: the entry before the path is the ancestor itself,
    // or a path below it whose common ancestor with ours leads back to it.
    while (next != fEntries.begin()) {
        const std::string& previous = std::prev(next)->first;
        if (IsSameOrBelowPath(path, previous, fRule))
            return true;
        // Without nested entries, an ancestor found further back would hold
        // the entry before the path below it: there is none.
        if (!fMayNest)
            return false;
        const std::string_view common = CommonAncestor(previous, path, fRule);
        if (common.empty() || common.size() >= path.size())
            return false;
        path = common;
        next = fEntries.upper_bound(path);
    }
    return false;
}

bool TCountedPaths::CoversPath(std::string_view path) const {
    if (fEntries.empty() || path.empty())
        return false;
    return CoveredBefore(path, fEntries.upper_bound(path));
}

bool TCountedPaths::AddCollapsing(std::string_view path, TEntry entry, const TTakenProc& taken) {
    auto next = fEntries.upper_bound(path);
    if (CoveredBefore(path, next))
        return false;
    while (next != fEntries.end() && IsSameOrBelowPath(next->first, path, fRule)) {
        if (taken)
            taken(next->first, next->second);
        next = fEntries.erase(next);
    }
    entry.Sequence = fNextSequence++;
    fEntries.emplace_hint(next, std::string(path), entry);
    return true;
}

void TCountedPaths::Insert(std::string_view path, TEntry entry) {
    fMayNest = true;
    entry.Sequence = fNextSequence++;
    fEntries.emplace(std::string(path), entry);
}

} // namespace bh
