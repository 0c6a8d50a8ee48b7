#pragma once
// The folder tree's view: a QTreeView over the folder tree model with the
// program's look (size bars drawn by its delegate, Explorer-like selection
// colours, vertical grid lines), selection restricted to the nodes of one
// level, and the user's clicks and keys handed to its owner as events.

#include <QStyledItemDelegate>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace bh {

class TFolderTreeModel;
struct TTreeNode;

// Draws one cell: background and selection by the style, the bars of "Name",
// "Size Change" and "% of Parent", then the icon and the text.
class TFolderTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TFolderTreeDelegate(TFolderTreeModel* model, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The largest size change among a node's siblings is worked out once per paint.
    void NewPaint() { ++fPaintGeneration; }

private:
    int64_t LargestSiblingChange(TTreeNode* node) const;

    TFolderTreeModel* fModel;
    uint64_t fPaintGeneration = 0;
    mutable std::unordered_map<const TTreeNode*, std::pair<uint64_t, int64_t>> fLargestChanges;
};

class TFolderTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TFolderTreeView(TFolderTreeModel* model, QWidget* parent = nullptr);

    TFolderTreeModel* GetModel() const { return fModel; }
    TTreeNode* NodeAt(const QPoint& viewportPosition) const;
    TTreeNode* GetFocusedNode() const;
    // The selected nodes in selection order.
    std::vector<TTreeNode*> GetSelectedNodes() const;
    bool IsNodeSelected(const TTreeNode* node) const;
    void SelectNode(TTreeNode* node, bool clearFirst);
    void SetFocusedNode(TTreeNode* node);
    void SetNodeExpanded(TTreeNode* node, bool expanded);
    bool IsNodeExpanded(const TTreeNode* node) const;
    // Colours of the current theme.
    void ApplyTheme();
    // The width a column starts with: its defined width, wider where its
    // caption with the sort arrow or its common text needs more.
    int DefaultColumnWidth(int32_t column) const;
    // While set, the rows of filtered nodes are hidden ("Hide empty folders").
    void SetHideFilteredNodes(bool hide);
    bool GetHideFilteredNodes() const { return fHideFilteredNodes; }
    // Shows or hides the rows of the existing nodes below `node` (the whole
    // tree for null) by their filtered state.
    void ApplyFilteredRows(TTreeNode* node = nullptr);
    // Forgets every event handler: the owner is going.
    void ClearEvents();

    // Events for the owner.
    std::function<void(TTreeNode*)> OnExpanded;
    std::function<void(TTreeNode*)> OnCollapsed;
    std::function<void(TTreeNode*)> OnAddToSelection;
    std::function<void()> OnFocusChanged;
    // Header clicks: the column and the mouse button.
    std::function<void(int32_t column, Qt::MouseButton button, const QPoint& globalPosition)> OnHeaderClick;
    // A context menu asked for at a point of the viewport; fromMouse false for the keyboard.
    std::function<void(const QPoint& viewportPosition, bool fromMouse)> OnContextPopup;
    std::function<void(QKeyEvent* event)> OnKeyDown;
    std::function<void(TTreeNode*)> OnNodeDblClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    TFolderTreeModel* fModel;
    TFolderTreeDelegate* fDelegate;
    // The level every selected node must share: that of the node a new selection started with.
    mutable int32_t fSelectionLevel = -1;
    // The node a selection that clears the others is made for: it counts as
    // added even when it was selected before.
    mutable TTreeNode* fClearingNode = nullptr;
    bool fHideFilteredNodes = false;
};

} // namespace bh
