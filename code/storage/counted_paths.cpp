#include "storage/counted_paths.h"

#include "scan/path_compare.h"

namespace bh {

TCountedPaths::TCountedPaths(TNameComparison rule)
    : fRule(rule), fEntries(0, TPathHash{rule}, TPathEqual{rule}), fOrder(TPathLess{rule}) {}

const TCountedPaths::TEntry* TCountedPaths::Find(std::string_view path) const {
    auto it = fEntries.find(path);
    return it == fEntries.end() ? nullptr : &it->second;
}

bool TCountedPaths::CoversPath(std::string_view path) const {
    if (fEntries.empty() || path.empty())
        return false;
    size_t end = path.size();
    while (true) {
        if (fEntries.find(path.substr(0, end)) != fEntries.end())
            return true;
        if (end <= 1)
            return false;
        size_t slash = path.rfind('/', end - 1);
        if (slash == std::string_view::npos)
            return false;
        // "/" is the ancestor of every absolute path.
        end = slash == 0 ? 1 : slash;
    }
}

void TCountedPaths::TakeBelow(std::string_view path, const TTakenProc& taken) {
    if (fEntries.empty())
        return;
    std::string prefix(path);
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    auto it = fOrder.lower_bound(std::string_view(prefix));
    while (it != fOrder.end() && PathStartsWith(*it, prefix, fRule)) {
        if (SameNames(*it, path, fRule)) { // "/" itself, below which everything lies
            ++it;
            continue;
        }
        auto entry = fEntries.find(*it);
        it = fOrder.erase(it);
        if (taken)
            taken(entry->first, entry->second);
        fEntries.erase(entry);
    }
}

void TCountedPaths::Insert(std::string path, TEntry entry) {
    entry.Sequence = fNextSequence++;
    auto [it, inserted] = fEntries.emplace(std::move(path), entry);
    if (inserted)
        fOrder.insert(std::string_view(it->first));
}

void TCountedPaths::ForEach(
    const std::function<void(std::string_view path, const TEntry& entry)>& visit) const {
    for (std::string_view path : fOrder)
        visit(path, fEntries.find(path)->second);
}

} // namespace bh
