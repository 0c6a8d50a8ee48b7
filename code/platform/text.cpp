/*
 * Decodes, checks, converts, compares and folds UTF-8 text held in plain byte strings. DecodeUtf8
 * is the base: it moves a position forward by at least one byte and gives U+FFFD for a bad byte,
 * so loops over it end on malformed input too, and callers tell a bad byte from a real U+FFFD by
 * the step of 1 or 3. Full case mapping goes through UpperCaseChar and LowerCaseChar, while the
 * Ascii functions change only the 26 basic letters. SameNames and HashName must fold alike for
 * each kind, or equal names get different hashes.
 */
#include "platform/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace bh {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Case mapping comes from glibc's C.UTF-8 tables, whatever the user's locale.
locale_t CaseLocale() {
    // The locale is made once, at first use, and kept for the life of the process. The fallback
    // "C" maps only ASCII letters, for systems without C.UTF-8.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Compares code point by code point and stops at the first folded difference. Each side has its
// own index, since characters that fold alike can differ in byte length. When one text runs out,
// the one with characters left is greater.
template <typename Fold> int CompareFolded(std::string_view a, std::string_view b, Fold fold) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        // Two ASCII bytes skip the decoder. A mixed pair goes through it on both sides, which
        // advances each index by a whole character.
        if (ca < 0x80 && cb < 0x80) {
            char32_t fa = fold(static_cast<char32_t>(ca)), fb = fold(static_cast<char32_t>(cb));
            if (fa != fb)
                return fa < fb ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        char32_t fa = fold(DecodeUtf8(a, i));
        char32_t fb = fold(DecodeUtf8(b, j));
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

char32_t FoldFull(char32_t c) {
    return UpperCaseChar(c);
}
char32_t FoldAscii(char32_t c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

} // namespace

// pos must be less than s.size(). For E2 82 AC the lead byte gives 2, the next 2 << 6 | 0x02 =
// 0x82, and the last 0x82 << 6 | 0x2C = 0x20AC, with pos moved by 3.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return kReplacement;
    }
    // The last continuation byte lies at pos + extra, so that must be below the size. A sequence
    // cut off at the end is given up one byte at a time.
    if (pos + extra >= s.size()) {
        ++pos;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        auto b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 would decode to 0, below the 0x80 that a two-byte form must reach, and is refused.
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values that are too large become U+FFFD, so what is appended is valid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = DecodeUtf8(text, pos);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give 0xD83D and whose lower ten
            // bits 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate joins only with a low one right after it; a lone one goes on to
        // AppendUtf8 and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        size_t before = pos;
        char32_t cp = DecodeUtf8(text, pos);
        if (cp == kReplacement && pos == before + 1)
            return false;
    }
    return true;
}

std::string ToDisplayUtf8(std::string_view text) {
    if (IsValidUtf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size())
        AppendUtf8(out, DecodeUtf8(text, pos));
    return out;
}

std::string ToDisplayName(std::string_view name) {
    bool plain = IsValidUtf8(name);
    for (size_t i = 0; plain && i < name.size(); ++i)
        plain = static_cast<unsigned char>(name[i]) >= 0x20 && name[i] != 0x7F;
    if (plain)
        return std::string(name);
    // A line feed, 0x0A, ends as the visible U+240A and a bad byte as U+FFFD, so this form cannot
    // serve to find the file again.
    std::string out;
    out.reserve(name.size() + 8);
    size_t pos = 0;
    while (pos < name.size()) {
        char32_t c = DecodeUtf8(name, pos);
        // U+2400 to U+241F stand for the C0 controls, U+2421 for DEL.
        if (c < 0x20)
            c += 0x2400;
        else if (c == 0x7F)
            c = 0x2421;
        AppendUtf8(out, c);
    }
    return out;
}

size_t Utf16Length(std::string_view text) {
    size_t n = 0, pos = 0;
    while (pos < text.size())
        n += DecodeUtf8(text, pos) >= 0x10000 ? 2 : 1;
    return n;
}

// Ends on a whole character: one that needs two units is left out when only one remains.
std::string_view Utf16Prefix(std::string_view text, size_t maxUnits) {
    size_t units = 0, pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        units += DecodeUtf8(text, next) >= 0x10000 ? 2 : 1;
        if (units > maxUnits)
            break;
        pos = next;
    }
    return text.substr(0, pos);
}

std::string_view Utf8BytePrefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        // Decoded only for its length; with maxBytes 1 the bytes C3 A9 move next to 2, and the
        // result is empty.
        DecodeUtf8(text, next);
        if (next > maxBytes)
            break;
        pos = next;
    }
    return text.substr(0, pos);
}

char32_t UpperCaseChar(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), CaseLocale()));
}

char32_t LowerCaseChar(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), CaseLocale()));
}

int CompareStr(std::string_view a, std::string_view b) {
    return Sign(a.compare(b));
}

// Folds to upper case, so '_' (0x5F) sorts after letters of either case. Bytes are compared
// unsigned, which puts non-ASCII ones last.
int CompareTextAscii(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    // ASCII folding keeps the length, so unequal sizes settle it; SameText cannot take this
    // shortcut.
    return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

int CompareText(std::string_view a, std::string_view b) {
    return CompareFolded(a, b, FoldFull);
}
bool SameText(std::string_view a, std::string_view b) {
    return CompareText(a, b) == 0;
}

int CompareNames(std::string_view a, std::string_view b, TNameComparison kind) {
    switch (kind) {
    case TNameComparison::Exact:
        return CompareStr(a, b);
    case TNameComparison::AsciiCaseInsensitive:
        return CompareTextAscii(a, b);
    case TNameComparison::CaseInsensitive:
        return CompareFolded(a, b, FoldFull);
    }
    return 0;
}

bool SameNames(std::string_view a, std::string_view b, TNameComparison kind) {
    if (kind == TNameComparison::Exact)
        return a == b;
    if (kind == TNameComparison::AsciiCaseInsensitive)
        return SameTextAscii(a, b);
    return CompareFolded(a, b, FoldFull) == 0;
}

uint64_t HashName(std::string_view name, TNameComparison kind) {
    // FNV-1a over the folded code points (bytes for Exact).
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint32_t v) {
        // Mixes the low byte first and stops once the rest is zero, but mixes at least one byte,
        // so that code point 0 still changes the hash. 0x20AC adds AC, then 20.
        for (int k = 0; k < 4 && (k == 0 || v != 0); ++k) {
            h ^= (v & 0xFF);
            h *= 1099511628211ull;
            v >>= 8;
        }
    };
    if (kind == TNameComparison::Exact) {
        for (char c : name) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
        return h;
    }
    size_t pos = 0;
    while (pos < name.size()) {
        auto b = static_cast<unsigned char>(name[pos]);
        if (b < 0x80) {
            // FoldAscii serves both remaining kinds here, since it agrees with UpperCaseChar below
            // 0x80.
            mix(static_cast<uint32_t>(FoldAscii(b)));
            ++pos;
        } else if (kind == TNameComparison::AsciiCaseInsensitive) {
            // Bytes of 0x80 and more are hashed as they are, since CompareTextAscii compares them
            // that way.
            mix(b);
            ++pos;
        } else {
            mix(static_cast<uint32_t>(FoldFull(DecodeUtf8(name, pos))));
        }
    }
    return h;
}

std::string UpperCaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

std::string LowerCaseAscii(std::string_view text) {
    std::string out;
    AppendLowerCaseAscii(out, text);
    return out;
}

void AppendLowerCaseAscii(std::string& out, std::string_view text) {
    const size_t start = out.size();
    out.append(text);
    for (size_t i = start; i < out.size(); ++i)
        out[i] = AsciiLower(out[i]);
}

namespace {
// map must give ASCII for ASCII, since that result goes into one char. For other characters the
// byte length can change.
template <typename Map> std::string MapCase(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(map(b)));
            ++pos;
            continue;
        }
        size_t before = pos;
        char32_t cp = DecodeUtf8(text, pos);
        if (cp == kReplacement && pos == before + 1)
            out.push_back(text[before]); // keep bytes that are not UTF-8 as they are
        else
            AppendUtf8(out, map(cp));
    }
    return out;
}
} // namespace

std::string UpperCase(std::string_view text) {
    return MapCase(text, UpperCaseChar);
}
std::string LowerCase(std::string_view text) {
    return MapCase(text, LowerCaseChar);
}

bool StartsText(std::string_view prefix, std::string_view text) {
    // Case mapping can change a character's length between 1 and 4 bytes, so a prefix with more
    // bytes than the text may still match; only one over four times as long is ruled out here.
    if (prefix.size() > text.size() * 4)
        return false;
    std::string up = UpperCase(text), pre = UpperCase(prefix);
    return up.compare(0, pre.size(), pre) == 0;
}

bool EndsText(std::string_view suffix, std::string_view text) {
    std::string up = UpperCase(text), suf = UpperCase(suffix);
    // The size test must come first, as the subtraction would wrap around for a suffix longer than
    // the text.
    return up.size() >= suf.size() && up.compare(up.size() - suf.size(), suf.size(), suf) == 0;
}

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    // Without the cast, bytes of 0x80 and more would be negative where char is signed, and be
    // trimmed. Control characters go with the blanks.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

// Gives -1 for a character that is no hex digit, so callers must test the result before shifting
// it; 'b' gives 11.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace bh
