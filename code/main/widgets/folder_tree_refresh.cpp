// The folder tree's part in a targeted refresh, which the session runs: the
// refreshed folders' rows let go of their entries before the task frees them
// and show again afterwards with what was open below them; and the tree's
// "Refresh" command.

#include "foundation/file_operation.h"
#include "main/retired_watchers.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>

namespace bh {

class TFolderTree::TReleasedRows final : public IReleasedFolderRows {
public:
    TReleasedRows(TFolderTree& tree, std::vector<TFolderRefreshTarget> targets, TTreeViewState viewState,
                  std::string selectedPath, std::unique_ptr<TWatcherParking> parking)
        : fTree(tree), fTargets(std::move(targets)), fViewState(std::move(viewState)),
          fSelectedPath(std::move(selectedPath)), fParking(std::move(parking)),
          fListedIn(tree.fReleasedRows) {
        tree.fReleasedRows->push_back(this);
    }
    ~TReleasedRows() override { Unlist(); }
    TReleasedRows(const TReleasedRows&) = delete;
    TReleasedRows& operator=(const TReleasedRows&) = delete;
    void ShowAgain() override {
        Unlist();
        fTree.ShowReleasedRows(fTargets, fViewState);
    }

    // What a scan that starts now brings back: the folders open in these rows,
    // and the entry selected in them, which the selection left for the
    // released node (or for nothing) as its row went.
    void RememberForRescan(std::vector<std::string>& expandedKeys, std::string& selectedPath,
                           const TTreeNode* selectedNow) const {
        expandedKeys.insert(expandedKeys.end(), fViewState.ExpandedKeys.begin(),
                            fViewState.ExpandedKeys.end());
        if (fSelectedPath.empty())
            return;
        if (!selectedNow ||
            std::any_of(fTargets.begin(), fTargets.end(),
                        [&](const TFolderRefreshTarget& target) { return target.Node == selectedNow; }))
            selectedPath = fSelectedPath;
    }

private:
    TFolderTree& fTree;
    std::vector<TFolderRefreshTarget> fTargets;
    // Its expanded keys include the released nodes themselves when they were open.
    TTreeViewState fViewState;
    std::string fSelectedPath;
    // The released folders' watchers wait for their rows: opened anew, a
    // watcher would miss what changes before it is in place.
    std::unique_ptr<TWatcherParking> fParking;
    std::weak_ptr<std::vector<const TReleasedRows*>> fListedIn;

    void Unlist() {
        if (const auto listed = fListedIn.lock())
            std::erase(*listed, this);
        fListedIn.reset();
    }
};

IReleasedFolderRowsPtr TFolderTree::ReleaseRefreshTargets(std::vector<TFolderRefreshTarget>& targets,
                                                          uint64_t readMoment) {
    // A change made during the read has a change time no earlier than the moment.
    for (TFolderRefreshTarget& target : targets) {
        fReadMoments.ReadAgain(target.Folder, target.Scope, readMoment);
        // A change found from now on is one this read may miss.
        fReadingAgain.erase(target.Path);
        if (PNodeData data = FindNodeDataByPath(target.Folder->GetFullPath()))
            target.Node = data->Node;
    }
    // A node below another target's goes with that node's rows.
    std::vector<TTreeNode*> nodes;
    for (TFolderRefreshTarget& target : targets) {
        if (target.Node &&
            std::any_of(targets.begin(), targets.end(), [&](const TFolderRefreshTarget& other) {
                return other.Node && target.Node->IsBelow(other.Node);
            }))
            target.Node = nullptr;
        if (target.Node)
            nodes.push_back(target.Node);
    }
    // The nodes let go of the entries the task frees; what was open below them comes back by path.
    TTreeViewState viewState = CaptureViewState(nodes);
    const bool selectionReleased =
        fSelectedNode && std::any_of(nodes.begin(), nodes.end(),
                                     [&](TTreeNode* node) { return fSelectedNode->IsBelow(node); });
    std::string selectedPath =
        selectionReleased && fSelectedNode->Entry ? fSelectedNode->Entry->GetFullPath() : std::string();
    std::unique_ptr<TWatcherParking> parking = fModel->ParkWatchers();
    for (TFolderRefreshTarget& target : targets) {
        if (!target.Node)
            continue;
        target.WasExpanded = EmptyNode(target.Node);
        fModel->InvalidateNode(target.Node);
    }
    return std::make_unique<TReleasedRows>(*this, targets, std::move(viewState), std::move(selectedPath),
                                           std::move(parking));
}

void TFolderTree::RememberReleasedRowsForRescan() {
    for (const TReleasedRows* rows : *fReleasedRows)
        rows->RememberForRescan(fExpandOnRefreshKeys, fSelectOnRefresh, fSelectedNode);
}

void TFolderTree::ShowReleasedRows(const std::vector<TFolderRefreshTarget>& targets,
                                   const TTreeViewState& viewState) {
    BeginUpdate();
    for (const TFolderRefreshTarget& target : targets) {
        if (!target.Node)
            continue;
        RefillNode(target.Node, target.WasExpanded);
        if (target.WasExpanded)
            ResortChildNodes(target.Node);
    }
    RestoreViewState(viewState);
    EndUpdate();
}

void TFolderTree::RefreshSelectedFolders() {
    TTreeNode* node = CommandNode();
    TNodeData* data = node ? fModel->DataOf(node) : nullptr;
    TIndexedFile* entry = data ? data->FileOrFolder : nullptr;
    if (!entry || !EnsureWin32ActionsSafe(entry->GetWin32ActionsSafe(), fShell.GetOwner()))
        return;
    if (entry == fSession.GetCurrentScan()) {
        if (fEvents.RescanRoot)
            fEvents.RescanRoot();
        return;
    }
    TIndexedFolder* folder = entry->IsFolder() ? entry->AsFolder() : entry->GetParent();
    if (!folder)
        return;
    // A loose-files node stands for its folder.
    const std::string path = folder->GetFullPath();
    // The refresh goes on from the event loop once the scan task ended.
    fEvents.StopScanThen([this, path] {
        if (fSession.IsClosing())
            return;
        TFolderRefreshRequest refresh;
        refresh.Paths = {path};
        refresh.ErrorTitle = "Folder refresh";
        refresh.ErrorLead = "Could not completely refresh the selected folder.";
        refresh.RefreshOverview = true;
        fSession.GetFolderRefresher().RefreshScanFolders(std::move(refresh));
    });
}

} // namespace bh
