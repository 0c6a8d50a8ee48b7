#pragma once
// The one theme state of the process: the mode and its palette. Used on the
// UI thread only.

#include "ui/theme_mode.h"
#include "ui/theme_palette.h"

#include <functional>

namespace bh {

class TThemeState {
public:
    // Called after the mode was set for the first time or changed, with the palette already loaded.
    using TModeAppliedEvent = std::function<void(TThemeMode)>;

    explicit TThemeState(TThemeSettingSources sources);

    void SetSources(TThemeSettingSources sources) { fSources = std::move(sources); }
    void SetOnModeApplied(TModeAppliedEvent event) { fOnModeApplied = std::move(event); }

    // Re-reads the setting; true when the mode was set for the first time or changed.
    bool Refresh();
    bool IsInitialized() const { return fInitialized; }
    // Both initialise the state first when it is not.
    TThemeMode GetMode();
    TThemePalette GetPalette();

private:
    TThemeSettingSources fSources;
    TModeAppliedEvent fOnModeApplied;
    bool fInitialized = false;
    TThemeMode fMode = TThemeMode::tmLight;
    TThemePalette fPalette = LightThemePalette();
};

// The process's state; its sources start as the registry value alone.
TThemeState& ProcessThemeState();

bool RefreshThemeMode();
TThemeMode GetThemeMode();
TThemePalette GetThemePalette();

} // namespace bh
