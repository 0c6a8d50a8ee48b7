#pragma once
// The texts of the exports and the report: numbers in the invariant form,
// CSV fields, XML and HTML text, and spreadsheet column letters. Outside
// text may hold anything a Linux name can: bytes that are not UTF-8 and
// control characters. Both become U+FFFD where the format cannot carry
// them (XML 1.0 refuses most C0 controls, HTML parsers report them), so
// that one odd name never makes a whole file unreadable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// The general form with up to 15 significant digits, "." as the decimal
// separator, no grouping, and a plain exponent ("1E-7", "1E20").
std::string FormatInvariantFloat(double x);
void AppendInvariantFloat(std::string& out, double x);
// The same written at At, at most kInvariantFloatRoom bytes; returns the end.
inline constexpr size_t kInvariantFloatRoom = 40;
char* PutInvariantFloat(char* at, double x);
// An integer in decimal digits at At, as std::to_chars writes it, using at
// most kInvariantIntegerRoom bytes there; returns the end.
inline constexpr size_t kInvariantIntegerRoom = 24;
char* PutInvariantInteger(char* at, int64_t n);

// A CSV field: in double quotes, each double quote doubled; a text that a
// spreadsheet would take for a formula (its first character "=", "+", "-",
// "@", TAB or CR) gets an apostrophe in front; U+FFFD for bytes that are not
// UTF-8 and for C0 controls other than TAB, LF and CR, as in the XLSX cells.
std::string CsvQuote(std::string_view s);
void AppendCsvQuoted(std::string& out, std::string_view s);
// The field of S written at At (at most S.size() + 3 bytes) when S goes
// into it as it is (printable ASCII without the double quote); returns its
// end, or nullptr for any other S, having written part of it.
char* PutPlainCsvQuoted(char* at, std::string_view s);

// XML character data and attribute values: "&", "<", ">", the double quote
// and the apostrophe as entities; U+FFFD for bytes that are not UTF-8, for
// C0 controls other than TAB, LF and CR, and for U+FFFE and U+FFFF.
std::string XmlEscape(std::string_view s);
void AppendXmlEscaped(std::string& out, std::string_view s);

// HTML text and attribute values: "&", "<", ">", the double quote and the
// apostrophe ("&#39;") as references; U+FFFD for bytes that are not UTF-8,
// for C0 controls other than TAB, LF and CR, for U+007F to U+009F and for
// the noncharacters.
std::string EscapeHtml(std::string_view s);
// EscapeHtml, with each CR LF, then each CR, then each LF as "<br>".
std::string EscapeHtmlWithBreaks(std::string_view s);

// The letters of a spreadsheet column counted from 0: A, ..., Z, AA, ...
std::string ExcelColumnName(int i);

} // namespace bh
