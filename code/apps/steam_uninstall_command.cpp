/*
 * Rebuilds the link character by character from a trimmed copy, so the result holds the lower-case
 * prefix and digits and nothing else of the input.
 */
#include "apps/steam_uninstall_command.h"

#include "platform/text.h"

namespace bh {

std::optional<std::string> ValidSteamUninstallCommand(std::string_view command) {
    static constexpr std::string_view kPrefix = "steam://uninstall/";
    const std::string trimmed = Trim(command);
    // The length test comes first so that the loops index within the text; a bare prefix or an
    // eleventh digit ends here.
    if (trimmed.size() <= kPrefix.size() || trimmed.size() > kPrefix.size() + 10)
        return std::nullopt;
    std::string link;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        char c = trimmed[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kPrefix[i])
            return std::nullopt;
        link.push_back(c);
    }
    for (size_t i = kPrefix.size(); i < trimmed.size(); ++i) {
        if (trimmed[i] < '0' || trimmed[i] > '9')
            return std::nullopt;
        link.push_back(trimmed[i]);
    }
    return link;
}

} // namespace bh
