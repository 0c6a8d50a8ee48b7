#include "overview/export_text.h"

#include "platform/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace bh {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsRefusedControl(char32_t c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

bool IsHtmlNoncharacter(char32_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Appends the text with every byte sequence that is not UTF-8 and every code
// point `refused` names as U+FFFD. Printable ASCII characters that
// `special` names, and controls, go through `ascii`, which appends them and
// returns the bytes it used; runs of the others are copied as they are.
template <typename TSpecial, typename TAscii, typename TRefused>
void AppendCleanText(std::string& out, std::string_view s, TSpecial special, TAscii ascii, TRefused refused) {
    size_t i = 0;
    while (i < s.size()) {
        size_t run = i;
        while (run < s.size()) {
            const auto c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c >= 0x7F || special(c))
                break;
            ++run;
        }
        out.append(s.substr(i, run - i));
        i = run;
        if (i >= s.size())
            break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (refused(c)) {
                AppendUtf8(out, kReplacement);
                ++i;
            } else {
                i += ascii(out, s, i);
            }
            continue;
        }
        size_t next = i;
        const char32_t cp = DecodeUtf8(s, next);
        if ((cp == kReplacement && next == i + 1) || refused(cp))
            AppendUtf8(out, kReplacement);
        else
            out.append(s.substr(i, next - i));
        i = next;
    }
}

bool IsMarkupSpecial(unsigned char c) {
    return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

// The ASCII character at `at` as XML or HTML text; returns the bytes used.
size_t AppendMarkupChar(std::string& out, std::string_view s, size_t at, const char* apostrophe,
                        bool lineBreaks) {
    switch (s[at]) {
    case '&':
        out += "&amp;";
        return 1;
    case '<':
        out += "&lt;";
        return 1;
    case '>':
        out += "&gt;";
        return 1;
    case '"':
        out += "&quot;";
        return 1;
    case '\'':
        out += apostrophe;
        return 1;
    case '\r':
        if (!lineBreaks)
            break;
        out += "<br>";
        return at + 1 < s.size() && s[at + 1] == '\n' ? 2 : 1;
    case '\n':
        if (!lineBreaks)
            break;
        out += "<br>";
        return 1;
    default:
        break;
    }
    out.push_back(s[at]);
    return 1;
}

void AppendHtml(std::string& out, std::string_view s, bool lineBreaks) {
    AppendCleanText(
        out, s, IsMarkupSpecial,
        [lineBreaks](std::string& o, std::string_view t, size_t at) {
            return AppendMarkupChar(o, t, at, "&#39;", lineBreaks);
        },
        [](char32_t c) { return IsRefusedControl(c) || (c >= 0x7F && c <= 0x9F) || IsHtmlNoncharacter(c); });
}

constexpr uint64_t kPowersOfTen[] = {1ull,
                                     10ull,
                                     100ull,
                                     1'000ull,
                                     10'000ull,
                                     100'000ull,
                                     1'000'000ull,
                                     10'000'000ull,
                                     100'000'000ull,
                                     1'000'000'000ull,
                                     10'000'000'000ull,
                                     100'000'000'000ull,
                                     1'000'000'000'000ull,
                                     10'000'000'000'000ull,
                                     100'000'000'000'000ull,
                                     1'000'000'000'000'000ull,
                                     10'000'000'000'000'000ull,
                                     100'000'000'000'000'000ull,
                                     1'000'000'000'000'000'000ull,
                                     10'000'000'000'000'000'000ull};
constexpr int kSignificantDigits = 15;

// log10(2) is about 78913 / 2^18: the decimal exponent of 2^B, which that of
// a number from 2^B to below 2^(B + 1) is, or one more.
constexpr int DecimalExponentOfPowerOfTwo(int b) {
    return (b * 78913) >> 18;
}

// The binary exponents of the numbers written without an exponent (10^-4 to 10^15).
constexpr int kFirstPlainBinaryExponent = -14;
constexpr int kLastPlainBinaryExponent = 49;

// For each binary exponent B of those, the least mantissa M (of 53 bits, the
// number being M * 2^(B - 52)) at which the decimal exponent is one more than
// that of 2^B; 2^53 where none is.
constexpr auto kNextDecimalExponentMantissas = [] {
    std::array<uint64_t, kLastPlainBinaryExponent - kFirstPlainBinaryExponent + 1> mantissas{};
    for (int b = kFirstPlainBinaryExponent; b <= kLastPlainBinaryExponent; ++b) {
        const int next = DecimalExponentOfPowerOfTwo(b) + 1;
        // The least M with M * 2^(B - 52) >= 10^next, in exact integers.
        unsigned __int128 numerator = 1, denominator = 1;
        for (int i = 0; i < (next >= 0 ? next : -next); ++i)
            (next >= 0 ? numerator : denominator) *= 10;
        if (b <= 52)
            numerator <<= 52 - b;
        else
            denominator <<= b - 52;
        const unsigned __int128 least = (numerator + denominator - 1) / denominator;
        const unsigned __int128 none = static_cast<unsigned __int128>(1) << 53;
        mantissas[static_cast<size_t>(b - kFirstPlainBinaryExponent)] =
            static_cast<uint64_t>(least < none ? least : none);
    }
    return mantissas;
}();

// The decimal exponent of Mantissa * 2^(B - 52), from a table where there is
// one (no guess to correct, and so no branch to mispredict).
int DecimalExponentOf(int b, uint64_t mantissa) {
    const int estimate = DecimalExponentOfPowerOfTwo(b);
    if (b < kFirstPlainBinaryExponent || b > kLastPlainBinaryExponent)
        return estimate;
    return estimate +
           static_cast<int>(
               mantissa >= kNextDecimalExponentMantissas[static_cast<size_t>(b - kFirstPlainBinaryExponent)]);
}

constexpr auto kPowersOfFive = [] {
    std::array<uint64_t, 19> powers{};
    powers[0] = 1;
    for (size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 5;
    return powers;
}();

// X (from 10^-4 to below 10^15) rounded to 15 significant digits, in exact
// integer arithmetic: the digits as a number of 10^14 to 10^15 - 1 and the
// decimal exponent of the first. False for an exact tie, whose rounding the
// general conversion owns. With M its 53-bit mantissa, X * 10^S is
// M * 5^S / 2^K, K from 3 to 48 in this range: the quotient and the rest
// are cut from one 128-bit product with 64-bit shifts.
bool RoundToSignificantDigits(double x, uint64_t& roundedDigits, int& roundedExponent) {
    assert(x >= 1e-4 && x < 1e15);
    const auto bits = std::bit_cast<uint64_t>(x);
    const auto biased = static_cast<int>(bits >> 52);
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int exponent = DecimalExponentOf(biased - 1023, mantissa);
    const int scale = kSignificantDigits - 1 - exponent;
    const int shift = 1075 - biased - scale;
    if (scale < 0 || scale >= static_cast<int>(kPowersOfFive.size()) || shift < 1 || shift > 63)
        return false;
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(mantissa) * kPowersOfFive[static_cast<size_t>(scale)];
    const auto low = static_cast<uint64_t>(scaled);
    const auto high = static_cast<uint64_t>(scaled >> 64);
    const uint64_t digits = high << (64 - shift) | low >> shift;
    const uint64_t rest = low & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    const uint64_t smallest = kPowersOfTen[kSignificantDigits - 1];
    const uint64_t limit = kPowersOfTen[kSignificantDigits];
    if (rest == half || digits < smallest || digits >= limit)
        return false;
    // Without a branch: whether to round up is a coin toss.
    const uint64_t rounded = digits + static_cast<uint64_t>(rest > half);
    const bool carried = rounded == limit;
    roundedDigits = carried ? smallest : rounded;
    roundedExponent = exponent + static_cast<int>(carried);
    return true;
}

// Digits are gathered in registers and stored as whole words: written to
// memory a pair at a time and read back as a word, they would stall the
// load until the pairs reached the cache.
static_assert(std::endian::native == std::endian::little, "digit words are laid out little-endian");

// The eight decimal digits of Value (below 10^8), zeros in front, as byte
// values 0 to 9 in the order they are written. All eight are split at once,
// each step dividing every lane of a word by multiplying: 10,000 into two
// 32-bit lanes, each by 100 into 16-bit lanes, each by 10 into bytes.
uint64_t EightDigitValues(uint32_t value) {
    const uint64_t fours = value / 10'000 | static_cast<uint64_t>(value % 10'000) << 32;
    // x / 100 is (x * 10486) >> 20 for x below 10,000; no lane's product reaches the next.
    const uint64_t hundreds = (fours * 10'486) >> 20 & 0x0000'007F'0000'007Full;
    const uint64_t pairs = hundreds | (fours - hundreds * 100) << 16;
    // x / 10 is (x * 103) >> 10 for x below 100.
    const uint64_t tens = (pairs * 103) >> 10 & 0x000F'000F'000F'000Full;
    return tens | (pairs - tens * 10) << 8;
}

constexpr uint64_t kZeroDigits = 0x3030'3030'3030'3030ull;

// The eight digits of Value (below 10^8), zeros in front, as the bytes of a
// word in the order they are written.
uint64_t EightDigitsWord(uint32_t value) {
    return EightDigitValues(value) | kZeroDigits;
}

void PutWord(char* at, uint64_t word) {
    std::memcpy(at, &word, 8);
}

// The digits of Value (below 10^8) without zeros in front; writes 8 bytes
// at At and returns the end of the digits. The zeros in front are the
// lowest bytes that are 0; the last digit always counts.
char* PutShortDigits(char* at, uint32_t value) {
    const uint64_t digits = EightDigitValues(value);
    const int leadingZeroBits = std::countr_zero(digits | uint64_t{1} << 56) & ~7;
    PutWord(at, (digits | kZeroDigits) >> leadingZeroBits);
    return at + 8 - leadingZeroBits / 8;
}

// What the general 15-digit form gives for 0 and for positive values from
// 10^-4 to below 10^15 (no exponent), without its multi-precision rounding;
// nullptr for the rest.
char* PutPlainFloat(char* at, double x) {
    if (x == 0 && !std::signbit(x)) {
        *at++ = '0';
        return at;
    }
    uint64_t digits = 0;
    int exponent = 0;
    if (!(x >= 1e-4 && x < 1e15) || !RoundToSignificantDigits(x, digits, exponent) || exponent < -4 ||
        exponent >= kSignificantDigits)
        return nullptr;
    // The 15 digits as byte values 0 to 9, the first digit in the lowest
    // byte; the significant ones end at the highest byte that is not 0 (the
    // first digit never is).
    const uint64_t upper = EightDigitValues(static_cast<uint32_t>(digits / 100'000'000)); // 0 and 7
    const uint64_t lower = EightDigitValues(static_cast<uint32_t>(digits % 100'000'000));
    const unsigned __int128 values = static_cast<unsigned __int128>(lower) << 56 | upper >> 8;
    const auto valuesHigh = static_cast<uint64_t>(values >> 64);
    const int count = valuesHigh != 0 ? 8 + (std::bit_width(valuesHigh) + 7) / 8
                                      : (std::bit_width(static_cast<uint64_t>(values)) + 7) / 8;
    const unsigned __int128 text = values | (static_cast<unsigned __int128>(kZeroDigits) << 64 | kZeroDigits);
    if (exponent < 0) {
        // "0." and up to three zeros, then the digits.
        std::memcpy(at, "0.000", 5);
        at += 1 - exponent;
        std::memcpy(at, &text, 16);
        return at + count;
    }
    // The whole part's digits in place; with a fraction, the point and the
    // digits from there on go over the rest.
    std::memcpy(at, &text, 16);
    if (count <= exponent + 1)
        return at + exponent + 1;
    const unsigned __int128 fraction = text >> (8 * (exponent + 1));
    at[exponent + 1] = '.';
    std::memcpy(at + exponent + 2, &fraction, 16);
    return at + count + 1;
}

// The general 15-digit form through std::to_chars, with a plain exponent;
// kept out of line so that the common numbers' path saves no registers for it.
[[gnu::noinline]] char* PutGeneralFloat(char* at, double x) {
    char buffer[kInvariantFloatRoom];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    const std::string_view text(buffer, error == std::errc() ? static_cast<size_t>(end - buffer) : 0);
    const size_t e = text.find('e');
    if (e == std::string_view::npos)
        return std::copy(text.begin(), text.end(), at);
    // "1e+20" and "1.5e-07" become "1E20" and "1.5E-7".
    at = std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(e), at);
    *at++ = 'E';
    size_t digits = e + 1;
    if (text[digits] == '-')
        *at++ = '-';
    if (text[digits] == '-' || text[digits] == '+')
        ++digits;
    while (digits + 1 < text.size() && text[digits] == '0')
        ++digits;
    return std::copy(text.begin() + static_cast<ptrdiff_t>(digits), text.end(), at);
}

bool IsPlainCsvByte(unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '"';
}

// Whether any of the eight bytes of Word is other than printable ASCII or is
// a double quote.
bool HasUnplainCsvByte(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    const uint64_t below = (word - kOnes * 0x20) & ~word; // a byte under 0x20
    const uint64_t above = (word + kOnes * 0x01) | word;  // a byte of 0x7F or more
    const uint64_t quote = word ^ (kOnes * '"');          // a double quote: a zero byte
    const uint64_t quoteZero = (quote - kOnes) & ~quote;
    return ((below | above | quoteZero) & kHighBits) != 0;
}

// Sixteen bytes as one vector where the compiler has them (GCC and Clang
// do): a check costs a few instructions for the whole block.
using TByteBlock = unsigned char __attribute__((vector_size(16)));

// Copies the 16 bytes at From to At; returns a byte of all ones for each
// that is other than printable ASCII or is a double quote, 0 for the rest.
TByteBlock CopyCsvBlock(char* at, const char* from) {
    TByteBlock block;
    std::memcpy(&block, from, 16);
    std::memcpy(at, &block, 16);
    // Printable ASCII is 0x20 to 0x7E: less 0x20, below 0x5F.
    return reinterpret_cast<TByteBlock>((block - 0x20 >= 0x5F) | (block == '"'));
}

bool HasAnyByte(TByteBlock block) {
    uint64_t halves[2];
    std::memcpy(halves, &block, 16);
    return (halves[0] | halves[1]) != 0;
}

// The length of the run at the start of S of printable ASCII other than the
// double quote, which a CSV field takes as it is; eight bytes at a time,
// since most names and paths are nothing else.
size_t PlainCsvPrefixLength(std::string_view s) {
    size_t at = 0;
    for (; at + 8 <= s.size(); at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, s.data() + at, 8);
        if (HasUnplainCsvByte(word))
            break;
    }
    while (at < s.size() && IsPlainCsvByte(static_cast<unsigned char>(s[at])))
        ++at;
    return at;
}

} // namespace

char* PutInvariantFloat(char* at, double x) {
    if (char* end = PutPlainFloat(at, x))
        return end;
    return PutGeneralFloat(at, x);
}

char* PutInvariantInteger(char* at, int64_t n) {
    auto magnitude = static_cast<uint64_t>(n);
    if (n < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;
    }
    constexpr uint64_t kEightDigits = 100'000'000;
    if (magnitude < kEightDigits)
        return PutShortDigits(at, static_cast<uint32_t>(magnitude));
    const uint64_t high = magnitude / kEightDigits;
    if (high < kEightDigits) {
        at = PutShortDigits(at, static_cast<uint32_t>(high));
    } else {
        at = PutShortDigits(at, static_cast<uint32_t>(high / kEightDigits));
        PutWord(at, EightDigitsWord(static_cast<uint32_t>(high % kEightDigits)));
        at += 8;
    }
    PutWord(at, EightDigitsWord(static_cast<uint32_t>(magnitude % kEightDigits)));
    return at + 8;
}

void AppendInvariantFloat(std::string& out, double x) {
    char text[kInvariantFloatRoom];
    out.append(text, PutInvariantFloat(text, x));
}

std::string FormatInvariantFloat(double x) {
    std::string text;
    AppendInvariantFloat(text, x);
    return text;
}

namespace {

bool IsCsvFormulaStart(std::string_view s) {
    return !s.empty() &&
           (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r');
}

} // namespace

char* PutPlainCsvQuoted(char* at, std::string_view s) {
    *at++ = '"';
    if (IsCsvFormulaStart(s))
        *at++ = '\'';
    // Checked and copied in one pass, sixteen bytes at a time; the last
    // block overlaps the one before it rather than going byte by byte.
    const char* from = s.data();
    const size_t size = s.size();
    if (size >= 16) {
        // Every block is copied and its check gathered, with one test at the end.
        TByteBlock unplain = CopyCsvBlock(at + size - 16, from + size - 16);
        for (size_t i = 0; i + 16 <= size; i += 16)
            unplain |= CopyCsvBlock(at + i, from + i);
        if (HasAnyByte(unplain))
            return nullptr;
    } else if (size >= 8) {
        uint64_t first = 0, last = 0;
        std::memcpy(&first, from, 8);
        std::memcpy(&last, from + size - 8, 8);
        if (HasUnplainCsvByte(first) || HasUnplainCsvByte(last))
            return nullptr;
        std::memcpy(at, &first, 8);
        std::memcpy(at + size - 8, &last, 8);
    } else {
        for (size_t i = 0; i < size; ++i) {
            if (!IsPlainCsvByte(static_cast<unsigned char>(from[i])))
                return nullptr;
            at[i] = from[i];
        }
    }
    at += size;
    *at++ = '"';
    return at;
}

void AppendCsvQuoted(std::string& out, std::string_view s) {
    out.push_back('"');
    if (IsCsvFormulaStart(s))
        out.push_back('\'');
    const size_t plain = PlainCsvPrefixLength(s);
    out.append(s.substr(0, plain));
    if (plain == s.size()) {
        out.push_back('"');
        return;
    }
    AppendCleanText(
        out, s.substr(plain), [](unsigned char c) { return c == '"'; },
        [](std::string& o, std::string_view t, size_t at) {
            if (t[at] == '"')
                o.push_back('"');
            o.push_back(t[at]);
            return size_t{1};
        },
        IsRefusedControl);
    out.push_back('"');
}

std::string CsvQuote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 3);
    AppendCsvQuoted(out, s);
    return out;
}

void AppendXmlEscaped(std::string& out, std::string_view s) {
    AppendCleanText(
        out, s, IsMarkupSpecial,
        [](std::string& o, std::string_view t, size_t at) {
            return AppendMarkupChar(o, t, at, "&apos;", false);
        },
        [](char32_t c) { return IsRefusedControl(c) || c == 0xFFFE || c == 0xFFFF; });
}

std::string XmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    AppendXmlEscaped(out, s);
    return out;
}

std::string EscapeHtml(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    AppendHtml(out, s, false);
    return out;
}

std::string EscapeHtmlWithBreaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    AppendHtml(out, s, true);
    return out;
}

std::string ExcelColumnName(int i) {
    std::string name;
    for (int n = i + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

} // namespace bh
