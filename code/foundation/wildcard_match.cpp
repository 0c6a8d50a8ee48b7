#include "foundation/wildcard_match.h"

#include "platform/text.h"

#include <algorithm>
#include <vector>

namespace bh {

namespace {

std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size())
        out.push_back(DecodeUtf8(text, pos));
    return out;
}

inline char32_t FoldAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

// Mask positions m.., name positions n..; the star rule follows the matcher
// the program has always used: a star with more mask after it tries the rest
// at every position that still has a character left.
bool MatchFrom(const std::u32string& mask, size_t m, const std::u32string& name, size_t n) {
    while (m < mask.size()) {
        char32_t mc = mask[m];
        if (mc == U'*') {
            if (m + 1 == mask.size())
                return true;
            for (size_t k = n; k < name.size(); ++k)
                if (MatchFrom(mask, m + 1, name, k))
                    return true;
            return false;
        }
        if (n >= name.size())
            return false;
        if (mc != U'?' && FoldAsciiLetter(mc) != FoldAsciiLetter(name[n]))
            return false;
        ++m;
        ++n;
    }
    return n == name.size();
}

} // namespace

bool MatchesWildcard(std::string_view name, std::string_view mask) {
    if (mask.empty() || mask == "*.*" || mask == "*")
        return true;
    if (mask.front() == '*' && mask.find('?') == std::string_view::npos &&
        std::count(mask.begin(), mask.end(), '*') == 1) {
        if (EndsText(mask.substr(1), name))
            return true;
    }
    return MatchFrom(CodePoints(mask), 0, CodePoints(name), 0);
}

} // namespace bh
