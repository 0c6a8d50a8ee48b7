#pragma once
// What the window tests share: one QApplication with the theme initialised,
// a private session bus, and helpers.

#include "ui/theme_mode.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace bh::test {

// The address of the private session bus, empty when dbus-daemon is missing.
const std::string& PrivateBusAddress();

// Makes the settings say `mode` (through "AppsUseLightTheme", the desktop
// silent) and refreshes the theme.
void SetTestThemeMode(TThemeMode mode);

// Grabs the shown widget, checks that its background near the bottom-left
// corner follows the theme, and writes the picture for a person to look at
// to $BH_SCREENSHOT_DIR/<name>-light.png or -dark.png when that is set.
void CheckScreenshot(QWidget& widget, TThemeMode mode, const std::string& name);
// Only the writing of the picture, for a test that checks it its own way.
void SaveScreenshot(const QImage& image, TThemeMode mode, const std::string& name);

// Processes events until the condition holds or the time passes: long
// enough for a scan with its follow-up work on a loaded machine.
inline bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs an event loop of its own until the condition holds, as a modal box
// does inside the command that opened it; false when the time passed first.
inline bool RunNestedLoopUntil(const std::function<bool()>& condition, int timeoutMs = 120000) {
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    bool held = false;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        held = condition();
        if (held || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start();
    loop.exec();
    return held;
}

// Checks an item model against Qt's rules for as long as it lives; what the
// checks find is collected (instead of only logged) for the test to assert on.
class ModelChecks {
public:
    explicit ModelChecks(QAbstractItemModel* model);
    ~ModelChecks();
    ModelChecks(const ModelChecks&) = delete;
    ModelChecks& operator=(const ModelChecks&) = delete;

    const std::vector<std::string>& Failures() const { return fFailures; }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QtMessageHandler fPrevious;
    std::vector<std::string> fFailures;
    QAbstractItemModelTester fTester;
};

} // namespace bh::test
