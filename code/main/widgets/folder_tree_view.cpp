/*
 * Shows the model's nodes as a themed tree and turns Qt's signals and events into callbacks that
 * carry tree nodes. The delegate paints each cell in layers: the style's background, then a
 * proportional bar for some columns, then icon, text and grid line; each paint event first opens a
 * new paint generation, on which the delegate's cache of largest sibling changes depends.
 * Selecting runs in two stages that share the selection level and the clearing node:
 * selectionCommand or SelectNode sets them before the selection changes, and selectionChanged then
 * uses them to keep the selected rows on one tree level and to choose the node to report. Row
 * hiding is kept by this view and follows the nodes' filtered state.
 */
#include "main/widgets/folder_tree_view.h"

#include "main/fake_folder.h"
#include "main/widgets/folder_tree_model.h"
#include "scan/indexed_root_folder.h"
#include "ui/theme_state.h"
#include "ui/widgets/list_view_theme.h"
#include "ui/widgets/theme_colors.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace bh {

namespace {

// Sizes here are in pixels. The row height is fixed, which the view's uniform row heights rely on.
constexpr int kNodeHeight = 22;
constexpr int kIndent = 20;
constexpr int kTextMargin = 4;
// What a cell's text leaves free: the margins on both sides and the pixel at the right.
constexpr int kCellTextPadding = 2 * kTextMargin + 1;
// Scrolling is per pixel, so the step must be given; 32 is about one and a half rows of 22.
constexpr int kScrollStep = 32;

// Mixes each channel linearly, f = 0 giving a and f = 1 giving b: a channel going from 100 to 200
// with f = 0.25 becomes 125. Callers keep f within 0 to 1, as a channel could otherwise leave its
// range. Alpha is not carried over.
QColor Blend(const QColor& a, const QColor& b, double f) {
    auto part = [f](int x, int y) { return x + static_cast<int>(std::lround((y - x) * f)); };
    return QColor(part(a.red(), b.red()), part(a.green(), b.green()), part(a.blue(), b.blue()));
}

// Takes a tenth off each channel, so 200 becomes 180.
QColor Darker(const QColor& color) {
    auto part = [](int x) { return static_cast<int>(std::lround(x * 0.9)); };
    return QColor(part(color.red()), part(color.green()), part(color.blue()));
}

// The gradient spans just the bar it is given, not the whole cell. Callers that want a short bar
// to look like the cut-off start of a full one therefore pass an end colour already blended by the
// bar's share. A share that rounds to no width draws nothing.
void FillGradient(QPainter* painter, const QRect& bar, const QColor& start, const QColor& end) {
    if (bar.width() <= 0 || bar.height() <= 0)
        return;
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter->fillRect(bar, gradient);
}

// A folder counts with everything below it, anything else with its own allocated size.
int64_t AllocatedShareOf(const TIndexedFile* entry) {
    const TIndexedFolder* folder = entry->AsFolder();
    return folder ? folder->GetTotalAllocatedFolderSize() : entry->GetAllocatedSize();
}

// Any direction other than ascending maps to descending.
Qt::SortOrder OrderOf(TSortDirection direction) {
    return direction == sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
}

} // namespace

// ---- Delegate -------------------------------------------------------------------

TFolderTreeDelegate::TFolderTreeDelegate(TFolderTreeModel* model, QObject* parent)
    : QStyledItemDelegate(parent), fModel(model) {}

// The width stays content-based; only the height is forced, so icons and fonts cannot make rows
// differ.
QSize TFolderTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kNodeHeight);
    return size;
}

// Gives the size that a full bar stands for in the size change column. It reads the siblings'
// entries rather than their records, so painting one row does not initialise all its siblings.
int64_t TFolderTreeDelegate::LargestSiblingChange(TTreeNode* node) const {
    const TTreeNode* parent = node->Parent;
    // The top-level node has no siblings to compare with, so its own change is the measure and any
    // change fills its bar.
    if (!parent)
        return std::llabs(NodeSizeChange(node->Entry, fModel->Comparison()));
    // Without this cache every painted row would walk all its siblings, which is quadratic for a
    // large folder.
    auto& cached = fLargestChanges[parent];
    // A newly made cache entry holds the stamp 0. Stamping with the generation plus one keeps such
    // an entry from passing as valid while the generation is 0.
    if (cached.first == fPaintGeneration + 1)
        return cached.second;
    int64_t largest = 0;
    for (const auto& sibling : parent->Children)
        largest =
            std::max<int64_t>(largest, std::llabs(NodeSizeChange(sibling->Entry, fModel->Comparison())));
    cached = {fPaintGeneration + 1, largest};
    return largest;
}

void TFolderTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    TTreeNode* node = fModel->NodeOf(index);
    // This makes the record when the node has none, so a node may be initialised by its first
    // paint.
    TNodeData* data = fModel->DataOf(node);
    if (!data || !data->FileOrFolder) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const TIndexedFile* entry = data->FileOrFolder;
    const int column = index.column();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    const QIcon icon = opt.icon;
    // The style draws the background and selection only. Text and icon are taken out first and
    // drawn by hand later, since the bars would otherwise cover them.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const TThemePalette palette = GetThemePalette();
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    const bool focused = widget && widget->hasFocus();
    const QRect bar = opt.rect.adjusted(1, 1, -1, -1);
    painter->save();
    if (column == ftcName) {
        const TIndexedRootFolder* root = entry->GetRootFolder();
        const int64_t total = root ? root->GetTotalAllocatedFolderSize() : 0;
        if (total > 0) {
            // The bar shows the share of the whole scan, not of the parent: 25 of 100 allocated
            // bytes in a bar area 200 wide gives 50 pixels. Both sizes may change between the two
            // reads, so the quotient is clamped.
            const double f = std::clamp(static_cast<double>(AllocatedShareOf(entry)) / total, 0.0, 1.0);
            QColor end = ToQColor(palette.ShareBarEndColor);
            // On a selected row the bar runs towards the highlight colour, in the shade that fits
            // whether the view has the focus.
            if (selected)
                end = opt.palette.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
            const QColor start = ToQColor(palette.ShareBarStartColor);
            FillGradient(painter, QRect(bar.left(), bar.top(), std::lround(bar.width() * f), bar.height()),
                         start, Blend(start, end, f));
        }
    } else if (column == ftcPercentOfParent) {
        const double f = std::clamp(entry->GetPercentOfParent(), 0.0, 1.0);
        QColor start = ToQColor(palette.ShareBarStartColor);
        QColor end = Blend(start, ToQColor(palette.ShareBarEndColor), f);
        if (selected) {
            start = Darker(start);
            end = Darker(end);
        }
        // The full cell gets the start colour first, so the unfilled remainder shows as a track
        // behind the share.
        painter->fillRect(bar, start);
        FillGradient(painter, QRect(bar.left(), bar.top(), std::lround(bar.width() * f), bar.height()), start,
                     end);
    } else if (column == ftcSizeChange) {
        const int64_t change = NodeSizeChange(entry, fModel->Comparison());
        // An unchanged entry needs no bar, so the walk over its siblings is saved.
        const int64_t largest = change != 0 ? LargestSiblingChange(node) : 0;
        if (largest != 0) {
            // Bars are scaled by magnitude within one parent: with changes of +300 and -600 the
            // first is half filled and the second full, the sign choosing only the colours. The
            // limit of 1 holds when a size grew after the largest change was cached.
            const double f =
                std::min(1.0, static_cast<double>(std::llabs(change)) / static_cast<double>(largest));
            const QColor start =
                ToQColor(change >= 0 ? palette.GrowthBarStartColor : palette.ShrinkBarStartColor);
            const QColor end = ToQColor(change >= 0 ? palette.GrowthBarEndColor : palette.ShrinkBarEndColor);
            FillGradient(painter, QRect(bar.left(), bar.top(), std::lround(bar.width() * f), bar.height()),
                         start, Blend(start, end, f));
        }
    }

    QRect content = opt.rect;
    if (column == ftcName && !icon.isNull()) {
        // In a row of 22 the 16 pixel icon gets 3 pixels above and below.
        const QRect iconRect(content.left() + 2, content.top() + (content.height() - 16) / 2, 16, 16);
        icon.paint(painter, iconRect);
        content.setLeft(iconRect.right() + 1);
    }
    if (!text.isEmpty()) {
        // The right edge moves in by 4 - 9 = -5: the text margin plus the pixel that the grid line
        // takes.
        const QRect textRect = content.adjusted(kTextMargin, 0, kTextMargin - kCellTextPadding, -1);
        const QVariant foreground = index.data(Qt::ForegroundRole);
        painter->setPen(foreground.isValid() ? foreground.value<QColor>()
                                             : opt.palette.color(QPalette::Text));
        painter->setFont(opt.font);
        const int alignment = index.data(Qt::TextAlignmentRole).toInt();
        painter->drawText(textRect, alignment | Qt::TextSingleLine,
                          opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }
    // Vertical grid lines.
    painter->setPen(ToQColor(palette.BorderColor));
    // Drawn last, so neither a bar nor the text covers the line between columns.
    painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    painter->restore();
}

// ---- View -------------------------------------------------------------------------

TFolderTreeView::TFolderTreeView(TFolderTreeModel* model, QWidget* parent)
    : QTreeView(parent), fModel(model), fDelegate(new TFolderTreeDelegate(model, this)) {
    setObjectName(QStringLiteral("FileTreeView"));
    setModel(model);
    setItemDelegate(fDelegate);
    // Lets the view measure one row and reuse its height, which matters in folders with very many
    // files. It holds because the delegate's height is constant.
    setUniformRowHeights(true);
    setIndentation(kIndent);
    setRootIsDecorated(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own header sorting stays off; clicks go out through OnHeaderClick and the order is the
    // model's.
    setSortingEnabled(false);
    setExpandsOnDoubleClick(true);
    setAnimated(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(kScrollStep);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setIconSize(QSize(16, 16));

    QHeaderView* head = header();
    head->setSectionsMovable(true);
    head->setFirstSectionMovable(false);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(true);
    head->setStretchLastSection(false);
    head->setHighlightSections(false);
    head->setContextMenuPolicy(Qt::CustomContextMenu);
    head->setSortIndicator(model->GetSortColumn(), OrderOf(model->GetSortDirection()));

    // New child rows follow the filtered state their nodes were made with.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // While filtered nodes are shown nothing needs hiding; switching to hiding later
                // goes over the existing rows anyway.
                if (!fHideFilteredNodes)
                    return;
                TTreeNode* node = fModel->NodeOf(parent);
                if (!node)
                    return;
                // The node's child list also bounds the loop, so a row without a child node is
                // never looked up.
                for (int row = first; row <= last && row < static_cast<int>(node->Children.size()); ++row)
                    if (node->Children[row]->Has(vsFiltered))
                        setRowHidden(row, parent, true);
            });
    connect(head, &QHeaderView::sectionClicked, this, [this](int section) {
        if (OnHeaderClick)
            OnHeaderClick(section, Qt::LeftButton, QCursor::pos());
    });
    connect(head, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& position) {
        if (OnHeaderClick)
            OnHeaderClick(header()->logicalIndexAt(position), Qt::RightButton,
                          header()->mapToGlobal(position));
    });
    // The header never sorts by itself: its indicator always shows the model's sort.
    connect(head, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
        if (section != fModel->GetSortColumn() || order != OrderOf(fModel->GetSortDirection())) {
            // Qt moves the indicator itself when a section is clicked. It is put back with signals
            // blocked, so this handler is not called again for its own correction.
            QSignalBlocker block(header());
            header()->setSortIndicator(fModel->GetSortColumn(), OrderOf(fModel->GetSortDirection()));
        }
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (OnExpanded)
            OnExpanded(fModel->NodeOf(index));
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (OnCollapsed)
            OnCollapsed(fModel->NodeOf(index));
    });
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (OnNodeDblClick)
            OnNodeDblClick(fModel->NodeOf(index));
    });
    // A node that got its expand button after it was laid out.
    connect(model, &TFolderTreeModel::NodeHasChildrenChanged, this, [this] { scheduleDelayedItemsLayout(); });
    // A layout change may come from a new sort, so the indicator is read from the model again. The
    // handler above then finds it in agreement and leaves it.
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        header()->setSortIndicator(fModel->GetSortColumn(), OrderOf(fModel->GetSortDirection()));
    });
    ApplyTheme();
    // The header's style is set by the theme: the widths follow it.
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column) {
        head->resizeSection(column, DefaultColumnWidth(column));
        head->setSectionHidden(column, !GetFolderTreeColumn(column).InitiallyVisible);
    }
}

// Takes the widest of the column's set width, what its header needs and, if given, its common text
// with padding. With 80, 95 and a text of 100 pixels, the result is 100 + 9 = 109.
int TFolderTreeView::DefaultColumnWidth(int32_t column) const {
    const TFolderTreeColumnInfo& info = GetFolderTreeColumn(column);
    int width = std::max(info.Width, ListViewHeaderSectionWidth(header(), column));
    if (info.CommonText)
        width = std::max(width, fontMetrics().horizontalAdvance(QString::fromUtf8(info.CommonText)) +
                                    kCellTextPadding);
    return width;
}

void TFolderTreeView::ApplyTheme() {
    ApplyListViewTheme(this);
    ApplyItemViewSelectionColors(this);
    // The cached shell images are reloaded before the repaint is requested, so the rows are drawn
    // with the new ones.
    fModel->ShellInfo().ReloadImages();
    viewport()->update();
}

// After this the view's signals and events reach no handler, as each callback is tested before its
// call. It lets the owner of the handlers go while the view still emits.
void TFolderTreeView::ClearEvents() {
    OnExpanded = nullptr;
    OnCollapsed = nullptr;
    OnAddToSelection = nullptr;
    OnFocusChanged = nullptr;
    OnHeaderClick = nullptr;
    OnContextPopup = nullptr;
    OnKeyDown = nullptr;
    OnNodeDblClick = nullptr;
}

TTreeNode* TFolderTreeView::NodeAt(const QPoint& viewportPosition) const {
    return fModel->NodeOf(indexAt(viewportPosition));
}

TTreeNode* TFolderTreeView::GetFocusedNode() const {
    return fModel->NodeOf(currentIndex());
}

// The nodes come in the order of the selection's ranges, which need not be their order in the
// tree.
std::vector<TTreeNode*> TFolderTreeView::GetSelectedNodes() const {
    std::vector<TTreeNode*> nodes;
    if (!selectionModel())
        return nodes;
    // From the selection's ranges: selectedRows() asks every range about
    // every row, which takes seconds for thousands of separately selected rows.
    std::unordered_set<TTreeNode*> seen;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        // A row counts through its first column, so a range that does not cover column 0 is passed
        // over. Ranges may overlap, hence the set of nodes already seen.
        if (range.left() > 0 || range.right() < 0)
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (TTreeNode* node = fModel->NodeOf(fModel->index(row, 0, range.parent()));
                node && seen.insert(node).second)
                nodes.push_back(node);
    }
    return nodes;
}

bool TFolderTreeView::IsNodeSelected(const TTreeNode* node) const {
    return node && selectionModel() &&
           selectionModel()->isRowSelected(node->Index, fModel->IndexOf(node->Parent));
}

void TFolderTreeView::SelectNode(TTreeNode* node, bool clearFirst) {
    if (!node)
        return;
    // The level must be set before select(), which calls selectionChanged at once. Adding to a
    // selection keeps the existing level, so a node from another level is deselected again there.
    if (clearFirst || fSelectionLevel < 0)
        fSelectionLevel = node->Level();
    fClearingNode = clearFirst ? node : nullptr;
    selectionModel()->select(fModel->IndexOf(node), (clearFirst ? QItemSelectionModel::ClearAndSelect
                                                                : QItemSelectionModel::Select) |
                                                        QItemSelectionModel::Rows);
    // selectionChanged resets the clearing node, so if it is still set no change was signalled:
    // the node was already the whole selection. The choice is reported from here instead.
    if (fClearingNode && OnAddToSelection)
        OnAddToSelection(node);
    fClearingNode = nullptr;
}

void TFolderTreeView::SetFocusedNode(TTreeNode* node) {
    // NoUpdate moves the focus alone; the selection stays as it is.
    selectionModel()->setCurrentIndex(fModel->IndexOf(node), QItemSelectionModel::NoUpdate);
}

void TFolderTreeView::SetNodeExpanded(TTreeNode* node, bool expanded) {
    // A real change of state emits expanded or collapsed, so the owner's callback runs inside this
    // call, just as for a click.
    if (node)
        setExpanded(fModel->IndexOf(node), expanded);
}

bool TFolderTreeView::IsNodeExpanded(const TTreeNode* node) const {
    return node && isExpanded(fModel->IndexOf(node));
}

void TFolderTreeView::keyPressEvent(QKeyEvent* event) {
    // Key events arrive accepted. Ignoring the event first makes acceptance mean that OnKeyDown
    // handled the key; otherwise the tree's own navigation gets it.
    event->ignore();
    if (OnKeyDown)
        OnKeyDown(event);
    if (!event->isAccepted())
        QTreeView::keyPressEvent(event);
}

void TFolderTreeView::contextMenuEvent(QContextMenuEvent* event) {
    // The second argument tells a mouse click from the keyboard's menu key, for which the position
    // is not where the user points.
    if (OnContextPopup)
        OnContextPopup(event->pos(), event->reason() == QContextMenuEvent::Mouse);
    event->accept();
}

void TFolderTreeView::paintEvent(QPaintEvent* event) {
    // Must precede the rows' painting, or they could be scaled by largest changes cached in an
    // earlier paint.
    fDelegate->NewPaint();
    QTreeView::paintEvent(event);
}

// Qt asks this before it applies a user's selection, so the state that selectionChanged needs is
// set here. A plain click on a level 2 row clears and sets level 2; a Ctrl+click on a level 3 row
// afterwards does not clear, so the level stays 2 and that row is deselected again.
QItemSelectionModel::SelectionFlags TFolderTreeView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
    QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    TTreeNode* node = fModel->NodeOf(index);
    if (node && (flags & QItemSelectionModel::Clear || fSelectionLevel < 0))
        fSelectionLevel = node->Level();
    fClearingNode = node && (flags & QItemSelectionModel::Clear) && (flags & QItemSelectionModel::Select)
                        ? node
                        : nullptr;
    return flags;
}

void TFolderTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    std::vector<TTreeNode*> added;
    QItemSelection otherLevels;
    for (const QModelIndex& index : selected.indexes()) {
        // Whole rows are selected, so each arrives once per column; the first column stands for
        // the row.
        if (index.column() != 0)
            continue;
        TTreeNode* node = fModel->NodeOf(index);
        if (fSelectionLevel >= 0 && node->Level() != fSelectionLevel)
            otherLevels.select(index, index);
        else
            added.push_back(node);
    }
    // Deselecting calls this method again from within, so it waits until the loop has sorted the
    // rows by level.
    if (!otherLevels.isEmpty())
        selectionModel()->select(otherLevels, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    // Qt reports only differences. With A and B selected, a click on A deselects B and names
    // nothing as selected; A is added here so that it is still reported.
    if (fClearingNode && IsNodeSelected(fClearingNode) &&
        std::find(added.begin(), added.end(), fClearingNode) == added.end())
        added.push_back(fClearingNode);
    fClearingNode = nullptr;
    if (added.empty() || !OnAddToSelection)
        return;
    TTreeNode* current = fModel->NodeOf(currentIndex());
    bool currentAdded = std::find(added.begin(), added.end(), current) != added.end();
    // One node is reported however many were added: the focused one if it is among them, else the
    // last.
    OnAddToSelection(currentAdded ? current : added.back());
}

void TFolderTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (OnFocusChanged)
        OnFocusChanged();
}

// Existing rows are brought in line at once; rows inserted later are handled by the rowsInserted
// connection.
void TFolderTreeView::SetHideFilteredNodes(bool hide) {
    if (hide == fHideFilteredNodes)
        return;
    fHideFilteredNodes = hide;
    ApplyFilteredRows(nullptr);
}

// Applies to the rows below the given node, whose own row is left alone; null means the whole
// tree. It also shows rows again that are no longer filtered.
void TFolderTreeView::ApplyFilteredRows(TTreeNode* node) {
    std::function<void(TTreeNode*)> visit = [&](TTreeNode* parent) {
        const QModelIndex parentIndex = fModel->IndexOf(parent);
        for (const auto& child : parent->Children) {
            const bool hide = fHideFilteredNodes && child->Has(vsFiltered);
            // Each setRowHidden call asks for a new layout, so rows already in the right state are
            // skipped.
            if (isRowHidden(child->Index, parentIndex) != hide)
                setRowHidden(child->Index, parentIndex, hide);
            if (!child->Children.empty())
                visit(child.get());
        }
    };
    if (TTreeNode* start = node ? node : fModel->GetRootNode())
        visit(start);
}

} // namespace bh
