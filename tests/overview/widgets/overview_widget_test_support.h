/*
 * Plays mouse input to single widgets and builds entries for the overview tests. The input helpers
 * make a Qt event and hand it over with sendEvent, which returns after the widget has handled it,
 * so a test can check the result at once. The real cursor is not moved, and whatever a widget
 * posts in response still needs processEvents. The entry builders return plain values that a test
 * may change before use.
 */
#pragma once
// Input for the overview's widgets as the window system delivers it, sent
// straight to the widget, and rows built from scripted entries.

#include "overview/overview_entry.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <string>
#include <vector>

namespace bh::test {

inline void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& point, Qt::MouseButton button) {
    // As Qt reports it, a press lists the button as held, while a release or a move here lists
    // none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(point), QPointF(widget->mapToGlobal(point)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A widget that acts on release needs the press first, so both are sent at the same point.
inline void Click(QWidget* widget, const QPoint& point, Qt::MouseButton button = Qt::LeftButton) {
    SendMouse(widget, QEvent::MouseButtonPress, point, button);
    SendMouse(widget, QEvent::MouseButtonRelease, point, button);
}

inline void MoveMouse(QWidget* widget, const QPoint& point) {
    SendMouse(widget, QEvent::MouseMove, point, Qt::NoButton);
}

inline void Enter(QWidget* widget, const QPoint& point = {5, 5}) {
    QEnterEvent event{QPointF(point), QPointF(point), QPointF(widget->mapToGlobal(point))};
    QApplication::sendEvent(widget, &event);
}

inline void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// An application's icon: a rounded square of the colour.
inline QImage AppIcon(const QColor& color) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    return image;
}

// Folder rows "<prefix> <i>" of falling sizes.
inline std::vector<TOverviewEntry> FolderRows(int count, const std::string& prefix = "Folder") {
    std::vector<TOverviewEntry> rows;
    for (int i = 0; i < count; ++i) {
        // With a count of 3 the sizes are 300, 200 and 100 MiB. The 64-bit factor is needed: from
        // 21 rows on, the first size no longer fits in an int.
        const int64_t size = (count - i) * int64_t{1024} * 1024 * 100;
        rows.push_back({.Kind = oekFolder,
                        .Path = "/home/user/" + prefix + " " + std::to_string(i),
                        .Caption = prefix + " " + std::to_string(i),
                        .Detail = "Folder with many files",
                        .Amount = size,
                        .BarValue = size});
    }
    return rows;
}

// An application folder with two member applications that can be uninstalled.
inline TOverviewEntry SuiteRow() {
    // The members' 600 and 300 add up to the folder's 900.
    return {.Kind = oekInstalledApp,
            .Path = "/opt/suite",
            .Caption = "Suite",
            .Amount = 900,
            .BarValue = 900,
            .Action = oaManageInstalledApp,
            .ActionData = "suite",
            .Locations = {{"Writer", "/opt/suite/writer", 600, oaUninstallApp, "writer"},
                          {"Calc", "/opt/suite/calc", 300, oaUninstallApp, "calc"}}};
}

} // namespace bh::test
