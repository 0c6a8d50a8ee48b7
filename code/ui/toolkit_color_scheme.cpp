/*
 * Looks for a dark or light preference in toolkit settings files below the user's configuration
 * folder. Each file is read under a size limit and scanned line by line for a key within its
 * group, and the value found is then judged. A file that cannot be read or lacks the keys gives no
 * value, which sends the search on to the next one.
 */
#include "ui/toolkit_color_scheme.h"

#include "platform/known_folders.h"
#include "platform/small_file.h"
#include "platform/text.h"
#include "ui/theme_mode.h"

#include <functional>

namespace bh {

namespace {

constexpr int64_t kMaxSettingsFileSize = 1024 * 1024;

// The value of `key` in `group` of a desktop-style key file; none when absent.
std::optional<std::string> KeyFileValue(std::string_view text, std::string_view group, std::string_view key) {
    bool inGroup = false;
    std::optional<std::string> value;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string line = Trim(text.substr(pos, end - pos));
        // On a last line without a newline end is text.size(), so pos passes the size and the loop
        // ends.
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The length test stops a longer name from matching by its beginning: for "Settings"
            // the header must have exactly 10 characters, as "[Settings]" has.
            inGroup = line.size() == group.size() + 2 && line.compare(1, group.size(), group) == 0;
            continue;
        }
        const size_t equals = line.find('=');
        // Splits at the first '=', so the value may contain more of them. A repeated key
        // overwrites the earlier value, and a key with nothing after '=' gives an empty string,
        // not none.
        if (inGroup && equals != std::string::npos && Trim(std::string_view(line).substr(0, equals)) == key)
            value = Trim(std::string_view(line).substr(equals + 1));
    }
    return value;
}

bool HoldsDark(const std::string& name) {
    return LowerCaseAscii(name).find("dark") != std::string::npos;
}

std::optional<uint32_t> ReadFrom(const std::string& path,
                                 const std::function<std::optional<uint32_t>(std::string_view)>& parse) {
    std::string text;
    if (ReadSmallFile(path, kMaxSettingsFileSize, text) != ERROR_SUCCESS)
        return std::nullopt;
    return parse(text);
}

} // namespace

std::optional<uint32_t> ColorSchemeOfGtkSettings(std::string_view text) {
    const std::optional<std::string> preferDark =
        KeyFileValue(text, "Settings", "gtk-application-prefer-dark-theme");
    const std::optional<std::string> theme = KeyFileValue(text, "Settings", "gtk-theme-name");
    if (!preferDark && !theme)
        return std::nullopt;
    const std::string prefer = preferDark ? LowerCaseAscii(*preferDark) : std::string();
    // Either sign is enough: a switch of "0" beside the theme name "Adwaita-dark" still gives
    // dark.
    const bool dark = prefer == "1" || prefer == "true" || prefer == "yes" || (theme && HoldsDark(*theme));
    return dark ? kColorSchemePreferDark : kColorSchemePreferLight;
}

std::optional<uint32_t> ColorSchemeOfKdeGlobals(std::string_view text) {
    const std::optional<std::string> scheme = KeyFileValue(text, "General", "ColorScheme");
    // An empty name counts as unset; otherwise it would be taken for light.
    if (!scheme || scheme->empty())
        return std::nullopt;
    return HoldsDark(*scheme) ? kColorSchemePreferDark : kColorSchemePreferLight;
}

std::optional<uint32_t> ReadToolkitColorScheme() {
    const std::string config = GetRoamingAppDataFolder();
    if (config.empty())
        return std::nullopt;
    // A GTK 4 file that says light ends the search too; GTK 3 is asked only when GTK 4 gives no
    // value.
    for (const char* gtk : {"gtk-4.0/settings.ini", "gtk-3.0/settings.ini"})
        if (std::optional<uint32_t> scheme = ReadFrom(JoinPath(config, gtk), ColorSchemeOfGtkSettings))
            return scheme;
    return ReadFrom(JoinPath(config, "kdeglobals"), ColorSchemeOfKdeGlobals);
}

} // namespace bh
