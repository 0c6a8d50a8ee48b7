#pragma once
// Every name of a volume kept once: the names' bytes one after another and
// an open-addressing index from name to position. Names compare ordinally
// (Readme and README are two entries).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TNtfsNameTable {
public:
    // Room for `expectedNames` names without growth steps.
    explicit TNtfsNameTable(size_t expectedNames = 0);
    // Makes room for `expectedNames` names in all.
    void Reserve(size_t expectedNames);

    // The name's position, adding it when new.
    int32_t Intern(std::string_view name) { return Intern(name, HashUtf8(name)); }
    // The same with the name's hash already known.
    int32_t Intern(std::string_view name, uint64_t hash);
    // Asks the processor for the slot a name of `hash` starts looking at,
    // so that an Intern shortly after finds it in the cache.
    void Prefetch(uint64_t hash) const { __builtin_prefetch(&fSlots[hash & fMask]); }

    // The hash of a name, the same for its UTF-8 and its UTF-16LE form (an
    // unpaired surrogate counts as U+FFFD, as the conversion makes it).
    static uint64_t HashUtf8(std::string_view name);
    static uint64_t HashUtf16(const uint8_t* littleEndian, size_t units);
    // The entry at a position below Count().
    std::string_view operator[](size_t index) const {
        return std::string_view(fText).substr(fStarts[index], fStarts[index + 1] - fStarts[index]);
    }
    // The entry, raising "List index out of bounds (%d)" outside the table.
    std::string_view At(int64_t index) const;
    size_t Count() const { return fStarts.size() - 1; }

private:
    void Grow();

    std::string fText;           // every name, one after another
    std::vector<size_t> fStarts; // where each name begins, and the end of the last
    // Name positions + 1 (0 for empty) in the low half, hash tags in the high.
    std::vector<uint64_t> fSlots;
    size_t fMask = 0;
};

} // namespace bh
