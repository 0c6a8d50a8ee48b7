#pragma once
// Paths found in other programs' settings, each kept once under a name
// comparison: exact on Linux trees, folding case on a Windows volume's.
//  - TPathList keeps the order in which paths were added;
//  - TSortedPathSet gives them back sorted.

#include "platform/text.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bh {

class TPathList {
public:
    explicit TPathList(TNameComparison comparison = TNameComparison::Exact);

    TNameComparison GetComparison() const { return fComparison; }
    bool Contains(std::string_view path) const;
    // Appends the path unless the list holds it already; true when appended.
    bool Add(const std::string& path);
    void Clear();

    const std::vector<std::string>& Items() const { return fItems; }
    size_t Size() const { return fItems.size(); }
    bool Empty() const { return fItems.empty(); }

private:
    struct THash {
        TNameComparison Comparison;
        size_t operator()(const std::string& path) const { return HashName(path, Comparison); }
    };
    struct TEqual {
        TNameComparison Comparison;
        bool operator()(const std::string& a, const std::string& b) const {
            return SameNames(a, b, Comparison);
        }
    };

    TNameComparison fComparison;
    std::vector<std::string> fItems;
    std::unordered_set<std::string, THash, TEqual> fIndex;
};

class TSortedPathSet {
public:
    explicit TSortedPathSet(TNameComparison comparison);

    TNameComparison GetComparison() const { return fItems.key_comp().Comparison; }
    // Adds the path unless the set holds it already; true when added.
    bool Add(const std::string& path) { return fItems.insert(path).second; }
    bool Contains(const std::string& path) const { return fItems.contains(path); }
    size_t Size() const { return fItems.size(); }
    bool Empty() const { return fItems.empty(); }
    void Clear() { fItems.clear(); }

    auto begin() const { return fItems.begin(); }
    auto end() const { return fItems.end(); }

private:
    struct TLess {
        TNameComparison Comparison;
        bool operator()(const std::string& a, const std::string& b) const {
            return CompareNames(a, b, Comparison) < 0;
        }
    };

    std::set<std::string, TLess> fItems;
};

} // namespace bh
