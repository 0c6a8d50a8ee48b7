#include "savedscans/saved_entry_map.h"

#include <utility>

namespace bh {

namespace {

// Slots for `count` entries at most 80 % full.
size_t SlotsFor(size_t count) {
    return count + count / 4 + 16;
}

} // namespace

TSavedEntryMap::~TSavedEntryMap() {
    Clear();
}

TSavedEntryMap::TSavedEntryMap(TSavedEntryMap&& other) noexcept
    : fSlots(std::move(other.fSlots)), fSize(std::exchange(other.fSize, 0)) {
    other.fSlots.clear();
}

TSavedEntryMap& TSavedEntryMap::operator=(TSavedEntryMap&& other) noexcept {
    if (this != &other) {
        Clear();
        fSlots = std::move(other.fSlots);
        fSize = std::exchange(other.fSize, 0);
        other.fSlots.clear();
    }
    return *this;
}

void TSavedEntryMap::Reserve(size_t count) {
    if (SlotsFor(count) > fSlots.size())
        Rehash(SlotsFor(count));
}

void TSavedEntryMap::Clear() {
    for (TSlot& slot : fSlots)
        if (slot.Entry)
            TEntryDeleter()(std::exchange(slot.Entry, nullptr));
    fSlots.clear();
    fSlots.shrink_to_fit();
    fSize = 0;
}

size_t TSavedEntryMap::Home(uint64_t key) const {
    // Keys are hash bits, but truncated ones keep only the low bytes: mix,
    // then map onto the table without a division.
    const uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>((static_cast<unsigned __int128>(mixed) * fSlots.size()) >> 64);
}

size_t TSavedEntryMap::FindSlot(uint64_t key) const {
    if (fSlots.empty())
        return npos;
    for (size_t slot = Home(key);; slot = Next(slot)) {
        const TSlot& s = fSlots[slot];
        if (!s.Entry)
            return npos;
        if (s.Key == key)
            return slot;
    }
}

void TSavedEntryMap::Prefetch(uint64_t key) const {
    if (!fSlots.empty())
        __builtin_prefetch(&fSlots[Home(key)]);
}

TIndexedFile* TSavedEntryMap::Find(uint64_t key) const {
    const size_t slot = FindSlot(key);
    return slot == npos ? nullptr : fSlots[slot].Entry;
}

void TSavedEntryMap::Place(uint64_t key, TIndexedFile* entry) {
    size_t slot = Home(key);
    while (fSlots[slot].Entry)
        slot = Next(slot);
    fSlots[slot] = {key, entry};
    ++fSize;
}

void TSavedEntryMap::Rehash(size_t slotCount) {
    std::vector<TSlot> old = std::exchange(fSlots, std::vector<TSlot>(slotCount));
    fSize = 0;
    for (const TSlot& slot : old)
        if (slot.Entry)
            Place(slot.Key, slot.Entry);
}

void TSavedEntryMap::GrowForOneMore() {
    if ((fSize + 1) * 8 > fSlots.size() * 7)
        Rehash(SlotsFor(2 * (fSize + 1)));
}

size_t TSavedEntryMap::SlotForInsert(uint64_t key) {
    GrowForOneMore();
    size_t slot = Home(key);
    while (fSlots[slot].Entry && fSlots[slot].Key != key)
        slot = Next(slot);
    return slot;
}

bool TSavedEntryMap::TryInsert(uint64_t key, TIndexedFilePtr& entry) {
    TSlot& slot = fSlots[SlotForInsert(key)];
    if (slot.Entry)
        return false;
    slot = {key, entry.release()};
    ++fSize;
    return true;
}

void TSavedEntryMap::Put(uint64_t key, TIndexedFilePtr entry) {
    TSlot& slot = fSlots[SlotForInsert(key)];
    if (slot.Entry) {
        TEntryDeleter()(std::exchange(slot.Entry, entry.release()));
        return;
    }
    slot = {key, entry.release()};
    ++fSize;
}

bool TSavedEntryMap::Erase(uint64_t key) {
    size_t hole = FindSlot(key);
    if (hole == npos)
        return false;
    TEntryDeleter()(std::exchange(fSlots[hole].Entry, nullptr));
    --fSize;
    // Shift back every later entry of the run that the hole would hide.
    for (size_t slot = Next(hole); fSlots[slot].Entry; slot = Next(slot)) {
        const size_t home = Home(fSlots[slot].Key);
        // The entry may move into the hole when its home does not lie
        // cyclically in (hole, slot].
        const bool homeBetween = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
        if (homeBetween)
            continue;
        fSlots[hole] = std::exchange(fSlots[slot], TSlot{});
        hole = slot;
    }
    return true;
}

} // namespace bh
