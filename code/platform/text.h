#pragma once
// Text is UTF-8 std::string; UTF-16 only where a format stores it. Names that
// are not valid UTF-8 are kept as bytes and only shown with replacement
// characters.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Conversions. Invalid input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf8(std::string& out, char32_t codePoint);

bool IsValidUtf8(std::string_view text);
// The text with every invalid byte sequence replaced by U+FFFD.
std::string ToDisplayUtf8(std::string_view text);
// A name (or path) as it is drawn: on one line, each control character (a
// line break, a tab) as its visible symbol of the U+2400 block ("a\nb" shows
// as "a␊b") and each invalid byte as U+FFFD. The stored bytes stay as they are.
std::string ToDisplayName(std::string_view name);
// Number of UTF-16 code units the text needs.
size_t Utf16Length(std::string_view text);
// The longest start of the text, in whole characters, that needs at most
// `maxUnits` UTF-16 code units (a character never loses half its pair).
std::string_view Utf16Prefix(std::string_view text, size_t maxUnits);
// The longest start of the text of at most `maxBytes` bytes that does not
// split a character (bytes that are not UTF-8 count one by one).
std::string_view Utf8BytePrefix(std::string_view text, size_t maxBytes);

// How names compare:
//  - Exact: byte for byte (trees of Linux file systems);
//  - AsciiCaseInsensitive: the letters A-Z and a-z fold, nothing else;
//  - CaseInsensitive: full Unicode simple case folding (NTFS, FAT, exFAT
//    trees and user-facing matching).
enum class TNameComparison : uint8_t { Exact, AsciiCaseInsensitive, CaseInsensitive };

// -1, 0 or 1.
int CompareNames(std::string_view a, std::string_view b, TNameComparison kind);
bool SameNames(std::string_view a, std::string_view b, TNameComparison kind);
// A hash equal for names that compare equal under `kind`.
uint64_t HashName(std::string_view name, TNameComparison kind);

// Ordinal comparison of bytes: -1, 0 or 1.
int CompareStr(std::string_view a, std::string_view b);
// Case-insensitive for A-Z only.
bool SameTextAscii(std::string_view a, std::string_view b);
int CompareTextAscii(std::string_view a, std::string_view b);
// Full case-insensitive (the locale's case-insensitive comparison).
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);
// The same appended to Out, for a buffer kept over many calls.
void AppendLowerCaseAscii(std::string& out, std::string_view text);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
char32_t UpperCaseChar(char32_t c);
char32_t LowerCaseChar(char32_t c);

bool StartsText(std::string_view prefix, std::string_view text); // full case-insensitive
bool EndsText(std::string_view suffix, std::string_view text);   // full case-insensitive

std::string Trim(std::string_view text); // blanks and control characters at both ends

// The value of a hexadecimal digit (0-9, A-F, a-f), -1 for any other character.
int HexDigitValue(char c);

// Decodes one code point at `pos` and moves `pos` past it; invalid bytes give
// U+FFFD and advance by one.
char32_t DecodeUtf8(std::string_view text, size_t& pos);

} // namespace bh
