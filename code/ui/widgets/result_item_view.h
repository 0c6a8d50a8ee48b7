#pragma once
// What the result windows' views share, whether a two-level tree (file
// groups) or a flat table (file lists): rows 22 pixels high, full-row
// multi-selection, vertical grid lines, a header that never sorts by itself,
// the theme's colours, a whole text as the tooltip of a cut cell, and the
// user's clicks and keys handed to the owner.

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QModelIndex>
#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <vector>

class QAbstractItemView;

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
    // A cell whose text is cut shows the whole of it as its tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// The view as its window uses it.
class IResultView {
public:
    virtual ~IResultView() = default;

    virtual QAbstractItemView* ItemView() = 0;
    virtual QHeaderView* ColumnHeader() const = 0;
    // Colours and header of the current theme.
    virtual void ApplyTheme() = 0;
    // The header's sort mark; column -1 shows none.
    void SetSortIndicator(int column, bool ascending);
    // The selected rows (column 0), in the order the view shows them.
    std::vector<QModelIndex> SelectedRowsInOrder();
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
    // Set up by the view's constructor, once the view exists.
    void InitResultView();
    // The view's handlers call these first (the key: before the view's own handling).
    bool HandleKey(QKeyEvent* event);
    void HandleContextMenu(const QPoint& position, bool fromMouse);
    void HandleSelectionChanged(const QItemSelection& selected);
    void NoteSelectionCommand(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags) const;

private:
    static int LevelOf(const QModelIndex& index) { return index.parent().isValid() ? 1 : 0; }

    bool fOneLevelSelection = false;
    // The level of the row a selection that cleared the others started with.
    mutable int fSelectionLevel = -1;
};

// The base view with the handlers of IResultView.
template <typename TView> class TResultItemView : public TView, public IResultView {
public:
    explicit TResultItemView(QWidget* parent) : TView(parent) {}
    QAbstractItemView* ItemView() override { return this; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!HandleKey(event))
            TView::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        HandleContextMenu(event->pos(), event->reason() == QContextMenuEvent::Mouse);
        event->accept();
    }
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
        TView::selectionChanged(selected, deselected);
        HandleSelectionChanged(selected);
    }
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override {
        QItemSelectionModel::SelectionFlags flags = TView::selectionCommand(index, event);
        NoteSelectionCommand(index, flags);
        return flags;
    }
};

} // namespace bh
