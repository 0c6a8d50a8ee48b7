// The folder tree brought in line with the scan: nodes rebuilt from new
// snapshots with what was open, selected and focused kept by path, the
// open folders remembered across a rescan, and the initialised nodes
// resorted and repaired after changes.

#include "foundation/diagnostic_log.h"
#include "foundation/scope_exit.h"
#include "main/fake_folder.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace bh {

namespace {

constexpr uint64_t kSlowRebuildMs = 24;

// A folder's own files and subfolders; a loose-files node's are the files it holds.
void ChildCountsOf(TIndexedFile* entry, int32_t& files, int32_t& folders) {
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
    return folders > 0 ? folders + (files > 0 ? 1 : 0) : files;
}

std::string Format(const char* pattern, const std::string& a, long long b, long long c) {
    char text[1024];
    std::snprintf(text, sizeof text, pattern, a.c_str(), b, c);
    return text;
}

} // namespace

TFolderTree::TTreeViewState TFolderTree::CaptureViewState(const std::vector<TTreeNode*>& nodes) {
    TTreeViewState state;
    // What is open below the nodes; the selection and focus of the whole tree.
    std::function<void(TTreeNode*)> visit = [&](TTreeNode* node) {
        if (node->Data && fView->IsNodeExpanded(node))
            state.ExpandedKeys.push_back(fModel->NodeKey(node));
        for (const auto& child : node->Children)
            visit(child.get());
    };
    for (TTreeNode* node : nodes)
        visit(node);
    for (TTreeNode* node : fView->GetSelectedNodes())
        state.SelectedKeys.push_back(fModel->NodeKey(node));
    if (TTreeNode* focused = fView->GetFocusedNode())
        state.FocusedKey = fModel->NodeKey(focused);
    if (fSelectedNode)
        state.SelectedNodeKey = fModel->NodeKey(fSelectedNode);
    return state;
}

void TFolderTree::RestoreViewState(const TTreeViewState& state) {
    // The keys to find, and the folder paths the nodes of those keys lie below:
    // only the children of such nodes are looked at, so a folder of 100,000
    // files is not walked for a key beside it.
    std::unordered_set<std::string> wanted(state.ExpandedKeys.begin(), state.ExpandedKeys.end());
    wanted.insert(state.SelectedKeys.begin(), state.SelectedKeys.end());
    wanted.insert(state.FocusedKey);
    wanted.insert(state.SelectedNodeKey);
    wanted.erase(std::string());
    std::unordered_set<std::string> above;
    for (const std::string& key : wanted) {
        const std::string path = key.size() > 2 ? key.substr(2) : std::string();
        // A folder's loose-files node is a child of the folder's own node.
        if (key.compare(0, 2, "G:") == 0)
            above.insert(path);
        if (path.size() > 1 && path.front() == '/')
            above.insert("/");
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            above.insert(path.substr(0, slash));
    }
    std::unordered_map<std::string, TTreeNode*> byKey;
    std::function<void(TTreeNode*)> map = [&](TTreeNode* node) {
        const std::string key = fModel->NodeKey(node);
        if (wanted.count(key))
            byKey[key] = node;
        if (key.size() > 2 && key.compare(0, 2, "F:") != 0 && above.count(key.substr(2)))
            for (const auto& child : node->Children)
                map(child.get());
    };
    if (TTreeNode* root = fModel->GetRootNode())
        map(root);
    // Parents before their children: shorter keys first, a folder before its loose files.
    std::vector<std::string> expandedKeys = state.ExpandedKeys;
    std::sort(expandedKeys.begin(), expandedKeys.end(), [](const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
    for (const std::string& key : expandedKeys) {
        auto found = byKey.find(key);
        if (found == byKey.end())
            continue;
        TTreeNode* node = found->second;
        const bool mapped = fView->IsNodeExpanded(node);
        fView->SetNodeExpanded(node, true);
        if (!mapped && key.size() > 2 && above.count(key.substr(2)))
            for (const auto& child : node->Children)
                map(child.get());
    }
    // Collapsing a node moved the selection onto it: the selection comes back as it was.
    fView->selectionModel()->clearSelection();
    fSelectedNode = nullptr;
    bool first = true;
    for (const std::string& key : state.SelectedKeys)
        if (auto found = byKey.find(key); found != byKey.end()) {
            fView->SelectNode(found->second, first);
            first = false;
        }
    if (auto found = byKey.find(state.FocusedKey); !state.FocusedKey.empty() && found != byKey.end())
        fView->SetFocusedNode(found->second);
    if (auto found = byKey.find(state.SelectedNodeKey);
        !state.SelectedNodeKey.empty() && found != byKey.end())
        fSelectedNode = found->second;
}

void TFolderTree::RebuildNodes(const std::vector<TTreeNode*>& nodes,
                               const std::function<void(TTreeNode*)>& beforeReinit) {
    // What to restore, by path.
    const TTreeViewState state = CaptureViewState(nodes);

    BeginUpdate();
    fModel->BeginParkingWatchers();
    // The nodes were open: they show the tree as the watchers keep it.
    ++fQuietExpansions;
    TScopeExit end([this] {
        --fQuietExpansions;
        fModel->EndParkingWatchers();
        EndUpdate();
    });
    for (TTreeNode* node : nodes) {
        TNodeData* data = fModel->DataOf(node);
        const bool expanded = fView->IsNodeExpanded(node);
        fView->SetNodeExpanded(node, false);
        fModel->DeleteChildren(node);
        data->ClearSortedChildren();
        node->Set(vsHasChildren, false);
        if (beforeReinit)
            beforeReinit(node);
        fModel->InitNode(node, true);
        if (expanded)
            fView->SetNodeExpanded(node, true);
        ResortChildNodes(node);
    }
    RestoreViewState(state);
}

void TFolderTree::RememberForRescan() {
    fSelectOnRefresh.clear();
    fExpandOnRefreshKeys.clear();
    if (!fSession.GetCurrentScan() || !fModel->GetRootNode())
        return;
    if (fSelectedNode && fSelectedNode->Entry)
        fSelectOnRefresh = fSelectedNode->Entry->GetFullPath();
    fExpandOnRefreshKeys = CaptureViewState({fModel->GetRootNode()}).ExpandedKeys;
    RememberReleasedRowsForRescan();
}

void TFolderTree::RestoreAfterRescan() {
    if (!fSession.GetCurrentScan() || !fModel->GetRootNode())
        return;
    if (!fExpandOnRefreshKeys.empty()) {
        BeginUpdate();
        TScopeExit end([this] { EndUpdate(); });
        RestoreViewState({.ExpandedKeys = fExpandOnRefreshKeys});
    }
    if (!fSelectOnRefresh.empty())
        SelectPath(fSelectOnRefresh);
}

void TFolderTree::CheckResortInitializedNodes() {
    // A targeted refresh's nodes are brought back when it is published; a
    // command's box may hold nodes a rebuild would free (the housekeeping
    // resorts once it ended).
    if (!fModel || !fModel->GetRootNode() || !fSession.MayChangeTreeNodes())
        return;
    const uint64_t start = GetTickCount64();
    std::unordered_set<TTreeNode*> grouped, rebuild;
    std::vector<TTreeNode*> initialised;
    fModel->ForEachNode([&](TTreeNode* node) {
        if (node->Data)
            initialised.push_back(node);
    });
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    for (TTreeNode* node : initialised) {
        TNodeData* data = node->Data.get();
        TIndexedFile* entry = data->FileOrFolder;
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
        const bool expanded = fView->IsNodeExpanded(node);
        const bool isRoot = entry == scan;
        if (!entry->IsFolder() || isRoot || expanded) {
            data->MarkUnchanged();
            if (entry->IsFolder()) {
                const int64_t expected = ExpectedChildCount(entry);
                if (expanded) {
                    rebuild.insert(node);
                } else if (static_cast<int64_t>(node->Children.size()) != expected ||
                           node->Has(vsFiltered) != fModel->IsFilteredNow(node)) {
                    fModel->InitNode(node, true);
                    node->Set(vsHasChildren, expected > 0);
                    fModel->InvalidateNode(node);
                }
                if (grouped.insert(node).second && !expanded)
                    ResortChildNodes(node);
            } else if (node->Parent && grouped.insert(node->Parent).second) {
                rebuild.insert(node->Parent);
            }
            continue;
        }
        // A collapsed folder: its next expansion takes a new snapshot.
        int32_t files = 0, folders = 0;
        ChildCountsOf(entry, files, folders);
        const bool hadChildren = node->Has(vsHasChildren);
        node->Set(vsHasChildren, files + folders > 0);
        node->Set(vsFiltered, fModel->IsFilteredNow(node));
        if (hadChildren != node->Has(vsHasChildren))
            emit fModel->NodeHasChildrenChanged(fModel->IndexOf(node));
    }

    std::vector<TTreeNode*> toRebuild;
    for (TTreeNode* node : initialised)
        if (rebuild.count(node) && std::none_of(rebuild.begin(), rebuild.end(),
                                                [node](TTreeNode* other) { return node->IsBelow(other); }))
            toRebuild.push_back(node);
    if (!toRebuild.empty())
        RebuildNodes(toRebuild, nullptr);
    if (!grouped.empty() && fView->GetHideFilteredNodes())
        fView->ApplyFilteredRows(nullptr);

    const uint64_t elapsed = GetTickCount64() - start;
    if (!grouped.empty() && elapsed > kSlowRebuildMs) {
        char text[128];
        std::snprintf(text, sizeof text, "Finalized %d initialized node groups in %d ms.",
                      static_cast<int>(grouped.size()), static_cast<int>(elapsed));
        LogDiagnostic("TreeView", text);
    }
}

} // namespace bh
