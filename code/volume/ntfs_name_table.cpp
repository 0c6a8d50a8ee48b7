#include "volume/ntfs_name_table.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <cstdlib>
#include <fmt/format.h>
#include <new>

namespace bh {

namespace {

uint64_t HashOf(std::string_view name) {
    return TNtfsNameTable::HashUtf8(name);
}

uint64_t Tag(uint64_t hash) {
    return hash & 0xFFFFFFFF00000000ull;
}

size_t SlotCountFor(size_t names) {
    size_t slots = 1024;
    while (slots < names * 2)
        slots *= 2;
    return slots;
}

constexpr size_t kAverageNameBytes = 24;

} // namespace

uint64_t TNtfsNameTable::HashUtf8(std::string_view name) {
    TNameHash hasher;
    for (size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            hasher.Add(c);
            ++i;
        } else {
            hasher.Add(DecodeUtf8(name, i));
        }
    }
    return hasher.Finish();
}

uint64_t TNtfsNameTable::HashUtf16(const uint8_t* p, size_t units) {
    TNameHash hasher;
    ForEachUtf16CodePoint(p, units, [&](char32_t c) { hasher.Add(c); });
    return hasher.Finish();
}

TNtfsNameTable::TNtfsNameTable(size_t expectedNames) : fStarts{0} {
    Rehash(SlotCountFor(expectedNames));
    Reserve(expectedNames);
}

void TNtfsNameTable::Reserve(size_t expectedNames) {
    fText.reserve(expectedNames * kAverageNameBytes);
    fStarts.reserve(expectedNames + 1);
    // One step to the final size, not one per doubling.
    if (fSlotCount < SlotCountFor(expectedNames))
        Rehash(SlotCountFor(expectedNames));
}

int32_t TNtfsNameTable::Intern(std::string_view name, uint64_t hash) {
    const uint64_t tag = Tag(hash);
    for (size_t slot = hash & fMask;; slot = (slot + 1) & fMask) {
        const uint64_t entry = fSlots[slot];
        if (entry == 0) {
            const auto index = static_cast<int32_t>(Count());
            fText.append(name);
            fStarts.push_back(fText.size());
            fSlots[slot] = tag | static_cast<uint32_t>(index + 1);
            if (Count() * 2 > fSlotCount)
                Grow();
            return index;
        }
        if ((entry & 0xFFFFFFFF00000000ull) == tag) {
            const auto index = static_cast<int32_t>(static_cast<uint32_t>(entry) - 1);
            if ((*this)[index] == name)
                return index;
        }
    }
}

std::string_view TNtfsNameTable::At(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= Count())
        throw EArgumentOutOfRangeException(fmt::format("List index out of bounds ({})", index));
    return (*this)[static_cast<size_t>(index)];
}

void TNtfsNameTable::Grow() {
    Rehash(fSlotCount * 2);
}

void TNtfsNameTable::Rehash(size_t slotCount) {
    // calloc: a large table comes zeroed from the system, without a fill.
    fSlots.reset(static_cast<uint64_t*>(std::calloc(slotCount, sizeof(uint64_t))));
    if (!fSlots)
        throw std::bad_alloc();
    fSlotCount = slotCount;
    fMask = slotCount - 1;
    for (size_t i = 0; i < Count(); ++i) {
        const uint64_t hash = HashOf((*this)[i]);
        size_t slot = hash & fMask;
        while (fSlots[slot] != 0)
            slot = (slot + 1) & fMask;
        fSlots[slot] = Tag(hash) | static_cast<uint32_t>(i + 1);
    }
}

} // namespace bh
