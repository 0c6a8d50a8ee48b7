#pragma once
// The name index of a large folder: an open-addressing table of 32-bit slots,
// each holding a child's position (in the file or the folder list), the key
// it is found by and some bits of that key's hash, so that a probe rarely has
// to read a name. Names themselves are read through the folder when a slot's
// hash bits match. A slot is keyed by its name under the tree's comparison
// (folded) or by its exact name: the folder keeps one name of each group of
// names that compare equal under the folded key and the others under their
// exact keys, so that a group of case variants never makes one long probe.

#include <bit>
#include <cstdint>
#include <functional>

namespace bh {

// How a slot is found: by the name under the tree's comparison, or by the
// exact name.
enum class TChildKey : uint8_t { Folded, Exact };

// A child's place: its list (files or folders) and its position there.
struct TChildPosition {
    bool IsFolder = false;
    uint32_t Index = 0;
    friend bool operator==(const TChildPosition&, const TChildPosition&) = default;
};

class TChildNameIndex {
public:
    using THashOf = std::function<uint64_t(TChildPosition, TChildKey)>;

    TChildNameIndex() = default;
    ~TChildNameIndex();
    TChildNameIndex(const TChildNameIndex&) = delete;
    TChildNameIndex& operator=(const TChildNameIndex&) = delete;

    bool IsBuilt() const { return fSlots != nullptr; }
    uint32_t Capacity() const { return fMask ? fMask + 1 : 0; }

    // Room for `count` children without growing; the table is emptied.
    void Reset(uint64_t count);
    // Frees the table.
    void Release();
    // Whether a folder of `children` children fits below the maximum load
    // (positions count, indexed or not).
    bool HasRoomFor(uint64_t children) const { return children * 4 <= uint64_t{Capacity()} * 3; }

    void Insert(uint64_t hash, TChildPosition position, TChildKey key);
    // Calls `visit` with the position and key of every slot of `key` whose
    // hash bits match, in probe order, until it returns true.
    template <typename TVisit> void Find(uint64_t hash, TChildKey key, TVisit&& visit) const {
        if (!fSlots)
            return;
        const uint32_t tag = TagOf(hash);
        for (uint32_t i = static_cast<uint32_t>(hash) & fMask; fSlots[i] != 0; i = (i + 1) & fMask) {
            if (SlotTag(fSlots[i]) == tag && KeyOf(fSlots[i]) == key && visit(Decode(fSlots[i])))
                return;
        }
    }
    // Removes the slot of `position` under `key`, whose name hashes to
    // `hash`; `hashOf` gives the hash of any other slot. False when there is
    // no such slot.
    bool Remove(uint64_t hash, TChildPosition position, TChildKey key, const THashOf& hashOf);
    // The slot of `from` under `key` names `to` instead (a child of the same key).
    void Replace(uint64_t hash, TChildKey key, TChildPosition from, TChildPosition to);
    // The most slots one lookup can visit: the longest run of used slots.
    uint32_t LongestProbe() const;
    // After a list lost the child at `removed`, the later children of that
    // list move down by one.
    void ShiftAfterErase(TChildPosition removed);

private:
    uint32_t Encode(uint64_t hash, TChildPosition position, TChildKey key) const;
    TChildPosition Decode(uint32_t slot) const;
    // Bits of position code (plus one) in a slot; the key's bit is above them.
    uint32_t CodeBits() const { return static_cast<uint32_t>(std::countr_zero(fMask + 1)) + 1; }
    TChildKey KeyOf(uint32_t slot) const {
        return (slot >> CodeBits()) & 1 ? TChildKey::Exact : TChildKey::Folded;
    }
    uint32_t FindSlot(uint64_t hash, uint32_t wanted) const;
    uint32_t TagOf(uint64_t hash) const;
    uint32_t SlotTag(uint32_t slot) const;

    uint32_t* fSlots = nullptr;
    uint32_t fMask = 0;
    uint32_t fUsed = 0;
};

// Spreads a name hash over all its bits.
inline uint64_t MixNameHash(uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

} // namespace bh
