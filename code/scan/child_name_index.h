#pragma once
// The name index of a large folder: an open-addressing table of 32-bit slots,
// each holding a child's position (in the file or the folder list) and some
// bits of its name's hash, so that a probe rarely has to read a name. Names
// themselves are read through the folder when a slot's hash bits match.

#include <cstdint>
#include <functional>

namespace bh {

// A child's place: its list (files or folders) and its position there.
struct TChildPosition {
    bool IsFolder = false;
    uint32_t Index = 0;
    friend bool operator==(const TChildPosition&, const TChildPosition&) = default;
};

class TChildNameIndex {
public:
    using THashOf = std::function<uint64_t(TChildPosition)>;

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
    // Whether one more child fits below the maximum load.
    bool HasRoomForOneMore() const { return (fUsed + 1) * 4 <= Capacity() * 3; }

    void Insert(uint64_t hash, TChildPosition position);
    // Calls `visit` for every child whose hash bits match, in probe order,
    // until it returns true.
    template <typename TVisit> void Find(uint64_t hash, TVisit&& visit) const {
        if (!fSlots)
            return;
        const uint32_t tag = TagOf(hash);
        for (uint32_t i = static_cast<uint32_t>(hash) & fMask; fSlots[i] != 0; i = (i + 1) & fMask) {
            if (SlotTag(fSlots[i]) == tag && visit(Decode(fSlots[i])))
                return;
        }
    }
    // Removes the slot of `position`, whose name hashes to `hash`; `hashOf`
    // gives the hash of any other indexed child.
    void Remove(uint64_t hash, TChildPosition position, const THashOf& hashOf);
    // After a list lost the child at `removed`, the later children of that
    // list move down by one.
    void ShiftAfterErase(TChildPosition removed);

private:
    uint32_t Encode(uint64_t hash, TChildPosition position) const;
    TChildPosition Decode(uint32_t slot) const;
    uint32_t TagOf(uint64_t hash) const;
    uint32_t SlotTag(uint32_t slot) const;

    uint32_t* fSlots = nullptr;
    uint32_t fMask = 0;
    uint32_t fUsed = 0;
    uint32_t fCodeBits = 0; // bits of position code (plus one) in a slot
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
