#pragma once
// The counted paths of one row with their amounts, under one name rule,
// kept in tree order: a folder is followed directly by everything below it,
// so whether a path or one of its ancestors is counted, and which counted
// paths lie below a folder, are found from one position of the order.
// Adding many folders stays at one search each.

#include "platform/text.h"
#include "storage/path_keys.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace bh {

class TCountedPaths {
public:
    struct TEntry {
        int64_t Amount = 0;
        int64_t ItemCount = 0;
        int64_t Activity = 0;
        uint64_t Sequence = 0; // order of insertion
    };
    using TMap = std::map<std::string, TEntry, TPathTreeOrder>;
    using TTakenProc = std::function<void(const std::string& path, const TEntry& entry)>;

    explicit TCountedPaths(TNameComparison rule) : fRule(rule), fEntries(TPathTreeOrder{rule}) {}
    TCountedPaths(const TCountedPaths&) = delete;
    TCountedPaths& operator=(const TCountedPaths&) = delete;

    TNameComparison GetRule() const { return fRule; }
    size_t Size() const { return fEntries.size(); }
    // Every counted path in tree order.
    const TMap& Entries() const { return fEntries; }

    // Paths are given without trailing "/" (TrimTrailingSeparators).
    const TEntry* Find(std::string_view path) const;
    // The path itself or one of its ancestors is counted.
    bool CoversPath(std::string_view path) const;
    // Unless the path or an ancestor is counted: takes the counted paths
    // below it out (handing each to `taken`, in tree order) and counts it.
    // False when it was covered.
    bool AddCollapsing(std::string_view path, TEntry entry, const TTakenProc& taken);
    // Counts a path that is not counted yet, whatever lies around it.
    void Insert(std::string_view path, TEntry entry);

private:
    // Whether an ancestor-or-self of `path` is counted, searching back from
    // `next`, the first entry after `path`.
    bool CoveredBefore(std::string_view path, TMap::const_iterator next) const;

    TNameComparison fRule;
    uint64_t fNextSequence = 0;
    bool fMayNest = false; // Insert may have put one entry below another

    TMap fEntries;
};

} // namespace bh
