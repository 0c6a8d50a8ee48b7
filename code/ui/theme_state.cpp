/*
 * Caches the theme mode with its palette and reloads both only when the setting reads differently.
 * The getters load them on first use, and the free functions forward to one process-wide instance.
 */
#include "ui/theme_state.h"

namespace bh {

TThemeState::TThemeState(TThemeSettingSources sources) : fSources(std::move(sources)) {}

bool TThemeState::Refresh() {
    TThemeMode mode = ReadThemeModeSetting(fSources);
    // Without the fInitialized test a first reading of light would equal the default fMode and
    // never be announced.
    if (fInitialized && mode == fMode)
        return false;
    fInitialized = true;
    fMode = mode;
    fPalette = mode == TThemeMode::tmDark ? DarkThemePalette() : LightThemePalette();
    // Runs last, so a handler that asks for the mode or palette gets the new one without starting
    // another Refresh.
    if (fOnModeApplied)
        fOnModeApplied(mode);
    return true;
}

TThemeMode TThemeState::GetMode() {
    if (!fInitialized)
        Refresh();
    return fMode;
}

TThemePalette TThemeState::GetPalette() {
    if (!fInitialized)
        Refresh();
    return fPalette;
}

TThemeState& ProcessThemeState() {
    static TThemeState state(TThemeSettingSources{nullptr, ReadAppsUseLightThemeValue});
    return state;
}

bool RefreshThemeMode() {
    return ProcessThemeState().Refresh();
}
TThemeMode GetThemeMode() {
    return ProcessThemeState().GetMode();
}
TThemePalette GetThemePalette() {
    return ProcessThemeState().GetPalette();
}

} // namespace bh
