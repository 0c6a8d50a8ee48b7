// Folder changes: what the watchers of expanded folders report becomes an
// edit of the scan tree and of the folder tree, at once while the tree is
// idle, else held back and replayed in time order once it is, or once the
// command's box that held it back ended.

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/ui_thread.h"
#include "main/fake_folder.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <utility>

namespace bh {

void TFolderTree::HandleFolderFileSystemChange(PNodeData nodeData, const TFileSystemChangeRecord& change) {
    if (fSession.MustTreeChangesWait()) {
        std::string folderPath =
            nodeData && nodeData->FileOrFolder ? nodeData->FileOrFolder->GetFullPath() : std::string();
        fSession.GetDeferredChanges().Defer(fSession.GetCurrentScan(), folderPath, change);
        ReplayAfterCommandBoxes();
        return;
    }
    std::weak_ptr<TNodeData*> alive = nodeData ? nodeData->GetAliveToken() : std::weak_ptr<TNodeData*>();
    // Older held-back changes go first; they may take this folder's node away,
    // or start reading a folder again, which holds this change back too.
    ReplayDeferredFileSystemChanges();
    if (!alive.lock())
        return;
    if (fSession.IsCleanupRefreshActive()) {
        fSession.GetDeferredChanges().Defer(fSession.GetCurrentScan(), nodeData->FileOrFolder->GetFullPath(),
                                            change);
        return;
    }
    ApplyFileSystemChange(nodeData, change);
}

void TFolderTree::ReplayDeferredFileSystemChanges() {
    if (fSession.GetDeferredChanges().IsEmpty())
        return;
    if (fSession.IsClosing()) {
        fSession.GetDeferredChanges().Clear();
        return;
    }
    if (fSession.MustTreeChangesWait()) {
        ReplayAfterCommandBoxes();
        return;
    }
    for (const TDeferredFileSystemChange& record : fSession.GetDeferredChanges().TakeInOrder()) {
        if (record.Scan != fSession.GetCurrentScan())
            continue;
        // A folder read again after lost changes holds the tree from here on: the rest waits.
        if (fSession.IsCleanupRefreshActive()) {
            fSession.GetDeferredChanges().Defer(record.Scan, record.FolderPath, record.Change);
            continue;
        }
        if (PNodeData data = FindNodeDataByPath(record.FolderPath))
            ApplyFileSystemChange(data, record.Change);
    }
}

void TFolderTree::ReplayAfterCommandBoxes() {
    if (!fSession.IsCommandBoxOpen() || std::exchange(fReplayAfterBoxesAsked, true))
        return;
    GetUiThread()->RunAfterNestedLoops([self = std::weak_ptr<TFolderTree*>(fSelf)] {
        if (auto tree = self.lock()) {
            (*tree)->fReplayAfterBoxesAsked = false;
            (*tree)->ReplayDeferredFileSystemChanges();
        }
    });
}

PNodeData TFolderTree::FindNodeDataByPath(const std::string& path) {
    TTreeNode* node = fModel->FindNodeByPath(path);
    return node ? node->Data.get() : nullptr;
}

TTreeNode* TFolderTree::MatchingChildNode(TTreeNode* folderNode, const std::string& name) const {
    const TNameComparison comparison = NameComparisonOf(folderNode->Entry);
    for (const auto& child : folderNode->Children) {
        TIndexedFile* entry = child->Entry;
        // The loose-files node is no entry of the folder, whatever its name.
        if (entry && !TFakeFolder::From(entry) && SameNames(entry->GetName(), name, comparison))
            return child.get();
    }
    return nullptr;
}

void TFolderTree::MarkFolderNode(PNodeData nodeData) {
    nodeData->ChangeHash = ~uint64_t{0};
    fModel->InvalidateNode(nodeData->Node);
    fResortPending = true;
}

void TFolderTree::ApplyFileSystemChange(PNodeData nodeData, const TFileSystemChangeRecord& change) {
    TIndexedFolder* folder =
        nodeData && nodeData->FileOrFolder ? nodeData->FileOrFolder->AsFolder() : nullptr;
    if (!folder)
        return;
    TTreeNode* node = nodeData->Node;
    // The watcher lost changes and names the folder itself: it is read again.
    if (change.ChangeKind == fcModify &&
        SameNames(NormalizePath(change.FileName), NormalizePath(folder->GetFullPath()),
                  NameComparisonOf(folder))) {
        RefreshFolderNode(nodeData);
        return;
    }
    const std::string name = ExtractFileName(change.FileName);
    TTreeNode* match = MatchingChildNode(node, name);
    switch (change.ChangeKind) {
    case fcCreate: {
        if (match)
            return;
        TIndexedFile* added = folder->AddNewChild(change.FileName);
        if (!added)
            return;
        fSession.NotifyTreeEntriesChanged();
        const bool intoFake = TFakeFolder::From(folder) != nullptr;
        int32_t fileCount = 0, folderCount = 0;
        folder->GetChildCounts(fileCount, folderCount);
        const bool showsDirectly = added->IsFolder() ? !intoFake : (intoFake || folderCount == 0);
        if (!showsDirectly) {
            MarkFolderNode(nodeData);
            return;
        }
        nodeData->SortedChildren.push_back(added);
        // Children not made yet are made from the snapshot, the new one with them.
        if (node->Has(vsChildrenCounted))
            fModel->AddChildNode(node, added);
        ResortChildNodes(node);
        return;
    }
    case fcModify:
        if (!folder->ResetChild(change.FileName, false))
            return;
        fSession.NotifyTreeEntriesChanged();
        if (match)
            fModel->InvalidateNode(match);
        else
            MarkFolderNode(nodeData);
        fResortPending = true;
        return;
    case fcRename: {
        std::vector<TIndexedFilePtr> retired;
        TIndexedFile* renamed = nullptr;
        if (!folder->RenameChild(change.FileName, change.NewFileName, renamed, &retired)) {
            TFileSystemChangeRecord created = change;
            created.ChangeKind = fcCreate;
            created.FileName = change.NewFileName;
            created.NewFileName.clear();
            HandleFolderFileSystemChange(nodeData, created);
            return;
        }
        if (renamed || !retired.empty()) {
            const TNameComparison comparison = NameComparisonOf(folder);
            auto isRetired = [&retired](const TIndexedFile* entry) {
                return std::any_of(retired.begin(), retired.end(),
                                   [entry](const TIndexedFilePtr& r) { return r.get() == entry; });
            };
            std::vector<TTreeNode*> doomed;
            fModel->ForEachNode([&](TTreeNode* n) {
                TNodeData* data = n->Data.get();
                TIndexedFile* entry = data ? data->FileOrFolder : nullptr;
                if (!entry)
                    return;
                if (isRetired(entry)) {
                    doomed.push_back(n);
                } else if (entry == renamed) {
                    data->Name = renamed->GetName();
                    fModel->InvalidateNode(n);
                } else if (renamed && n->Parent && TFakeFolder::From(n->Parent->Entry) &&
                           SameNames(entry->GetFullPath(), change.FileName, comparison)) {
                    // The loose-files node's clone of the renamed file.
                    entry->SetFullPath(change.NewFileName);
                    data->Name = renamed->GetName();
                    fModel->InvalidateNode(n);
                }
            });
            // Deeper nodes first: none is freed with an ancestor before its turn.
            std::sort(doomed.begin(), doomed.end(),
                      [](const TTreeNode* a, const TTreeNode* b) { return a->Level() > b->Level(); });
            for (TTreeNode* n : doomed)
                fModel->DeleteNode(n);
            std::erase_if(nodeData->SortedChildren, isRetired);
        }
        MarkFolderNode(nodeData);
        // The old name left the tree.
        fSession.NotifyTreeEntriesRemoved({.Paths = {JoinPath(folder->GetFullPath(), name)}});
        // The retired entries go with `retired`, after their nodes.
        return;
    }
    case fcDelete: {
        // A name the tree never held changes nothing.
        const bool held = folder->FindChild(name) != nullptr;
        // The node goes before the entry is freed.
        if (match) {
            std::erase(nodeData->SortedChildren, match->Entry);
            fModel->DeleteNode(match);
            fView->viewport()->update();
        }
        folder->DeleteChild(change.FileName);
        if (!match)
            MarkFolderNode(nodeData);
        if (held)
            fSession.NotifyTreeEntriesRemoved({.Paths = {JoinPath(folder->GetFullPath(), name)}});
        return;
    }
    }
}

// After lost changes: the folder is read again from disk, off the UI
// thread, and its node rebuilt, keeping what was expanded and selected below it.
void TFolderTree::RefreshFolderNode(PNodeData nodeData) {
    const std::string path = nodeData->FileOrFolder->GetFullPath();
    LogDiagnostic("FolderRefresh", "Reading folder again after lost changes. Path=" + Quoted(path));
    TReviewRefreshRequest refresh;
    refresh.Paths = {path};
    // Nobody asked for it: failures are only logged.
    fSession.GetFolderRefresher().QueueReviewRefresh(std::move(refresh));
}

} // namespace bh
