#pragma once
// The folder tree's nodes over the current scan, as a lazy item model: one
// top-level node for the scan root; a node's children are made only when it
// is expanded, from its record's child snapshot, and a node gets its record
// (TNodeData) only when it is first needed (painted, expanded, searched).
// Nothing of the scan tree is copied ahead of need. Sorting reads the
// entries' current values once per sort, so workers may change them meanwhile.
// UI thread only.

#include "main/folder_tree_columns.h"
#include "main/node_data.h"
#include "ui/widgets/shell_info.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedRootFolder;
class TFolderWatchOpener;
class TRetiredWatchers;
class TWatcherParking;

// Node states of the tree.
enum TVirtualNodeState : uint16_t {
    vsInitialized = 1 << 0,      // the node has its record
    vsHasChildren = 1 << 1,      // an expand button is shown
    vsExpanded = 1 << 2,         // the view shows its children
    vsFiltered = 1 << 3,         // hidden while filtered nodes are not shown
    vsChildrenCounted = 1 << 4,  // its child nodes exist
    vsChildrenReported = 1 << 5, // the view was told it has children
};

struct TTreeNode {
    TTreeNode* Parent = nullptr;
    // The entry the node was made for; the record's FileOrFolder once it has one.
    TIndexedFile* Entry = nullptr;
    int32_t Index = 0; // among its siblings
    uint16_t States = 0;
    std::unique_ptr<TNodeData> Data;
    std::vector<std::unique_ptr<TTreeNode>> Children;

    bool Has(uint16_t state) const { return (States & state) != 0; }
    void Set(uint16_t state, bool value) { States = value ? (States | state) : (States & ~state); }
    int32_t Level() const;
    // True when this node lies below `ancestor`.
    bool IsBelow(const TTreeNode* ancestor) const;
};

// What the window tells the tree about its own state.
struct TFolderTreeContext {
    // Whether a node may be expanded now; empty: always.
    std::function<bool(const TTreeNode*)> CanExpand;
    // The view filter is the comparison view: a node is filtered unless it differs from the reference.
    bool DifferenceView = false;
    std::function<bool(const TTreeNode*)> NodeDiffersFromReference;
    // Installed on the record of every folder whose children are shown.
    TMainWindowFileSystemChangeEvent OnFolderChange;
    // Queues to the UI thread only while the window lives.
    std::function<void(std::function<void()>)> QueueOnMainThread;
    // Called before a node goes.
    std::function<void(TTreeNode*)> OnFreeNode;
};

class TFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TFolderTreeModel(QObject* parent = nullptr);
    ~TFolderTreeModel() override;

    TFolderTreeContext& Context() { return fContext; }
    // A folder is being opened for its node's watcher.
    bool IsOpeningWatches() const;
    TFolderWatchOpener& GetWatchOpener() { return *fWatchOpener; }
    TFolderTreeComparison& Comparison() { return fComparison; }
    TShellInfoCache& ShellInfo() { return fShellInfo; }

    // The top-level node for the scan root, replacing what the tree showed;
    // null clears the tree.
    void SetRootEntry(TIndexedFile* root);
    void Clear() { SetRootEntry(nullptr); }
    TTreeNode* GetRootNode() const { return fRoot.get(); }
    TIndexedFile* GetRootEntry() const { return fRoot ? fRoot->Entry : nullptr; }

    // Nodes and indexes.
    TTreeNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TTreeNode* node, int column = 0) const;
    // The node's record, made first when it has none.
    TNodeData* DataOf(TTreeNode* node);
    // The node's entry, without making its record.
    static TIndexedFile* EntryOf(const TTreeNode* node) { return node ? node->Entry : nullptr; }

    // Tree events of the node model.
    // Makes or renews the record: a folder's filtered state and child
    // snapshot; its has-children state, or, while its folder is still being
    // enumerated, a queued update for when that ends. Forced (reInit): the
    // child nodes go first.
    void InitNode(TTreeNode* node, bool reInit);
    // Makes the child nodes from the snapshot and starts the folder watcher.
    void InitChildren(TTreeNode* node);
    // Before the view shows a node's children: false when it may not be
    // expanded now; a node whose counts changed since its snapshot is renewed;
    // the children are made when they are not yet.
    bool PrepareExpansion(TTreeNode* node);
    // Sets the has-children state of a node whose entry has children.
    void SetNodeHasChildren(TIndexedFile* entry, TTreeNode* node);
    // Whether the node is filtered as InitNode would mark it now.
    bool IsFilteredNow(TTreeNode* node);

    // Node edits.
    void DeleteChildren(TTreeNode* node);
    // A child node for the entry at the end; its record is made (forced).
    TTreeNode* AddChildNode(TTreeNode* node, TIndexedFile* entry);
    void DeleteNode(TTreeNode* node);
    void SetExpandedState(TTreeNode* node, bool expanded) { node->Set(vsExpanded, expanded); }
    // Repaints the node's row.
    void InvalidateNode(TTreeNode* node);
    // While nodes are rebuilt, a folder's new record takes its old watcher over.
    void BeginParkingWatchers();
    void EndParkingWatchers();
    // The same while the parking lives: a folder's rows let go and shown again keep their watcher.
    std::unique_ptr<TWatcherParking> ParkWatchers();

    // Sorting by the header's column and direction.
    int32_t GetSortColumn() const { return fSortColumn; }
    TSortDirection GetSortDirection() const { return fSortDirection; }
    void SetSort(int32_t column, TSortDirection direction);
    // Sorts the children of one node, or (null) of every initialised node
    // with more than one child. Nodes are not initialised for it.
    void SortChildren(TTreeNode* node);

    // Every existing node, parents before their children, in sibling order.
    void ForEachNode(const std::function<void(TTreeNode*)>& visit) const;
    // The node of a folder path, walking only the existing nodes that lead
    // to it, none initialised; names compare by the scan's rule.
    TTreeNode* FindNodeByPath(const std::string& path) const;
    // The node's key for restoring expansion and selection after a rebuild,
    // from its entry (no record needed); keys of case-insensitive trees are upper case.
    std::string NodeKey(TTreeNode* node);
    // The text of a cell.
    std::string CellText(TTreeNode* node, int32_t column);

    // The items of the model.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A node whose expand button the view does not show yet got children.
    void NodeHasChildrenChanged(const QModelIndex& index);

private:
    bool PredictHasChildren(const TTreeNode* node) const;
    void FreeNodes(std::vector<std::unique_ptr<TTreeNode>>& nodes);
    void FreeNode(TTreeNode* node);
    void EnsureInitialized(const TTreeNode* node) const;
    void SortChildrenOf(TTreeNode* node);
    void UpdatePersistentIndexes();
    std::string DescriptionOf(TTreeNode* node);
    TShellInfoRec NodeImageInfo(const TIndexedFile* entry);
    // Why the node's folder could not be read, or null when it could.
    const std::string* FailureOf(const TTreeNode* node) const;
    // The folder's icon with an error mark in its corner.
    QIcon FailedFolderIcon(int32_t imageIndex) const;

    TFolderTreeContext fContext;
    TFolderTreeComparison fComparison;
    TShellInfoCache fShellInfo;
    std::shared_ptr<TRetiredWatchers> fRetiredWatchers;
    // Before the nodes, whose records it answers.
    std::unique_ptr<TFolderWatchOpener> fWatchOpener;
    std::unique_ptr<TTreeNode> fRoot;
    int32_t fSortColumn = ftcAllocatedSize;
    TSortDirection fSortDirection = sdDescending;
    // The failed folders of the shown scan by path, renewed when their count changes.
    mutable std::unordered_map<std::string, std::string> fFailures;
    mutable const TIndexedRootFolder* fFailuresOf = nullptr;
    mutable int32_t fFailuresCount = 0;
    mutable std::unordered_map<int32_t, QIcon> fFailedIcons;
};

} // namespace bh
