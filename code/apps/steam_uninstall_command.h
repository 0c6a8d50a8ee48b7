#pragma once
// The Steam uninstall link of a game. The app id comes from a manifest any
// program of the user can write, so nothing but digits may follow the prefix.

#include <optional>
#include <string>
#include <string_view>

namespace bh {

// "steam://uninstall/" (in any case) and 1 to 10 digits, blanks around it
// allowed; the link in lower case, or nothing.
std::optional<std::string> ValidSteamUninstallCommand(std::string_view command);

} // namespace bh
