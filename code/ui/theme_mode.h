#pragma once
// The light/dark decision. The desktop's colour-scheme preference comes
// first (the settings portal, else the toolkits' own files); without one, the
// emulated Windows value "AppsUseLightTheme" decides: dark only when it reads
// as exactly 0. With nothing set anywhere the theme is light, as the
// desktops' own default is.

#include <cstdint>
#include <functional>
#include <optional>

namespace bh {

enum class TThemeMode : uint8_t { tmLight = 0, tmDark = 1 };

// Values of the freedesktop setting org.freedesktop.appearance color-scheme.
enum : uint32_t { kColorSchemeNoPreference = 0, kColorSchemePreferDark = 1, kColorSchemePreferLight = 2 };

struct TThemeSettingSources {
    // The desktop's color-scheme value; none when it cannot be read.
    std::function<std::optional<uint32_t>()> ReadDesktopColorScheme;
    // "AppsUseLightTheme" of HKCU "Software\Microsoft\Windows\CurrentVersion\Themes\Personalize";
    // none when the key or the value is missing or does not read as an integer.
    std::function<std::optional<int64_t>()> ReadAppsUseLightTheme;
    // The preference of GTK's or KDE's settings files, asked when the portal
    // states none; none when they say nothing.
    std::function<std::optional<uint32_t>()> ReadToolkitColorScheme{};
};

// A desktop preference of dark or light wins; anything else falls through.
TThemeMode DecideThemeMode(std::optional<uint32_t> desktopColorScheme,
                           std::optional<int64_t> appsUseLightTheme);

// Asks the sources and decides; a source that fails or raises counts as silent.
TThemeMode ReadThemeModeSetting(const TThemeSettingSources& sources);

// The registry seam: reads "AppsUseLightTheme" from the emulated registry.
std::optional<int64_t> ReadAppsUseLightThemeValue();

} // namespace bh
