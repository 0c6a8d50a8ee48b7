/*
 * Orders two paths by finding where they first differ and ranking the characters there, with "/"
 * lowest. The shared prefix is skipped bytewise under every rule. The exact rule then compares one
 * byte pair, while the folding rules walk on from that point until the folded characters differ or
 * a path ends.
 */
#include "storage/path_keys.h"

#include <cstring>

namespace bh {

namespace {

// "/" sorts first; every other character after it in its own order.
inline uint32_t TreeKey(char32_t c) {
    // Adding 1 leaves 0 to "/" alone: "-" (45) becomes 46, and even a NUL character becomes 1.
    return c == U'/' ? 0 : static_cast<uint32_t>(c) + 1;
}

inline int Sign(uint32_t a, uint32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// In whole words where it can: paths share long prefixes.
size_t CommonBytePrefixLength(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i + 8 <= n && std::memcmp(a.data() + i, b.data() + i, 8) == 0)
        i += 8;
    // Finds the exact byte inside the first unequal word, and handles a tail shorter than eight
    // bytes.
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

namespace {

int CompareExact(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    const size_t i = CommonBytePrefixLength(a, b);
    // One path is a prefix of the other, or they are equal; the shorter goes first, so "/a"
    // precedes "/a/b".
    if (i == n)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    // Without the unsigned cast, bytes from 0x80 up could turn negative and sort wrongly.
    return Sign(TreeKey(static_cast<unsigned char>(a[i])), TreeKey(static_cast<unsigned char>(b[i])));
}

int CompareFoldedInTreeOrder(std::string_view a, std::string_view b, bool fullFolding) {
    // Equal bytes fold alike: start at the first difference, or at the start
    // of the character it falls in.
    size_t i = CommonBytePrefixLength(a, b);
    // Decoding must begin at a lead byte: C3 A9 and C3 A8 differ at their second byte, so the
    // start moves back to C3.
    while (i > 0 && i < a.size() && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80)
        --i;
    size_t j = i;
    while (i < a.size() && j < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        char32_t fa, fb;
        if ((ca < 0x80 && cb < 0x80) || !fullFolding) {
            fa = (ca >= 'a' && ca <= 'z') ? ca - 32 : ca;
            fb = (cb >= 'a' && cb <= 'z') ? cb - 32 : cb;
            ++i;
            ++j;
        } else {
            // Each index advances by its own character's length, as characters that fold alike may
            // differ in byte count.
            fa = UpperCaseChar(DecodeUtf8(a, i));
            fb = UpperCaseChar(DecodeUtf8(b, j));
        }
        if (fa != fb)
            return Sign(TreeKey(fa), TreeKey(fb));
    }
    return i < a.size() ? 1 : (j < b.size() ? -1 : 0);
}

} // namespace

int ComparePathsInTreeOrder(std::string_view a, std::string_view b, TNameComparison rule) {
    switch (rule) {
    case TNameComparison::Exact:
        return CompareExact(a, b);
    case TNameComparison::AsciiCaseInsensitive:
        return CompareFoldedInTreeOrder(a, b, false);
    case TNameComparison::CaseInsensitive:
        return CompareFoldedInTreeOrder(a, b, true);
    }
    return 0;
}

} // namespace bh
