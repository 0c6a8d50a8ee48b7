// The folder tree: its creation, the expand and selection handlers,
// sorting, the header, the columns, the keys and the context menu,
// selecting a path, the comparison's marks, and the folders an uninstall
// took away.

#include "main/widgets/folder_tree.h"

#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/log_text.h"
#include "foundation/options.h"
#include "foundation/scope_exit.h"
#include "main/fake_folder.h"
#include "main/folder_disk_comparison.h"
#include "main/retired_watchers.h"
#include "main/scanned_tree_edits.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/folder_stamp.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/shell_context_menu.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <algorithm>
#include <cstdio>

namespace bh {

namespace {

// SelectPath logs its step times once the whole selection has taken this long: a total of exactly
// 250 ms is logged, 249 ms is not.
constexpr uint64_t kSlowSelectionMs = 250;

// A node's place in the tree: the sibling indexes from the top down.
std::vector<int32_t> TreePosition(const TTreeNode* node) {
    std::vector<int32_t> position;
    // The walk goes upward, so the node's own index comes first: a node with index 2 under the top
    // node with index 0 gives {2, 0}, which the reverse turns into {0, 2}. With the top index
    // first, comparing two positions orders nodes as the tree shows them, and a parent {0} sorts
    // before its child {0, 2}.
    for (; node; node = node->Parent)
        position.push_back(node->Index);
    std::reverse(position.begin(), position.end());
    return position;
}

} // namespace

// ---- Creation -------------------------------------------------------------------

TFolderTree::TFolderTree(TScanSession& session, IShell& shell, QWidget* host, QMenu* columnsMenu,
                         TFolderTreeEvents events)
    : fSession(session), fShell(shell), fEvents(std::move(events)),
      fSelf(std::make_shared<TFolderTree*>(this)), fColumnsMenu(columnsMenu), fDiskWait(host) {
    // The view and model must exist before the refresher is attached, because it is handed this
    // tree as its view and may use it from then on.
    CreateView(host);
    fSession.GetFolderRefresher().Attach(
        {.View = this, .Shell = &fShell, .CompleteScan = fEvents.CompleteScan, .Close = fEvents.Close});
}

// The model and view are made on the host and hold callbacks that capture this object, so every
// way back to it has to be cut here. The refresher goes first, then the shared self reference,
// which turns calls still waiting in the main thread's queue into no-ops.
TFolderTree::~TFolderTree() {
    fSession.GetFolderRefresher().Detach();
    fSelf.reset();
    // The tree's events stop reaching this; the nodes go with the model.
    fView->ClearEvents();
    // An empty context drops the callbacks set in CreateView, so nothing the model does later,
    // freeing its nodes included, calls into a destroyed tree.
    fModel->Context() = {};
}

// Wires the model and view to this class. The context callbacks are set before the view is built
// on the model. The width listener is connected before LoadColumnOptions runs at the end, so the
// saved widths it applies to visible columns are remembered too.
void TFolderTree::CreateView(QWidget* host) {
    fModel = new TFolderTreeModel(host);
    TFolderTreeContext& context = fModel->Context();
    context.CanExpand = [this](const TTreeNode* node) { return CanExpandNode(node); };
    context.NodeDiffersFromReference = [this](const TTreeNode* node) {
        return NodeDiffersFromReference(node);
    };
    context.OnFolderChange = [this](PNodeData data, const TFileSystemChangeRecord& change) {
        HandleFolderFileSystemChange(data, change);
    };
    // Called on enumerating threads: only the weak reference is touched there.
    std::weak_ptr<TFolderTree*> self = fSelf;
    // The weak reference is tried when the queued call runs, not when it is queued. Work that was
    // queued before the destructor is therefore dropped if its turn comes after it.
    context.QueueOnMainThread = [self](std::function<void()> proc) {
        GetUiThread()->Queue([self, proc = std::move(proc)] {
            if (self.lock())
                proc();
        });
    };
    // Both members are plain pointers into the model's nodes. Clearing them as a node is freed
    // keeps later commands from reading a dead node.
    context.OnFreeNode = [this](TTreeNode* node) {
        if (node == fSelectedNode)
            fSelectedNode = nullptr;
        if (node == fCurrentNode)
            fCurrentNode = nullptr;
    };

    fView = new TFolderTreeView(fModel, host);
    fView->OnExpanded = [this](TTreeNode* node) { Expanded(node); };
    fView->OnCollapsed = [this](TTreeNode* node) { Collapsed(node); };
    fView->OnAddToSelection = [this](TTreeNode* node) { AddToSelection(node); };
    fView->OnFocusChanged = [this] { fEvents.UpdatePathBox(false); };
    fView->OnHeaderClick = [this](int32_t column, Qt::MouseButton button, const QPoint& at) {
        HeaderClick(column, button, at);
    };
    fView->OnContextPopup = [this](const QPoint& at, bool fromMouse) { ContextPopup(at, fromMouse); };
    fView->OnKeyDown = [this](QKeyEvent* event) { KeyDown(event); };
    fView->OnNodeDblClick = [this](TTreeNode* node) { NodeDoubleClick(node); };
    // Holds the last non-zero width of each column, starting from the defaults. A hidden section
    // reports a size of 0, so this is where the width comes from when a hidden column is saved or
    // shown again.
    fColumnWidths.resize(kFolderTreeColumnCount);
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column)
        fColumnWidths[column] = fView->DefaultColumnWidth(column);
    // Hiding a section is signalled as a resize to 0. Ignoring sizes of 0 keeps the width the
    // column had while it was visible.
    connect(fView->header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (size > 0 && column >= 0 && column < kFolderTreeColumnCount)
            fColumnWidths[column] = size;
    });
    host->layout()->addWidget(fView);
    fView->hide();
    fContextMenu = new QMenu(fView);
    AddContextCommand(TTreeMenuGroup::tmgRefresh, "Refresh", [this] { RefreshSelectedFolders(); });
    // The "Columns" button's own menu, made with the button.
    connect(fColumnsMenu, &QMenu::aboutToShow, this, [this] {
        // Visibility can also change through SetColumnVisible or the loaded options, which do not
        // touch the actions. The checks are therefore taken from the header each time the menu
        // opens, using the column number that BuildColumnsMenu stored as the action's data.
        for (QAction* action : fColumnsMenu->actions())
            action->setChecked(!fView->header()->isSectionHidden(action->data().toInt()));
    });
    LoadColumnOptions();
}

// Keeps the menu and fContextCommands in the same group order, whatever order the commands are
// added in. With commands of groups 1, 1 and 3 present, one of group 2 goes in front of the 3, and
// another of group 1 goes after the two that are there.
QAction* TFolderTree::AddContextCommand(TTreeMenuGroup group, const char* caption,
                                        std::function<void()> command, TTreeCommandShownFunc shownFor) {
    // After the last command of its group or of an earlier one.
    auto next = std::find_if(fContextCommands.begin(), fContextCommands.end(),
                             [group](const TContextCommand& command) { return command.Group > group; });
    // A null action makes the menu append at its end, which matches inserting at the end of the
    // list.
    QAction* before = next == fContextCommands.end() ? nullptr : next->Action;
    const bool firstTransform =
        group == TTreeMenuGroup::tmgTransform &&
        std::none_of(fContextCommands.begin(), fContextCommands.end(), [](const TContextCommand& command) {
            return command.Group == TTreeMenuGroup::tmgTransform;
        });
    // Put in before the new action and in front of the same neighbour, so the separator ends up
    // directly above the first transform command. Later commands of that group find one present
    // and add no second separator.
    if (firstTransform)
        fContextMenu->insertSeparator(before);
    auto* action = new QAction(QString::fromUtf8(caption), fContextMenu);
    connect(action, &QAction::triggered, this, std::move(command));
    fContextMenu->insertAction(before, action);
    // The iterator found above is still valid because the list has not changed since, so the
    // command takes the same place here as its action took in the menu.
    fContextCommands.insert(next, {group, action, std::move(shownFor)});
    return action;
}

// Makes one checkable action per column and can be called again, since it empties the menu first.
// The name and size change columns are listed but disabled, so the user cannot toggle them here.
void TFolderTree::BuildColumnsMenu() {
    fColumnsMenu->clear();
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column) {
        QAction* action = fColumnsMenu->addAction(QString::fromUtf8(GetFolderTreeColumn(column).Caption));
        action->setCheckable(true);
        action->setChecked(!fView->header()->isSectionHidden(column));
        action->setData(column);
        action->setEnabled(column != ftcName && column != ftcSizeChange);
        // The header's state decides the toggle, not the action's check mark. A column that comes
        // back with no width gets its remembered one, as it would otherwise be shown but
        // invisible.
        connect(action, &QAction::triggered, this, [this, column] {
            QHeaderView* header = fView->header();
            header->setSectionHidden(column, !header->isSectionHidden(column));
            if (!header->isSectionHidden(column) && header->sectionSize(column) == 0)
                header->resizeSection(column, fColumnWidths[column]);
        });
    }
}

// The saved lists may be shorter or longer than the present set of columns, so each loop stops at
// whichever ends first. Columns without a saved value keep what they have, as do those with a
// saved width of 0 or less.
void TFolderTree::LoadColumnOptions() {
    TOptions& options = GetOptions();
    QHeaderView* header = fView->header();
    std::vector<bool> visibility = options.GetColumnVisibility();
    // The saved visibility of the name and size change columns is ignored, in line with their
    // disabled actions in the columns menu.
    for (size_t column = 0; column < visibility.size() && column < kFolderTreeColumnCount; ++column)
        if (column != ftcName && column != ftcSizeChange)
            header->setSectionHidden(static_cast<int>(column), !visibility[column]);
    std::vector<int32_t> widths = options.GetColumnWidth();
    for (size_t column = 0; column < widths.size() && column < kFolderTreeColumnCount; ++column)
        if (widths[column] > 0)
            header->resizeSection(static_cast<int>(column), widths[column]);
    std::vector<int32_t> positions = options.GetColumnPosition();
    std::vector<int32_t> order;
    for (size_t column = 0; column < positions.size() && column < kFolderTreeColumnCount; ++column)
        order.push_back(static_cast<int32_t>(column));
    // Turns "column to place" into "columns in order of place". Positions {0, 3, 1, 2} give the
    // order {0, 2, 3, 1}; with column 0 as the name, columns 2, 3 and 1 then move to places 1, 2
    // and 3. Equal saved positions keep the order of the column numbers.
    std::stable_sort(order.begin(), order.end(),
                     [&positions](int32_t a, int32_t b) { return positions[a] < positions[b]; });
    // The name column stays first; the others take their saved places in turn.
    int visual = 1;
    // Each move shifts other sections, so the present place of a column is asked for just before
    // it is moved. Filling the places from left to right leaves those already filled undisturbed.
    for (int32_t column : order)
        if (column != ftcName)
            header->moveSection(header->visualIndex(column), visual++);
}

// Writes the three lists that LoadColumnOptions reads, each indexed by column number and not by
// place on screen. Without a view there is nothing to save, and the stored options stay as they
// are.
void TFolderTree::SaveColumnOptions() {
    if (!fView)
        return;
    QHeaderView* header = fView->header();
    std::vector<bool> visibility;
    std::vector<int32_t> widths, positions;
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column) {
        visibility.push_back(!header->isSectionHidden(column));
        // The header gives 0 for a hidden section; saving that would lose the width the column had
        // when it was last visible.
        widths.push_back(header->isSectionHidden(column) ? fColumnWidths[column]
                                                         : header->sectionSize(column));
        positions.push_back(header->visualIndex(column));
    }
    GetOptions().SetColumnVisibility(visibility);
    GetOptions().SetColumnWidth(widths);
    GetOptions().SetColumnPosition(positions);
}

// Does nothing before the model is made. Afterwards no pointer to one of the old nodes may remain,
// so the selected and the current node are dropped with them.
void TFolderTree::Clear() {
    if (!fModel)
        return;
    fModel->Clear();
    fSelectedNode = nullptr;
    fCurrentNode = nullptr;
}

bool TFolderTree::HasRoot() const {
    return fModel->GetRootNode() != nullptr;
}

// Expanding the root runs Expanded, which prepares and sorts the first level of folders, so that
// the new scan does not open as a single closed row.
void TFolderTree::ShowRoot(TIndexedRootFolder* scan) {
    fModel->SetRootEntry(scan);
    fView->SetNodeExpanded(fModel->GetRootNode(), true);
}

// ---- Update brackets, expansion and selection --------------------------------------

void TFolderTree::BeginUpdate() {
    // Brackets may nest: only the step from 0 to 1 turns painting off, and only the step back from
    // 1 to 0 turns it on. ResortChildNodes can thus run inside a larger bracket without causing an
    // early repaint. Each BeginUpdate needs its EndUpdate, or the view stays frozen.
    if (fUpdateCount++ == 0)
        fView->setUpdatesEnabled(false);
}

void TFolderTree::EndUpdate() {
    if (--fUpdateCount == 0)
        fView->setUpdatesEnabled(true);
}

void TFolderTree::Repaint() {
    fView->viewport()->update();
}

bool TFolderTree::CanExpandNode(const TTreeNode* node) const {
    // A targeted refresh frees and lists entries: no new child nodes meanwhile.
    if (fSession.IsCleanupRefreshActive())
        return false;
    // A direct FAT32 or exFAT read lets only the root open until it ends.
    if (fSession.GetState().LastScanUsedDirect && fSession.HasScanTask())
        return node && node->Entry && node->Entry == fSession.GetCurrentScan();
    return true;
}

void TFolderTree::Expanded(TTreeNode* node) {
    if (!node)
        return;
    // The view has already opened the row by now. If its children cannot be prepared the row is
    // closed again, so it does not stand open with nothing under it.
    if (!fModel->PrepareExpansion(node)) {
        fView->SetNodeExpanded(node, false);
        return;
    }
    fModel->SetExpandedState(node, true);
    ResortChildNodes(node);
    // The look at the disk is skipped while RefillNode reopens a node, since that node shows what
    // was just read or edited.
    if (fQuietExpansions == 0)
        CheckOnDiskOnceWatched(node);
}

void TFolderTree::Collapsed(TTreeNode* node) {
    if (!node)
        return;
    fModel->SetExpandedState(node, false);
    // A selection inside the closed branch would be out of sight while commands still acted on it,
    // so it moves up to the closed node and the path box follows.
    if (fSelectedNode && fSelectedNode->IsBelow(node)) {
        fView->SelectNode(node, true);
        fSelectedNode = node;
        fEvents.UpdatePathBox(false);
    }
}

void TFolderTree::AddToSelection(TTreeNode* node) {
    fSelectedNode = node;
    fEvents.UpdatePathBox(false);
}

// Gives the folder that the selection stands for: a folder itself, the parent of a file, or the
// real folder behind a loose-files node. Without a selected entry, or for a file without a parent,
// it is the scan's root, which is null when there is no scan.
TIndexedFolder* TFolderTree::GetSelectedFolder() const {
    TIndexedFile* entry = fSelectedNode && fSelectedNode->Data ? fSelectedNode->Data->FileOrFolder : nullptr;
    if (!entry)
        return fSession.GetCurrentScan();
    if (TFakeFolder* fake = TFakeFolder::From(entry))
        return fake->GetFolder();
    if (TIndexedFolder* folder = entry->AsFolder())
        return folder;
    return entry->GetParent() ? entry->GetParent() : fSession.GetCurrentScan();
}

std::string TFolderTree::SelectedPathForBox() const {
    // The focused row counts only while it is also selected, because focus can rest on a row that
    // was just deselected. The last selected node is next, then the scan's root; without a scan
    // the path is empty.
    TTreeNode* focused = fView ? fView->GetFocusedNode() : nullptr;
    TTreeNode* node = focused && fView->IsNodeSelected(focused) ? focused : fSelectedNode;
    if (node && node->Entry)
        return node->Entry->GetFullPath();
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    return scan ? scan->GetFullPath() : std::string();
}

// ---- Sorting ----------------------------------------------------------------------

void TFolderTree::ResortChildNodes(TTreeNode* node) {
    // The scope exit closes the bracket on every way out, an exception from the sort included. The
    // selected node is noted first and selected again if the sort cost it its selection.
    BeginUpdate();
    TScopeExit end([this] { EndUpdate(); });
    TTreeNode* selected = fSelectedNode;
    fModel->SortChildren(node);
    if (selected && !fView->IsNodeSelected(selected))
        fView->SelectNode(selected, false);
}

// The model must have the new column and direction before ResortChildNodes runs, since sorting
// takes both from the model. The header's arrow is set separately and only shows the choice.
void TFolderTree::ApplySort(int32_t sortColumn, TSortDirection sortDirection) {
    fModel->SetSort(sortColumn, sortDirection);
    fView->header()->setSortIndicator(sortColumn, sortDirection == sdAscending ? Qt::AscendingOrder
                                                                               : Qt::DescendingOrder);
    ResortChildNodes(nullptr);
}

int32_t TFolderTree::GetSortColumn() const {
    return fModel->GetSortColumn();
}

TSortDirection TFolderTree::GetSortDirection() const {
    return fModel->GetSortDirection();
}

bool TFolderTree::IsColumnVisible(int32_t column) const {
    return !fView->header()->isSectionHidden(column);
}

void TFolderTree::SetColumnVisible(int32_t column, bool visible) {
    fView->header()->setSectionHidden(column, !visible);
}

// Pairs each column number with its visibility, from left to right as displayed. Hidden columns
// are included, so a reader must check the second value.
std::vector<std::pair<int32_t, bool>> TFolderTree::GetColumnDisplayOrder() const {
    std::vector<std::pair<int32_t, bool>> order;
    QHeaderView* header = fView->header();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        order.emplace_back(column, !header->isSectionHidden(column));
    }
    return order;
}

TFolderTreePresentation TFolderTree::GetPresentation() const {
    return {.DisplayOrder = GetColumnDisplayOrder(),
            .SortColumn = GetSortColumn(),
            .SortDescending = GetSortDirection() == sdDescending,
            .HidesEmptyFolders = GetHideFilteredNodes(),
            .SelectedFolder = GetSelectedFolder()};
}

void TFolderTree::HeaderClick(int32_t column, Qt::MouseButton button, const QPoint& globalPosition) {
    if (button == Qt::RightButton) {
        fColumnsMenu->popup(globalPosition);
        return;
    }
    if (button != Qt::LeftButton || column < 0 || column >= kFolderTreeColumnCount)
        return;
    // A click on the sorted column flips its direction; a click on another column starts with that
    // column's default direction, whatever the old one was.
    if (column == fModel->GetSortColumn())
        ApplySort(column, fModel->GetSortDirection() == sdAscending ? sdDescending : sdAscending);
    else
        ApplySort(column, DefaultSortDirection(column));
}

// ---- Selecting a path ----------------------------------------------------------------

bool TFolderTree::SelectPath(const std::string& path) {
    // Walks the path name by name from the root, opening each node on the way so that its children
    // exist to be searched. A false result leaves the selection in place, apart from resorting
    // done at the start; when a name is missing part way down, the nodes opened before it stay
    // open.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!scan || !fModel->GetRootNode())
        return false;
    CheckResortInitializedNodes();
    const TNameComparison comparison = scan->GetComparison();
    const std::string wanted = NormalizePath(path);
    const std::string rootPath = NormalizePath(scan->GetFullPath());
    // The closing slash keeps a neighbour with a similar name out: under the root "/home",
    // "/homework" does not begin with "/home/". The root "/" already ends in its slash and gets no
    // second one. The root itself has no such prefix and is compared separately.
    const std::string prefix = rootPath == "/" ? rootPath : rootPath + "/";
    const bool isRoot = SameNames(wanted, rootPath, comparison);
    if (!isRoot &&
        (wanted.size() <= prefix.size() || !SameNames(wanted.substr(0, prefix.size()), prefix, comparison)))
        return false;

    const uint64_t start = GetTickCount64();
    uint64_t expandMs = 0, searchMs = 0, revealMs = 0, selectMs = 0, endUpdateMs = 0, scrollMs = 0;
    TTreeNode* target = fModel->GetRootNode();
    {
        BeginUpdate();
        // Runs at the end of the inner block on any way out, so painting is on again before the
        // scroll below, and the cost of turning it on is timed as its own step.
        TScopeExit endUpdate([&] {
            const uint64_t step = GetTickCount64();
            EndUpdate();
            endUpdateMs = GetTickCount64() - step;
        });
        if (isRoot) {
            // A filtered row can be hidden by the view, so the mark is taken off a node that is
            // about to be selected. The path below does the same for each node it finds.
            target->Set(vsFiltered, false);
        } else {
            std::vector<std::string> names;
            std::string rest = wanted.substr(prefix.size());
            // Splits at slashes and skips empty names. For "a//b", the first round takes "a", the
            // second starts and ends at 2 and adds nothing, the third takes "b", and from becomes
            // 5, past the size of 4, which ends the loop. The cap by size also covers a last name
            // without a slash, where find returns npos.
            for (size_t from = 0; from <= rest.size();) {
                size_t to = std::min(rest.find('/', from), rest.size());
                if (to > from)
                    names.push_back(rest.substr(from, to - from));
                from = to + 1;
            }
            TTreeNode* current = target;
            for (const std::string& name : names) {
                uint64_t step = GetTickCount64();
                fView->SetNodeExpanded(current, true);
                expandMs += GetTickCount64() - step;
                step = GetTickCount64();
                TTreeNode* found = nullptr;
                TTreeNode* looseFiles = nullptr;
                auto search = [&](TTreeNode* parent) {
                    for (const auto& child : parent->Children) {
                        TIndexedFile* entry = child->Entry;
                        if (!entry)
                            continue;
                        // A loose-files node is only remembered, never matched by its name. Its
                        // files are searched later, and only if no direct child fits, so it is not
                        // opened without need.
                        if (TFakeFolder::From(entry)) {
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
                    fView->SetNodeExpanded(looseFiles, true);
                    expandMs += GetTickCount64() - step;
                    step = GetTickCount64();
                    search(looseFiles);
                    searchMs += GetTickCount64() - step;
                }
                if (!found) {
                    current = nullptr;
                    break;
                }
                found->Set(vsFiltered, false);
                current = found;
            }
            target = current;
        }
        if (target) {
            uint64_t step = GetTickCount64();
            // Starts at the parent, so the target becomes visible but its own open or closed state
            // is left alone. The loose-files node, when the target lies in one, is opened here
            // too.
            for (TTreeNode* ancestor = target->Parent; ancestor; ancestor = ancestor->Parent)
                fView->SetNodeExpanded(ancestor, true);
            revealMs = GetTickCount64() - step;
            step = GetTickCount64();
            fView->selectionModel()->clearSelection();
            fSelectedNode = nullptr;
            // Called for its effect: a node's record is made when first needed, and
            // GetSelectedFolder and KeyDown read the record of the selected node. It has to be
            // there before the selection is announced.
            fModel->DataOf(target);
            fView->SetFocusedNode(target);
            fView->SelectNode(target, true);
            selectMs = GetTickCount64() - step;
        }
    }
    // Scrolling waits until the update bracket is closed, so the view is live again when it works
    // out where the row lies.
    if (target) {
        const uint64_t step = GetTickCount64();
        fView->scrollTo(fModel->IndexOf(target), QAbstractItemView::EnsureVisible);
        scrollMs = GetTickCount64() - step;
    }
    const uint64_t total = GetTickCount64() - start;
    if (total >= kSlowSelectionMs) {
        // The text has a fixed size; snprintf cuts what does not fit and still ends it with a null
        // character.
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

void TFolderTree::KeyDown(QKeyEvent* event) {
    // The handler gets true for plain Delete and false with Shift held. The key counts as handled
    // even when no handler is set, so it is not passed on.
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        if (fOnDeleteKey)
            fOnDeleteKey(!(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    if (!fSelectedNode || !fSelectedNode->Data || !fSelectedNode->Data->FileOrFolder)
        return;
    event->accept();
    TIndexedFile* entry = fSelectedNode->Data->FileOrFolder;
    if (!EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), fShell.GetOwner()))
        return;
    // Alt+Enter shows the properties of a file or folder, while Enter alone opens files only. For
    // a folder plain Enter does nothing, although the event has been accepted.
    const bool properties = (event->modifiers() & Qt::AltModifier) != 0;
    if (!properties && entry->IsFolder())
        return;
    // The callback works with the entries it is handed and does not capture the pointer from
    // above, because the look at the disk may answer later, when the tree may have changed.
    WhenOnDisk({entry}, [this, properties](const std::vector<TIndexedFile*>& entries) {
        const std::string path = entries.front()->GetFullPath();
        if (!properties) {
            fEvents.OpenFile(path);
            return;
        }
        // A failure to show the properties is logged here with its path, so the exception does not
        // travel on into the code that answers the disk look.
        try {
            fEvents.ShowProperties(path);
        } catch (...) {
            LogDiagnostic("TreeView", "Could not show the properties of " + Quoted(path) + ": " +
                                          DescribeException(std::current_exception()));
        }
    });
}

void TFolderTree::NodeDoubleClick(TTreeNode* node) {
    TNodeData* data = fModel->DataOf(node);
    TIndexedFile* entry = data ? data->FileOrFolder : nullptr;
    if (!entry || entry->IsFolder() ||
        !EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), fShell.GetOwner()))
        return;
    WhenOnDisk({entry}, [this](const std::vector<TIndexedFile*>& entries) {
        fEvents.OpenFile(entries.front()->GetFullPath());
    });
}

void TFolderTree::ContextPopup(const QPoint& viewportPosition, bool fromMouse) {
    // Also resets the node of an earlier popup. A popup from the keyboard or over empty space
    // leaves it null and shows no menu, and CommandNode then falls back to the focused row.
    fCurrentNode = fromMouse ? fView->NodeAt(viewportPosition) : nullptr;
    if (!fCurrentNode)
        return;
    // A click on a row that is already selected keeps the whole selection, so the menu applies to
    // all of it. A click on any other row replaces the selection with that row.
    if (!fView->IsNodeSelected(fCurrentNode)) {
        fView->selectionModel()->clearSelection();
        fView->SetFocusedNode(fCurrentNode);
        fView->SelectNode(fCurrentNode, true);
    }
    std::vector<std::string> paths;
    for (TTreeNode* node : fView->GetSelectedNodes()) {
        TNodeData* data = fModel->DataOf(node);
        // One entry without a file, or one refused by the check, cancels the menu for the whole
        // selection; it is not reduced to the remaining entries.
        if (!data->FileOrFolder ||
            !EnsureWin32ActionsSafe(data->FileOrFolder->GetWin32ActionsSafe(), fShell.GetOwner()))
            return;
        paths.push_back(data->FileOrFolder->GetFullPath());
    }
    // The menu is for what is still there: the gone rows leave the selection,
    // and their folders are read again once the menu closed (that empties the
    // folders' nodes while they are read, the menu's rows among them).
    fDiskWait.Look(CheckPathsOnDisk(paths, TGoneReport::grWhenNoneLeft), paths,
                   [this, viewportPosition](const std::vector<std::string>& kept) {
                       ShowContextMenu(viewportPosition, kept);
                   });
}

// Runs once the disk look has answered, so the selection is read afresh and matched by path with
// what was kept. Rows without a match are deselected, and commands started from the menu then act
// on the same entries that the menu was built for.
void TFolderTree::ShowContextMenu(const QPoint& viewportPosition, const std::vector<std::string>& kept) {
    if (kept.empty())
        return;
    const std::unordered_set<std::string> onDisk(kept.begin(), kept.end());
    std::vector<TIndexedFile*> entries;
    std::vector<std::string> paths;
    for (TTreeNode* node : fView->GetSelectedNodes()) {
        TIndexedFile* entry = fModel->DataOf(node)->FileOrFolder;
        if (entry && onDisk.contains(entry->GetFullPath())) {
            entries.push_back(node->Entry);
            paths.push_back(entry->GetFullPath());
        } else {
            fView->selectionModel()->select(fModel->IndexOf(node),
                                            QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
    }
    if (entries.empty())
        return;
    // Commands without a condition are left as they are. The visibility is set on every popup,
    // since the actions are shared and keep the state of the previous one.
    for (const TContextCommand& command : fContextCommands)
        if (command.ShownFor)
            command.Action->setVisible(command.ShownFor(entries));
    fShell.UpdateCommandStates();
    const bool oneFile = entries.size() == 1 && !entries.front()->IsFolder();
    ShowShellContextMenu(paths, oneFile, fView->viewport()->mapToGlobal(viewportPosition), fView,
                         fContextMenu, fContextDeletion);
}

// ---- The selection -------------------------------------------------------------------

bool TFolderTree::HasSelection() const {
    return !fView->GetSelectedNodes().empty();
}

// The node of the last popup takes precedence over the focused row, until it is freed or another
// popup replaces it.
TTreeNode* TFolderTree::CommandNode() const {
    return fCurrentNode ? fCurrentNode : fView->GetFocusedNode();
}

// Returns entries from the bottom of the tree upward, so that a caller can work on children before
// the folders that hold them. Rows at {0}, {0, 1} and {0, 1, 3} come out as {0, 1, 3}, {0, 1},
// {0}. With nothing selected the popup's node is used instead.
std::vector<TIndexedFile*> TFolderTree::CollectSelectedEntries() const {
    std::vector<TTreeNode*> nodes = fView->GetSelectedNodes();
    if (nodes.empty() && fCurrentNode)
        nodes.push_back(fCurrentNode);
    std::vector<std::pair<std::vector<int32_t>, TTreeNode*>> ordered;
    ordered.reserve(nodes.size());
    for (TTreeNode* node : nodes)
        ordered.emplace_back(TreePosition(node), node);
    std::sort(ordered.begin(), ordered.end());
    std::vector<TIndexedFile*> entries;
    entries.reserve(ordered.size());
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        TNodeData* data = fModel->DataOf(it->second);
        TIndexedFile* entry = data ? data->FileOrFolder : nullptr;
        if (!entry)
            continue;
        // The tree's own entries, not a loose-files node's copies: the scan keeps them alive.
        if (TFakeFolder* fake = TFakeFolder::From(entry)) {
            std::vector<TIndexedFile*> files;
            std::vector<TIndexedFolder*> folders;
            // A selected loose-files node stands for the files directly in its folder. The
            // subfolders from the same snapshot are left out, as they are not part of that node.
            fake->GetFolder()->GetChildrenSnapshot(files, folders);
            entries.insert(entries.end(), files.begin(), files.end());
            continue;
        }
        if (TFakeFolder* fake = it->second->Parent ? TFakeFolder::From(it->second->Parent->Entry) : nullptr) {
            // A copy whose file left the scan meanwhile is no entry any more.
            entry = fake->GetFolder()->FindChild(entry->GetName());
            if (!entry || entry->IsFolder())
                continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

// Every expanded node but the first top-level one, which keeps its state.
void TFolderTree::CollapseAll() {
    TTreeNode* root = fModel->GetRootNode();
    // The nodes are gathered first and closed afterwards, so the tree does not change during the
    // walk. A selection inside a closed branch moves up through Collapsed.
    std::vector<TTreeNode*> expanded;
    fModel->ForEachNode([&](TTreeNode* node) {
        if (node != root && node->Has(vsInitialized) && fView->IsNodeExpanded(node))
            expanded.push_back(node);
    });
    BeginUpdate();
    // Children first, so that no collapse hides a node still to be collapsed.
    for (auto node = expanded.rbegin(); node != expanded.rend(); ++node)
        fView->SetNodeExpanded(*node, false);
    EndUpdate();
}

// First half of a pair with RefillNode: the caller edits the scan between the two and passes the
// returned flag on. The node must have its record, which holds for callers that reach it through
// FindNodeDataByPath.
bool TFolderTree::EmptyNode(TTreeNode* node) {
    const bool wasExpanded = fView->IsNodeExpanded(node);
    // Closing comes before the children are deleted, so Collapsed can move a selection below this
    // node up to it while the child nodes still exist.
    fView->SetNodeExpanded(node, false);
    node->Data->StopMonitoring();
    fModel->DeleteChildren(node);
    node->Data->ClearSortedChildren();
    node->Set(vsHasChildren, false);
    fCurrentNode = nullptr;
    return wasExpanded;
}

void TFolderTree::RefillNode(TTreeNode* node, bool wasExpanded) {
    // Sets the node up again from the edited scan. It must come before the expansion, because
    // EmptyNode left the node marked as having no children.
    fModel->InitNode(node, true);
    fModel->InvalidateNode(node);
    // It shows what was just read or edited.
    ++fQuietExpansions;
    if (wasExpanded)
        fView->SetNodeExpanded(node, true);
    --fQuietExpansions;
}

void TFolderTree::RemoveVanishedFolders(const std::vector<TIndexedFolder*>& folders) {
    TTreeDepartures departures;
    BeginUpdate();
    // The refilled nodes keep their watchers: nothing that changes meanwhile is missed.
    const std::unique_ptr<TWatcherParking> parking = fModel->ParkWatchers();
    for (TIndexedFolder* folder : folders) {
        // The path is noted while the folder is still part of the scan. The parent is used
        // unchecked just below, so the scan's root must not be in the list.
        departures.Paths.push_back(folder->GetFullPath());
        TIndexedFolder* parent = folder->GetParent();
        PNodeData data = FindNodeDataByPath(parent->GetFullPath());
        TTreeNode* node = data ? data->Node : nullptr;
        // The nodes go before the scanned entry does, because they point at scan entries. If the
        // tree has no record for the parent there is nothing to empty or refill, and only the scan
        // is edited.
        const bool wasExpanded = node && EmptyNode(node);
        RemoveScannedChild(parent, folder);
        if (node)
            RefillNode(node, wasExpanded);
    }
    EndUpdate();
    // Sent once for the whole batch, after the tree and scan agree again, so listeners do not meet
    // a half-edited state.
    fSession.NotifyTreeEntriesRemoved(departures);
    fEvents.UpdateStatus();
    CheckResortInitializedNodes();
}

bool TFolderTree::ClearEmptiedFolder(TIndexedFolder* folder) {
    // Refused without any change when there is no folder, or when the scan or the nodes may not be
    // altered now. The caller learns this from the false result.
    if (!folder || !fSession.CanModifyTree() || !fSession.MayChangeTreeNodes())
        return false;
    // The selection is found again by its path; one inside the folder is gone.
    const TIndexedFolder* selectedFolder = GetSelectedFolder();
    // Kept as text because the folder object may be among the contents removed below. For a
    // selected file this is the path of its folder, so that folder is selected afterwards and not
    // the file.
    const std::string selected = selectedFolder ? selectedFolder->GetFullPath() : std::string();
    BeginUpdate();
    const std::unique_ptr<TWatcherParking> parking = fModel->ParkWatchers();
    PNodeData data = FindNodeDataByPath(folder->GetFullPath());
    TTreeNode* node = data ? data->Node : nullptr;
    const bool wasExpanded = node && EmptyNode(node);
    ClearScannedFolderContents(folder);
    if (node)
        RefillNode(node, wasExpanded);
    EndUpdate();
    fSession.NotifyTreeEntriesRemoved({.Paths = {folder->GetFullPath()}});
    // If the path was inside the cleared folder, SelectPath finds no node and returns false, which
    // leaves the selection where closing the branch put it.
    if (!selected.empty())
        SelectPath(selected);
    fEvents.UpdateStatus();
    CheckResortInitializedNodes();
    return true;
}

// ---- The comparison's marks ---------------------------------------------------------

void TFolderTree::SetReferenceMatcher(std::function<const TIndexedFile*(const TIndexedFile*)> matcher) {
    // Only stores the matcher. Marks already set on the nodes stay as they are until MarkNodes
    // runs again.
    fModel->Comparison().MatchingEntry = std::move(matcher);
}

bool TFolderTree::NodeDiffersFromReference(const TTreeNode* node) const {
    if (!node)
        return false;
    // A node knows its entry from the start; its record comes when it is first needed.
    const TIndexedFile* entry = node->Data ? node->Data->FileOrFolder : node->Entry;
    return EntryDiffersFromReference(entry, fSession.GetCurrentScan(), fModel->Comparison());
}

void TFolderTree::MarkNodes(bool difference) {
    // Has to come first: the loop below asks NodeDiffersFromReference, which reads the
    // comparison's settings.
    SetDifferenceView(difference);
    BeginUpdate();
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // Every node the tree holds: a node's entry is known before its record.
    fModel->ForEachNode([&](TTreeNode* node) {
        const TIndexedFile* entry = node->Data ? node->Data->FileOrFolder : node->Entry;
        bool filtered = true;
        if (difference) {
            filtered = !NodeDiffersFromReference(node);
        } else if (entry) {
            const TIndexedFolder* folder = entry->AsFolder();
            // Outside the difference view a folder is filtered when it holds no files at any depth
            // by its total; one file is enough to keep it. The scan's root stays even with a total
            // of 0, and so do files. A node without an entry keeps the initial true and is
            // filtered.
            filtered = entry != scan && folder && folder->GetTotalFileNumber() == 0;
        }
        node->Set(vsFiltered, filtered);
    });
    // The rows are updated in one go after all marks are set, inside the bracket, so the view does
    // not repaint for each node.
    fView->ApplyFilteredRows(nullptr);
    EndUpdate();
}

void TFolderTree::SetDifferenceView(bool difference) {
    // The flag is held twice, in the model's context and in the comparison settings. Both are set
    // here so that they cannot disagree.
    fModel->Context().DifferenceView = difference;
    fModel->Comparison().DifferenceView = difference;
}

void TFolderTree::SetHideFilteredNodes(bool hide) {
    fView->SetHideFilteredNodes(hide);
}

bool TFolderTree::GetHideFilteredNodes() const {
    return fView->GetHideFilteredNodes();
}

// ---- Following the session ------------------------------------------------------------

void TFolderTree::OnScanRequested(const TScanStart&) {
    RememberForRescan();
}

void TFolderTree::OnScanStarting(TScanStart&) {
    // Before its task lists any folder.
    fReadMoments.StartScan(FileTimeTicks(CurrentFileStampTime()));
    // What was remembered about folders of the previous scan does not apply to the new one.
    fReadingAgain.clear();
    fNotCompared.clear();
}

void TFolderTree::OnScanCompleted(TScanCompletion&) {
    fSession.GetFolderRefresher().TryStartNextReviewRefresh();
}

void TFolderTree::OnTreeReleased(TTreeReader) {
    ReplayDeferredFileSystemChanges();
}

void TFolderTree::OnHousekeeping() {
    // A refresh waits for the ended scan or refresh task to be let go.
    fSession.GetFolderRefresher().TryStartNextReviewRefresh();
    // The changes applied meanwhile are resorted once the nodes may change.
    if (fSession.MayChangeTreeNodes() && TakeResortPending()) {
        fEvents.UpdateStatus();
        CheckResortInitializedNodes();
    }
}

void TFolderTree::OnShutdown() {
    // The message loop has ended: a command whose look at the disk answers from now on does not run.
    fDiskWait.Cancel();
}

// Reads and clears the mark in one step, so one request leads to one resort. OnHousekeeping asks
// only after the session allows node changes; asking earlier would use the mark up while nothing
// could be resorted.
bool TFolderTree::TakeResortPending() {
    const bool pending = fResortPending;
    fResortPending = false;
    return pending;
}

} // namespace bh
