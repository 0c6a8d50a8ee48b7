#include "overview/export_text.h"

#include "platform/text.h"

#include <charconv>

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

} // namespace

void AppendInvariantFloat(std::string& Out, double X) {
    char buffer[40];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, X, std::chars_format::general, 15);
    const std::string_view text(buffer, error == std::errc() ? static_cast<size_t>(end - buffer) : 0);
    const size_t e = text.find('e');
    if (e == std::string_view::npos) {
        Out += text;
        return;
    }
    // "1e+20" and "1.5e-07" become "1E20" and "1.5E-7".
    Out += text.substr(0, e);
    Out += 'E';
    size_t digits = e + 1;
    if (text[digits] == '-')
        Out += '-';
    if (text[digits] == '-' || text[digits] == '+')
        ++digits;
    while (digits + 1 < text.size() && text[digits] == '0')
        ++digits;
    Out += text.substr(digits);
}

std::string FormatInvariantFloat(double X) {
    std::string text;
    AppendInvariantFloat(text, X);
    return text;
}

void AppendCsvQuoted(std::string& Out, std::string_view S) {
    Out.push_back('"');
    if (!S.empty() &&
        (S[0] == '=' || S[0] == '+' || S[0] == '-' || S[0] == '@' || S[0] == '\t' || S[0] == '\r'))
        Out.push_back('\'');
    AppendCleanText(
        Out, S, [](unsigned char c) { return c == '"'; },
        [](std::string& o, std::string_view t, size_t at) {
            if (t[at] == '"')
                o.push_back('"');
            o.push_back(t[at]);
            return size_t{1};
        },
        IsRefusedControl);
    Out.push_back('"');
}

std::string CsvQuote(std::string_view S) {
    std::string out;
    out.reserve(S.size() + 3);
    AppendCsvQuoted(out, S);
    return out;
}

void AppendXmlEscaped(std::string& Out, std::string_view S) {
    AppendCleanText(
        Out, S, IsMarkupSpecial,
        [](std::string& o, std::string_view t, size_t at) {
            return AppendMarkupChar(o, t, at, "&apos;", false);
        },
        [](char32_t c) { return IsRefusedControl(c) || c == 0xFFFE || c == 0xFFFF; });
}

std::string XmlEscape(std::string_view S) {
    std::string out;
    out.reserve(S.size());
    AppendXmlEscaped(out, S);
    return out;
}

std::string EscapeHtml(std::string_view S) {
    std::string out;
    out.reserve(S.size());
    AppendHtml(out, S, false);
    return out;
}

std::string EscapeHtmlWithBreaks(std::string_view S) {
    std::string out;
    out.reserve(S.size());
    AppendHtml(out, S, true);
    return out;
}

std::string ExcelColumnName(int I) {
    std::string name;
    for (int n = I + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

} // namespace bh
