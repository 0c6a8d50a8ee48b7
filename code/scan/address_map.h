#pragma once
// A map from object addresses to small values, kept in one array probed in
// order: a record costs its key and value and a part of the free slots,
// where a node map adds a node and a bucket to each. Records are never
// taken out; a value's reference holds until the next record goes in.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace bh {

template <typename Key, typename Value> class TAddressMap {
public:
    TAddressMap() = default;
    TAddressMap(const TAddressMap&) = delete;
    TAddressMap& operator=(const TAddressMap&) = delete;
    TAddressMap(TAddressMap&& other) noexcept
        : fSlots(std::move(other.fSlots)), fCount(std::exchange(other.fCount, 0)) {
        other.fSlots.clear();
    }
    TAddressMap& operator=(TAddressMap&& other) noexcept {
        fSlots = std::move(other.fSlots);
        other.fSlots.clear();
        fCount = std::exchange(other.fCount, 0);
        return *this;
    }

    size_t Count() const { return fCount; }
    bool Empty() const { return fCount == 0; }

    // The key's value, or none.
    const Value* Find(const Key* key) const {
        if (fSlots.empty())
            return nullptr;
        const TSlot& slot = fSlots[SlotOf(key)];
        return slot.Address ? &slot.Item : nullptr;
    }
    bool Contains(const Key* key) const { return Find(key) != nullptr; }

    // The key's value, a value-initialized one put in when the key is new.
    Value& operator[](const Key* key) {
        assert(key);
        if ((fCount + 1) * 8 > fSlots.size() * 7)
            Grow();
        TSlot& slot = fSlots[SlotOf(key)];
        if (!slot.Address) {
            slot.Address = key;
            ++fCount;
        }
        return slot.Item;
    }

private:
    struct TSlot {
        const Key* Address = nullptr;
        Value Item{};
    };

    // Where the key's probe starts. Fibonacci hashing spreads addresses that
    // differ only in their low bits; the product's high word scales the hash
    // to any table size.
    size_t HomeOf(const Key* key) const {
        const uint64_t hash = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>((static_cast<unsigned __int128>(hash) * fSlots.size()) >> 64);
    }
    size_t Next(size_t index) const { return index + 1 == fSlots.size() ? 0 : index + 1; }

    // The key's slot, or the empty one where it would go.
    size_t SlotOf(const Key* key) const {
        size_t index = HomeOf(key);
        while (fSlots[index].Address != key && fSlots[index].Address)
            index = Next(index);
        return index;
    }

    void Grow() {
        // By half, not double: a table just past a step wastes less.
        const size_t size = fSlots.empty() ? 16 : fSlots.size() + fSlots.size() / 2;
        std::vector<TSlot> old = std::exchange(fSlots, std::vector<TSlot>(size));
        for (const TSlot& slot : old)
            if (slot.Address)
                fSlots[SlotOf(slot.Address)] = slot;
    }

    std::vector<TSlot> fSlots; // at most seven eighths full
    size_t fCount = 0;
};

} // namespace bh
