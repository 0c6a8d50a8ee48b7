/*
 * Checks the text helpers on UTF-8 input: conversion to UTF-16, display forms, prefixes that do
 * not split a character, and name comparison with its hash. The samples mix characters of one to
 * four bytes with invalid bytes, because lengths in bytes, characters and UTF-16 units then all
 * differ.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(Text, Utf16RoundTripKeepsSurrogatePairs) {
    std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é € 😀
    std::u16string w = Utf8ToUtf16(s);
    // One unit each for the first three characters and a surrogate pair for the last: 1 + 1 + 1 +
    // 2, from 10 bytes of UTF-8.
    EXPECT_EQ(w.size(), 5u);
    EXPECT_EQ(Utf16ToUtf8(w), s);
    EXPECT_EQ(Utf16Length(s), 5u);
}

TEST(Text, NamesAreDrawnOnOneLineWithVisibleControlCharacters) {
    // A control character below 0x20 is shown as U+2400 plus its code, so 0x0A becomes U+240A.
    // DEL, 0x7F, has a picture of its own outside that rule.
    const struct {
        std::string_view Name;
        std::string_view Shown;
    } cases[] = {
        {"plain \xC3\xA9.txt", "plain \xC3\xA9.txt"},
        {"two\nlines", "two\xE2\x90\x8Alines"},       // U+240A
        {"tab\there", "tab\xE2\x90\x89here"},         // U+2409
        {"cr\r", "cr\xE2\x90\x8D"},                   // U+240D
        {"del\x7F", "del\xE2\x90\xA1"},               // U+2421
        {"bad\xFF\n", "bad\xEF\xBF\xBD\xE2\x90\x8A"}, // U+FFFD, U+240A
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToDisplayName(c.Name), c.Shown) << c.Name;
}

TEST(Text, Utf8BytePrefixKeepsWholeCharacters) {
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z"; // a é 😀 z: 1 + 2 + 4 + 1 bytes
    // The limit is an upper bound: at 6 bytes the emoji, which ends at byte 7, is left out and 3
    // bytes remain. A limit past the end gives the whole text.
    const struct {
        size_t Bytes;
        std::string_view Prefix;
    } cases[] = {
        {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xF0\x9F\x98\x80"},
        {8, s},  {99, s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8BytePrefix(s, c.Bytes), c.Prefix) << c.Bytes;
    // The literal is split because c and d are hex digits and would otherwise be read as part of
    // the \xFF escape.
    EXPECT_EQ(Utf8BytePrefix("ab\xFF\xFF"
                             "cd",
                             3),
              "ab\xFF"); // bytes that are not UTF-8 count one by one
}

TEST(Text, Utf16PrefixKeepsWholeCharacters) {
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z"; // a é 😀 z: 5 units
    const struct {
        size_t Units;
        std::string_view Prefix;
    } cases[] = {
        {0, ""},
        {1, "a"},
        {2, "a\xC3\xA9"},
        {3, "a\xC3\xA9"}, // 😀 needs two units: not split
        {4, "a\xC3\xA9\xF0\x9F\x98\x80"},
        {5, s},
        {99, s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16Prefix(s, c.Units), c.Prefix) << c.Units;
    EXPECT_EQ(Utf16Prefix("ab\xFF"
                          "cd",
                          3),
              "ab\xFF"); // an invalid byte counts as one unit
}

TEST(Text, InvalidUtf8IsReplacedForDisplayOnly) {
    std::string raw = "ab\xFF"
                      "c";
    EXPECT_FALSE(IsValidUtf8(raw));
    EXPECT_EQ(ToDisplayUtf8(raw), "ab\xEF\xBF\xBD"
                                  "c");
    // C0 80 would decode to U+0000, ED A0 80 to U+D800, and E2 82 is the euro sign without its
    // last byte.
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));     // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));     // cut short
}

struct CompareCase {
    const char* A;
    const char* B;
    TNameComparison Kind;
    bool Same;
};

TEST(Text, ComparisonKinds) {
    const CompareCase cases[] = {
        {"Makefile", "makefile", TNameComparison::Exact, false},
        {"Makefile", "makefile", TNameComparison::AsciiCaseInsensitive, true},
        {"Makefile", "makefile", TNameComparison::CaseInsensitive, true},
        {"\xC3\x84pfel", "\xC3\xA4PFEL", TNameComparison::AsciiCaseInsensitive, false}, // Äpfel / äPFEL
        {"\xC3\x84pfel", "\xC3\xA4PFEL", TNameComparison::CaseInsensitive, true},
        {"abc", "abcd", TNameComparison::CaseInsensitive, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameNames(c.A, c.B, c.Kind), c.Same) << c.A << " / " << c.B;
        EXPECT_EQ(CompareNames(c.A, c.B, c.Kind) == 0, c.Same) << c.A << " / " << c.B;
        // Names that compare equal must hash alike, or a hash table would miss them. Different
        // names may share a hash, so that is not checked.
        if (c.Same) {
            EXPECT_EQ(HashName(c.A, c.Kind), HashName(c.B, c.Kind)) << c.A;
        }
    }
}

TEST(Text, OrderingIsConsistent) {
    // CompareText ignores case, so a sorts before B; CompareStr goes by code, where 'a' (0x61)
    // comes after 'B' (0x42).
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    EXPECT_GT(CompareStr("apple", "Banana"), 0);
    EXPECT_LT(CompareNames("a", "ab", TNameComparison::Exact), 0);
    // The sharp s has no single uppercase letter in the usual mapping and stays as it is, while é
    // becomes É.
    EXPECT_EQ(UpperCase("stra\xC3\x9F"
                        "e \xC3\xA9t\xC3\xA9"),
              "STRA\xC3\x9F"
              "E \xC3\x89T\xC3\x89");
}

} // namespace
} // namespace bh
