#include "scan/child_name_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace bh {

// A slot holds (code + 1) in its low CodeBits() bits, 0 meaning empty, the
// key (1 for exact) in the bit above, and the hash tag in the bits above
// that. code = position * 2 + (1 for a folder); with at most three quarters
// of 2^k slots used, code + 1 < 2^(k+1).

TChildNameIndex::~TChildNameIndex() {
    std::free(fSlots);
}

void TChildNameIndex::Release() {
    std::free(fSlots);
    fSlots = nullptr;
    fMask = fUsed = 0;
}

void TChildNameIndex::Reset(uint64_t count) {
    uint64_t capacity = 64;
    while (capacity * 3 < count * 4)
        capacity *= 2;
    if (capacity > (1ull << 30))
        throw std::bad_alloc();
    auto* slots = static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t)));
    if (!slots)
        throw std::bad_alloc();
    std::free(fSlots);
    fSlots = slots;
    fMask = static_cast<uint32_t>(capacity - 1);
    fUsed = 0;
}

uint32_t TChildNameIndex::TagOf(uint64_t hash) const {
    const uint32_t codeBits = CodeBits();
    if (codeBits + 1 >= 32)
        return 0;
    return static_cast<uint32_t>(hash >> 32) >> (codeBits + 1);
}

uint32_t TChildNameIndex::SlotTag(uint32_t slot) const {
    const uint32_t codeBits = CodeBits();
    return codeBits + 1 >= 32 ? 0 : slot >> (codeBits + 1);
}

uint32_t TChildNameIndex::Encode(uint64_t hash, TChildPosition position, TChildKey key) const {
    const uint32_t codeBits = CodeBits();
    const uint32_t code = position.Index * 2 + (position.IsFolder ? 1 : 0) + 1;
    const uint32_t keyBit = (key == TChildKey::Exact ? 1u : 0u) << codeBits;
    return codeBits + 1 >= 32 ? code | keyBit : (TagOf(hash) << (codeBits + 1)) | keyBit | code;
}

TChildPosition TChildNameIndex::Decode(uint32_t slot) const {
    uint32_t code = (slot & ((1u << CodeBits()) - 1)) - 1;
    return {(code & 1) != 0, code >> 1};
}

void TChildNameIndex::Insert(uint64_t hash, TChildPosition position, TChildKey key) {
    uint32_t i = static_cast<uint32_t>(hash) & fMask;
    while (fSlots[i] != 0)
        i = (i + 1) & fMask;
    fSlots[i] = Encode(hash, position, key);
    ++fUsed;
}

// The slot holding `wanted` in the probe run of `hash`, or past the mask.
uint32_t TChildNameIndex::FindSlot(uint64_t hash, uint32_t wanted) const {
    for (uint32_t i = static_cast<uint32_t>(hash) & fMask; fSlots[i] != 0; i = (i + 1) & fMask)
        if (fSlots[i] == wanted)
            return i;
    return fMask + 1;
}

void TChildNameIndex::Replace(uint64_t hash, TChildKey key, TChildPosition from, TChildPosition to) {
    if (!fSlots)
        return;
    const uint32_t slot = FindSlot(hash, Encode(hash, from, key));
    if (slot <= fMask)
        fSlots[slot] = Encode(hash, to, key);
}

bool TChildNameIndex::Remove(uint64_t hash, TChildPosition position, TChildKey key, const THashOf& hashOf) {
    if (!fSlots)
        return false;
    uint32_t hole = FindSlot(hash, Encode(hash, position, key));
    if (hole > fMask)
        return false;
    fSlots[hole] = 0;
    --fUsed;
    // Backward shift: pull later members of the probe run into the hole when
    // their home lies at or before it.
    for (uint32_t j = (hole + 1) & fMask; fSlots[j] != 0; j = (j + 1) & fMask) {
        uint32_t home = static_cast<uint32_t>(hashOf(Decode(fSlots[j]), KeyOf(fSlots[j]))) & fMask;
        bool homeBeforeOrAtHole = ((j - home) & fMask) >= ((j - hole) & fMask);
        if (homeBeforeOrAtHole) {
            fSlots[hole] = fSlots[j];
            fSlots[j] = 0;
            hole = j;
        }
    }
    return true;
}

uint32_t TChildNameIndex::LongestProbe() const {
    uint32_t longest = 0, run = 0;
    // Twice round, so that a run wrapping past the end is counted whole.
    for (uint64_t i = 0; fSlots && i < 2ull * (fMask + 1); ++i) {
        run = fSlots[i & fMask] != 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::min(longest, Capacity());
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
