#pragma once
// The folder tree of the main window: the session's scan as a sortable tree
// of nodes made as they are needed, following the changes on disk. Its
// selection, columns, keys and context menu (into which the features put
// their commands); the folder changes held back while the tree is busy and
// replayed once it is free; the targeted refresh of folders of the scan and
// its queue. UI thread only.

#include "foundation/file_system_change_store.h"
#include "main/folder_disk_comparison_queue.h"
#include "main/folder_read_moments.h"
#include "main/folder_tree_columns.h"
#include "main/node_data.h"
#include "session/folder_refresher.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/paths_on_disk.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/shell_context_menu.h"

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

namespace bh {

class TFolderTreeModel;
class TFolderTreeView;
class TIndexedFile;
class TIndexedFolder;
struct TTreeNode;

// What the tree asks of the window around it.
struct TFolderTreeEvents {
    // The status bar and the path box follow the tree.
    std::function<void()> UpdateStatus;
    std::function<void(bool force)> UpdatePathBox;
    // A targeted refresh is published like a scan's end.
    std::function<void(TScanCompletion completion)> CompleteScan;
    // The window closes: a close waited for the refresh that just ended.
    std::function<void()> Close;
    // A short note for the status bar (a file system that does not answer).
    std::function<void(const std::string& text)> ShowNote;
    // Opening an item and showing its properties (Enter, Alt+Enter, a double click).
    std::function<void(const std::string& path)> OpenFile;
    std::function<void(const std::string& path)> ShowProperties;
    // The "Refresh" command on the scan's root scans it again; on another folder the scan stops first.
    std::function<void()> RescanRoot;
    // Stops the scan task, then() from the event loop once it ended.
    std::function<void(std::function<void()> then)> StopScanThen;
};

// The groups of the context menu, in their order; a separator comes before the transforms.
enum class TTreeMenuGroup { tmgOpen, tmgFind, tmgRefresh, tmgTransform };

// Whether a command of the context menu shows for the selected entries; none: always.
using TTreeCommandShownFunc = std::function<bool(const std::vector<TIndexedFile*>& selected)>;

class TFolderTree : public QObject, public IScanSessionObserver, private IFolderRefreshView {
    Q_OBJECT
public:
    // The view goes into Host's layout; ColumnsMenu is the "Columns" button's menu.
    TFolderTree(TScanSession& session, IShell& shell, QWidget* host, QMenu* columnsMenu,
                TFolderTreeEvents events);
    ~TFolderTree() override;

    TFolderTreeModel* GetModel() const { return fModel; }
    TFolderTreeView* GetView() const { return fView; }
    QMenu* GetContextMenu() const { return fContextMenu; }
    TTreeNode* GetSelectedNode() const { return fSelectedNode; }
    bool HasSelection() const;
    // The folder of the selected node, the parent of a selected file, else the scan.
    TIndexedFolder* GetSelectedFolder() const;
    // The path the path box shows: the focused and selected node's, else the scan's.
    std::string SelectedPathForBox() const;
    // The node the context menu was opened on, else the focused one.
    TTreeNode* CommandNode() const;
    // The selected entries in tree order (else the focused one), from the last
    // to the first, a loose-files node giving its folder's files.
    std::vector<TIndexedFile*> CollectSelectedEntries() const;
    PNodeData FindNodeDataByPath(const std::string& path);

    // ---- The scan ----
    // The scan's root shows, expanded.
    void ShowRoot(TIndexedRootFolder* scan);
    // The nodes and their loose-files entries go before the scan they show.
    void Clear();
    bool HasRoot() const;
    // Before a scan replaces the tree: the selected item and the open folders,
    // by path, for RestoreAfterRescan when the scan completes.
    void RememberForRescan();
    void RestoreAfterRescan();
    // Brings every initialised node in line with the scan tree; nothing while
    // the nodes may not change (a targeted refresh, a command's box): the
    // housekeeping does it afterwards.
    void CheckResortInitializedNodes();
    // Reveals, focuses and selects the node of the path; false when it is not in the scan.
    bool SelectPath(const std::string& path);
    // Every expanded node but the root collapses.
    void CollapseAll();
    // Takes folders gone from disk out of the scan and the tree.
    void RemoveVanishedFolders(const std::vector<TIndexedFolder*>& folders);
    // A folder found empty on disk after a clean-up: its node loses its
    // children and the scan its content, in place, without reading the disk;
    // false when the tree may not change now (the caller reads it again).
    bool ClearEmptiedFolder(TIndexedFolder* folder);
    // What a command on the paths (the tree's entries, a list window's rows)
    // finds on disk: each still there as the scan holds it (a path the scan
    // does not hold is looked at on disk alone); the folders of the gone ones
    // are read again, so their rows leave, and the report says which are gone.
    // The disk is looked at off the UI thread (ui/paths_on_disk.h).
    TOnDiskCheck CheckPathsOnDisk(const std::vector<std::string>& paths, TGoneReport report);
    // The tree's own commands: then(entries) once every entry is still on
    // disk as the scan holds it, looked at while the window stays live (the
    // wait shows, and can be cancelled); otherwise says which are not. A
    // command of its own is asked in turn, after the one that waits.
    void WhenOnDisk(const std::vector<TIndexedFile*>& entries,
                    std::function<void(const std::vector<TIndexedFile*>& entries)> then,
                    TDiskQuestion question = TDiskQuestion::dqReplaces);
    TDiskWait& GetDiskWait() { return fDiskWait; }
    // A folder that opened is still being compared with the disk, or opened for its watcher.
    bool IsDiskCheckPending() const;
    // The folder opened on a file system that did not answer its comparison
    // in time: it shows what the scan read.
    bool IsNotCompared(const std::string& path) const { return fNotCompared.contains(path); }

    // ---- Sorting, columns and the comparison's marks ----
    void ApplySort(int32_t sortColumn, TSortDirection sortDirection);
    int32_t GetSortColumn() const;
    TSortDirection GetSortDirection() const;
    bool IsColumnVisible(int32_t column) const;
    void SetColumnVisible(int32_t column, bool visible);
    // Every column in display order from left to right, with its visibility.
    std::vector<std::pair<int32_t, bool>> GetColumnDisplayOrder() const;
    // The columns, the sort, the filter's hiding and the selection, for the export.
    TFolderTreePresentation GetPresentation() const;
    // Sorts a node's children, or (null) those of every initialised node.
    void ResortChildNodes(TTreeNode* node);
    void BuildColumnsMenu();
    void SaveColumnOptions();
    // The entry of the comparison's reference that matches a scan entry; none without a reference.
    void SetReferenceMatcher(std::function<const TIndexedFile*(const TIndexedFile*)> matcher);
    bool NodeDiffersFromReference(const TTreeNode* node) const;
    // Marks every node: with Difference, filtered unless it differs from the
    // reference; else filtered when it is an empty folder.
    void MarkNodes(bool difference);
    void SetDifferenceView(bool difference);
    void SetHideFilteredNodes(bool hide);
    bool GetHideFilteredNodes() const;
    // Nested brackets: painting resumes at the outermost end.
    void BeginUpdate();
    void EndUpdate();
    void Repaint();

    // ---- The context menu and the keys ----
    // A command of the context menu in its group; the action is the caller's to enable.
    QAction* AddContextCommand(TTreeMenuGroup group, const char* caption, std::function<void()> command,
                               TTreeCommandShownFunc shownFor = {});
    // Delete (AllowUndo with Shift up) on the tree.
    void SetOnDeleteKey(std::function<void(bool toTrash)> onDelete) { fOnDeleteKey = std::move(onDelete); }
    // The deletions the context menu offers beside what the desktop offers.
    void SetContextDeletion(TShellMenuDeletion deletion) { fContextDeletion = std::move(deletion); }
    void HeaderClick(int32_t column, Qt::MouseButton button, const QPoint& globalPosition);
    void ContextPopup(const QPoint& viewportPosition, bool fromMouse);
    void KeyDown(QKeyEvent* event);
    void NodeDoubleClick(TTreeNode* node);

    // ---- Folder changes ----
    void HandleFolderFileSystemChange(PNodeData nodeData, const TFileSystemChangeRecord& change);
    void ReplayDeferredFileSystemChanges();
    // Changes applied since the last resort; the state timer resorts then.
    bool TakeResortPending();
    void SetResortPending() { fResortPending = true; }

    // ---- Targeted refreshes (the session runs them) ----
    // The "Refresh" command on the selected folder.
    void RefreshSelectedFolders();

    // ---- IScanSessionObserver ----
    void OnScanRequested(const TScanStart& start) override;
    void OnScanStarting(TScanStart& start) override;
    void OnScanCompleted(TScanCompletion& completion) override;
    void OnTreeReleased(TTreeReader reader) override;
    void OnHousekeeping() override;
    void OnShutdown() override;

private:
    // What is expanded at and below nodes and what is selected and focused, by path.
    struct TTreeViewState {
        std::vector<std::string> ExpandedKeys;
        std::vector<std::string> SelectedKeys{};
        std::string FocusedKey{};
        std::string SelectedNodeKey{};
    };
    struct TContextCommand {
        TTreeMenuGroup Group;
        QAction* Action;
        TTreeCommandShownFunc ShownFor;
    };
    class TReleasedRows;
    // Adds what was open and selected in rows a targeted refresh let go of.
    void RememberReleasedRowsForRescan();

    void CreateView(QWidget* host);
    void LoadColumnOptions();
    bool CanExpandNode(const TTreeNode* node) const;
    // A folder that opens, by the user or by the program, shows what the scan
    // read while it is compared with the disk; what changed is read again.
    void CheckOnDisk(TIndexedFolder* folder);
    void CheckOnDiskOnceWatched(TTreeNode* node);
    // Of the folders a disk check asked at the moment found changed, those no
    // read began on since: what such a read took in the tree holds, and a
    // change after it has a later change time, which the next check sees.
    std::vector<std::string> NotReadSince(const std::vector<std::string>& folders, uint64_t moment) const;
    // Queues the folders' read; dropped once the scan of the generation is replaced.
    void ReadAgain(const std::vector<std::string>& folders, int32_t generation);
    // The context menu of the selected rows whose paths are still on disk.
    void ShowContextMenu(const QPoint& viewportPosition, const std::vector<std::string>& kept);
    // The folder's file system did not answer its comparison: the user is told.
    void NoteNotCompared(const std::string& path, const std::string& mountPoint);
    void Expanded(TTreeNode* node);
    void Collapsed(TTreeNode* node);
    void AddToSelection(TTreeNode* node);
    TTreeViewState CaptureViewState(const std::vector<TTreeNode*>& nodes);
    void RestoreViewState(const TTreeViewState& state);
    // Rebuilds the nodes' children from new snapshots (BeforeReinit runs once
    // the old child nodes are gone), then restores what was open by path.
    void RebuildNodes(const std::vector<TTreeNode*>& nodes,
                      const std::function<void(TTreeNode*)>& beforeReinit);
    // Closes the node and lets go of its children before their entries
    // change; whether it was open.
    bool EmptyNode(TTreeNode* node);
    // The emptied node shows its folder's children again, open when it was.
    void RefillNode(TTreeNode* node, bool wasExpanded);
    TTreeNode* MatchingChildNode(TTreeNode* folderNode, const std::string& name) const;
    void ApplyFileSystemChange(PNodeData nodeData, const TFileSystemChangeRecord& change);
    // Held back by a command's box: the changes are replayed once it ended (asked once while it is open).
    void ReplayAfterCommandBoxes();
    void MarkFolderNode(PNodeData nodeData);
    void RefreshFolderNode(PNodeData nodeData);
    // ---- IFolderRefreshView ----
    IReleasedFolderRowsPtr ReleaseRefreshTargets(std::vector<TFolderRefreshTarget>& targets,
                                                 uint64_t readMoment) override;
    void ShowReleasedRows(const std::vector<TFolderRefreshTarget>& targets, const TTreeViewState& viewState);

    TScanSession& fSession;
    IShell& fShell;
    TFolderTreeEvents fEvents;
    // Queued calls hold a weak reference to this.
    std::shared_ptr<TFolderTree*> fSelf;
    TFolderTreeModel* fModel = nullptr;
    TFolderTreeView* fView = nullptr;
    TTreeNode* fSelectedNode = nullptr;
    TTreeNode* fCurrentNode = nullptr;
    QMenu* fContextMenu = nullptr;
    QMenu* fColumnsMenu = nullptr;
    std::vector<TContextCommand> fContextCommands;
    std::function<void(bool)> fOnDeleteKey;
    TShellMenuDeletion fContextDeletion;
    std::vector<int32_t> fColumnWidths;
    int32_t fUpdateCount = 0;
    bool fResortPending = false;
    bool fReplayAfterBoxesAsked = false;
    std::string fSelectOnRefresh;
    std::vector<std::string> fExpandOnRefreshKeys;
    // Rows a targeted refresh let go of and has not shown again: a scan that
    // starts meanwhile remembers what was open and selected in them.
    // (Shared: rows the session still holds when the tree goes leave it alone.)
    std::shared_ptr<std::vector<const TReleasedRows*>> fReleasedRows =
        std::make_shared<std::vector<const TReleasedRows*>>();
    TFolderReadMoments fReadMoments;
    TFolderDiskComparisonQueue fDiskChecks;
    // The commands' looks at the disk.
    TDiskWait fDiskWait;
    // The folders whose file system did not answer their comparison: they show what the scan read.
    std::unordered_set<std::string> fNotCompared;
    // The folders the check asked to read again, until they were.
    std::unordered_set<std::string> fReadingAgain;
    // Nodes shown again as they were open (a rebuild, a refill) are not compared with the disk.
    int32_t fQuietExpansions = 0;
};

} // namespace bh
