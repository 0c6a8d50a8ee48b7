#pragma once
// The application the desktop names for links of a scheme: xdg-mime's
// default for "x-scheme-handler/<scheme>", found as a .desktop file in the
// user's and the system's "applications" folders.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct TUriSchemeHandler {
    std::string DesktopFile; // full path of the .desktop file
    // The first word of its Exec line, made absolute through PATH; "" when
    // that program does not exist.
    std::string Program;
    std::string Icon; // its Icon key, as written
};

// The Exec program and Icon of a desktop entry's text ("[Desktop Entry]"
// group only); the program as written, unquoted.
struct TDesktopEntryKeys {
    std::string ExecProgram;
    std::string Icon;
};
TDesktopEntryKeys ReadDesktopEntryKeys(std::string_view text);

// The "applications" folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, in the
// order the desktop looks in them.
std::vector<std::string> GetApplicationFolders();

// Nothing when the desktop names no handler, the named .desktop file does not
// exist, or xdg-mime gives no answer within timeoutMs.
std::optional<TUriSchemeHandler> FindUriSchemeHandler(const std::string& scheme, uint32_t timeoutMs);

} // namespace bh
