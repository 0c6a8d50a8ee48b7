#pragma once
// The theme of the whole application: the Fusion style with the palette of
// the current mode, and the setting-change notice every window receives.

#include <QEvent>

namespace bh {

// Sets the Fusion style, reads the mode from the desktop's colour scheme and
// then "AppsUseLightTheme", applies its palette and starts watching the
// desktop. Called once before the main window is created; the result of
// RefreshThemeMode.
bool InitializeTheme();

// The counterpart of a settings-change broadcast: re-reads the mode (the
// application palette follows a change at once) and sends every top-level
// window a ThemeSettingChangeEventType event, so that windows that colour
// themselves apply their colours again.
void NotifyThemeSettingChange();

QEvent::Type ThemeSettingChangeEventType();
// A settings change of ours or a theme change from the platform.
bool IsThemeChangeEvent(const QEvent* event);

} // namespace bh
