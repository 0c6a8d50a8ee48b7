#pragma once
// What the window tests share: one QApplication with the theme initialised,
// a private session bus, and helpers.

#include "ui/theme_mode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>

namespace bh::test {

// The address of the private session bus, empty when dbus-daemon is missing.
const std::string& PrivateBusAddress();

// Makes the settings say `mode` (through "AppsUseLightTheme", the desktop
// silent) and refreshes the theme.
void SetTestThemeMode(TThemeMode mode);

// Processes events until the condition holds or 5 seconds pass.
inline bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace bh::test
