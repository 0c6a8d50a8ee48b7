// The texts of the exports: CSV fields, XML and HTML text, invariant
// numbers, column letters and sheet names.

#include "overview/export_text.h"
#include "overview/xlsx_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace bh {
namespace {

// U+FFFD in UTF-8, three bytes. The tables below expect one of these for each refused character
// and, where the input is not UTF-8, one for each stray byte: the cut-off pair F0 9F gives two,
// while the three-byte noncharacter U+FFFF gives one.
const std::string kReplacement = "\xEF\xBF\xBD";

// Each field is quoted, even an empty one. The apostrophe goes inside the opening quote and only
// when the first character could start a formula, so -5 becomes "'-5" while a=b keeps its text.
// The case with a NUL passes its length of 7, since a string built from the bare literal would end
// at the NUL.
TEST(ExportTextTest, CsvFieldsGuardFormulasAndDoubleQuotes) {
    struct TCase {
        std::string Text, Field;
    } cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=SUM(A1)", "\"'=SUM(A1)\""},
        {"+1", "\"'+1\""},
        {"-5", "\"'-5\""},
        {"@cmd", "\"'@cmd\""},
        // A leading TAB or CR starts a formula in spreadsheet programs too.
        {"\t=1+1", "\"'\t=1+1\""},
        {"\r=1+1", "\"'\r=1+1\""},
        {"a=b", "\"a=b\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"ctl\x01x", "\"ctl" + kReplacement + "x\""},
        {std::string("nul\0x\x1B\x1F", 7), "\"nul" + kReplacement + "x" + kReplacement + kReplacement + "\""},
        {"tab\tcr\r", "\"tab\tcr\r\""},
        {"bad\xFFname", "\"bad" + kReplacement + "name\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        // Past the first eight bytes, which are looked at together.
        {"/home/user/say \"hi\"", "\"/home/user/say \"\"hi\"\"\""},
        {"abcdefgh\x01xyz", "\"abcdefgh" + kReplacement + "xyz\""},
        {"abcdefgh\x7Fxyz", "\"abcdefgh\x7Fxyz\""},
        {"abcdefghijklm\xC3\xA9nop", "\"abcdefghijklm\xC3\xA9nop\""},
        {"abcdefghijklmnop\xFF", "\"abcdefghijklmnop" + kReplacement + "\""},
        {"/a/long/path/of/plain/characters_only.txt", "\"/a/long/path/of/plain/characters_only.txt\""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CsvQuote(c.Text), c.Field) << c.Text;
}

// One table drives the three escapers, so their differences stand side by side: XML writes an
// apostrophe as &apos; and HTML as &#39;, and XML keeps DEL, U+0085 and U+FDD0 where HTML replaces
// them. With breaks, CR LF counts as one line end but LF CR as two. The DEL literal is split
// before its c because a hex escape would take that letter as another digit.
TEST(ExportTextTest, MarkupTextEscapesAndReplacesWhatParsersRefuse) {
    struct TCase {
        std::string Text, Xml, Html, HtmlWithBreaks;
    } cases[] = {
        {"a&b<c>\"d'e", "a&amp;b&lt;c&gt;&quot;d&apos;e", "a&amp;b&lt;c&gt;&quot;d&#39;e",
         "a&amp;b&lt;c&gt;&quot;d&#39;e"},
        {"&amp;", "&amp;amp;", "&amp;amp;", "&amp;amp;"},
        {"t\tl\nc\r", "t\tl\nc\r", "t\tl\nc\r", "t\tl<br>c<br>"},
        {"a\r\nb\n\rc", "a\r\nb\n\rc", "a\r\nb\n\rc", "a<br>b<br><br>c"},
        // C0 controls other than TAB, LF and CR.
        {std::string("n\0l", 3) + "\x01\x1B[0m",
         "n" + kReplacement + "l" + kReplacement + kReplacement + "[0m",
         "n" + kReplacement + "l" + kReplacement + kReplacement + "[0m",
         "n" + kReplacement + "l" + kReplacement + kReplacement + "[0m"},
        // DEL and the C1 controls: fine in XML, parse errors in HTML.
        {"d\x7F"
         "c\xC2\x85",
         "d\x7F"
         "c\xC2\x85",
         "d" + kReplacement + "c" + kReplacement, "d" + kReplacement + "c" + kReplacement},
        // Noncharacters.
        {"x\xEF\xBF\xBFy\xEF\xB7\x90", "x" + kReplacement + "y\xEF\xB7\x90",
         "x" + kReplacement + "y" + kReplacement, "x" + kReplacement + "y" + kReplacement},
        // Bytes that are not UTF-8, and a valid character beside them.
        {"\xC3(\xE2\x82\xAC\xF0\x9F", kReplacement + "(\xE2\x82\xAC" + kReplacement + kReplacement,
         kReplacement + "(\xE2\x82\xAC" + kReplacement + kReplacement,
         kReplacement + "(\xE2\x82\xAC" + kReplacement + kReplacement},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(XmlEscape(c.Text), c.Xml) << c.Text;
        EXPECT_EQ(EscapeHtml(c.Text), c.Html) << c.Text;
        EXPECT_EQ(EscapeHtmlWithBreaks(c.Text), c.HtmlWithBreaks) << c.Text;
    }
}

// Floats keep at most 15 significant digits, so 123456789012345678 rounds at its 16th digit to
// 1.23456789012346E17. The exponent has a capital E, no plus sign and no padding zero, unlike the
// 1e+20 that std::to_chars writes.
TEST(ExportTextTest, InvariantNumbersAndColumnLetters) {
    struct TFloatCase {
        double Value;
        const char* Text;
    } floats[] = {{0, "0"},
                  {25, "25"},
                  {0.25, "0.25"},
                  {-1.5, "-1.5"},
                  {1.0 / 3, "0.333333333333333"},
                  {45292.5, "45292.5"},
                  {1e20, "1E20"},
                  {1.5e-7, "1.5E-7"},
                  {123456789012345678.0, "1.23456789012346E17"}};
    for (const TFloatCase& c : floats)
        EXPECT_EQ(FormatInvariantFloat(c.Value), c.Text) << c.Value;

    // Indexes start at 0, and the letters have no zero digit, so AA follows Z. ZZ is 26 * 26 + 26
    // - 1 = 701, and XFD is 24 * 676 + 6 * 26 + 4 - 1 = 16383, the last column of an Excel sheet.
    struct TColumnCase {
        int Index;
        const char* Letters;
    } columns[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const TColumnCase& c : columns)
        EXPECT_EQ(ExcelColumnName(c.Index), c.Letters) << c.Index;
}

// The general 15-digit form, which every number without an exponent is.
std::string GeneralForm(double value) {
    // Room for 15 digits with sign, point, leading zeros and exponent. std::to_chars writes no
    // terminating NUL, so the string is made from the returned end.
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
    return std::string(text, end);
}

TEST(ExportTextTest, NumbersWithoutExponentAreTheGeneralForm) {
    // Hand-picked values where rounding to 15 digits is delicate: 9.999999999999995 has 16 digits
    // and sits next to a change in the number of digits before the point.
    std::vector<double> values = {
        1e-4, 0.5, 1, 9.999999999999995, 99.99999999999997, 100, 33.333333333333336, 999999999999999.4,
        // Exact ties at the 16th digit: 10 + 2^-14 and 2^50 - 5.
        10.00006103515625, 1125899906842619.0,
        // Just below a power of ten: rounding carries into a new first digit, or does not.
        999.99999999999943, 99999.999999999942, 0.00099999999999999959};
    // Walks 40 neighbouring doubles down and 40 up from each power of ten between 1e-4 and 1e14,
    // where the digit count changes. The steps below 1e-4 fall outside the range compared later
    // and are skipped there.
    for (int power = -4; power <= 14; ++power) {
        const double exact = std::pow(10.0, power);
        double below = exact, above = exact;
        for (int step = 0; step < 40; ++step) {
            values.push_back(below = std::nextafter(below, 0.0));
            values.push_back(above = std::nextafter(above, 1e300));
        }
    }
    // Shares of one size in another, as "% of Parent" shows them, and odd/2^k.
    std::mt19937_64 random(7);
    // The added 1 keeps the whole above zero and above the part, so the share is defined and stays
    // under 100. In the second value, % binds before |, which makes the numerator odd; divided by
    // a power of two up to 2^29 it has a finite decimal expansion ending in 5, the kind that can
    // give exact ties.
    for (int i = 0; i < 200'000; ++i) {
        const double part = static_cast<double>(random() % 1'000'000'000'000ull);
        const double whole = part + static_cast<double>(random() % 1'000'000'000'000ull) + 1;
        values.push_back(part / whole * 100);
        values.push_back(
            std::ldexp(static_cast<double>(random() % 100'000 | 1), -static_cast<int>(random() % 30)));
    }
    for (const double value : values) {
        // With 15 digits the general form switches to an exponent below 1e-4 and from 1e15 on,
        // where the two spellings differ, so only values between are compared. A failure prints
        // the value in hexadecimal, which shows its exact bits.
        if (value >= 1e-4 && value < 1e15) {
            ASSERT_EQ(FormatInvariantFloat(value), GeneralForm(value)) << std::hexfloat << value;
        }
    }
}

// Integers of every length and sign come out as std::to_chars writes them,
// and neither kind of number writes past its room.
TEST(ExportTextTest, PlacedNumbersMatchToCharsAndStayInTheirRoom) {
    // The smallest int64_t has no positive counterpart, so a writer that simply negates its input
    // would overflow on it. It is listed here because the loops below cannot produce it.
    std::vector<int64_t> integers = {0, std::numeric_limits<int64_t>::max(),
                                     std::numeric_limits<int64_t>::min(),
                                     std::numeric_limits<int64_t>::min() + 1};
    // Takes each power of ten with its two neighbours, where the length changes, as from 99 to
    // 100. The test before the multiplication ends the loop at 10^18, since ten times that does
    // not fit in int64_t.
    for (int64_t power = 1;; power *= 10) {
        for (const int64_t near : {power - 1, power, power + 1})
            for (const int64_t sign : {1, -1})
                integers.push_back(sign * near);
        if (power > std::numeric_limits<int64_t>::max() / 10)
            break;
    }
    std::mt19937_64 random(11);
    for (int i = 0; i < 10'000; ++i) {
        // A shift of at least 1 clears the top bit, so the value fits in int64_t and can be
        // negated. Shifts up to 63 spread the numbers over all lengths, where unshifted ones would
        // nearly all be long.
        const auto magnitude = static_cast<int64_t>(random() >> (1 + random() % 63));
        integers.push_back(magnitude);
        integers.push_back(-magnitude);
    }
    // A byte that does not occur in a written number, so a write beyond the room changes it
    // visibly.
    constexpr char kGuard = '\x5A';
    for (const int64_t n : integers) {
        char expected[24];
        const char* expectedEnd = std::to_chars(expected, expected + sizeof expected, n).ptr;
        // The eight extra bytes catch an overrun inside the array. Only they are checked for the
        // guard: the writer may use the whole room, even past the end it returns.
        char placed[kInvariantIntegerRoom + 8];
        std::fill(std::begin(placed), std::end(placed), kGuard);
        const char* end = PutInvariantInteger(placed, n);
        ASSERT_EQ(std::string_view(placed, static_cast<size_t>(end - placed)),
                  std::string_view(expected, static_cast<size_t>(expectedEnd - expected)));
        ASSERT_TRUE(std::all_of(placed + kInvariantIntegerRoom, std::end(placed), [](char c) {
            return c == kGuard;
        })) << n;
    }
    // Only the room is checked here, with long texts: small values with leading zeros, full
    // 15-digit ones, and a negative one with a three-digit exponent.
    for (const double x : {0.000123456789012345, 0.1, 1.5, 12.3456789012345, 99999999999999.9, 1e14, 5e-5,
                           1e300, -1.23456789012345e-300}) {
        char placed[kInvariantFloatRoom + 8];
        std::fill(std::begin(placed), std::end(placed), kGuard);
        PutInvariantFloat(placed, x);
        ASSERT_TRUE(std::all_of(placed + kInvariantFloatRoom, std::end(placed), [](char c) {
            return c == kGuard;
        })) << x;
    }
}

// The first sheet of a name carries no number; later ones get a space and the number, and the base
// gives up characters to keep the total at 31. With 12 the suffix takes three, leaving 28 of the
// base. A closing apostrophe is replaced only where it would end the name, so it survives in front
// of " 2".
TEST(ExportTextTest, SheetNamesStayValidAndDistinct) {
    const std::string base31 = "Recently Modified Files Of 2024";
    // The cut-off names below hold only for a base of exactly 31 characters.
    ASSERT_EQ(base31.size(), 31u);
    struct TCase {
        std::string Base;
        int K;
        std::string Name;
    } cases[] = {
        {"File Tree", 1, "File Tree"},
        {"File Tree", 2, "File Tree 2"},
        {base31, 1, base31},
        // The base is cut so that the number fits, so sheets never share a name.
        {base31, 2, "Recently Modified Files Of 20 2"},
        {base31, 12, "Recently Modified Files Of 2 12"},
        {base31 + "5", 1, base31},
        {"a[b]c:d*e?f/g\\h", 1, "a_b_c_d_e_f_g_h"},
        {"'quoted'", 1, "_quoted_"},
        {"'quoted'", 2, "_quoted' 2"},
        {"", 1, "Sheet"},
        {"", 3, "Sheet 3"},
        // Whole characters only: 31 UTF-16 units.
        {std::string(30, 'x') + "\xC3\xA9\xC3\xA9", 1, std::string(30, 'x') + "\xC3\xA9"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(XlsxSheetName(c.Base, c.K), c.Name) << c.Base << " " << c.K;
        // size() counts bytes while the limit is 31 UTF-16 units. The longest name here has 30
        // letters and one two-byte character, 31 units in 32 bytes.
        EXPECT_LE(XlsxSheetName(c.Base, c.K).size(), 32u);
    }
}

} // namespace
} // namespace bh
