#include "ui/theme_mode.h"

namespace bh {

TThemeMode DecideThemeMode(std::optional<uint32_t> desktopColorScheme,
                           std::optional<int64_t> appsUseLightTheme) {
    if (desktopColorScheme == kColorSchemePreferDark)
        return TThemeMode::tmDark;
    if (desktopColorScheme == kColorSchemePreferLight)
        return TThemeMode::tmLight;
    return appsUseLightTheme == 1 ? TThemeMode::tmLight : TThemeMode::tmDark;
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
    return DecideThemeMode(AskQuietly(sources.ReadDesktopColorScheme),
                           AskQuietly(sources.ReadAppsUseLightTheme));
}

} // namespace bh
