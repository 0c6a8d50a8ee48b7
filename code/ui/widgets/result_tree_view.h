#pragma once
// The view of the result windows (file lists and file groups): a QTreeView
// with rows 22 pixels high, full-row multi-selection, vertical grid lines,
// a header that never sorts by itself, the theme's colours, and the user's
// clicks and keys handed to its owner.

#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// A result window's row the user added to the selection: its full path.
using TSelectFileEvent = std::function<void(QWidget* sender, const std::string& fileName)>;

class TResultTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TResultTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TResultTreeView(QWidget* parent = nullptr);

    // Colours and header of the current theme.
    void ApplyTheme();
    // The header's sort mark; column -1 shows none.
    void SetSortIndicator(int column, bool ascending);
    // The selected rows (column 0), in the order the tree shows them.
    std::vector<QModelIndex> SelectedRowsInOrder() const;
    // Selects the row alone, makes it current and shows it.
    void SelectOnly(const QModelIndex& index);
    // A selection holds the rows of one level only (groups or files).
    void SetOneLevelSelection(bool value) { fOneLevelSelection = value; }

    // Events for the owner.
    std::function<void(int column)> OnHeaderClick; // left button
    std::function<void(const QPoint& viewportPosition, bool fromMouse)> OnContextPopup;
    std::function<void(QKeyEvent* event)> OnKeyDown; // accept the event to keep the view's handling off
    std::function<void(const QModelIndex& index)> OnNodeDblClick;
    // One row added to the selection: the current row when it was added, else the last added.
    std::function<void(const QModelIndex& index)> OnAddToSelection;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    static int LevelOf(const QModelIndex& index) { return index.parent().isValid() ? 1 : 0; }

    bool fOneLevelSelection = false;
    // The level of the row a selection that cleared the others started with.
    mutable int fSelectionLevel = -1;
};

} // namespace bh
