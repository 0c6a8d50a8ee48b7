// The folder tree in the window: its creation, the expand and selection
// handlers, the rebuild of changed nodes, sorting, the header, the keys and
// the context menu, selecting a path, and the columns menu.

#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/options.h"
#include "main/fake_folder.h"
#include "main/widgets/app_icons.h"
#include "main/widgets/command_bar.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "session/log_text.h"
#include "ui/widgets/shell_context_menu.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace bh {

namespace {

// Keeps the tree view, its model and the scan's entries in step. Child nodes are made on demand
// when a node opens, and CheckResortInitializedNodes turns change marks on node data into flag
// updates or rebuilds. A rebuild frees nodes, so open, selected and focused nodes are remembered
// as NodeKey strings and looked up again afterwards. The handlers share two raw pointers,
// fSelectedNode and fCurrentNode, which must be reset whenever the model frees their node. Work on
// many nodes runs between BeginTreeUpdate and EndTreeUpdate, and CreateFolderTree has to run
// before the handlers can.
constexpr uint64_t kSlowRebuildMs = 24;
// Both limits are compared with tick differences in milliseconds. A selection is logged from 250
// on, a rebuild only when it takes more than 24.
constexpr uint64_t kSlowSelectionMs = 250;

// A folder's own files and subfolders; a loose-files node's are the files it holds.
void ChildCountsOf(TIndexedFile* entry, int32_t& files, int32_t& folders) {
    // This test comes first because the last line uses AsFolder() without a check: the entry must
    // be a loose-files node or a real folder, not a plain file.
    if (const TFakeFolder* fake = TFakeFolder::From(entry)) {
        files = static_cast<int32_t>(fake->GetFileCount());
        folders = 0;
        return;
    }
    entry->AsFolder()->GetChildCounts(files, folders);
}

// The number of child nodes a folder's snapshot would give now.
int64_t ExpectedChildCount(TIndexedFile* entry) {
    int32_t files = 0, folders = 0;
    ChildCountsOf(entry, files, folders);
    // Beside subfolders the files share one loose-files node: 3 folders and 5 files give 4
    // children, 3 folders alone give 3. Without subfolders the files hang directly below, so 5
    // files give 5.
    return folders > 0 ? folders + (files > 0 ? 1 : 0) : files;
}

// Runs its procedure when the scope ends, also by an exception.
class TScopeExit {
public:
    // The procedure must not be empty and must not throw: it runs in a destructor, where an
    // escaping exception ends the program.
    explicit TScopeExit(std::function<void()> proc) : fProc(std::move(proc)) {}
    ~TScopeExit() { fProc(); }
    // A copy would run the procedure a second time, for example counting fTreeUpdateCount down
    // twice for one BeginTreeUpdate.
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    std::function<void()> fProc;
};

// The pattern needs one %s and then two %lld, in that order, since snprintf cannot check them.
// Text beyond 1023 bytes is cut off, so a very long path loses the numbers behind it.
std::string Format(const char* pattern, const std::string& a, long long b, long long c) {
    char text[1024];
    std::snprintf(text, sizeof text, pattern, a.c_str(), b, c);
    return text;
}

} // namespace

// ---- Creation -------------------------------------------------------------------

void TMainWindow::CreateFolderTree(QWidget* host) {
    fTreeModel = new TFolderTreeModel(this);
    TFolderTreeContext& context = fTreeModel->Context();
    context.CanExpand = [this](const TTreeNode* node) { return CanExpandNode(node); };
    context.NodeDiffersFromReference = [this](const TTreeNode* node) {
        return NodeDiffersFromReference(node);
    };
    context.OnFolderChange = [this](PNodeData data, const TFileSystemChangeRecord& change) {
        HandleFolderFileSystemChange(data, change);
    };
    // Called on enumerating threads: only the weak reference is touched there.
    std::weak_ptr<TMainWindow*> self = fSelf;
    context.QueueOnMainThread = [self](std::function<void()> proc) {
        // The weak reference is locked on the UI thread right before the procedure runs, so a call
        // still queued when the window has gone is dropped instead of using a dead object.
        GetUiThread()->Queue([self, proc = std::move(proc)] {
            if (self.lock())
                proc();
        });
    };
    // The handlers hold plain pointers to nodes the model owns. Without this reset, a rebuild that
    // frees the selected node would leave them dangling.
    context.OnFreeNode = [this](TTreeNode* node) {
        if (node == fSelectedNode)
            fSelectedNode = nullptr;
        if (node == fCurrentNode)
            fCurrentNode = nullptr;
    };

    FileTreeView = new TFolderTreeView(fTreeModel, host);
    FileTreeView->OnExpanded = [this](TTreeNode* node) { FileTreeViewExpanded(node); };
    FileTreeView->OnCollapsed = [this](TTreeNode* node) { FileTreeViewCollapsed(node); };
    FileTreeView->OnAddToSelection = [this](TTreeNode* node) { FileTreeViewAddToSelection(node); };
    FileTreeView->OnFocusChanged = [this] { UpdateCurrentPathBox(false); };
    FileTreeView->OnHeaderClick = [this](int32_t column, Qt::MouseButton button, const QPoint& at) {
        FileTreeViewHeaderClick(column, button, at);
    };
    FileTreeView->OnContextPopup = [this](const QPoint& at, bool fromMouse) {
        FileTreeViewContextPopup(at, fromMouse);
    };
    FileTreeView->OnKeyDown = [this](QKeyEvent* event) { FileTreeViewKeyDown(event); };
    FileTreeView->OnNodeDblClick = [this](TTreeNode* node) { FileTreeViewNodeDblClick(node); };
    fColumnWidths.resize(kFolderTreeColumnCount);
    // The default widths are the starting values, so a column that was never resized still has a
    // width to come back to.
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column)
        fColumnWidths[column] = FileTreeView->DefaultColumnWidth(column);
    connect(FileTreeView->header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Hiding a section makes Qt report size 0. Skipping it keeps the last real width, which
        // BuildColumnsMenu and SaveColumnOptions use for hidden columns.
        if (size > 0 && column >= 0 && column < kFolderTreeColumnCount)
            fColumnWidths[column] = size;
    });
    host->layout()->addWidget(FileTreeView);
    FileTreeView->hide();
    CreateTreeMenus();
    // This comes after the resize connection, so a saved width applied to a visible column also
    // lands in fColumnWidths.
    LoadColumnOptions();
}

void TMainWindow::CreateTreeMenus() {
    menuFileTreeView = new QMenu(this);
    // The caption is both the visible text and the key in fTreeMenuItems. Changing one here means
    // changing the lookups by the same text, such as those in FileTreeViewContextPopup.
    auto add = [this](const char* caption, std::function<void()> command) {
        QAction* action = menuFileTreeView->addAction(QString::fromUtf8(caption));
        connect(action, &QAction::triggered, this, std::move(command));
        fTreeMenuItems[caption] = action;
        return action;
    };
    add("Open in File Manager", [this] { OpenSelectedInFileManager(); });
    add("Copy full path", [this] { CopySelectedFullPaths(); });
    add("Search here", [this] { SearchInSelectedFolder(); })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    add("Find duplicates here", [this] { FindDuplicatesInSelectedFolder(); });
    add("Refresh", [this] { RefreshSelectedFolders(); });
    // It starts hidden; FileTreeViewContextPopup shows it for a single selected folder that is a
    // scanned Git repository.
    add("Move repository to Trash...", [this] { MoveRepositoryToRecycleBin(); })->setVisible(false);
    menuFileTreeView->addSeparator();
    add("Compress", [this] { CompressSelected(); });
    add("Zip", [this] { ZipSelected(); });
    // The shortcut shows in the menu; the window's own Ctrl+F stays the one that acts.
    fTreeMenuItems["Search here"]->setShortcutContext(Qt::WidgetShortcut);

    // The "Columns" button's own menu, made with the button.
    connect(fColumnsMenu, &QMenu::aboutToShow, this, [this] {
        // The check marks are read from the header each time the menu opens, because visibility
        // can also change elsewhere, as in LoadColumnOptions. The action's data holds the column
        // number.
        for (QAction* action : fColumnsMenu->actions())
            action->setChecked(!FileTreeView->header()->isSectionHidden(action->data().toInt()));
    });
}

void TMainWindow::BuildColumnsMenu() {
    // Clearing deletes the menu's own actions and their connections, so building the menu again
    // gives no duplicates.
    fColumnsMenu->clear();
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column) {
        QAction* action = fColumnsMenu->addAction(QString::fromUtf8(GetFolderTreeColumn(column).Caption));
        action->setCheckable(true);
        action->setChecked(!FileTreeView->header()->isSectionHidden(column));
        action->setData(column);
        // The name and size change columns cannot be switched here. LoadColumnOptions ignores
        // their saved visibility in the same way, so they cannot get lost with no means to bring
        // them back.
        action->setEnabled(column != ftcName && column != ftcSizeChange);
        connect(action, &QAction::triggered, this, [this, column] {
            QHeaderView* header = FileTreeView->header();
            // The new state comes from the header, not from the action: Qt has already flipped the
            // action's check mark when triggered arrives.
            header->setSectionHidden(column, !header->isSectionHidden(column));
            // A section shown with width 0 would still be invisible, so it gets its remembered
            // width.
            if (!header->isSectionHidden(column) && header->sectionSize(column) == 0)
                header->resizeSection(column, fColumnWidths[column]);
        });
    }
}

void TMainWindow::LoadColumnOptions() {
    TOptions& options = GetOptions();
    QHeaderView* header = FileTreeView->header();
    std::vector<bool> visibility = options.GetColumnVisibility();
    // Saved lists may be shorter or longer than the present set of columns. Each loop stops at the
    // shorter of the two, and columns without a saved value keep their defaults.
    for (size_t column = 0; column < visibility.size() && column < kFolderTreeColumnCount; ++column)
        if (column != ftcName && column != ftcSizeChange)
            header->setSectionHidden(static_cast<int>(column), !visibility[column]);
    std::vector<int32_t> widths = options.GetColumnWidth();
    // A width of 0 or less counts as not saved.
    for (size_t column = 0; column < widths.size() && column < kFolderTreeColumnCount; ++column)
        if (widths[column] > 0)
            header->resizeSection(static_cast<int>(column), widths[column]);
    std::vector<int32_t> positions = options.GetColumnPosition();
    // Turns places into a sequence of columns: positions {0, 3, 1, 2} give the order 0, 2, 3, 1,
    // so column 2 goes to place 1, column 3 to place 2 and column 1 to place 3. Equal places keep
    // column order, thanks to the stable sort.
    std::vector<int32_t> order;
    for (size_t column = 0; column < positions.size() && column < kFolderTreeColumnCount; ++column)
        order.push_back(static_cast<int32_t>(column));
    std::stable_sort(order.begin(), order.end(),
                     [&positions](int32_t a, int32_t b) { return positions[a] < positions[b]; });
    // The name column stays first; the others take their saved places in turn.
    int visual = 1;
    for (int32_t column : order)
        if (column != ftcName)
            header->moveSection(header->visualIndex(column), visual++);
}

void TMainWindow::SaveColumnOptions() {
    // Without a view there is nothing to read, and the stored options stay as they are.
    if (!FileTreeView)
        return;
    QHeaderView* header = FileTreeView->header();
    std::vector<bool> visibility;
    std::vector<int32_t> widths, positions;
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column) {
        visibility.push_back(!header->isSectionHidden(column));
        // The header gives 0 for a hidden section, so the remembered width is stored instead and
        // the column keeps its size across sessions.
        widths.push_back(header->isSectionHidden(column) ? fColumnWidths[column]
                                                         : header->sectionSize(column));
        positions.push_back(header->visualIndex(column));
    }
    GetOptions().SetColumnVisibility(visibility);
    GetOptions().SetColumnWidth(widths);
    GetOptions().SetColumnPosition(positions);
}

void TMainWindow::ClearTree() {
    if (!fTreeModel)
        return;
    fTreeModel->Clear();
    // Reset here as well, so that neither pointer outlives the nodes, whatever the model reported
    // while clearing.
    fSelectedNode = nullptr;
    fCurrentNode = nullptr;
}

// ---- Update brackets, expansion and selection --------------------------------------

void TMainWindow::BeginTreeUpdate() {
    // Brackets nest and only the outermost one acts: RebuildNodes raises the count to 1, its
    // ResortChildNodes to 2 and back to 1, and painting resumes at 0. Each call needs exactly one
    // EndTreeUpdate, hence the TScopeExit objects around the callers' work.
    if (fTreeUpdateCount++ == 0)
        FileTreeView->setUpdatesEnabled(false);
}

void TMainWindow::EndTreeUpdate() {
    if (--fTreeUpdateCount == 0)
        FileTreeView->setUpdatesEnabled(true);
}

bool TMainWindow::CanExpandNode(const TTreeNode* node) const {
    // A targeted refresh frees and lists entries: no new child nodes meanwhile.
    if (fSession.IsCleanupRefreshActive())
        return false;
    // A direct FAT32 or exFAT read lets only the root open until it ends.
    if (fSession.GetState().LastScanUsedDirect && fSession.HasScanTask())
        return node && node->Entry && node->Entry == GetCurrentScan();
    return true;
}

void TMainWindow::FileTreeViewExpanded(TTreeNode* node) {
    if (!node)
        return;
    // The view has already opened the node when this handler runs. If the model cannot supply the
    // children, the view is closed again and the expanded state is not recorded.
    if (!fTreeModel->PrepareExpansion(node)) {
        FileTreeView->SetNodeExpanded(node, false);
        return;
    }
    fTreeModel->SetExpandedState(node, true);
    // Children made for this expansion are put into the current sort order before the user sees
    // them.
    ResortChildNodes(node);
}

void TMainWindow::FileTreeViewCollapsed(TTreeNode* node) {
    if (!node)
        return;
    fTreeModel->SetExpandedState(node, false);
    // A selection inside the closed branch would sit on an invisible row, so it moves up to the
    // closed node and the path box follows. RebuildNodes also closes nodes, which is why it
    // restores the selection afterwards.
    if (fSelectedNode && fSelectedNode->IsBelow(node)) {
        FileTreeView->SelectNode(node, true);
        fSelectedNode = node;
        UpdateCurrentPathBox(false);
    }
}

void TMainWindow::FileTreeViewAddToSelection(TTreeNode* node) {
    fSelectedNode = node;
    UpdateCurrentPathBox(false);
}

TIndexedFolder* TMainWindow::GetSelectedFolder() const {
    // Always answers with a folder where one can be found: the scan's root without a selection,
    // the real folder for a loose-files node, the folder itself, or a file's parent. The result is
    // null when no scan is loaded, so callers have to check it.
    TIndexedFile* entry = fSelectedNode && fSelectedNode->Data ? fSelectedNode->Data->FileOrFolder : nullptr;
    if (!entry)
        return GetCurrentScan();
    if (TFakeFolder* fake = TFakeFolder::From(entry))
        return fake->GetFolder();
    if (TIndexedFolder* folder = entry->AsFolder())
        return folder;
    return entry->GetParent() ? entry->GetParent() : GetCurrentScan();
}

std::string TMainWindow::SelectedPathForBox() const {
    TTreeNode* focused = FileTreeView ? FileTreeView->GetFocusedNode() : nullptr;
    // With several rows selected, the focused one decides the path. Focus can also rest on an
    // unselected row, and then fSelectedNode is used instead.
    TTreeNode* node = focused && FileTreeView->IsNodeSelected(focused) ? focused : fSelectedNode;
    if (node && node->Entry)
        return node->Entry->GetFullPath();
    TIndexedRootFolder* scan = GetCurrentScan();
    // Without a usable node the scan's own path is shown, and without a scan an empty text.
    return scan ? scan->GetFullPath() : std::string();
}

// ---- Sorting ----------------------------------------------------------------------

void TMainWindow::ResortChildNodes(TTreeNode* Node) {
    BeginTreeUpdate();
    TScopeExit end([this] { EndTreeUpdate(); });
    // The pointer is used again after the sort, so this relies on SortChildren reordering nodes
    // without freeing them. If the view lost the selection on the way, it is put back.
    TTreeNode* selected = fSelectedNode;
    fTreeModel->SortChildren(Node);
    if (selected && !FileTreeView->IsNodeSelected(selected))
        FileTreeView->SelectNode(selected, false);
}

void TMainWindow::ApplyTreeSort(int32_t SortColumn, TSortDirection SortDirection) {
    // The model must know the new column and direction before ResortChildNodes runs, because that
    // call passes neither. The header's indicator only displays them.
    fTreeModel->SetSort(SortColumn, SortDirection);
    FileTreeView->header()->setSortIndicator(SortColumn, SortDirection == sdAscending ? Qt::AscendingOrder
                                                                                      : Qt::DescendingOrder);
    // Null instead of a parent node: the new order concerns the whole tree, not one folder.
    ResortChildNodes(nullptr);
}

void TMainWindow::FileTreeViewHeaderClick(int32_t column, Qt::MouseButton button,
                                          const QPoint& globalPosition) {
    if (button == Qt::RightButton) {
        fColumnsMenu->popup(globalPosition);
        return;
    }
    if (button != Qt::LeftButton || column < 0 || column >= kFolderTreeColumnCount)
        return;
    // A click on the sorted column turns its direction round, so ascending becomes descending and
    // the next click makes it ascending again. Another column starts with its own default
    // direction.
    if (column == fTreeModel->GetSortColumn())
        ApplyTreeSort(column, fTreeModel->GetSortDirection() == sdAscending ? sdDescending : sdAscending);
    else
        ApplyTreeSort(column, DefaultSortDirection(column));
}

// ---- Rebuilding changed nodes ------------------------------------------------------

TMainWindow::TTreeViewState TMainWindow::CaptureTreeViewState(const std::vector<TTreeNode*>& nodes) {
    TTreeViewState state;
    // What is open below the nodes; the selection and focus of the whole tree.
    std::function<void(TTreeNode*)> visit = [&](TTreeNode* node) {
        // Open nodes are recorded even below a closed one, since the walk goes on through all
        // children. Strings are stored rather than pointers because the nodes may be freed before
        // the state is used.
        if (node->Data && FileTreeView->IsNodeExpanded(node))
            state.ExpandedKeys.push_back(fTreeModel->NodeKey(node));
        for (const auto& child : node->Children)
            visit(child.get());
    };
    for (TTreeNode* node : nodes)
        visit(node);
    // These cover the whole tree because closing a node for a rebuild can move the selection away
    // from where it was.
    for (TTreeNode* node : FileTreeView->GetSelectedNodes())
        state.SelectedKeys.push_back(fTreeModel->NodeKey(node));
    if (TTreeNode* focused = FileTreeView->GetFocusedNode())
        state.FocusedKey = fTreeModel->NodeKey(focused);
    if (fSelectedNode)
        state.SelectedNodeKey = fTreeModel->NodeKey(fSelectedNode);
    return state;
}

void TMainWindow::RestoreTreeViewState(const TTreeViewState& state) {
    // The keys to find, and the folder paths the nodes of those keys lie below:
    // only the children of such nodes are looked at, so a folder of 100,000
    // files is not walked for a key beside it.
    std::unordered_set<std::string> wanted(state.ExpandedKeys.begin(), state.ExpandedKeys.end());
    wanted.insert(state.SelectedKeys.begin(), state.SelectedKeys.end());
    wanted.insert(state.FocusedKey);
    wanted.insert(state.SelectedNodeKey);
    // An empty key means that there was no focused or selected node; it must not match anything.
    wanted.erase(std::string());
    std::unordered_set<std::string> above;
    for (const std::string& key : wanted) {
        // Keys are a two-character prefix and a path. "F:/data/a/b.txt" adds "/", "/data" and
        // "/data/a" to the set above, but not the file's own path.
        const std::string path = key.size() > 2 ? key.substr(2) : std::string();
        // A folder's loose-files node is a child of the folder's own node.
        if (key.compare(0, 2, "G:") == 0)
            above.insert(path);
        // The loop below starts searching at position 1 and so never yields the root folder
        // itself; it is added here. A path that is just "/" has nothing above it.
        if (path.size() > 1 && path.front() == '/')
            above.insert("/");
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            above.insert(path.substr(0, slash));
    }
    std::unordered_map<std::string, TTreeNode*> byKey;
    std::function<void(TTreeNode*)> map = [&](TTreeNode* node) {
        const std::string key = fTreeModel->NodeKey(node);
        if (wanted.count(key))
            byKey[key] = node;
        // Descends only into nodes whose path lies above a wanted key. A key starting with "F:"
        // ends the walk, whatever its path.
        if (key.size() > 2 && key.compare(0, 2, "F:") != 0 && above.count(key.substr(2)))
            for (const auto& child : node->Children)
                map(child.get());
    };
    if (TTreeNode* root = fTreeModel->GetRootNode())
        map(root);
    // Parents before their children: shorter keys first, a folder before its loose files.
    std::vector<std::string> expandedKeys = state.ExpandedKeys;
    // A child folder's path extends its parent's, so its key is longer and comes later. Opening
    // the parent first is what brings the child's node into being.
    std::sort(expandedKeys.begin(), expandedKeys.end(), [](const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
    for (const std::string& key : expandedKeys) {
        auto found = byKey.find(key);
        // The entry may have disappeared since the state was captured; its key is then passed
        // over.
        if (found == byKey.end())
            continue;
        TTreeNode* node = found->second;
        // An open node had its children mapped by the first walk. One opened just now may only
        // have got them from the expansion, so they are mapped here; otherwise deeper keys and the
        // selection would not be found.
        const bool mapped = FileTreeView->IsNodeExpanded(node);
        FileTreeView->SetNodeExpanded(node, true);
        if (!mapped && key.size() > 2 && above.count(key.substr(2)))
            for (const auto& child : node->Children)
                map(child.get());
    }
    // Collapsing a node moved the selection onto it: the selection comes back as it was.
    FileTreeView->selectionModel()->clearSelection();
    fSelectedNode = nullptr;
    bool first = true;
    for (const std::string& key : state.SelectedKeys)
        if (auto found = byKey.find(key); found != byKey.end()) {
            // Only the first key that is found passes true, even if earlier keys are gone; the
            // later ones pass false to join the selection.
            FileTreeView->SelectNode(found->second, first);
            first = false;
        }
    if (auto found = byKey.find(state.FocusedKey); !state.FocusedKey.empty() && found != byKey.end())
        FileTreeView->SetFocusedNode(found->second);
    // This comes last because selecting nodes can run FileTreeViewAddToSelection, which overwrites
    // fSelectedNode.
    if (auto found = byKey.find(state.SelectedNodeKey);
        !state.SelectedNodeKey.empty() && found != byKey.end())
        fSelectedNode = found->second;
}

void TMainWindow::RebuildNodes(const std::vector<TTreeNode*>& nodes,
                               const std::function<void(TTreeNode*)>& beforeReinit) {
    // What to restore, by path.
    const TTreeViewState state = CaptureTreeViewState(nodes);

    BeginTreeUpdate();
    fTreeModel->BeginParkingWatchers();
    // Watchers stay parked through the loop and the final restore, until the reopened folders
    // exist again. The scope object releases them and then the update bracket, also when a rebuild
    // throws.
    TScopeExit end([this] {
        fTreeModel->EndParkingWatchers();
        EndTreeUpdate();
    });
    for (TTreeNode* node : nodes) {
        TNodeData* data = fTreeModel->DataOf(node);
        // Read before the node is closed on the next line, which would lose the answer.
        const bool expanded = FileTreeView->IsNodeExpanded(node);
        FileTreeView->SetNodeExpanded(node, false);
        fTreeModel->DeleteChildren(node);
        // The old snapshot and the children flag go together with the child nodes, so InitNode
        // starts from an empty node and nothing stale makes the counts disagree later.
        data->ClearSortedChildren();
        node->Set(vsHasChildren, false);
        // The hook runs while the node has no children and no snapshot, just before it is set up
        // again. It may be empty.
        if (beforeReinit)
            beforeReinit(node);
        fTreeModel->InitNode(node, true);
        if (expanded)
            FileTreeView->SetNodeExpanded(node, true);
        ResortChildNodes(node);
    }
    RestoreTreeViewState(state);
}

void TMainWindow::RememberTreeForRescan() {
    // Cleared before the early return, so that a rescan without a tree does not restore what an
    // earlier one remembered.
    fSelectOnRefreshFileOrFolder.clear();
    fExpandOnRefreshKeys.clear();
    if (!GetCurrentScan() || !fTreeModel->GetRootNode())
        return;
    if (fSelectedNode && fSelectedNode->Entry)
        fSelectOnRefreshFileOrFolder = fSelectedNode->Entry->GetFullPath();
    // Only the open nodes are kept from this state; the selection is remembered by path, as a
    // rescan replaces the entries.
    fExpandOnRefreshKeys = CaptureTreeViewState({fTreeModel->GetRootNode()}).ExpandedKeys;
}

void TMainWindow::RestoreTreeAfterRescan() {
    if (!GetCurrentScan() || !fTreeModel->GetRootNode())
        return;
    if (!fExpandOnRefreshKeys.empty()) {
        BeginTreeUpdate();
        TScopeExit end([this] { EndTreeUpdate(); });
        // The other fields stay empty, so this call also clears the selection. SelectPathInTree
        // therefore has to come after it.
        RestoreTreeViewState({.ExpandedKeys = fExpandOnRefreshKeys});
    }
    if (!fSelectOnRefreshFileOrFolder.empty())
        SelectPathInTree(fSelectOnRefreshFileOrFolder);
}

void TMainWindow::CheckResortInitializedNodes() {
    // A targeted refresh's nodes are brought back when it is published.
    if (!fTreeModel || !fTreeModel->GetRootNode() || fSession.IsCleanupRefreshActive())
        return;
    const uint64_t start = GetTickCount64();
    // The first set holds nodes already dealt with, the second those whose children must be made
    // anew.
    std::unordered_set<TTreeNode*> grouped, rebuild;
    std::vector<TTreeNode*> initialised;
    // The nodes are gathered first and changed afterwards, so the tree is not altered while it is
    // being walked.
    fTreeModel->ForEachNode([&](TTreeNode* node) {
        if (node->Data)
            initialised.push_back(node);
    });
    TIndexedRootFolder* scan = GetCurrentScan();
    for (TTreeNode* node : initialised) {
        TNodeData* data = node->Data.get();
        TIndexedFile* entry = data->FileOrFolder;
        // The nodes in the tree no longer match the snapshot they came from, say 5 against 6, so
        // the node is rebuilt even without a change mark. A node with no children at all is not
        // tested, since it may simply never have been opened.
        if (!node->Children.empty() && node->Children.size() != data->SortedChildren.size()) {
            if (entry)
                LogDiagnostic("TreeView",
                              Format("Repairing child snapshot for \"%s\": tree=%lld, snapshot=%lld.",
                                     entry->GetFullPath(), static_cast<long long>(node->Children.size()),
                                     static_cast<long long>(data->SortedChildren.size())));
            data->MarkUnchanged();
            rebuild.insert(node);
            grouped.insert(node);
            continue;
        }
        if (!entry || !data->IsChanged())
            continue;
        const bool expanded = FileTreeView->IsNodeExpanded(node);
        const bool isRoot = entry == scan;
        // Handles what the user can see now: files, open folders, and the root even when closed.
        // The change mark is cleared because the work is done in this pass.
        if (!entry->IsFolder() || isRoot || expanded) {
            data->MarkUnchanged();
            if (entry->IsFolder()) {
                const int64_t expected = ExpectedChildCount(entry);
                if (expanded) {
                    // An open folder has visible rows that must be replaced, so it waits for the
                    // rebuild. A closed root is set up again in place, and only when its child
                    // count or its filter state differs.
                    rebuild.insert(node);
                } else if (static_cast<int64_t>(node->Children.size()) != expected ||
                           node->Has(vsFiltered) != fTreeModel->IsFilteredNow(node)) {
                    fTreeModel->InitNode(node, true);
                    node->Set(vsHasChildren, expected > 0);
                    fTreeModel->InvalidateNode(node);
                }
                // The insertion succeeds only once per node. Open nodes are left out here because
                // RebuildNodes sorts them itself.
                if (grouped.insert(node).second && !expanded)
                    ResortChildNodes(node);
            } else if (node->Parent && grouped.insert(node->Parent).second) {
                // A changed file can alter its siblings' order, so its parent is rebuilt. Forty
                // changed files in one folder add that folder once.
                rebuild.insert(node->Parent);
            }
            continue;
        }
        // A collapsed folder: its next expansion takes a new snapshot.
        int32_t files = 0, folders = 0;
        ChildCountsOf(entry, files, folders);
        const bool hadChildren = node->Has(vsHasChildren);
        // The change mark is deliberately still set on this path, so the next expansion can see
        // that the old snapshot is out of date.
        node->Set(vsHasChildren, files + folders > 0);
        node->Set(vsFiltered, fTreeModel->IsFilteredNow(node));
        // The view is told only when the flag flips, for example when a folder's last file goes,
        // not at every count change.
        if (hadChildren != node->Has(vsHasChildren))
            emit fTreeModel->NodeHasChildrenChanged(fTreeModel->IndexOf(node));
    }

    std::vector<TTreeNode*> toRebuild;
    // Keeps only the topmost nodes: rebuilding a folder frees everything below it, so a pointer to
    // a deeper node would be invalid by its turn. Walking the initialised list also gives a steady
    // order, unlike the set.
    for (TTreeNode* node : initialised)
        if (rebuild.count(node) && std::none_of(rebuild.begin(), rebuild.end(),
                                                [node](TTreeNode* other) { return node->IsBelow(other); }))
            toRebuild.push_back(node);
    if (!toRebuild.empty())
        RebuildNodes(toRebuild, nullptr);
    // Nodes made anew have no hidden rows yet, so hiding filtered ones is applied again to the
    // tree.
    if (!grouped.empty() && FileTreeView->GetHideFilteredNodes())
        FileTreeView->ApplyFilteredRows(nullptr);

    const uint64_t elapsed = GetTickCount64() - start;
    if (!grouped.empty() && elapsed > kSlowRebuildMs) {
        char text[128];
        std::snprintf(text, sizeof text, "Finalized %d initialized node groups in %d ms.",
                      static_cast<int>(grouped.size()), static_cast<int>(elapsed));
        LogDiagnostic("TreeView", text);
    }
}

// ---- Selecting a path ----------------------------------------------------------------

bool TMainWindow::SelectPathInTree(const std::string& path) {
    TIndexedRootFolder* scan = GetCurrentScan();
    if (!scan || !fTreeModel->GetRootNode())
        return false;
    // Pending changes are settled first, because a rebuild can free nodes and would spoil any
    // pointer taken before it.
    CheckResortInitializedNodes();
    const TNameComparison comparison = scan->GetComparison();
    const std::string wanted = NormalizePath(path);
    const std::string rootPath = NormalizePath(scan->GetFullPath());
    // The closing slash keeps "/data2/x" from passing as a path below "/data". A root of "/"
    // already ends with one and must not become "//".
    const std::string prefix = rootPath == "/" ? rootPath : rootPath + "/";
    const bool isRoot = SameNames(wanted, rootPath, comparison);
    // At least one character has to follow the prefix: for "/data/" with 6 characters, "/data/x"
    // with 7 passes. A path outside the scan returns here and leaves the selection alone.
    if (!isRoot &&
        (wanted.size() <= prefix.size() || !SameNames(wanted.substr(0, prefix.size()), prefix, comparison)))
        return false;

    const uint64_t start = GetTickCount64();
    uint64_t expandMs = 0, searchMs = 0, revealMs = 0, selectMs = 0, endUpdateMs = 0, scrollMs = 0;
    TTreeNode* target = fTreeModel->GetRootNode();
    {
        BeginTreeUpdate();
        // The time is written when the block ends, so endUpdateMs has to live outside it.
        TScopeExit endUpdate([&] {
            const uint64_t step = GetTickCount64();
            EndTreeUpdate();
            endUpdateMs = GetTickCount64() - step;
        });
        if (isRoot) {
            target->Set(vsFiltered, false);
        } else {
            std::vector<std::string> names;
            std::string rest = wanted.substr(prefix.size());
            // Empty parts are skipped, so "a//b/" gives "a" and "b". For "a/b" the ends are 1 and
            // 3, then the start becomes 4, past the size of 3, and the loop stops.
            for (size_t from = 0; from <= rest.size();) {
                size_t to = std::min(rest.find('/', from), rest.size());
                if (to > from)
                    names.push_back(rest.substr(from, to - from));
                from = to + 1;
            }
            TTreeNode* current = target;
            for (const std::string& name : names) {
                uint64_t step = GetTickCount64();
                // Opening a level is what creates its child nodes, so it has to happen before they
                // are searched.
                FileTreeView->SetNodeExpanded(current, true);
                expandMs += GetTickCount64() - step;
                step = GetTickCount64();
                TTreeNode* found = nullptr;
                TTreeNode* looseFiles = nullptr;
                auto search = [&](TTreeNode* parent) {
                    for (const auto& child : parent->Children) {
                        TIndexedFile* entry = child->Entry;
                        if (!entry)
                            continue;
                        if (TFakeFolder::From(entry)) {
                            // The loose-files node is only noted. It is opened when no direct
                            // child has the name, so its files are not listed for a path that
                            // leads through a subfolder.
                            looseFiles = child.get();
                            continue;
                        }
                        if (SameNames(entry->GetName(), name, comparison)) {
                            found = child.get();
                            return;
                        }
                    }
                };
                search(current);
                searchMs += GetTickCount64() - step;
                if (!found && looseFiles) {
                    step = GetTickCount64();
                    FileTreeView->SetNodeExpanded(looseFiles, true);
                    expandMs += GetTickCount64() - step;
                    step = GetTickCount64();
                    search(looseFiles);
                    searchMs += GetTickCount64() - step;
                }
                if (!found) {
                    // One missing name ends the search and the method returns false. Folders
                    // opened up to there stay open, and the old selection remains.
                    current = nullptr;
                    break;
                }
                // Each node on the way loses its filter mark, so that an entry asked for by path
                // is not hidden as filtered.
                found->Set(vsFiltered, false);
                current = found;
            }
            target = current;
        }
        if (target) {
            uint64_t step = GetTickCount64();
            // Every ancestor is opened, including a loose-files node between the file and its
            // folder, since the walk follows node parents and not paths.
            for (TTreeNode* ancestor = target->Parent; ancestor; ancestor = ancestor->Parent)
                FileTreeView->SetNodeExpanded(ancestor, true);
            revealMs = GetTickCount64() - step;
            step = GetTickCount64();
            FileTreeView->selectionModel()->clearSelection();
            fSelectedNode = nullptr;
            // GetSelectedFolder and the key handler read the selected node's Data directly, so it
            // is requested before the node becomes the selected one.
            fTreeModel->DataOf(target);
            FileTreeView->SetFocusedNode(target);
            FileTreeView->SelectNode(target, true);
            selectMs = GetTickCount64() - step;
        }
    }
    // Scrolling waits until the update bracket above has closed, so it runs with painting enabled
    // again.
    if (target) {
        const uint64_t step = GetTickCount64();
        FileTreeView->scrollTo(fTreeModel->IndexOf(target), QAbstractItemView::EnsureVisible);
        scrollMs = GetTickCount64() - step;
    }
    const uint64_t total = GetTickCount64() - start;
    if (total >= kSlowSelectionMs) {
        char text[2048];
        std::snprintf(text, sizeof text,
                      "Path=\"%s\"; Total=%d ms; Expand=%d ms; Search=%d ms; Reveal=%d ms; Select=%d ms; "
                      "EndUpdate=%d ms; Scroll=%d ms",
                      path.c_str(), static_cast<int>(total), static_cast<int>(expandMs),
                      static_cast<int>(searchMs), static_cast<int>(revealMs), static_cast<int>(selectMs),
                      static_cast<int>(endUpdateMs), static_cast<int>(scrollMs));
        LogDiagnostic("TreeSelection", text);
    }
    return target != nullptr;
}

// ---- Keys, double-click and the context menu -----------------------------------------

void TMainWindow::FileTreeViewKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        // Plain Delete passes true, Shift+Delete passes false.
        DeleteSelected(!(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    if (!fSelectedNode || !fSelectedNode->Data || !fSelectedNode->Data->FileOrFolder)
        return;
    event->accept();
    TIndexedFile* entry = fSelectedNode->Data->FileOrFolder;
    // The check comes before both branches, so neither the properties nor the file is opened for
    // an entry it refuses.
    if (!EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), reinterpret_cast<TWindowHandle>(this)))
        return;
    if (event->modifiers() & Qt::AltModifier) {
        try {
            // An exception from the properties dialog ends here and does not travel through Qt's
            // event handling.
            fServices.ShowProperties(entry->GetFullPath());
        } catch (...) {
        }
    } else if (!entry->IsFolder()) {
        fServices.OpenFile(entry->GetFullPath());
    }
}

void TMainWindow::FileTreeViewNodeDblClick(TTreeNode* node) {
    TNodeData* data = fTreeModel->DataOf(node);
    TIndexedFile* entry = data ? data->FileOrFolder : nullptr;
    // Folders are left alone here; only files are opened.
    if (!entry || entry->IsFolder())
        return;
    if (EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), reinterpret_cast<TWindowHandle>(this)))
        fServices.OpenFile(entry->GetFullPath());
}

void TMainWindow::FileTreeViewContextPopup(const QPoint& viewportPosition, bool fromMouse) {
    const bool readers = fSession.CanStartTreeReader();
    fTreeMenuItems["Search here"]->setEnabled(readers);
    fTreeMenuItems["Find duplicates here"]->setEnabled(readers);
    fTreeMenuItems["Move repository to Trash..."]->setVisible(false);
    // Without a node under the mouse no menu opens, but the enabled and hidden states set above
    // stay in force.
    fCurrentNode = fromMouse ? FileTreeView->NodeAt(viewportPosition) : nullptr;
    if (!fCurrentNode)
        return;
    // A click on an unselected row makes it the only selected one. A click inside a selection
    // keeps all its rows, so the commands apply to them together.
    if (!FileTreeView->IsNodeSelected(fCurrentNode)) {
        FileTreeView->selectionModel()->clearSelection();
        FileTreeView->SetFocusedNode(fCurrentNode);
        FileTreeView->SelectNode(fCurrentNode, true);
    }
    std::vector<TTreeNode*> selected = FileTreeView->GetSelectedNodes();
    std::vector<std::string> paths;
    for (TTreeNode* node : selected) {
        TNodeData* data = fTreeModel->DataOf(node);
        // One refused entry calls off the whole menu, so the paths handed on always stand for the
        // complete selection.
        if (!data->FileOrFolder || !EnsureWin32ActionsSafe(data->FileOrFolder->GetWin32ActionsSafe(),
                                                           reinterpret_cast<TWindowHandle>(this)))
            return;
        paths.push_back(data->FileOrFolder->GetFullPath());
    }
    if (selected.size() == 1 && selected.front()->Entry && selected.front()->Entry->IsFolder() &&
        IsScannedGitRepository(selected.front()->Entry))
        fTreeMenuItems["Move repository to Trash..."]->setVisible(true);
    // The selection may have changed above, so the action states are brought up to date before the
    // menu shows.
    UpdateActionStates();
    ShowShellContextMenu(paths, FileTreeView->viewport()->mapToGlobal(viewportPosition), this,
                         menuFileTreeView);
}

} // namespace bh
