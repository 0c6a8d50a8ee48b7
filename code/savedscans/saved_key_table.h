#pragma once
// A table of values by the keys of a saved scan: one flat array of (key,
// value) slots with linear probing, at most 80 % full. The keys come from
// the file, so whoever wrote it chose them: a key's home slot is a keyed
// hash whose secret the process draws at random, and no value lies further
// than a bound from its home (a table that would need it is hashed again
// under a new secret), so no choice of keys makes lookups slow. A value
// type tells a used slot from a free one (TUsed), and a default value is a
// free slot. Readers may share the table; changes are the owner's alone.

#include "platform/exceptions.h"
#include "platform/memory_populate.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace bh {

namespace saved_keys {

// Far beyond the longest distance random homes give at the fullest load
// (about 1,200 slots for 67 million entries), so honest tables never meet it.
inline constexpr size_t kProbeBound = 4096;
// New secrets tried for one size before the keys count as hostile.
inline constexpr int kSecretTries = 8;

struct TSecret {
    uint64_t Words[2] = {};
};

// A fresh secret from the kernel's random source.
TSecret NewSecret();
// The secret every table starts with.
const TSecret& ProcessSecret();
// Slots for `count` values at most 80 % full.
inline size_t SlotsFor(size_t count) {
    return count + count / 4 + 16;
}
// A key with its hash under a table's secret of the moment, so that it is
// hashed once for a prefetch and the insert or find after it.
struct THashedKey {
    uint64_t Key = 0;
    uint64_t Hash = 0;
    uint64_t Generation = 0; // of the secret it was hashed under
};
// Raises EStreamError: the keys cannot be kept within the probe bound.
[[noreturn]] void RaiseCrowdedKeys();

inline uint64_t RotateLeft(uint64_t value, int bits) {
    return value << bits | value >> (64 - bits);
}

// SipHash-1-3 of one 8-byte message: a keyed hash whose outputs tell nothing
// of the key, so keys cannot be chosen to meet.
inline uint64_t SipHash13(const uint64_t (&secret)[2], uint64_t message) {
    uint64_t v0 = secret[0] ^ 0x736f6d6570736575ull;
    uint64_t v1 = secret[1] ^ 0x646f72616e646f6dull;
    uint64_t v2 = secret[0] ^ 0x6c7967656e657261ull;
    uint64_t v3 = secret[1] ^ 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1;
        v1 = RotateLeft(v1, 13);
        v1 ^= v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17);
        v1 ^= v2;
        v2 = RotateLeft(v2, 32);
    };
    v3 ^= message;
    round();
    v0 ^= message;
    const uint64_t length = uint64_t{8} << 56;
    v3 ^= length;
    round();
    v0 ^= length;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace saved_keys

template <typename TValue, typename TUsed> class TSavedKeyTable {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    using THashedKey = saved_keys::THashedKey;

    TSavedKeyTable() = default;
    TSavedKeyTable(TSavedKeyTable&& other) noexcept { *this = std::move(other); }
    TSavedKeyTable& operator=(TSavedKeyTable&& other) noexcept {
        if (this != &other) {
            fSlots = std::exchange(other.fSlots, {});
            fSize = std::exchange(other.fSize, 0);
            fLongestDistance = std::exchange(other.fLongestDistance, 0);
            fSecret[0] = other.fSecret[0];
            fSecret[1] = other.fSecret[1];
            fSecretGeneration = other.fSecretGeneration;
        }
        return *this;
    }
    TSavedKeyTable(const TSavedKeyTable&) = delete;
    TSavedKeyTable& operator=(const TSavedKeyTable&) = delete;

    // Room for `count` values without growing.
    void Reserve(size_t count) {
        if (saved_keys::SlotsFor(count) > fSlots.size())
            Rehash(saved_keys::SlotsFor(count), false);
    }
    // Drops every slot; values that own something are the owner's to free first.
    void Clear() {
        fSlots.clear();
        fSlots.shrink_to_fit();
        fSize = 0;
        fLongestDistance = 0;
    }
    size_t Size() const { return fSize; }

    size_t FindSlot(uint64_t key) const { return fSlots.empty() ? npos : FindSlotFrom(Home(key), key); }
    // The key's home slot (npos in an empty table), computed once for a find
    // that asks for its slot ahead: the keyed hash costs as much as the read.
    size_t HomeOf(uint64_t key) const { return fSlots.empty() ? npos : Home(key); }
    void PrefetchHome(size_t home) const {
        if (home != npos)
            __builtin_prefetch(&fSlots[home]);
    }
    // FindSlot from the key's home slot (HomeOf).
    size_t FindSlotFrom(size_t home, uint64_t key) const {
        if (home == npos)
            return npos;
        size_t slot = home;
        for (size_t distance = 0; distance <= fLongestDistance; ++distance, slot = Next(slot)) {
            const TSlot& s = fSlots[slot];
            if (!TUsed()(s.Value))
                return npos;
            if (s.Key == key)
                return slot;
        }
        return npos;
    }
    size_t FindSlot(const THashedKey& key) const {
        return fSlots.empty() ? npos : FindSlotFrom(HomeOfHash(HashOf(key)), key.Key);
    }
    // Asks the processor to load the key's first slot, so that many finds
    // wait for memory together instead of one after the other.
    void Prefetch(uint64_t key) const {
        if (!fSlots.empty())
            __builtin_prefetch(&fSlots[Home(key)]);
    }
    THashedKey HashKey(uint64_t key) const {
        return {key, saved_keys::SipHash13(fSecret, key), fSecretGeneration};
    }
    void Prefetch(const THashedKey& key) const {
        if (!fSlots.empty())
            __builtin_prefetch(&fSlots[HomeOfHash(HashOf(key))]);
    }
    // Grows when full, then gives the key's slot or the free slot it would
    // take, hashing again under a new secret while that lies beyond the
    // bound. Raises EStreamError when no secret keeps the keys within it
    // (no data of honest origin does that).
    size_t SlotForInsert(uint64_t key) { return SlotForInsert(HashKey(key)); }
    size_t SlotForInsert(const THashedKey& hashed) {
        const uint64_t key = hashed.Key;
        GrowForOneMore();
        for (int attempt = 0;; ++attempt) {
            const size_t home = HomeOfHash(HashOf(hashed));
            size_t slot = home;
            while (TUsed()(fSlots[slot].Value) && fSlots[slot].Key != key)
                slot = Next(slot);
            if (TUsed()(fSlots[slot].Value))
                return slot;
            const size_t distance = Distance(home, slot);
            if (distance <= saved_keys::kProbeBound) {
                fLongestDistance = std::max(fLongestDistance, distance);
                return slot;
            }
            if (attempt + 1 == saved_keys::kSecretTries)
                saved_keys::RaiseCrowdedKeys();
            Rehash(fSlots.size(), true);
        }
    }
    // Fills the free slot SlotForInsert gave for the key.
    void Fill(size_t slot, uint64_t key, TValue value) {
        assert(!TUsed()(fSlots[slot].Value) && TUsed()(value));
        fSlots[slot] = {key, std::move(value)};
        ++fSize;
    }
    // Frees a used slot, shifting back every later value of its run that the
    // hole would hide.
    void EraseSlot(size_t hole) {
        assert(TUsed()(fSlots[hole].Value));
        fSlots[hole] = TSlot{};
        --fSize;
        for (size_t slot = Next(hole); TUsed()(fSlots[slot].Value); slot = Next(slot)) {
            const size_t home = Home(fSlots[slot].Key);
            // The value may move into the hole when its home does not lie
            // cyclically in (hole, slot].
            const bool homeBetween =
                hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
            if (homeBetween)
                continue;
            fSlots[hole] = std::exchange(fSlots[slot], TSlot{});
            hole = slot;
        }
    }

    // Slots, for walks over every value and for marks kept beside the table.
    size_t SlotCount() const { return fSlots.size(); }
    bool IsUsed(size_t slot) const { return TUsed()(fSlots[slot].Value); }
    uint64_t SlotKey(size_t slot) const { return fSlots[slot].Key; }
    const TValue& SlotValue(size_t slot) const { return fSlots[slot].Value; }
    TValue& SlotValue(size_t slot) { return fSlots[slot].Value; }

private:
    struct TSlot {
        uint64_t Key = 0;
        TValue Value{};
    };

    size_t Home(uint64_t key) const { return HomeOfHash(saved_keys::SipHash13(fSecret, key)); }
    size_t HomeOfHash(uint64_t hash) const {
        // Mapped onto the table without a division.
        return static_cast<size_t>((static_cast<unsigned __int128>(hash) * fSlots.size()) >> 64);
    }
    // A hash made under another secret is made again.
    uint64_t HashOf(const THashedKey& key) const {
        return key.Generation == fSecretGeneration ? key.Hash : saved_keys::SipHash13(fSecret, key.Key);
    }
    size_t Next(size_t slot) const { return slot + 1 == fSlots.size() ? 0 : slot + 1; }
    size_t Distance(size_t from, size_t to) const {
        return to >= from ? to - from : to + fSlots.size() - from;
    }
    void SetSecret(const uint64_t (&secret)[2]) {
        fSecret[0] = secret[0];
        fSecret[1] = secret[1];
        ++fSecretGeneration;
    }
    // Places a key known to be absent; false when its slot lies beyond the bound.
    bool Place(uint64_t key, TValue& value) {
        const size_t home = Home(key);
        size_t slot = home;
        while (TUsed()(fSlots[slot].Value))
            slot = Next(slot);
        const size_t distance = Distance(home, slot);
        if (distance > saved_keys::kProbeBound)
            return false;
        fSlots[slot] = {key, value};
        fLongestDistance = std::max(fLongestDistance, distance);
        ++fSize;
        return true;
    }
    // Rebuilds the table with `slotCount` slots (under a new secret when
    // asked), then under new secrets as long as a value would lie beyond the bound.
    void Rehash(size_t slotCount, bool newSecret) {
        if (fSecret[0] == 0 && fSecret[1] == 0)
            SetSecret(saved_keys::ProcessSecret().Words);
        const uint64_t layout[2] = {fSecret[0], fSecret[1]};
        const size_t oldSize = fSize;
        const size_t oldLongest = fLongestDistance;
        std::vector<TSlot> old = std::exchange(fSlots, NewSlots(slotCount));
        for (int attempt = 0;; ++attempt) {
            if (newSecret || attempt > 0) {
                SetSecret(saved_keys::NewSecret().Words);
                std::fill(fSlots.begin(), fSlots.end(), TSlot{});
            }
            fSize = 0;
            fLongestDistance = 0;
            bool placed = true;
            for (TSlot& slot : old)
                if (TUsed()(slot.Value) && !(placed = Place(slot.Key, slot.Value)))
                    break;
            if (placed)
                return;
            if (attempt + 1 == saved_keys::kSecretTries) {
                // The values stay in the table they were in.
                fSlots = std::move(old);
                SetSecret(layout);
                fSize = oldSize;
                fLongestDistance = oldLongest;
                saved_keys::RaiseCrowdedKeys();
            }
        }
    }
    // Free slots on huge pages where the kernel offers them: a large table's
    // fresh pages cost more than filling it.
    static std::vector<TSlot> NewSlots(size_t count) {
        std::vector<TSlot> fresh;
        fresh.reserve(count);
        AdviseHugePages(fresh.data(), count * sizeof(TSlot));
        fresh.resize(count);
        return fresh;
    }
    void GrowForOneMore() {
        if ((fSize + 1) * 8 > fSlots.size() * 7)
            Rehash(saved_keys::SlotsFor(2 * (fSize + 1)), false);
    }

    std::vector<TSlot> fSlots;
    size_t fSize = 0;
    uint64_t fSecret[2] = {};
    uint64_t fSecretGeneration = 0;
    // No value lies further from its home slot than this.
    size_t fLongestDistance = 0;
};

} // namespace bh
