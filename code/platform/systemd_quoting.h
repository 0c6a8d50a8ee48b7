#pragma once
// The quoting of systemd unit files: a word of ExecStart= and its kin (C
// escapes inside double quotes, "%%" for "%", "$$" for "$"), an Environment=
// assignment, a Description, and the reading of such a command line back
// into its words.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// One word of a command line: double-quoted; "\"" and "\\"; control
// characters and bytes that are not UTF-8 as "\xNN"; "%%" and "$$".
std::string QuoteSystemdCommandWord(std::string_view word);
// The words of a command line, each quoted, joined by blanks.
std::string QuoteSystemdCommandLine(const std::vector<std::string>& words);
// "NAME=value" of Environment=, quoted as a word but without "$$" (no
// variables are expanded there).
std::string QuoteSystemdEnvironment(std::string_view name, std::string_view value);
// A text for Description=: on one line (control characters as blanks), valid
// UTF-8, "%%" for "%", and no backslash left to join the next line.
std::string EscapeSystemdDescription(std::string_view text);

// The words of a command line as systemd reads them (quotes, C escapes,
// "%%", "$$"); false for a text systemd would refuse.
bool SplitSystemdCommandLine(std::string_view text, std::vector<std::string>& words);

} // namespace bh
