/*
 * Turns words into the text of a unit file and splits such a text back into words. The word and
 * environment quoting share QuoteWord, whose flag decides whether "$" is doubled; descriptions
 * have their own, unquoted escaping. SplitSystemdCommandLine reads the quoted form and also
 * accepts single quotes, bare words and the further C escapes that ReadEscape knows. A change to
 * the escapes written here needs its match in the reader.
 */
#include "platform/systemd_quoting.h"

#include "platform/text.h"

#include <cstdio>

namespace bh {

namespace {

// Byte 0x1B becomes the four characters \x1b, which fit the buffer together with the final zero.
void AppendHexEscape(std::string& out, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// The length of the valid UTF-8 sequence at pos, 0 when none starts there.
size_t ValidSequenceAt(std::string_view text, size_t pos) {
    size_t next = pos;
    const char32_t c = DecodeUtf8(text, next);
    if (c == U'\uFFFD') {
        // A real U+FFFD is three bytes long; an invalid byte gives one.
        return next - pos == 3 && static_cast<unsigned char>(text[pos]) == 0xEF ? 3 : 0;
    }
    return next - pos;
}

// Gives for 5% "a" the text "5%% \"a\"". Printable ASCII and valid UTF-8 pass unchanged, apart
// from the characters with a meaning of their own in a unit file.
std::string QuoteWord(std::string_view word, bool escapeVariables) {
    std::string out = "\"";
    for (size_t i = 0; i < word.size();) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (c >= 0x80) {
            const size_t length = ValidSequenceAt(word, i);
            if (length == 0) {
                AppendHexEscape(out, c);
                ++i;
            } else {
                out.append(word.substr(i, length));
                i += length;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '%') {
            out += "%%";
        } else if (c == '$' && escapeVariables) {
            out += "$$";
        } else if (c < 0x20 || c == 0x7F) {
            AppendHexEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

int HexValue(char c) {
    return HexDigitValue(c);
}

// A C escape after the backslash at text[pos]; appends the byte(s) and
// moves pos past it. False for an escape systemd refuses.
bool ReadEscape(std::string_view text, size_t& pos, std::string& out) {
    if (pos + 1 >= text.size())
        return false;
    const char c = text[pos + 1];
    pos += 2;
    switch (c) {
    case 'a':
        out += '\a';
        return true;
    case 'b':
        out += '\b';
        return true;
    case 'f':
        out += '\f';
        return true;
    case 'n':
        out += '\n';
        return true;
    case 'r':
        out += '\r';
        return true;
    case 't':
        out += '\t';
        return true;
    case 'v':
        out += '\v';
        return true;
    case '\\':
        out += '\\';
        return true;
    case '"':
        out += '"';
        return true;
    case '\'':
        out += '\'';
        return true;
    case 's':
        out += ' ';
        return true;
    case 'x': {
        // pos is already past the 'x', so both digits must lie at pos and pos + 1; "\x41" gives 4
        // << 4 | 1 = 0x41, an 'A'.
        if (pos + 2 > text.size() || HexValue(text[pos]) < 0 || HexValue(text[pos + 1]) < 0)
            return false;
        const int value = HexValue(text[pos]) << 4 | HexValue(text[pos + 1]);
        // A zero byte cannot be part of a program argument, which ends at the first one.
        if (value == 0)
            return false;
        out += static_cast<char>(value);
        pos += 2;
        return true;
    }
    default:
        return false;
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::string QuoteSystemdCommandWord(std::string_view word) {
    return QuoteWord(word, true);
}

std::string QuoteSystemdCommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // A quoted word has at least its two quotes, so the line is empty only before the first
        // word, even when that word is empty.
        if (!line.empty())
            line += ' ';
        line += QuoteSystemdCommandWord(word);
    }
    return line;
}

// The name goes inside the quotes too, so that the whole is one assignment: A and x y give "A=x
// y".
std::string QuoteSystemdEnvironment(std::string_view name, std::string_view value) {
    std::string assignment(name);
    assignment += '=';
    assignment += value;
    return QuoteWord(assignment, false);
}

std::string EscapeSystemdDescription(std::string_view text) {
    std::string out;
    // From here on a byte of 0x80 or more belongs to a multi-byte character, so the tests below
    // can go byte by byte.
    const std::string valid = ToDisplayUtf8(text);
    for (char c : valid) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            out += ' ';
        else if (c == '%')
            out += "%%";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Clears words first; on false it holds the words completed before the refused one.
bool SplitSystemdCommandLine(std::string_view text, std::vector<std::string>& words) {
    words.clear();
    size_t pos = 0;
    for (;;) {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        if (pos >= text.size())
            return true;
        std::string word;
        char quote = 0;
        // A word ends at a blank outside quotes. Quoted and bare parts that touch are joined, so
        // a"b c"d is the one word ab cd, and "" alone gives an empty word.
        while (pos < text.size() && (quote || !IsBlank(text[pos]))) {
            const char c = text[pos];
            if (quote && c == quote) {
                quote = 0;
                ++pos;
            } else if (!quote && (c == '"' || c == '\'')) {
                quote = c;
                ++pos;
            } else if (c == '\\') {
                if (!ReadEscape(text, pos, word))
                    return false;
            } else if ((c == '%' || c == '$') && pos + 1 < text.size() && text[pos + 1] == c) {
                word += c;
                pos += 2;
            } else if (c == '%' || c == '$') {
                // A specifier or a variable: not ours to expand.
                return false;
            } else {
                word += c;
                ++pos;
            }
        }
        if (quote)
            return false;
        words.push_back(std::move(word));
    }
}

} // namespace bh
