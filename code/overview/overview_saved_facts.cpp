/*
 * Keeps facts in an array in insertion order, with an open-addressing index of array positions
 * beside it. Add appends an entry and notes its position in the slot linear probing finds; Find
 * first tries the entry after its last hit and probes the slots when that misses.
 */
#include "overview/overview_saved_facts.h"

#include <bit>
#include <cassert>

namespace bh {

size_t TSavedFactsTable::Home(const TIndexedFile* key) const {
    // The product's top bits pick the slot, so the slot count must be a power of two: 64 slots
    // shift by 58, leaving 0 to 63.
    const uint64_t mixed = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> (64 - std::countr_zero(fSlots.size())));
}

size_t TSavedFactsTable::SlotOf(const TIndexedFile* key) const {
    size_t slot = Home(key);
    // Probing ends because Add and Reserve keep a quarter of the slots free.
    while (fSlots[slot] != kFree && fEntries[fSlots[slot]].Key != key)
        slot = (slot + 1) & (fSlots.size() - 1);
    return slot;
}

const TSavedFacts* TSavedFactsTable::Find(const TIndexedFile* folder) const {
    if (fNext < fEntries.size() && fEntries[fNext].Key == folder)
        return &fEntries[fNext++].Facts;
    if (fSlots.empty())
        return nullptr;
    const uint32_t position = fSlots[SlotOf(folder)];
    if (position == kFree)
        return nullptr;
    fNext = position + 1;
    return &fEntries[position].Facts;
}

void TSavedFactsTable::Add(const TIndexedFile* folder, const TSavedFacts& facts) {
    // With 64 slots, the 49th entry doubles them (196 > 192).
    if ((fEntries.size() + 1) * 4 > fSlots.size() * 3)
        Rehash(fSlots.empty() ? 64 : fSlots.size() * 2);
    const size_t slot = SlotOf(folder);
    if (fSlots[slot] != kFree) {
        fEntries[fSlots[slot]].Facts = facts;
        return;
    }
    assert(fEntries.size() < kFree);
    fSlots[slot] = static_cast<uint32_t>(fEntries.size());
    fEntries.push_back({folder, facts});
}

void TSavedFactsTable::Reserve(size_t count) {
    size_t slots = 64;
    while (slots * 3 < count * 4)
        slots *= 2;
    fEntries.reserve(count);
    if (slots > fSlots.size())
        Rehash(slots);
}

void TSavedFactsTable::Rehash(size_t slotCount) {
    fSlots.assign(slotCount, kFree);
    for (size_t position = 0; position < fEntries.size(); ++position)
        fSlots[SlotOf(fEntries[position].Key)] = static_cast<uint32_t>(position);
}

} // namespace bh
