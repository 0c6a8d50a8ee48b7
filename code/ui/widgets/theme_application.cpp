/*
 * Connects the process-wide theme state to Qt. InitializeTheme gives the state its sources and a
 * hook that sets the application palette, then starts a watcher that reports through
 * NotifyThemeSettingChange. That function refreshes the mode first and then tells the top-level
 * windows.
 */
#include "ui/widgets/theme_application.h"

#include "ui/theme_state.h"
#include "ui/toolkit_color_scheme.h"
#include "ui/widgets/desktop_color_scheme.h"
#include "ui/widgets/theme_colors.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QStyleFactory>
#include <QWidget>

namespace bh {

namespace {

void ApplyApplicationPalette(TThemeMode mode) {
    if (qApp)
        qApp->setPalette(ThemeApplicationPalette(mode));
}

} // namespace

bool InitializeTheme() {
    qApp->setStyle(QStyleFactory::create("Fusion"));
    TThemeState& state = ProcessThemeState();
    state.SetSources({[] { return ReadPortalColorScheme(QDBusConnection::sessionBus()); },
                      ReadAppsUseLightThemeValue, ReadToolkitColorScheme});
    // Set before Refresh, so that a mode change found there already reaches the application.
    state.SetOnModeApplied(ApplyApplicationPalette);
    static QPointer<TDesktopColorSchemeWatcher> watcher;
    // The watcher belongs to qApp, and the QPointer turns null when it is destroyed. A repeated
    // call therefore keeps the existing watcher.
    if (!watcher)
        watcher =
            new TDesktopColorSchemeWatcher(QDBusConnection::sessionBus(), NotifyThemeSettingChange, qApp);
    bool changed = state.Refresh();
    // A state initialised before the hook was set has not reached the application yet.
    if (!changed)
        ApplyApplicationPalette(state.GetMode());
    return changed;
}

void NotifyThemeSettingChange() {
    RefreshThemeMode();
    // A window may close another while it handles the notice.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget>& window : windows) {
        if (!window)
            continue;
        // sendEvent delivers synchronously, so an event on the stack is enough.
        QEvent event(ThemeSettingChangeEventType());
        QCoreApplication::sendEvent(window, &event);
    }
}

QEvent::Type ThemeSettingChangeEventType() {
    // The number is registered on the first call and reused, so sender and receivers agree on it.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool IsThemeChangeEvent(const QEvent* event) {
    return event && (event->type() == ThemeSettingChangeEventType() || event->type() == QEvent::ThemeChange);
}

} // namespace bh
