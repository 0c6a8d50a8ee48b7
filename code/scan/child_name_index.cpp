#include "scan/child_name_index.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace bh {

// A slot holds (code + 1) in its low fCodeBits bits, 0 meaning empty, and the
// hash tag in the bits above. code = position * 2 + (1 for a folder); with at
// most three quarters of 2^k slots used, code + 1 < 2^(k+1).

TChildNameIndex::~TChildNameIndex() {
    std::free(fSlots);
}

void TChildNameIndex::Release() {
    std::free(fSlots);
    fSlots = nullptr;
    fMask = fUsed = fCodeBits = 0;
}

void TChildNameIndex::Reset(uint64_t count) {
    uint64_t capacity = 64;
    while (capacity * 3 < count * 4)
        capacity *= 2;
    if (capacity > (1ull << 31))
        throw std::bad_alloc();
    auto* slots = static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t)));
    if (!slots)
        throw std::bad_alloc();
    std::free(fSlots);
    fSlots = slots;
    fMask = static_cast<uint32_t>(capacity - 1);
    fUsed = 0;
    uint32_t k = 0;
    while ((1ull << k) < capacity)
        ++k;
    fCodeBits = k + 1;
}

uint32_t TChildNameIndex::TagOf(uint64_t hash) const {
    if (fCodeBits >= 32)
        return 0;
    return static_cast<uint32_t>(hash >> 32) >> fCodeBits;
}

uint32_t TChildNameIndex::SlotTag(uint32_t slot) const {
    return fCodeBits >= 32 ? 0 : slot >> fCodeBits;
}

uint32_t TChildNameIndex::Encode(uint64_t hash, TChildPosition position) const {
    uint32_t code = position.Index * 2 + (position.IsFolder ? 1 : 0) + 1;
    return fCodeBits >= 32 ? code : (TagOf(hash) << fCodeBits) | code;
}

TChildPosition TChildNameIndex::Decode(uint32_t slot) const {
    uint32_t code = (fCodeBits >= 32 ? slot : slot & ((1u << fCodeBits) - 1)) - 1;
    return {(code & 1) != 0, code >> 1};
}

void TChildNameIndex::Insert(uint64_t hash, TChildPosition position) {
    uint32_t i = static_cast<uint32_t>(hash) & fMask;
    while (fSlots[i] != 0)
        i = (i + 1) & fMask;
    fSlots[i] = Encode(hash, position);
    ++fUsed;
}

void TChildNameIndex::Remove(uint64_t hash, TChildPosition position, const THashOf& hashOf) {
    if (!fSlots)
        return;
    const uint32_t wanted = Encode(hash, position);
    uint32_t hole = static_cast<uint32_t>(hash) & fMask;
    while (fSlots[hole] != wanted) {
        if (fSlots[hole] == 0)
            return;
        hole = (hole + 1) & fMask;
    }
    fSlots[hole] = 0;
    --fUsed;
    // Backward shift: pull later members of the probe run into the hole when
    // their home lies at or before it.
    for (uint32_t j = (hole + 1) & fMask; fSlots[j] != 0; j = (j + 1) & fMask) {
        uint32_t home = static_cast<uint32_t>(hashOf(Decode(fSlots[j]))) & fMask;
        bool homeBeforeOrAtHole = ((j - home) & fMask) >= ((j - hole) & fMask);
        if (homeBeforeOrAtHole) {
            fSlots[hole] = fSlots[j];
            fSlots[j] = 0;
            hole = j;
        }
    }
}

void TChildNameIndex::ShiftAfterErase(TChildPosition removed) {
    if (!fSlots)
        return;
    for (uint32_t i = 0; i <= fMask; ++i) {
        if (fSlots[i] == 0)
            continue;
        TChildPosition p = Decode(fSlots[i]);
        if (p.IsFolder == removed.IsFolder && p.Index > removed.Index)
            fSlots[i] -= 2; // position - 1, same list, same tag
    }
}

} // namespace bh
