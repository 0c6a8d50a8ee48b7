/*
 * Walks a folder tree as a resumable state machine, and builds a callback walk on top of it. The
 * traversal keeps one frame per open folder, and each MoveNext resumes the top frame at its stage
 * (enter, read children, files, subfolders, leave) until an event of a requested kind comes up.
 * WalkIndexedTree derives the requested kinds from the callbacks it is given and feeds their
 * answers back into the traversal. The path lookup does not use the traversal: it goes down one
 * level per name in the path.
 */
#include "scan/indexed_tree_traversal.h"

#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/path_compare.h"

namespace bh {

// A null root leaves the frame stack empty, so the first MoveNext returns false.
TIndexedTreeTraversal::TIndexedTreeTraversal(TIndexedFolder* root, TIndexedTreeEventKinds events,
                                             TIndexedTreeChildAccess access)
    : fAccess(access), fEvents(events) {
    if (root) {
        TFrame frame;
        frame.Folder = root;
        fFrames.push_back(std::move(frame));
    }
}

// With direct access the frame's own lists stay empty, and the size is read from the live list on
// every call.
size_t TIndexedTreeTraversal::FileCount(const TFrame& frame) const {
    return fAccess == itcaSnapshot ? frame.Files.size() : frame.Folder->GetFiles().size();
}

size_t TIndexedTreeTraversal::FolderCount(const TFrame& frame) const {
    return fAccess == itcaSnapshot ? frame.Folders.size() : frame.Folder->GetFolders().size();
}

// With all kinds requested, folder A holding file f and subfolder B gives: enter A (depth 0), f
// (1), enter B (1), leave B (1), leave A (0), then false with a blank event.
bool TIndexedTreeTraversal::MoveNext(TIndexedTreeEvent& treeEvent) {
    treeEvent = TIndexedTreeEvent{};
    fLastEventWasEnter = false;
    while (!fFrames.empty()) {
        TFrame& top = fFrames.back();
        switch (top.Stage) {
        case 0:
            // The stage moves on before the return, or the next call would enter the same folder
            // again.
            top.Stage = 1;
            if (fEvents.Contains(itekEnterFolder)) {
                treeEvent = {itekEnterFolder, top.Folder, top.Folder, top.Depth};
                fLastEventWasEnter = true;
                return true;
            }
            break;
        case 1:
            // The snapshot waits for the call after the enter event, so a folder skipped in
            // between never has its children copied.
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
                treeEvent = {itekFile, top.Folder, file, top.Depth + 1};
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
                // The index must advance before the push: the push can move the frames and leave
                // `top` dangling, and this frame later resumes at its next subfolder.
                ++top.FolderIndex;
                fFrames.push_back(std::move(child)); // `top` is not used after this
                break;
            }
            top.Stage = 4;
            break;
        default: {
            // Folder and depth are copied out because the pop destroys the frame that holds them.
            TIndexedFolder* folder = top.Folder;
            const int32_t depth = top.Depth;
            fFrames.pop_back();
            if (fEvents.Contains(itekLeaveFolder)) {
                treeEvent = {itekLeaveFolder, folder, folder, depth};
                return true;
            }
            break;
        }
        }
    }
    return false;
}

// Jumps to the leave stage instead of popping the frame, so a requested leave event still comes
// for the skipped folder. After any other event, or when called twice, it does nothing.
void TIndexedTreeTraversal::SkipChildren() {
    if (!fLastEventWasEnter || fFrames.empty())
        return;
    TFrame& top = fFrames.back();
    top.Stage = 4;
    top.Files.clear();
    top.Folders.clear();
    fLastEventWasEnter = false;
}

bool WalkIndexedTree(TIndexedFolder* folder, const TEnterFolderFunc& onEnterFolder,
                     const TFileVisitFunc& onFile, const TLeaveFolderProc& onLeaveFolder,
                     const TIsCancelledFunc& isCancelled, TIndexedTreeChildAccess access) {
    if (!folder)
        return true;
    TIndexedTreeEventKinds events;
    // A cancel check alone also asks for enter events, so that it runs at least once per folder
    // even where no file or leave event would come.
    if (onEnterFolder || isCancelled)
        events.Include(itekEnterFolder);
    if (onFile)
        events.Include(itekFile);
    if (onLeaveFolder)
        events.Include(itekLeaveFolder);
    if (events.IsEmpty())
        return true;
    TIndexedTreeTraversal traversal(folder, events, access);
    TIndexedTreeEvent event;
    while (traversal.MoveNext(event)) {
        // Asked before the event is delivered, so a cancelled walk makes no further visit. It is
        // not asked again after the last event.
        if (isCancelled && isCancelled())
            return false;
        TIndexedTreeWalkAction action = itwaContinue;
        switch (event.Kind) {
        case itekEnterFolder:
            if (onEnterFolder)
                action = onEnterFolder(event.Folder, event.Depth);
            break;
        case itekFile:
            if (onFile)
                action = onFile(event.Entry, event.Depth);
            break;
        case itekLeaveFolder:
            if (onLeaveFolder)
                onLeaveFolder(event.Folder, event.Depth);
            break;
        }
        // Stopping leaves at once: the folders still open get no leave visit.
        if (action == itwaStop)
            return false;
        // A skip returned for a file counts as continue.
        if (action == itwaSkipChildren && event.Kind == itekEnterFolder)
            traversal.SkipChildren();
    }
    return true;
}

bool WalkIndexedTreeLeaves(TIndexedFolder* folder, const TLeaveFolderProc& onLeaveFolder,
                           const TIsCancelledFunc& isCancelled, TIndexedTreeChildAccess access) {
    return WalkIndexedTree(folder, nullptr, nullptr, onLeaveFolder, isCancelled, access);
}

TIndexedFolder* FindIndexedFolder(TIndexedFolder* startFolder, const std::string& path,
                                  const TIsCancelledFunc& isCancelled, TIndexedTreeChildAccess access) {
    int32_t count = 0;
    return FindIndexedFolderCounted(startFolder, path, count, isCancelled, access);
}

TIndexedFolder* FindIndexedFolderCounted(TIndexedFolder* startFolder, const std::string& path, int32_t& count,
                                         const TIsCancelledFunc& isCancelled,
                                         TIndexedTreeChildAccess access) {
    count = 0;
    if (!startFolder || path.empty())
        return nullptr;
    TIndexedRootFolder* root = startFolder->GetRootFolder();
    const TNameComparison kind = root ? root->GetComparison() : TNameComparison::Exact;
    // `target` and `start` are views into `path` and `startPath`, which must outlive them.
    const std::string_view target = WithoutTrailingSeparator(path);
    const std::string startPath = startFolder->GetFullPath();
    const std::string_view start = WithoutTrailingSeparator(startPath);

    // The start folder's path must be the target or lead to it.
    size_t consumed = 0;
    if (!PathStartsWith(target, start, kind, &consumed))
        return nullptr;
    ++count;
    if (consumed == target.size())
        return startFolder;
    // A shared prefix is not enough: from "/data/a" to "/data/ab", consumed is 7 and the next
    // character is 'b', so the target is a sibling and not below the start.
    if (target[consumed] != '/' && !IsDriveRootForm(startPath))
        return nullptr;
    if (target[consumed] == '/')
        ++consumed;

    // Then one name per level, matched against the children's names.
    TIndexedFolder* current = startFolder;
    std::vector<TIndexedFile*> files;
    std::vector<TIndexedFolder*> folders;
    while (consumed < target.size()) {
        if (isCancelled && isCancelled())
            return nullptr;
        // For the last name find returns npos, and the minimum turns that into the end of the
        // target. With target "/data/x/y" and start "/data", consumed goes from 6 ("x") to 8 ("y")
        // to 9, which ends the loop.
        const size_t end = std::min(target.find('/', consumed), target.size());
        const std::string_view component = target.substr(consumed, end - consumed);
        std::span<TIndexedFolder* const> children;
        if (access == itcaSnapshot) {
            current->GetChildrenSnapshot(files, folders);
            children = folders;
        } else {
            children = current->GetFolders();
        }
        TIndexedFolder* next = nullptr;
        for (TIndexedFolder* child : children) {
            if (isCancelled && isCancelled())
                return nullptr;
            // Counts each child compared, the matching one included, on top of the start folder.
            ++count;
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
