/*
 * Paints a tool bar's buttons and separators from outside, through an event filter on each.
 * event() puts the filter on children as they arrive, and eventFilter() replaces their paint in
 * dark mode. The mode is read at each paint, so the filters stay in place when the theme changes.
 */
#include "ui/widgets/brenhavel_tool_bar.h"

#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QChildEvent>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace bh {

namespace {

bool IsSeparator(const QObject* object) {
    // The separator's class is private to Qt, so it is recognised by its class name.
    return object->inherits("QToolBarSeparator");
}

} // namespace

TBrenhavelToolBar::TBrenhavelToolBar(QWidget* parent) : QToolBar(parent) {}

TBrenhavelToolBar::TBrenhavelToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent) {}

// Buttons and separators appear as actions are added: each is watched for its paint.
bool TBrenhavelToolBar::event(QEvent* event) {
    // At ChildAdded a child may still be under construction and not yet show its real type;
    // ChildPolished comes later and catches it. As both can match the same child, the filter is
    // removed before it is installed.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (qobject_cast<QToolButton*>(child) || IsSeparator(child)) {
            child->removeEventFilter(this);
            child->installEventFilter(this);
        }
    }
    return QToolBar::event(event);
}

bool TBrenhavelToolBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || GetThemeMode() != TThemeMode::tmDark || watched->parent() != this)
        return QToolBar::eventFilter(watched, event);
    if (auto* button = qobject_cast<QToolButton*>(watched)) {
        PaintButton(button);
        // Returning true keeps the paint event from the button, which would otherwise draw itself
        // over this.
        return true;
    }
    if (IsSeparator(watched)) {
        PaintSeparator(static_cast<QWidget*>(watched));
        return true;
    }
    return QToolBar::eventFilter(watched, event);
}

void TBrenhavelToolBar::PaintButton(QToolButton* button) {
    TThemePalette p = GetThemePalette();
    QPainter painter(button);
    QRect rect = button->rect();
    // Pressed or checked wins over the mouse being above the button.
    bool selected = button->isDown() || button->isChecked();
    painter.fillRect(rect, ToQColor(selected               ? p.PressedColor
                                    : button->underMouse() ? p.HotColor
                                                           : p.PanelColor));
    // Large buttons carry their caption under the icon, small ones beside it.
    bool textUnder = button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
    QRect textRect = rect.adjusted(4, 0, 0, 0);
    QIcon icon = button->icon();
    // Without an icon the text keeps the whole button less 4 pixels at the left. Beside a 16 pixel
    // icon in a button 24 high, the icon sits at (4, 4) and the text starts at x = 25. Under a 32
    // pixel icon in a button 64 wide, the icon sits at (16, 4) and the text starts at y = 38.
    if (!icon.isNull() && button->toolButtonStyle() != Qt::ToolButtonTextOnly) {
        QSize size = button->iconSize();
        int x = textUnder ? rect.left() + (rect.width() - size.width()) / 2 : rect.left() + 4;
        int y = textUnder ? rect.top() + 4 : rect.top() + (rect.height() - size.height()) / 2;
        icon.paint(&painter, QRect(QPoint(x, y), size), Qt::AlignCenter,
                   button->isEnabled() ? QIcon::Normal : QIcon::Disabled);
        textRect = textUnder ? QRect(QPoint(rect.left() + 2, y + size.height() + 2), rect.bottomRight())
                             : QRect(QPoint(x + size.width() + 5, rect.top()), rect.bottomRight());
    }
    QColor textColor = ToQColor(button->isEnabled() ? p.TextColor : p.GrayTextColor);
    // Drawn before the icon-only return, so those buttons show their arrow too.
    if (button->menu()) {
        // The drop-down arrow.
        int ax = rect.right() - 8, ay = rect.bottom() - 7;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(textColor);
        painter.drawPolygon(QPolygon({QPoint(ax - 3, ay - 2), QPoint(ax + 3, ay - 2), QPoint(ax, ay + 1)}));
    }
    if (button->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return;
    painter.setFont(font());
    // The arrow may have left the painter without a pen, and text needs one.
    painter.setPen(textColor);
    Qt::Alignment alignment = textUnder ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignVCenter | Qt::AlignLeft;
    painter.drawText(textRect, alignment | Qt::TextSingleLine | Qt::TextHideMnemonic, button->text());
}

void TBrenhavelToolBar::PaintSeparator(QWidget* separator) {
    TThemePalette p = GetThemePalette();
    QPainter painter(separator);
    QRect rect = separator->rect();
    painter.fillRect(rect, ToQColor(p.PanelColor));
    painter.setPen(ToQColor(p.BorderColor));
    // A horizontal bar gets an upright line, 5 pixels short of each end: in a separator 40 high it
    // runs from y = 5 to 34.
    if (orientation() == Qt::Horizontal) {
        int x = rect.left() + rect.width() / 2;
        painter.drawLine(x, rect.top() + 5, x, rect.bottom() - 5);
    } else {
        int y = rect.top() + rect.height() / 2;
        painter.drawLine(rect.left() + 5, y, rect.right() - 5, y);
    }
}

} // namespace bh
