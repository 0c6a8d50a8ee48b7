#pragma once
// Every name of a volume kept once: the names' bytes one after another and
// an open-addressing index from name to position. Names compare ordinally
// (Readme and README are two entries).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Calls `f` with each code point of UTF-16LE units; an unpaired surrogate
// gives U+FFFD.
template <class F> void ForEachUtf16CodePoint(const uint8_t* p, size_t units, F&& f) {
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
        f(c);
    }
}

// The hash of a name's code points (FNV-1a, finished with the splitmix64
// mixer): the same for its UTF-8 and its UTF-16 form.
class TNameHash {
public:
    void Add(char32_t c) { fValue = (fValue ^ c) * 0x100000001B3ull; }
    uint64_t Finish() const {
        uint64_t h = fValue;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }

private:
    uint64_t fValue = 0xCBF29CE484222325ull;
};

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
    // The same for an entry's start, and then for its text (which reads the
    // start: best once the start was prefetched). Positions below Count().
    void PrefetchStart(size_t index) const { __builtin_prefetch(&fStarts[index]); }
    void PrefetchText(size_t index) const { __builtin_prefetch(fText.data() + fStarts[index]); }

    // A name's TNameHash, from UTF-8 or from UTF-16LE units.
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
    void Rehash(size_t slotCount);

    struct TFree {
        void operator()(uint64_t* p) const { std::free(p); }
    };

    std::string fText;           // every name, one after another
    std::vector<size_t> fStarts; // where each name begins, and the end of the last
    // Name positions + 1 (0 for empty) in the low half, hash tags in the high.
    std::unique_ptr<uint64_t[], TFree> fSlots;
    size_t fSlotCount = 0;
    size_t fMask = 0;
};

} // namespace bh
