#pragma once
// Boyer-Moore-Horspool and its case-folding variants. A search returns the
// offset of the first occurrence of the pattern in the data, or -1 (also
// for an empty pattern or one longer than the data).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

enum TPatternKind : uint8_t {
    pkExact,       // bytes as they are
    pkAnsiNoCase,  // bytes with "a" to "z" folded onto "A" to "Z"
    pkUtf16NoCase, // UTF-16 little-endian units read at every byte offset (a
                   // match may start at an odd offset), both sides through
                   // the upper-case table
};

// One pattern prepared once (shift table, folded bytes) for many searches.
class TPatternSearcher {
public:
    TPatternSearcher(std::vector<uint8_t> pattern, TPatternKind kind);

    int64_t Find(const uint8_t* data, int64_t dataLength) const;
    int64_t GetLength() const { return static_cast<int64_t>(fPattern.size()); }

private:
    int64_t FindExact(const uint8_t* data, int64_t length) const;
    int64_t FindAnsiNoCase(const uint8_t* data, int64_t length) const;
    int64_t FindUtf16NoCase(const uint8_t* data, int64_t length) const;

    TPatternKind fKind;
    std::vector<uint8_t> fPattern; // folded for pkAnsiNoCase
    std::vector<char16_t> fUnits;  // upper-case units for pkUtf16NoCase
    std::array<int64_t, 256> fShift{};
    // pkUtf16NoCase: the low bytes of every unit that folds onto the first unit.
    std::array<bool, 256> fFirstLow{};
};

int64_t HorspoolSearch(const uint8_t* data, int64_t dataLength, const uint8_t* pattern,
                       int64_t patternLength);
int64_t HorspoolSearchAnsiNoCase(const uint8_t* data, int64_t dataLength, const uint8_t* pattern,
                                 int64_t patternLength);
int64_t HorspoolSearchUtf16NoCase(const uint8_t* data, int64_t dataLength, const uint8_t* pattern,
                                  int64_t patternLength);

// The upper-case form of each single UTF-16 code unit (surrogates stay as
// they are); built once, read-only afterwards.
const char16_t* GetUpperCaseTable();

} // namespace bh
