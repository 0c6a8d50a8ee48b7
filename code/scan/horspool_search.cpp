/*
 * Finds the first occurrence of a pattern in a buffer, comparing raw bytes, bytes with ASCII
 * letters folded, or UTF-16 units through an upper-case table. The constructor prepares what its
 * kind needs, then Find checks the lengths and hands over to one of three scans. The two byte
 * scans jump ahead by fShift, while the UTF-16 scan moves one byte at a time and filters with
 * fFirstLow. The fold tables are built on first use and shared by all searchers. The free
 * functions prepare a searcher for each call, so a pattern used repeatedly is cheaper in a kept
 * object.
 */
#include "scan/horspool_search.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace bh {

namespace {

struct TAnsiFold {
    std::array<uint8_t, 256> Map;
    TAnsiFold() {
        for (int b = 0; b < 256; ++b)
            Map[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
    }
};

const std::array<uint8_t, 256>& AnsiFold() {
    static const TAnsiFold fold;
    return fold.Map;
}

// Joins the bytes by hand, so p may be an odd address; 0x41 0x00 gives 0x0041. Both p[0] and p[1]
// must be readable.
inline uint16_t UnitAt(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Every code unit ordered by its upper-case form, so the units that fold onto
// one form are found without a pass over all of them.
const std::vector<std::pair<char16_t, char16_t>>& UnitsByUpperCase() {
    static const std::vector<std::pair<char16_t, char16_t>> units = [] {
        const char16_t* upper = GetUpperCaseTable();
        std::vector<std::pair<char16_t, char16_t>> v(65536);
        for (uint32_t u = 0; u < 65536; ++u)
            v[u] = {upper[u], static_cast<char16_t>(u)};
        std::sort(v.begin(), v.end());
        return v;
    }();
    return units;
}

} // namespace

const char16_t* GetUpperCaseTable() {
    static const std::unique_ptr<char16_t[]> table = [] {
        auto t = std::make_unique<char16_t[]>(65536);
        // The counter is wider than a unit: a char16_t would wrap after 65535 and the loop would
        // never end.
        for (uint32_t c = 0; c < 65536; ++c) {
            char32_t upper = (c >= 0xD800 && c <= 0xDFFF) ? c : UpperCaseChar(c);
            // An upper-case form above 0xFFFF does not fit in one unit, so such a unit maps to
            // itself.
            t[c] = static_cast<char16_t>(upper <= 0xFFFF ? upper : c);
        }
        return t;
    }();
    return table.get();
}

TPatternSearcher::TPatternSearcher(std::vector<uint8_t> pattern, TPatternKind kind)
    : fKind(kind), fPattern(std::move(pattern)) {
    const int64_t m = GetLength();
    if (fKind == pkUtf16NoCase) {
        const char16_t* upper = GetUpperCaseTable();
        for (int64_t k = 0; k + 1 < m; k += 2)
            fUnits.push_back(upper[UnitAt(&fPattern[k])]);
        if (!fUnits.empty()) {
            const auto& units = UnitsByUpperCase();
            // Pairs sort by form, then by unit, so a second member of 0 lands on the first pair
            // with this form and the loop below walks the whole run.
            auto from =
                std::lower_bound(units.begin(), units.end(), std::pair<char16_t, char16_t>{fUnits[0], 0});
            for (auto it = from; it != units.end() && it->first == fUnits[0]; ++it)
                fFirstLow[it->second & 0xFF] = true;
        }
        // fShift stays all zero for this kind; a scan stepping by it would never advance.
        return;
    }
    const auto& fold = AnsiFold();
    if (fKind == pkAnsiNoCase)
        for (uint8_t& b : fPattern)
            b = fold[b];
    // Later positions of the pattern overwrite earlier ones. The folded
    // variant's table is built over folded bytes and indexed by raw bytes, so
    // its skip loop needs no folding.
    std::array<int64_t, 256> shift;
    shift.fill(m);
    // The last byte is left out, which keeps every shift at 1 or more. For "ABCAB" the table ends
    // as A=1, B=3, C=2 and 5 for any other byte.
    for (int64_t i = 0; i + 1 < m; ++i)
        shift[fPattern[i]] = m - 1 - i;
    for (int b = 0; b < 256; ++b)
        fShift[b] = shift[fKind == pkAnsiNoCase ? fold[b] : b];
}

int64_t TPatternSearcher::Find(const uint8_t* data, int64_t dataLength) const {
    if (fPattern.empty() || GetLength() > dataLength)
        return -1;
    switch (fKind) {
    case pkExact:
        return FindExact(data, dataLength);
    case pkAnsiNoCase:
        return FindAnsiNoCase(data, dataLength);
    case pkUtf16NoCase:
        return FindUtf16NoCase(data, dataLength);
    }
    return -1;
}

int64_t TPatternSearcher::FindExact(const uint8_t* data, int64_t length) const {
    const int64_t m = GetLength();
    const uint8_t* pattern = fPattern.data();
    if (m == 1) {
        const void* hit = std::memchr(data, pattern[0], static_cast<size_t>(length));
        return hit ? static_cast<const uint8_t*>(hit) - data : -1;
    }
    const uint8_t last = pattern[m - 1];
    for (int64_t p = 0; p <= length - m;) {
        const uint8_t tail = data[p + m - 1];
        // The last byte is tested first, so memcmp runs only on likely positions and needs just
        // the m - 1 bytes before it.
        if (tail == last && std::memcmp(data + p, pattern, static_cast<size_t>(m - 1)) == 0)
            return p;
        // With "ABCAB" in "XXABCAB", the window at 0 ends on C, so p moves by 2 and the next
        // window matches.
        p += fShift[tail];
    }
    return -1;
}

int64_t TPatternSearcher::FindAnsiNoCase(const uint8_t* data, int64_t length) const {
    const int64_t m = GetLength();
    const auto& fold = AnsiFold();
    for (int64_t p = 0; p <= length - m;) {
        int64_t k = m - 1;
        // Only the data is folded here, as the constructor already folded fPattern; k reaches -1
        // when every byte agreed.
        while (k >= 0 && fold[data[p + k]] == fPattern[k])
            --k;
        if (k < 0)
            return p;
        p += fShift[data[p + m - 1]];
    }
    return -1;
}

int64_t TPatternSearcher::FindUtf16NoCase(const uint8_t* data, int64_t length) const {
    const int64_t units = static_cast<int64_t>(fUnits.size());
    if (units == 0)
        return -1;
    const char16_t* upper = GetUpperCaseTable();
    // The units span at most GetLength() bytes, so this bound keeps each UnitAt inside the data.
    for (int64_t i = 0; i <= length - GetLength(); ++i) {
        // A cheap test of the low byte alone; the high byte is still unchecked, so the loop below
        // starts again at unit 0.
        if (!fFirstLow[data[i]])
            continue;
        int64_t k = 0;
        while (k < units && upper[UnitAt(data + i + 2 * k)] == fUnits[k])
            ++k;
        if (k == units)
            return i;
    }
    return -1;
}

int64_t HorspoolSearch(const uint8_t* data, int64_t dataLength, const uint8_t* pattern,
                       int64_t patternLength) {
    // Checked before the pointers are paired, since a negative length would give the vector an
    // invalid range.
    if (patternLength <= 0)
        return -1;
    return TPatternSearcher({pattern, pattern + patternLength}, pkExact).Find(data, dataLength);
}

int64_t HorspoolSearchAnsiNoCase(const uint8_t* data, int64_t dataLength, const uint8_t* pattern,
                                 int64_t patternLength) {
    if (patternLength <= 0)
        return -1;
    return TPatternSearcher({pattern, pattern + patternLength}, pkAnsiNoCase).Find(data, dataLength);
}

int64_t HorspoolSearchUtf16NoCase(const uint8_t* data, int64_t dataLength, const uint8_t* pattern,
                                  int64_t patternLength) {
    if (patternLength <= 0)
        return -1;
    return TPatternSearcher({pattern, pattern + patternLength}, pkUtf16NoCase).Find(data, dataLength);
}

} // namespace bh
