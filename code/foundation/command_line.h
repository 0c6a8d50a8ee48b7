#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Splits a parameter text into arguments by the Windows command-line rules:
// blanks and tabs separate arguments outside double quotes; 2n backslashes
// before a quote give n backslashes and the quote opens or closes a quoted
// part, 2n + 1 give n backslashes and a literal quote; "" inside a quoted part
// is a literal quote; other backslashes stand for themselves. "" alone is one
// empty argument.
std::vector<std::string> SplitCommandLineArguments(std::string_view parameters);

// A whole command line split as Windows splits it (CommandLineToArgvW): the
// program runs to its closing quote, or to the first blank, without escapes
// (a line that starts with a blank has an empty program); the rest as above.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line);

} // namespace bh
