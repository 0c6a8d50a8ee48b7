/*
 * Gives a tree and a table of results the same look, keys and selection rules. Each constructor
 * applies the common settings, then its own, then connects the signals through InitResultView and
 * applies the theme. IResultView reaches the actual widget through ItemView and ColumnHeader and
 * passes clicks, keys and selection changes on to callbacks that may be empty. A selection can be
 * held to one level: NoteSelectionCommand and SelectOnly record the level in fSelectionLevel, and
 * HandleSelectionChanged deselects added rows of another one.
 */
#include "ui/widgets/result_item_view.h"

#include "ui/theme_state.h"
#include "ui/widgets/elided_cell_tip.h"
#include "ui/widgets/list_view_theme.h"
#include "ui/widgets/result_list_view.h"
#include "ui/widgets/result_tree_view.h"
#include "ui/widgets/theme_colors.h"

#include <QPainter>
#include <algorithm>

namespace bh {

namespace {

// The tree takes this height from the delegate's size hint, the table from its vertical header, so
// rows match in both.
constexpr int kNodeHeight = 22;
constexpr int kIndent = 20;

// Where a row stands in the view: its group's position, then its own.
std::pair<int, int> TreeOrderKey(const QModelIndex& index) {
    // A group at row 2 gets (2, 0), its first child (2, 1) and the next group (3, 0), so children
    // sort right behind their group. The + 1 keeps a first child from equalling its group. The key
    // covers two levels only.
    const QModelIndex parent = index.parent();
    return parent.isValid() ? std::make_pair(parent.row(), index.row() + 1) : std::make_pair(index.row(), 0);
}

// What both views set up alike.
void SetUpResultView(QAbstractItemView* view, QHeaderView* header) {
    view->setObjectName(QStringLiteral("FileTreeView"));
    // The view doesn't take ownership of a delegate, so it is made a child of the view to be
    // deleted with it.
    view->setItemDelegate(new TResultTreeDelegate(view));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(16, 16));
    view->setTextElideMode(Qt::ElideRight);
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setFirstSectionMovable(false);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
}

void ApplyResultViewTheme(QAbstractItemView* view) {
    ApplyListViewTheme(view);
    ApplyItemViewSelectionColors(view);
    // The rows are drawn on the viewport; updating the view itself would not repaint them.
    view->viewport()->update();
}

} // namespace

// ---- The delegate ----------------------------------------------------------------------

void TResultTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // One line: a name's control characters are already drawn as symbols.
    opt.textElideMode = Qt::ElideRight;
    // The cell goes first, so its background can't cover the column line drawn at the right edge.
    QStyledItemDelegate::paint(painter, opt, index);
    // The painter is shared with the cells that follow, so the pen is put back.
    painter->save();
    painter->setPen(ToQColor(GetThemePalette().BorderColor));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

QSize TResultTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kNodeHeight);
    return size;
}

bool TResultTreeDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    return ShowElidedCellTip(event, view, option, index) ||
           QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- What both views share ---------------------------------------------------------------

void IResultView::InitResultView() {
    // The view is the context object, so the connections end with it. The callbacks are looked up
    // at each click and can be set or replaced after construction.
    QObject::connect(ColumnHeader(), &QHeaderView::sectionClicked, ItemView(), [this](int section) {
        if (OnHeaderClick)
            OnHeaderClick(section);
    });
    QObject::connect(ItemView(), &QAbstractItemView::doubleClicked, ItemView(),
                     [this](const QModelIndex& index) {
                         if (OnNodeDblClick)
                             OnNodeDblClick(index);
                     });
}

void IResultView::SetSortIndicator(int column, bool ascending) {
    // A negative column hides the arrow. Only the arrow changes here: both views have Qt's own
    // sorting turned off.
    ColumnHeader()->setSortIndicatorShown(column >= 0);
    ColumnHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

std::vector<QModelIndex> IResultView::SelectedRowsInOrder() {
    std::vector<QModelIndex> rows;
    QAbstractItemView* view = ItemView();
    // A view has no selection model until it is given a model.
    if (!view->selectionModel())
        return rows;
    // From the selection's ranges: asking every row of a large list is slow.
    for (const QItemSelectionRange& range : view->selectionModel()->selection()) {
        // Whole rows are selected, so a range starting further right belongs to rows that another
        // range covers from column 0.
        if (range.left() > 0)
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(view->model()->index(row, 0, range.parent()));
    }
    // Ranges come in the order they were selected, not as the rows stand on screen.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return TreeOrderKey(a) < TreeOrderKey(b); });
    // Ranges can overlap: 2 to 4 and 4 to 6 give row 4 twice. unique drops only neighbours, so it
    // needs the sorted list.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void IResultView::SelectOnly(const QModelIndex& index) {
    if (!index.isValid())
        return;
    // Recorded before the selection changes; otherwise HandleSelectionChanged would compare the
    // new row with the former level and deselect it.
    fSelectionLevel = LevelOf(index);
    ItemView()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    ItemView()->scrollTo(index);
}

bool IResultView::HandleKey(QKeyEvent* event) {
    // Events arrive accepted, so without this a key no callback took would be reported as handled.
    event->ignore();
    if (OnKeyDown)
        OnKeyDown(event);
    return event->isAccepted();
}

void IResultView::HandleContextMenu(const QPoint& position, bool fromMouse) {
    if (OnContextPopup)
        OnContextPopup(position, fromMouse);
}

void IResultView::NoteSelectionCommand(const QModelIndex& index,
                                       QItemSelectionModel::SelectionFlags flags) const {
    // A command that clears starts a new selection, and its row sets the level. One that adds,
    // such as Ctrl+click, keeps the level unless none is recorded yet, which a negative value
    // means.
    if (index.isValid() && ((flags & QItemSelectionModel::Clear) || fSelectionLevel < 0))
        fSelectionLevel = LevelOf(index);
}

void IResultView::HandleSelectionChanged(const QItemSelection& selected) {
    QAbstractItemView* view = ItemView();
    QModelIndex added;
    QItemSelection otherLevels;
    const QModelIndex current = view->currentIndex();
    bool currentAdded = false;
    for (const QItemSelectionRange& range : selected) {
        if (range.left() > 0)
            continue;
        const QModelIndex first = view->model()->index(range.top(), 0, range.parent());
        // The rows of a range share one parent, so the level of the first stands for all of them.
        if (fOneLevelSelection && fSelectionLevel >= 0 && LevelOf(first) != fSelectionLevel) {
            otherLevels.select(first, view->model()->index(range.bottom(), 0, range.parent()));
            continue;
        }
        added = view->model()->index(range.bottom(), 0, range.parent());
        if (current.isValid() && current.parent() == range.parent() && current.row() >= range.top() &&
            current.row() <= range.bottom())
            currentAdded = true;
    }
    // Done after the loop, in one call. It causes another selection change, but one that adds no
    // rows and so reports nothing.
    if (!otherLevels.isEmpty())
        view->selectionModel()->select(otherLevels,
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    // One row is reported per change: the current one if it was added, else the last row of the
    // last range kept. With rows 3 to 7 added and row 3 current, that is row 3; with the current
    // row elsewhere, row 7.
    if (added.isValid() && OnAddToSelection)
        OnAddToSelection(currentAdded ? current.siblingAtColumn(0) : added);
}

// ---- The tree -------------------------------------------------------------------------------

TResultTreeView::TResultTreeView(QWidget* parent) : TResultItemView<QTreeView>(parent) {
    SetUpResultView(this, header());
    // Lets the tree measure one row for all, which holds because the delegate gives each the same
    // height.
    setUniformRowHeights(true);
    setIndentation(kIndent);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    // A double click on a group thus opens or closes it and also reaches OnNodeDblClick.
    setExpandsOnDoubleClick(true);
    setAnimated(false);
    InitResultView();
    ApplyTheme();
}

void TResultTreeView::ApplyTheme() {
    ApplyResultViewTheme(this);
}

// ---- The table ------------------------------------------------------------------------------

TResultListView::TResultListView(QWidget* parent) : TResultItemView<QTableView>(parent) {
    SetUpResultView(this, horizontalHeader());
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The style's own minimum could be larger than the row height set next.
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(kNodeHeight);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The delegate draws the column lines; the tree shows no grid either.
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab leaves the table instead of moving from cell to cell.
    setTabKeyNavigation(false);
    setSortingEnabled(false);
    InitResultView();
    ApplyTheme();
}

void TResultListView::ApplyTheme() {
    ApplyResultViewTheme(this);
}

} // namespace bh
