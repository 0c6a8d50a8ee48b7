/*
 * Keeps each path once; the list pairs a vector for order with a hash index for lookup, and both
 * must change together.
 */
#include "storage/collected_paths.h"

namespace bh {

TPathList::TPathList(TNameComparison comparison)
    : fComparison(comparison), fIndex(0, THash{comparison}, TEqual{comparison}) {}

bool TPathList::Contains(std::string_view path) const {
    return fIndex.contains(std::string(path));
}

bool TPathList::Add(const std::string& path) {
    // When case is folded, the first spelling added is the one kept.
    if (!fIndex.insert(path).second)
        return false;
    fItems.push_back(path);
    return true;
}

void TPathList::Clear() {
    fItems.clear();
    fIndex.clear();
}

TSortedPathSet::TSortedPathSet(TNameComparison comparison) : fItems(TLess{comparison}) {}

} // namespace bh
