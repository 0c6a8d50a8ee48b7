#pragma once
// The colour scheme a desktop without the settings portal keeps in its
// toolkits' own files: GTK's settings.ini and KDE's kdeglobals, below the
// user's configuration folder.

#include <cstdint>
#include <optional>
#include <string_view>

namespace bh {

// kColorSchemePreferDark or kColorSchemePreferLight from the [Settings]
// group of a GTK settings.ini: dark when "gtk-application-prefer-dark-theme"
// is on or "gtk-theme-name" names a dark variant ("Adwaita-dark",
// "Adwaita:dark"), light when either key is there otherwise; none without them.
std::optional<uint32_t> ColorSchemeOfGtkSettings(std::string_view text);
// The same from "ColorScheme" of the [General] group of kdeglobals: dark when
// its name holds "dark" in any case.
std::optional<uint32_t> ColorSchemeOfKdeGlobals(std::string_view text);

// The first of GTK 4's, GTK 3's and KDE's files that says something.
std::optional<uint32_t> ReadToolkitColorScheme();

} // namespace bh
