#include "scan/indexed_tree_traversal.h"

#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/path_compare.h"

namespace bh {

TIndexedTreeTraversal::TIndexedTreeTraversal(TIndexedFolder* Root, TIndexedTreeEventKinds Events,
                                             TIndexedTreeChildAccess Access)
    : fAccess(Access), fEvents(Events) {
    if (Root) {
        TFrame frame;
        frame.Folder = Root;
        fFrames.push_back(std::move(frame));
    }
}

size_t TIndexedTreeTraversal::FileCount(const TFrame& frame) const {
    return fAccess == itcaSnapshot ? frame.Files.size() : frame.Folder->GetFiles().size();
}

size_t TIndexedTreeTraversal::FolderCount(const TFrame& frame) const {
    return fAccess == itcaSnapshot ? frame.Folders.size() : frame.Folder->GetFolders().size();
}

bool TIndexedTreeTraversal::MoveNext(TIndexedTreeEvent& TreeEvent) {
    TreeEvent = TIndexedTreeEvent{};
    fLastEventWasEnter = false;
    while (!fFrames.empty()) {
        TFrame& top = fFrames.back();
        switch (top.Stage) {
        case 0:
            top.Stage = 1;
            if (fEvents.Contains(itekEnterFolder)) {
                TreeEvent = {itekEnterFolder, top.Folder, top.Folder, top.Depth};
                fLastEventWasEnter = true;
                return true;
            }
            break;
        case 1:
            if (fAccess == itcaSnapshot)
                top.Folder->GetChildrenSnapshot(top.Files, top.Folders);
            top.Stage = 2;
            break;
        case 2:
            if (!fEvents.Contains(itekFile)) {
                top.Stage = 3;
                break;
            }
            if (static_cast<size_t>(top.FileIndex) < FileCount(top)) {
                TIndexedFile* file = fAccess == itcaSnapshot ? top.Files[top.FileIndex]
                                                             : top.Folder->GetFiles()[top.FileIndex];
                ++top.FileIndex;
                TreeEvent = {itekFile, top.Folder, file, top.Depth + 1};
                return true;
            }
            top.Stage = 3;
            break;
        case 3:
            if (static_cast<size_t>(top.FolderIndex) < FolderCount(top)) {
                TFrame child;
                child.Folder = fAccess == itcaSnapshot ? top.Folders[top.FolderIndex]
                                                       : top.Folder->GetFolders()[top.FolderIndex];
                child.Depth = top.Depth + 1;
                ++top.FolderIndex;
                fFrames.push_back(std::move(child)); // `top` is not used after this
                break;
            }
            top.Stage = 4;
            break;
        default: {
            TIndexedFolder* folder = top.Folder;
            const int32_t depth = top.Depth;
            fFrames.pop_back();
            if (fEvents.Contains(itekLeaveFolder)) {
                TreeEvent = {itekLeaveFolder, folder, folder, depth};
                return true;
            }
            break;
        }
        }
    }
    return false;
}

void TIndexedTreeTraversal::SkipChildren() {
    if (!fLastEventWasEnter || fFrames.empty())
        return;
    TFrame& top = fFrames.back();
    top.Stage = 4;
    top.Files.clear();
    top.Folders.clear();
    fLastEventWasEnter = false;
}

bool WalkIndexedTree(TIndexedFolder* Folder, const TEnterFolderFunc& OnEnterFolder,
                     const TFileVisitFunc& OnFile, const TLeaveFolderProc& OnLeaveFolder,
                     const TIsCancelledFunc& IsCancelled, TIndexedTreeChildAccess Access) {
    if (!Folder)
        return true;
    TIndexedTreeEventKinds events;
    if (OnEnterFolder || IsCancelled)
        events.Include(itekEnterFolder);
    if (OnFile)
        events.Include(itekFile);
    if (OnLeaveFolder)
        events.Include(itekLeaveFolder);
    if (events.IsEmpty())
        return true;
    TIndexedTreeTraversal traversal(Folder, events, Access);
    TIndexedTreeEvent event;
    while (traversal.MoveNext(event)) {
        if (IsCancelled && IsCancelled())
            return false;
        TIndexedTreeWalkAction action = itwaContinue;
        switch (event.Kind) {
        case itekEnterFolder:
            if (OnEnterFolder)
                action = OnEnterFolder(event.Folder, event.Depth);
            break;
        case itekFile:
            if (OnFile)
                action = OnFile(event.Entry, event.Depth);
            break;
        case itekLeaveFolder:
            if (OnLeaveFolder)
                OnLeaveFolder(event.Folder, event.Depth);
            break;
        }
        if (action == itwaStop)
            return false;
        if (action == itwaSkipChildren && event.Kind == itekEnterFolder)
            traversal.SkipChildren();
    }
    return true;
}

bool WalkIndexedTreeLeaves(TIndexedFolder* Folder, const TLeaveFolderProc& OnLeaveFolder,
                           const TIsCancelledFunc& IsCancelled, TIndexedTreeChildAccess Access) {
    return WalkIndexedTree(Folder, nullptr, nullptr, OnLeaveFolder, IsCancelled, Access);
}

TIndexedFolder* FindIndexedFolder(TIndexedFolder* StartFolder, const std::string& Path,
                                  const TIsCancelledFunc& IsCancelled, TIndexedTreeChildAccess Access) {
    int32_t count = 0;
    return FindIndexedFolderCounted(StartFolder, Path, count, IsCancelled, Access);
}

TIndexedFolder* FindIndexedFolderCounted(TIndexedFolder* StartFolder, const std::string& Path, int32_t& Count,
                                         const TIsCancelledFunc& IsCancelled,
                                         TIndexedTreeChildAccess Access) {
    Count = 0;
    if (!StartFolder || Path.empty())
        return nullptr;
    TIndexedRootFolder* root = StartFolder->GetRootFolder();
    const TNameComparison kind = root ? root->GetComparison() : TNameComparison::Exact;
    const std::string_view target = WithoutTrailingSeparator(Path);
    const std::string startPath = StartFolder->GetFullPath();
    const std::string_view start = WithoutTrailingSeparator(startPath);

    // The start folder's path must be the target or lead to it.
    size_t consumed = 0;
    if (!PathStartsWith(target, start, kind, &consumed))
        return nullptr;
    ++Count;
    if (consumed == target.size())
        return StartFolder;
    if (target[consumed] != '/' && !IsDriveRootForm(startPath))
        return nullptr;
    if (target[consumed] == '/')
        ++consumed;

    // Then one name per level, matched against the children's names.
    TIndexedFolder* current = StartFolder;
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    while (consumed < target.size()) {
        if (IsCancelled && IsCancelled())
            return nullptr;
        const size_t end = std::min(target.find('/', consumed), target.size());
        const std::string_view component = target.substr(consumed, end - consumed);
        std::span<TIndexedFolder* const> children;
        if (Access == itcaSnapshot) {
            current->GetChildrenSnapshot(files, folders);
            children = folders;
        } else {
            children = current->GetFolders();
        }
        TIndexedFolder* next = nullptr;
        for (TIndexedFolder* child : children) {
            if (IsCancelled && IsCancelled())
                return nullptr;
            ++Count;
            if (SameNames(child->GetName(), component, kind)) {
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        current = next;
        consumed = end < target.size() ? end + 1 : end;
    }
    return current;
}

} // namespace bh
