/*
 * Maps the links of one physical file to the first of them in the set, using volume and file
 * reference as the key. CountPhysicalFiles then counts the positions that map to themselves: for a
 * file, another file and a link of the first, the positions are 0, 1, 0 and the count is 2.
 */
#include "scan/duplicate_links.h"

#include "scan/indexed_file.h"

#include <unordered_map>

namespace bh {

namespace {

struct TIdentityHash {
    size_t operator()(const TPhysicalFileIdentity& id) const {
        return std::hash<uint64_t>()(id.FileReference ^ (uint64_t{id.VolumeSerialNumber} << 40));
    }
};

} // namespace

std::vector<size_t> FirstLinkPositions(std::span<TIndexedFile* const> set) {
    std::vector<size_t> first(set.size());
    std::unordered_map<TPhysicalFileIdentity, size_t, TIdentityHash> seen;
    for (size_t i = 0; i < set.size(); ++i) {
        first[i] = i;
        if (!set[i]->GetIsHardLinked())
            continue;
        const TPhysicalFileIdentity identity = set[i]->GetPhysicalIdentity();
        // emplace leaves an existing record alone and returns it, so later links get the first
        // position. Files with reference 0 stay separate.
        if (identity.FileReference != 0)
            first[i] = seen.emplace(identity, i).first->second;
    }
    return first;
}

size_t CountPhysicalFiles(std::span<TIndexedFile* const> set) {
    const std::vector<size_t> first = FirstLinkPositions(set);
    size_t count = 0;
    for (size_t i = 0; i < first.size(); ++i)
        count += first[i] == i ? 1 : 0;
    return count;
}

} // namespace bh
