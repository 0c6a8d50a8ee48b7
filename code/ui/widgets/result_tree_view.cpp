/*
 * Draws the tree of groups and files and turns the user's input into calls to the owner's
 * callbacks, where those are set. A selection passes through two steps that share fSelectionLevel:
 * selectionCommand notes the level of the row that starts it, then selectionChanged takes rows of
 * the other level out again and reports one added row. Column 0 stands for the whole row when
 * selections are read or reported.
 */
#include "ui/widgets/result_tree_view.h"

#include "ui/theme_state.h"
#include "ui/widgets/list_view_theme.h"
#include "ui/widgets/theme_colors.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace bh {

namespace {

constexpr int kNodeHeight = 22;
constexpr int kIndent = 20;

// Where a row stands in the tree: its group's position, then its own.
std::pair<int, int> TreeOrderKey(const QModelIndex& index) {
    const QModelIndex parent = index.parent();
    // Group 2 gets (2, 0) and its first file (2, 1), so a group sorts before its own files and
    // after those of group 1. Without the + 1 the first file would tie with its group.
    return parent.isValid() ? std::make_pair(parent.row(), index.row() + 1) : std::make_pair(index.row(), 0);
}

} // namespace

void TResultTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // One line: a name's control characters are already drawn as symbols.
    opt.textElideMode = Qt::ElideRight;
    QStyledItemDelegate::paint(painter, opt, index);
    painter->save();
    painter->setPen(ToQColor(GetThemePalette().BorderColor));
    // Drawn after the base has painted, so the selection background does not cover it. QRect's
    // right edge is left + width - 1, which keeps the line inside this cell.
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

QSize TResultTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is fixed; the width still follows the content. setUniformRowHeights relies
    // on each row having the same height.
    size.setHeight(kNodeHeight);
    return size;
}

TResultTreeView::TResultTreeView(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("FileTreeView"));
    setItemDelegate(new TResultTreeDelegate(this));
    setUniformRowHeights(true);
    setIndentation(kIndent);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setExpandsOnDoubleClick(true);
    setAnimated(false);
    setIconSize(QSize(16, 16));
    setTextElideMode(Qt::ElideRight);
    QHeaderView* head = header();
    // sectionClicked comes only from clickable sections, and with the view's sorting off nothing
    // else makes them so.
    head->setSectionsClickable(true);
    head->setSectionsMovable(true);
    head->setFirstSectionMovable(false);
    head->setStretchLastSection(false);
    head->setHighlightSections(false);
    head->setSortIndicatorShown(false);
    // The callback is looked up at each click, so the owner can set it after construction.
    connect(head, &QHeaderView::sectionClicked, this, [this](int section) {
        if (OnHeaderClick)
            OnHeaderClick(section);
    });
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (OnNodeDblClick)
            OnNodeDblClick(index);
    });
    // Called from a constructor, this runs the version of this class even if a derived class
    // overrides it.
    ApplyTheme();
}

void TResultTreeView::ApplyTheme() {
    ApplyListViewTheme(this);
    ApplyItemViewSelectionColors(this);
    // The delegate reads the border colour while painting, so the visible cells have to be drawn
    // again.
    viewport()->update();
}

void TResultTreeView::SetSortIndicator(int column, bool ascending) {
    header()->setSortIndicatorShown(column >= 0);
    // With sorting disabled on the view, this moves the mark and leaves the rows as they are.
    header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

std::vector<QModelIndex> TResultTreeView::SelectedRowsInOrder() const {
    std::vector<QModelIndex> rows;
    if (!selectionModel())
        return rows;
    // From the selection's ranges: asking every row of a large list is slow.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        // A row can be split over several column ranges; counting the range that holds column 0
        // takes it once.
        if (range.left() > 0)
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(model()->index(row, 0, range.parent()));
    }
    // Ranges come in the order they were selected, not the order shown. Sorting also puts equal
    // rows side by side, which std::unique needs to drop a row found in two ranges.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return TreeOrderKey(a) < TreeOrderKey(b); });
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TResultTreeView::SelectOnly(const QModelIndex& index) {
    if (!index.isValid())
        return;
    // The selection model is called directly below, so selectionCommand does not note the level.
    // With a stale level, selectionChanged could deselect this very row.
    fSelectionLevel = LevelOf(index);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void TResultTreeView::keyPressEvent(QKeyEvent* event) {
    // Key events arrive accepted. Ignoring this one first makes acceptance the owner's answer;
    // without a handler the key goes to the tree.
    event->ignore();
    if (OnKeyDown)
        OnKeyDown(event);
    if (!event->isAccepted())
        QTreeView::keyPressEvent(event);
}

void TResultTreeView::contextMenuEvent(QContextMenuEvent* event) {
    if (OnContextPopup)
        OnContextPopup(event->pos(), event->reason() == QContextMenuEvent::Mouse);
    event->accept();
}

QItemSelectionModel::SelectionFlags TResultTreeView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
    QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    // Ctrl+click carries no Clear flag and keeps the old level: after a plain click on a group, a
    // file added with Ctrl is taken out again in selectionChanged. The -1 case covers a first
    // selection that clears nothing.
    if (index.isValid() && ((flags & QItemSelectionModel::Clear) || fSelectionLevel < 0))
        fSelectionLevel = LevelOf(index);
    return flags;
}

void TResultTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    QModelIndex added;
    QItemSelection otherLevels;
    const QModelIndex current = currentIndex();
    bool currentAdded = false;
    for (const QItemSelectionRange& range : selected) {
        if (range.left() > 0)
            continue;
        const QModelIndex first = model()->index(range.top(), 0, range.parent());
        // The rows of a range share one parent, so the first row's level holds for the whole
        // range.
        if (fOneLevelSelection && fSelectionLevel >= 0 && LevelOf(first) != fSelectionLevel) {
            otherLevels.select(first, model()->index(range.bottom(), 0, range.parent()));
            continue;
        }
        added = model()->index(range.bottom(), 0, range.parent());
        if (current.isValid() && current.parent() == range.parent() && current.row() >= range.top() &&
            current.row() <= range.bottom())
            currentAdded = true;
    }
    // This calls selectionChanged again with nothing newly selected, so the nested call neither
    // deselects nor reports. It comes before the callback, so the owner finds rows of one level
    // only.
    if (!otherLevels.isEmpty())
        selectionModel()->select(otherLevels, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    // If rows 3 to 7 were added and row 5 is current, row 5 is reported; with the current row
    // elsewhere, it is row 7, the bottom of the last range kept.
    if (added.isValid() && OnAddToSelection)
        OnAddToSelection(currentAdded ? current.siblingAtColumn(0) : added);
}

} // namespace bh
