/*
 * Reduces up to three optional readings to one light or dark mode. Sources are polled through a
 * wrapper that turns an unset or throwing one into no value, and a function without side effects
 * then ranks what remains.
 */
#include "ui/theme_mode.h"

namespace bh {

TThemeMode DecideThemeMode(std::optional<uint32_t> desktopColorScheme,
                           std::optional<int64_t> appsUseLightTheme) {
    if (desktopColorScheme == kColorSchemePreferDark)
        return TThemeMode::tmDark;
    if (desktopColorScheme == kColorSchemePreferLight)
        return TThemeMode::tmLight;
    // An empty optional never equals 0, so a missing value gives light just as 1 does.
    return appsUseLightTheme == 0 ? TThemeMode::tmDark : TThemeMode::tmLight;
}

namespace {

template <typename T> std::optional<T> AskQuietly(const std::function<std::optional<T>()>& source) {
    if (!source)
        return std::nullopt;
    try {
        return source();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

TThemeMode ReadThemeModeSetting(const TThemeSettingSources& sources) {
    std::optional<uint32_t> desktop = AskQuietly(sources.ReadDesktopColorScheme);
    // No preference (0) and an unreadable desktop both lead here; if the toolkit is silent too,
    // desktop keeps its value and the Windows value decides.
    if (desktop != kColorSchemePreferDark && desktop != kColorSchemePreferLight)
        if (std::optional<uint32_t> toolkit = AskQuietly(sources.ReadToolkitColorScheme))
            desktop = toolkit;
    return DecideThemeMode(desktop, AskQuietly(sources.ReadAppsUseLightTheme));
}

} // namespace bh
