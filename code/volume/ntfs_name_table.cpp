#include "volume/ntfs_name_table.h"

#include "platform/exceptions.h"

#include <fmt/format.h>

namespace bh {

namespace {

uint64_t HashOf(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

size_t SlotCountFor(size_t names) {
    size_t slots = 1024;
    while (slots < names * 2)
        slots *= 2;
    return slots;
}

} // namespace

TNtfsNameTable::TNtfsNameTable(size_t expectedNames) {
    fSlots.assign(SlotCountFor(0), -1);
    fMask = fSlots.size() - 1;
    Reserve(expectedNames);
}

void TNtfsNameTable::Reserve(size_t expectedNames) {
    fNames.reserve(expectedNames);
    fHashes.reserve(expectedNames);
    while (fSlots.size() < SlotCountFor(expectedNames))
        Grow();
}

int32_t TNtfsNameTable::Intern(std::string_view name) {
    uint64_t hash = HashOf(name);
    for (size_t slot = hash & fMask;; slot = (slot + 1) & fMask) {
        int32_t index = fSlots[slot];
        if (index < 0) {
            index = static_cast<int32_t>(fNames.size());
            fNames.emplace_back(name);
            fHashes.push_back(hash);
            fSlots[slot] = index;
            if (fNames.size() * 2 > fSlots.size())
                Grow();
            return index;
        }
        if (fHashes[index] == hash && fNames[index] == name)
            return index;
    }
}

const std::string& TNtfsNameTable::At(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= fNames.size())
        throw EArgumentOutOfRangeException(fmt::format("List index out of bounds ({})", index));
    return fNames[static_cast<size_t>(index)];
}

void TNtfsNameTable::Grow() {
    fSlots.assign(fSlots.size() * 2, -1);
    fMask = fSlots.size() - 1;
    for (size_t i = 0; i < fNames.size(); ++i) {
        size_t slot = fHashes[i] & fMask;
        while (fSlots[slot] >= 0)
            slot = (slot + 1) & fMask;
        fSlots[slot] = static_cast<int32_t>(i);
    }
}

} // namespace bh
