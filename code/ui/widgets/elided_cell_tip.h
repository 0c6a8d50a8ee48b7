#pragma once
// The tooltip of a view's cell whose text is cut: the whole text, shown only
// when the cell cannot hold it (a delegate's helpEvent).

#include <QModelIndex>
#include <QStyleOptionViewItem>

class QAbstractItemView;
class QHelpEvent;

namespace bh {

// Whether the cell's text is wider than the room the style gives it.
bool IsCellTextElided(const QStyleOptionViewItem& option, const QModelIndex& index);

// For a tooltip event: shows the cell's whole text when it is cut, hides any
// tooltip otherwise. True when the event was a tooltip event (handled).
bool ShowElidedCellTip(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                       const QModelIndex& index);

} // namespace bh
