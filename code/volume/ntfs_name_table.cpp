#include "volume/ntfs_name_table.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <fmt/format.h>

namespace bh {

namespace {

// FNV-1a over code points, finished with the splitmix64 mixer.
struct TNameHasher {
    uint64_t Value = 0xCBF29CE484222325ull;
    void Add(char32_t c) { Value = (Value ^ c) * 0x100000001B3ull; }
    uint64_t Finish() const {
        uint64_t h = Value;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }
};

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
    TNameHasher hasher;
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
    TNameHasher hasher;
    for (size_t i = 0; i < units; ++i) {
        char32_t c = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (c >= 0xD800 && c <= 0xDFFF) {
            char32_t low = i + 1 < units ? static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8)) : 0;
            if (c <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        }
        hasher.Add(c);
    }
    return hasher.Finish();
}

TNtfsNameTable::TNtfsNameTable(size_t expectedNames) : fStarts{0} {
    fSlots.assign(SlotCountFor(0), 0);
    fMask = fSlots.size() - 1;
    Reserve(expectedNames);
}

void TNtfsNameTable::Reserve(size_t expectedNames) {
    fText.reserve(expectedNames * kAverageNameBytes);
    fStarts.reserve(expectedNames + 1);
    while (fSlots.size() < SlotCountFor(expectedNames))
        Grow();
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
            if (Count() * 2 > fSlots.size())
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
    fSlots.assign(fSlots.size() * 2, 0);
    fMask = fSlots.size() - 1;
    for (size_t i = 0; i < Count(); ++i) {
        const uint64_t hash = HashOf((*this)[i]);
        size_t slot = hash & fMask;
        while (fSlots[slot] != 0)
            slot = (slot + 1) & fMask;
        fSlots[slot] = Tag(hash) | static_cast<uint32_t>(i + 1);
    }
}

} // namespace bh
