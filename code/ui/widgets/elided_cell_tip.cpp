/*
 * Measures whether a cell's text fits the room its style leaves for it, and answers a tooltip
 * event with the whole text when it does not.
 */
#include "ui/widgets/elided_cell_tip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace bh {

bool IsCellTextElided(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    // The measure needs the cell's own text and icon flag in the option: an icon takes room from
    // the text, and without the flag the style would report too much.
    QStyleOptionViewItem opt = option;
    opt.index = index;
    opt.text = text;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    if (!index.data(Qt::DecorationRole).isNull())
        opt.features |= QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The style's own text margin on both sides.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // With a room of 100 and a margin of 3, 94 are left: a text 95 wide counts as cut, one of 94
    // does not.
    return opt.fontMetrics.horizontalAdvance(text) > room.width() - 2 * margin;
}

bool ShowElidedCellTip(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                       const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip)
        return false;
    if (index.isValid() && IsCellTextElided(option, index))
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                           view ? view->visualRect(index) : QRect());
    else
        QToolTip::hideText();
    return true;
}

} // namespace bh
