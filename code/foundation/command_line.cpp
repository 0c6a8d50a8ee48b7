/*
 * Splits a command line in one pass over its characters. The general splitter gathers an argument
 * in a buffer and hands it over at a blank outside quotes or at the end of the text. The
 * whole-line splitter first cuts off the program under simpler rules, then leaves the rest to the
 * general one.
 */
#include "foundation/command_line.h"

namespace bh {

std::vector<std::string> SplitCommandLineArguments(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    bool started = false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\\') {
            size_t run = 0;
            while (i < text.size() && text[i] == '\\') {
                ++run;
                ++i;
            }
            // Three backslashes before a quote give one backslash and a literal quote; two give
            // one backslash and leave the quote for the next round, which opens or closes a quoted
            // part.
            if (i < text.size() && text[i] == '"') {
                current.append(run / 2, '\\');
                if (run % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
            } else {
                current.append(run, '\\');
            }
            started = true;
            continue;
        }
        if (c == '"') {
            if (inQuotes && i + 1 < text.size() && text[i + 1] == '"') {
                current.push_back('"');
                i += 2;
            } else {
                inQuotes = !inQuotes;
                ++i;
            }
            started = true;
            continue;
        }
        // The started flag, not the length of the buffer, tells whether there is an argument: ""
        // counts as an empty one, while a run of blanks adds none.
        if ((c == ' ' || c == '\t') && !inQuotes) {
            if (started)
                args.push_back(std::move(current));
            current.clear();
            started = false;
            ++i;
            continue;
        }
        current.push_back(c);
        started = true;
        ++i;
    }
    if (started)
        args.push_back(std::move(current));
    return args;
}

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
    // The program: up to the closing quote, or the first blank; no escapes.
    size_t i = 0;
    std::string program;
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"')
            program.push_back(line[i++]);
        if (i < line.size())
            ++i;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            program.push_back(line[i++]);
    }
    // The program is the first element even when empty, so the result is never empty.
    std::vector<std::string> args{std::move(program)};
    for (std::string& arg : SplitCommandLineArguments(line.substr(i)))
        args.push_back(std::move(arg));
    return args;
}

} // namespace bh
