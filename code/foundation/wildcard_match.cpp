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
// at every position that still has a character left. Each (star, position)
// pair is tried at most once, so masks with many stars on long names cannot
// make the work grow exponentially.
class TWildcardMatcher {
public:
    TWildcardMatcher(std::u32string mask, std::u32string name)
        : fMask(std::move(mask)), fName(std::move(name)) {}

    bool MatchFrom(size_t m, size_t n) {
        while (m < fMask.size()) {
            char32_t mc = fMask[m];
            if (mc == U'*') {
                if (m + 1 == fMask.size())
                    return true;
                if (fFailed.empty())
                    fFailed.resize((fMask.size() + 1) * (fName.size() + 1));
                std::vector<bool>::reference failed = fFailed[m * (fName.size() + 1) + n];
                if (failed)
                    return false;
                for (size_t k = n; k < fName.size(); ++k)
                    if (MatchFrom(m + 1, k))
                        return true;
                failed = true;
                return false;
            }
            if (n >= fName.size())
                return false;
            if (mc != U'?' && FoldAsciiLetter(mc) != FoldAsciiLetter(fName[n]))
                return false;
            ++m;
            ++n;
        }
        return n == fName.size();
    }

private:
    const std::u32string fMask;
    const std::u32string fName;
    // A star at mask position m that found no match from name position n;
    // made on the first star that needs it.
    std::vector<bool> fFailed;
};

} // namespace

bool MatchesWildcard(std::string_view name, std::string_view mask) {
    if (mask.empty() || mask == "*.*" || mask == "*")
        return true;
    if (mask.front() == '*' && mask.find('?') == std::string_view::npos &&
        std::count(mask.begin(), mask.end(), '*') == 1) {
        if (EndsText(mask.substr(1), name))
            return true;
    }
    return TWildcardMatcher(CodePoints(mask), CodePoints(name)).MatchFrom(0, 0);
}

} // namespace bh
