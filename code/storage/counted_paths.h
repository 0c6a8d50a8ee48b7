#pragma once
// The counted paths of one row with their amounts, under one name rule.
// Whether a path or one of its ancestors is counted takes one look-up per
// ancestor, and the counted paths below a folder are one range of the sorted
// order, so adding many folders stays close to linear.

#include "platform/text.h"
#include "storage/path_keys.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bh {

class TCountedPaths {
public:
    struct TEntry {
        int64_t Amount = 0;
        int64_t ItemCount = 0;
        int64_t Activity = 0;
        uint64_t Sequence = 0; // order of insertion
    };
    using TTakenProc = std::function<void(const std::string& path, const TEntry& entry)>;

    explicit TCountedPaths(TNameComparison rule);
    TCountedPaths(const TCountedPaths&) = delete;
    TCountedPaths& operator=(const TCountedPaths&) = delete;

    TNameComparison GetRule() const { return fRule; }
    size_t Size() const { return fEntries.size(); }

    // Paths are given without trailing "/" (TrimTrailingSeparators).
    const TEntry* Find(std::string_view path) const;
    // The path itself or one of its ancestors is counted.
    bool CoversPath(std::string_view path) const;
    // Takes every counted path strictly below `path` out, in sorted order.
    void TakeBelow(std::string_view path, const TTakenProc& taken);
    // Counts a path that is not counted yet; its sequence number is set here.
    void Insert(std::string path, TEntry entry);

    // Every counted path in sorted order.
    void ForEach(const std::function<void(std::string_view path, const TEntry& entry)>& visit) const;

private:
    TNameComparison fRule;
    uint64_t fNextSequence = 0;
    std::unordered_map<std::string, TEntry, TPathHash, TPathEqual> fEntries;
    std::set<std::string_view, TPathLess> fOrder; // views of fEntries' keys
};

} // namespace bh
