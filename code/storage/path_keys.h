#pragma once
// Hashing, equality and order of paths under one name rule, for the
// dictionaries and sorted lists of the analyses. All accept string views, so
// look-ups need no copy of the path.

#include "platform/text.h"

#include <cstddef>
#include <string_view>

namespace bh {

struct TPathHash {
    using is_transparent = void;
    TNameComparison Rule = TNameComparison::Exact;
    size_t operator()(std::string_view path) const { return static_cast<size_t>(HashName(path, Rule)); }
};

struct TPathEqual {
    using is_transparent = void;
    TNameComparison Rule = TNameComparison::Exact;
    bool operator()(std::string_view a, std::string_view b) const { return SameNames(a, b, Rule); }
};

// Lexicographic under the rule: every path that starts with a given prefix
// sits in one run of the order, so a folder's descendants are found by one
// range.
struct TPathLess {
    using is_transparent = void;
    TNameComparison Rule = TNameComparison::Exact;
    bool operator()(std::string_view a, std::string_view b) const { return CompareNames(a, b, Rule) < 0; }
};

// The number of bytes both start with.
size_t CommonBytePrefixLength(std::string_view a, std::string_view b);

// Paths in tree order: compared under the rule, but with "/" before every
// other character, so that a folder is followed directly by everything
// below it ("/a", "/a/b", "/a-b"). -1, 0 or 1.
int ComparePathsInTreeOrder(std::string_view a, std::string_view b, TNameComparison rule);

struct TPathTreeOrder {
    using is_transparent = void;
    TNameComparison Rule = TNameComparison::Exact;
    bool operator()(std::string_view a, std::string_view b) const {
        return ComparePathsInTreeOrder(a, b, Rule) < 0;
    }
};

} // namespace bh
