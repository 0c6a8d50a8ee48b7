// The saved window placement: the normal rectangle in screen coordinates,
// its monitor, that monitor's work-area corner and pixel density, and
// whether the window was maximized.

#include "foundation/diagnostic_log.h"
#include "foundation/options.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/scan_menu.h"
#include "main/window_placement.h"
#include "platform/exceptions.h"

#include <QGuiApplication>
#include <QScreen>
#include <charconv>
#include <optional>

namespace bh {

namespace {

// Written with each placement and compared on reading: a missing or lower number means the older,
// work-area-relative coordinates, which RestoreWindowPlacement converts.
constexpr const char* kPlacementVersion = "2";

std::optional<int32_t> ReadIntegerOption(const char* name) {
    std::string text = GetOptions().GetOption(name);
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number. "-8" gives -8, while "12px", " 5", an empty text and a
    // value outside 32 bits all give no value, so the caller can tell them from a stored 0.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void WriteIntegerOption(const char* name, int32_t value) {
    GetOptions().SetOption(name, std::to_string(value));
}

// The right and bottom edges are exclusive here. A QRect at left 100 with width 800 gives 900,
// whereas QRect::right() would return 899 and the window would shrink by a pixel with each save
// and restore.
TPlacementRect ToPlacementRect(const QRect& rect) {
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// Returns null for an empty name and for a monitor that is no longer connected; the caller then
// picks one by position.
QScreen* FindMonitorByDeviceName(const std::string& name) {
    if (name.empty())
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name().compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return screen;
    return nullptr;
}

QScreen* MonitorNearestTo(const QRect& rect) {
    // screenAt finds nothing when the centre lies on no screen, such as after a monitor was
    // unplugged. The primary screen stands in, and only a session without screens gives null.
    QScreen* nearest = QGuiApplication::screenAt(rect.center());
    return nearest ? nearest : QGuiApplication::primaryScreen();
}

int32_t MonitorDpi(const QScreen* screen) {
    // Adding 0.5 before the cut rounds to the nearest whole number: 95.6 becomes 96 and 96.4 stays
    // 96.
    return static_cast<int32_t>(screen->logicalDotsPerInch() + 0.5);
}

} // namespace

void TMainWindow::CaptureWindowPlacement() {
    // A maximized or minimized window reports a geometry that is not its normal one, so the
    // remembered normal rectangle is saved instead. An empty one leaves the stored placement as it
    // is.
    QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    if (normal.isEmpty())
        return;
    QScreen* monitor = MonitorNearestTo(normal);
    if (!monitor)
        return;
    QRect work = monitor->availableGeometry();
    WriteIntegerOption("MainWindowLeft", normal.left());
    WriteIntegerOption("MainWindowTop", normal.top());
    // Computed from the width to match the exclusive edges that RestoreWindowPlacement expects
    // when it takes right minus left.
    WriteIntegerOption("MainWindowRight", normal.left() + normal.width());
    WriteIntegerOption("MainWindowBottom", normal.top() + normal.height());
    GetOptions().SetOption("MainWindowMonitor", monitor->name().toStdString());
    // The work area's corner and the density describe the monitor as it was at this moment.
    // FitRestoredPlacement gets them next to the current values when the window is restored.
    WriteIntegerOption("MainWindowMonitorWorkLeft", work.left());
    WriteIntegerOption("MainWindowMonitorWorkTop", work.top());
    GetOptions().SetOption("MainWindowPlacementVersion", kPlacementVersion);
    WriteIntegerOption("MainWindowDpi", MonitorDpi(monitor));
    GetOptions().SetOption("MainWindowMaximized", isMaximized() ? "1" : "0");
    // Tells SaveWindowOptions that a placement is already stored, so that it does not capture a
    // second one.
    fWindowPlacementCaptured = true;
}

void TMainWindow::RestoreWindowPlacement() {
    std::optional<int32_t> left = ReadIntegerOption("MainWindowLeft");
    std::optional<int32_t> top = ReadIntegerOption("MainWindowTop");
    std::optional<int32_t> right = ReadIntegerOption("MainWindowRight");
    std::optional<int32_t> bottom = ReadIntegerOption("MainWindowBottom");
    // One missing or unreadable edge discards the whole placement, the maximized state included,
    // and the window keeps its default place.
    if (!left || !top || !right || !bottom)
        return;
    TPlacementRect saved{*left, *top, *right, *bottom};
    if (saved.IsEmpty())
        return;
    QScreen* monitor = nullptr;
    // A placement without a version counts as 1. With a work area starting at (0, 40), a saved 0,
    // 0, 800, 600 becomes 0, 40, 800, 640.
    if (ReadIntegerOption("MainWindowPlacementVersion").value_or(1) < 2) {
        // Workspace coordinates: relative to the primary work area.
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            QPoint corner = primary->availableGeometry().topLeft();
            saved = {saved.Left + corner.x(), saved.Top + corner.y(), saved.Right + corner.x(),
                     saved.Bottom + corner.y()};
        }
    } else {
        monitor = FindMonitorByDeviceName(GetOptions().GetOption("MainWindowMonitor"));
    }
    // Reached for every older placement, which names no monitor here, and for a newer one whose
    // monitor is gone. The position then decides.
    if (!monitor)
        monitor = MonitorNearestTo(QRect(saved.Left, saved.Top, saved.Width(), saved.Height()));
    if (monitor) {
        TPlacementRect work = ToPlacementRect(monitor->availableGeometry());
        int32_t dpi = MonitorDpi(monitor);
        // A value missing from the options falls back to the current monitor's own, so that the
        // old and new sides agree and nothing is taken for a change of corner or density.
        TPlacementRect fitted =
            FitRestoredPlacement(saved, ReadIntegerOption("MainWindowMonitorWorkLeft").value_or(work.Left),
                                 ReadIntegerOption("MainWindowMonitorWorkTop").value_or(work.Top),
                                 ReadIntegerOption("MainWindowDpi").value_or(dpi), work, dpi);
        setGeometry(fitted.Left, fitted.Top, fitted.Width(), fitted.Height());
    }
    // Comes after setGeometry so that the normal rectangle is already set when the window is
    // maximized, and leaving that state returns to it. The other state flags are kept.
    if (GetOptions().GetOption("MainWindowMaximized") == "1")
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainWindow::SaveWindowOptions() {
    // Captures only when no placement was stored earlier and the window is on screen; a window
    // that was never shown keeps the placement saved before.
    if (!fWindowPlacementCaptured && isVisible())
        CaptureWindowPlacement();
    // A width of zero or less leaves the stored one alone. Everything is gathered into the options
    // first, because the single Save below writes them together.
    if (fOverviewHost && fOverviewHost->GetDesiredWidth() > 0)
        GetOptions().SetOption("ScanOverviewWidth", std::to_string(fOverviewHost->GetDesiredWidth()));
    GetOptions().RecentFiles() = fScanMenu->GetRecentFiles();
    fFolderTree->SaveColumnOptions();
    try {
        GetOptions().Save();
    } catch (...) {
        // A settings store that cannot be written loses the placement, nothing else.
        LogDiagnostic("Settings",
                      "Could not save the window options: " + DescribeException(std::current_exception()));
    }
}

} // namespace bh
