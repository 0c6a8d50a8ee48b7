// Windows command lines (shortcut targets, registered browser commands) split
// into the program and its arguments. Whatever the line, quoting the pieces
// again by the same rules and splitting gives them back.
#include "apps/comet_data_folders.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One argument in double quotes: a run of backslashes before a quote or the
// closing quote doubled, the quote itself escaped.
std::string Quoted(const std::string& arg) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> args = bh::SplitWindowsCommandLine(line);
    // A quoted program holds no quote, an unquoted one no blank.
    if (args.empty() || (args.front().find('"') != std::string::npos &&
                         args.front().find_first_of(" \t") != std::string::npos))
        __builtin_trap();
    size_t total = 0;
    for (const std::string& arg : args)
        total += arg.size();
    if (total > size)
        __builtin_trap();

    // The program is quoted without escapes unless it holds a quote, the
    // arguments with them.
    const std::string& program = args.front();
    std::string again = program.find('"') == std::string::npos ? "\"" + program + "\"" : program;
    for (size_t i = 1; i < args.size(); ++i)
        again += " " + Quoted(args[i]);
    if (bh::SplitWindowsCommandLine(again) != args)
        __builtin_trap();
    return 0;
}
