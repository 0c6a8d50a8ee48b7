/*
 * Draws a group box's surface, frame and caption by hand in dark mode, reading the mode and
 * palette at each paint, and leaves light mode to QGroupBox.
 */
#include "ui/widgets/brenhavel_group_box.h"

#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QPainter>

namespace bh {

TBrenhavelGroupBox::TBrenhavelGroupBox(QWidget* parent) : QGroupBox(parent) {}

TBrenhavelGroupBox::TBrenhavelGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void TBrenhavelGroupBox::paintEvent(QPaintEvent* event) {
    if (GetThemeMode() != TThemeMode::tmDark) {
        QGroupBox::paintEvent(event);
        return;
    }
    TThemePalette p = GetThemePalette();
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(p.PanelColor));
    painter.setFont(font());
    QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const int w = metrics.horizontalAdvance(title());
    const int y = h / 2;
    const int right = width() - 1;
    const int bottom = height() - 1;
    painter.setPen(ToQColor(p.BorderColor));
    painter.drawLine(0, y, 6, y);
    // The frame runs at half the caption's height and leaves a gap for it. With h = 16 and w = 50,
    // y is 8: the stub ends at x = 6, the text starts at 8 and the line resumes at 60, then goes
    // round clockwise to (0, 8).
    painter.drawPolyline(QPolygon(
        {QPoint(w + 10, y), QPoint(right, y), QPoint(right, bottom), QPoint(0, bottom), QPoint(0, y)}));
    painter.setPen(ToQColor(isEnabled() ? p.TextColor : p.GrayTextColor));
    painter.drawText(QRect(8, 0, w + 1, h),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextHideMnemonic, title());
}

} // namespace bh
