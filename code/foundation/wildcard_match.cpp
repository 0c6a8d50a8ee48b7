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
    TWildcardMatcher(const std::u32string& mask, std::u32string name) : fMask(mask), fName(std::move(name)) {}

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
    const std::u32string& fMask;
    const std::u32string fName;
    // A star at mask position m that found no match from name position n;
    // made on the first star that needs it.
    std::vector<bool> fFailed;
};

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

} // namespace

TWildcardMask::TWildcardMask(std::string_view mask) : fMask(mask) {
    fMatchesAll = mask.empty() || mask == "*.*" || mask == "*";
    if (fMatchesAll)
        return;
    fSuffixRule = mask.front() == '*' && mask.find('?') == std::string_view::npos &&
                  std::count(mask.begin(), mask.end(), '*') == 1;
    fAsciiSuffix = fSuffixRule && IsAscii(mask.substr(1));
    fCodePoints = CodePoints(mask);
}

bool TWildcardMask::Matches(std::string_view name) const {
    if (fMatchesAll)
        return true;
    if (fSuffixRule) {
        const std::string_view suffix = std::string_view(fMask).substr(1);
        // An ASCII suffix against an ASCII end of the name: both tests below
        // come down to comparing the letters A-Z folded.
        if (fAsciiSuffix && name.size() >= suffix.size()) {
            const std::string_view tail = name.substr(name.size() - suffix.size());
            if (IsAscii(tail))
                return std::equal(tail.begin(), tail.end(), suffix.begin(),
                                  [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
        }
        if (EndsText(suffix, name))
            return true;
    }
    return TWildcardMatcher(fCodePoints, CodePoints(name)).MatchFrom(0, 0);
}

bool MatchesWildcard(std::string_view name, std::string_view mask) {
    return TWildcardMask(mask).Matches(name);
}

} // namespace bh
