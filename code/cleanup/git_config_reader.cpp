/*
 * Turns the text of a Git configuration file into an ordered list of variables, and helps with
 * reading and writing the parts of one. TConfigReader walks once over a text it does not own: Run
 * recognises comments, section headers and the start of a variable, and hands the rest to methods
 * that take their characters from Next, so line ends and the end of the text are dealt with in one
 * place. A false from any of these methods ends the run as text Git would refuse. The functions
 * after the class split a variable's name, read a value as a boolean, and quote text so that the
 * same reader gives it back.
 */
#include "cleanup/git_config_reader.h"

#include <charconv>

namespace bh {

namespace {

// The line feed is among these, so code for which a line's end has a meaning of its own must test
// for it before asking this.
bool IsGitSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsAsciiAlpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsKeyChar(int c) {
    return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-';
}
// Works on ASCII letters alone and takes no account of the locale; bytes of 128 and above pass
// unchanged.
char LowerAscii(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Git's configuration reader, step for step (config.c): the same bytes make
// the same variables and values, and what it would refuse is refused.
class TConfigReader {
public:
    explicit TConfigReader(std::string_view text) : fText(text) {
        // A UTF-8 byte order mark is skipped at the very start. Anywhere else its bytes are
        // ordinary ones, and Run refuses them where a name should begin.
        if (fText.substr(0, 3) == "\xEF\xBB\xBF")
            fPos = 3;
    }

    // Hands every variable to `visit` until it returns false; false when
    // the text is one Git would refuse.
    template <typename TVisit> bool Run(TVisit&& visit) {
        bool comment = false;
        std::string base; // "section." or "section.subsection."
        for (;;) {
            const int c = Next();
            if (c == '\n') {
                // Next gives a line feed for the end of the text too, and fEof tells the two
                // apart. A real one ends a comment.
                if (fEof)
                    return true;
                comment = false;
                continue;
            }
            if (comment || IsGitSpace(c))
                continue;
            if (c == '#' || c == ';') {
                comment = true;
                continue;
            }
            if (c == '[') {
                // The prefix holds for every variable up to the next header: [Remote "Origin"]
                // leaves "remote.Origin.", and a following "URL" becomes "remote.Origin.url". A
                // variable may also stand on the header's own line.
                base.clear();
                if (!ReadSectionHeader(base) || base.empty())
                    return false;
                base += '.';
                continue;
            }
            // Git takes a name before any section too (a variable without a section).
            if (!IsAsciiAlpha(c))
                return false;
            TGitConfigEntry entry;
            entry.Variable = base;
            // The first letter has already been taken from the text to recognise the variable, so
            // it is added here and ReadVariable goes on from the second.
            entry.Variable += LowerAscii(c);
            if (!ReadVariable(entry))
                return false;
            // A visitor that has seen enough ends the run early, which is a success and not a
            // fault in the text.
            if (!visit(entry))
                return true;
        }
    }

private:
    // Git reads "\r\n" as "\n" and the end of the text as a last "\n".
    int Next() {
        if (fPos >= fText.size()) {
            // The position stays at the end, so further calls give a line feed again. Loops that
            // stop at a line feed thus need no test of their own for the end.
            fEof = true;
            return '\n';
        }
        int c = static_cast<unsigned char>(fText[fPos++]);
        // A carriage return is dropped only right before a line feed; a lone one is handed on as
        // it is.
        if (c == '\r' && fPos < fText.size() && fText[fPos] == '\n') {
            ++fPos;
            c = '\n';
        }
        return c;
    }

    // After "[": "name]", "name.sub]" or "name "subsection"]".
    bool ReadSectionHeader(std::string& name) {
        for (;;) {
            const int c = Next();
            if (fEof)
                return false;
            if (c == ']')
                return true;
            if (IsGitSpace(c))
                return ReadQuotedSubsection(name);
            if (!IsKeyChar(c) && c != '.')
                return false;
            name += LowerAscii(c);
        }
    }

    bool ReadQuotedSubsection(std::string& name) {
        int c = 0;
        do {
            c = Next();
            if (c == '\n')
                return false;
        } while (IsGitSpace(c));
        if (c != '"')
            return false;
        // The dot parts section and subsection. What follows keeps its case, unlike the section's
        // name, and may itself hold dots.
        name += '.';
        for (;;) {
            c = Next();
            if (c == '\n')
                return false;
            if (c == '"')
                break;
            // A backslash just takes the next character literally, so \" does not close the name
            // and \t gives the letter t, unlike in a value.
            if (c == '\\') {
                c = Next();
                if (c == '\n')
                    return false;
            }
            name += static_cast<char>(c);
        }
        return Next() == ']';
    }

    // The rest of the name, then "= value" or nothing (a true boolean).
    bool ReadVariable(TGitConfigEntry& entry) {
        int c = 0;
        for (;;) {
            c = Next();
            // The loop leaves in `c` the first character that is not part of the name, and the
            // tests below go on from it.
            if (fEof || !IsKeyChar(c))
                break;
            entry.Variable += LowerAscii(c);
        }
        while (c == ' ' || c == '\t')
            c = Next();
        // "bare" alone returns here with HasValue false, which ReadGitBoolean takes as true. "bare
        // =" goes on with HasValue true and an empty value, which it takes as false.
        if (c == '\n')
            return true;
        entry.HasValue = true;
        return c == '=' && ReadValue(entry.Value);
    }

    // A value up to its line's end: quotes, escapes, comments and continued
    // lines as Git reads them; white space inside it kept as blanks, at its
    // ends dropped.
    bool ReadValue(std::string& value) {
        bool quote = false;
        bool comment = false;
        size_t spaces = 0;
        for (;;) {
            int c = Next();
            // A quote still open at the line's end makes the text invalid. Blanks counted but not
            // yet written are dropped here.
            if (c == '\n')
                return !quote;
            if (comment)
                continue;
            if (IsGitSpace(c) && !quote) {
                // Blanks are only counted, and written once another character follows. In "a  b  #
                // c" the two after a are written before b, while the two after b are lost to the
                // comment, which leaves "a  b". A tab outside quotes becomes a blank.
                if (!value.empty())
                    ++spaces;
                continue;
            }
            if (!quote && (c == ';' || c == '#')) {
                comment = true;
                continue;
            }
            value.append(spaces, ' ');
            spaces = 0;
            if (c == '\\') {
                c = Next();
                // A backslash at a line's end joins the next line to the value, inside quotes as
                // well.
                if (c == '\n')
                    continue;
                switch (c) {
                case 't':
                    c = '\t';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case '\\':
                case '"':
                    break;
                // Any other escape, such as \q, makes the whole text invalid.
                default:
                    return false;
                }
                value += static_cast<char>(c);
                continue;
            }
            if (c == '"') {
                // Quotes are not stored and may open or close in the middle of a value: "a b"c
                // gives a bc.
                quote = !quote;
                continue;
            }
            value += static_cast<char>(c);
        }
    }

    std::string_view fText;
    size_t fPos = 0;
    bool fEof = false;
};

} // namespace

bool ParseGitConfigText(std::string_view text, std::vector<TGitConfigEntry>& entries) {
    return TConfigReader(text).Run([&entries](const TGitConfigEntry& entry) {
        // Entries are appended and the vector is not cleared first, so a caller that wants one
        // text's variables alone passes an empty one.
        entries.push_back(entry);
        return true;
    });
}

TGitVariableName SplitGitVariable(std::string_view variable) {
    const size_t firstDot = variable.find('.');
    const size_t lastDot = variable.rfind('.');
    TGitVariableName name{std::string(variable.substr(0, firstDot)),
                          {},
                          lastDot == std::string_view::npos ? std::string()
                                                            : std::string(variable.substr(lastDot + 1))};
    // "remote.a.b.url" has its first dot at 6 and its last at 10, so the 3 characters between,
    // "a.b", are the subsection. In "core.bare" both are the same dot and the subsection stays
    // empty. A name without a dot is all section, with an empty key.
    if (firstDot != std::string_view::npos && lastDot > firstDot)
        name.Subsection = variable.substr(firstDot + 1, lastDot - firstDot - 1);
    return name;
}

std::optional<bool> ReadGitBoolean(const TGitConfigEntry& entry) {
    if (!entry.HasValue)
        return true;
    std::string value;
    for (char c : entry.Value)
        value += LowerAscii(static_cast<unsigned char>(c));
    if (value == "true" || value == "yes" || value == "on")
        return true;
    if (value.empty() || value == "false" || value == "no" || value == "off")
        return false;
    // An integer, with an optional unit: any but 0 is true.
    std::string_view digits = value;
    // Neither unit nor sign can make a number zero or not zero, so both are removed and not worked
    // out: "2k" is read as 2 and is true, "-0" is false. std::from_chars would not take a plus
    // sign.
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'm' || digits.back() == 'g'))
        digits.remove_suffix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A lone unit such as "k", text after the digits as in "12x", and a number beyond 64 bits all
    // give nothing instead of a guess.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number != 0;
}

std::string QuoteGitConfigValue(std::string_view value) {
    std::string quoted = "\"";
    for (char c : value) {
        // These are the escapes that ReadValue undoes. The quotes around them keep blanks at the
        // ends, and # and ; from being read as a comment.
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\b':
            quoted += "\\b";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string QuoteGitSubsection(std::string_view name) {
    // Inside a subsection's quotes a backslash takes the next character as it is.
    std::string quoted = "\"";
    for (char c : name) {
        // Only these two need a backslash, as ReadQuotedSubsection takes whatever follows one
        // literally: a\b is written as "a\\b", and a tab stays a tab.
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace bh
