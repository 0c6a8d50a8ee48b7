#pragma once
// The one depth-first walk over a scan tree: an explicit stack, so any depth
// can be walked; the caller pulls enter-folder, file and leave-folder events
// of the kinds it asked for. Children are read from the live lists (the
// caller excludes changes) or from a snapshot taken under each folder's lock.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedFolder;

enum TIndexedTreeEventKind : uint8_t { itekEnterFolder = 0, itekFile = 1, itekLeaveFolder = 2 };

class TIndexedTreeEventKinds {
public:
    TIndexedTreeEventKinds() = default;
    TIndexedTreeEventKinds(std::initializer_list<TIndexedTreeEventKind> kinds) {
        for (auto kind : kinds)
            Include(kind);
    }
    void Include(TIndexedTreeEventKind kind) { fBits |= static_cast<uint8_t>(1u << kind); }
    bool Contains(TIndexedTreeEventKind kind) const { return (fBits & (1u << kind)) != 0; }
    bool IsEmpty() const { return fBits == 0; }

private:
    uint8_t fBits = 0;
};

enum TIndexedTreeChildAccess : uint8_t { itcaDirect = 0, itcaSnapshot = 1 };

struct TIndexedTreeEvent {
    TIndexedTreeEventKind Kind = itekEnterFolder;
    TIndexedFolder* Folder = nullptr;
    TIndexedFile* Entry = nullptr;
    int32_t Depth = 0;
};

class TIndexedTreeTraversal {
public:
    TIndexedTreeTraversal(TIndexedFolder* root, TIndexedTreeEventKinds events,
                          TIndexedTreeChildAccess access);

    bool MoveNext(TIndexedTreeEvent& treeEvent);
    // Right after an enter-folder event: that folder's children are not visited.
    void SkipChildren();

private:
    struct TFrame {
        TIndexedFolder* Folder = nullptr;
        std::vector<TIndexedFile*> Files;
        std::vector<TIndexedFolder*> Folders;
        int32_t Depth = 0;
        int32_t FileIndex = 0;
        int32_t FolderIndex = 0;
        uint8_t Stage = 0;
    };

    size_t FileCount(const TFrame& frame) const;
    size_t FolderCount(const TFrame& frame) const;

    TIndexedTreeChildAccess fAccess;
    TIndexedTreeEventKinds fEvents;
    std::vector<TFrame> fFrames;
    bool fLastEventWasEnter = false;
};

// What a visitor asks of the walk.
enum TIndexedTreeWalkAction : uint8_t { itwaContinue = 0, itwaSkipChildren = 1, itwaStop = 2 };

using TEnterFolderFunc = std::function<TIndexedTreeWalkAction(TIndexedFolder* folder, int32_t depth)>;
using TFileVisitFunc = std::function<TIndexedTreeWalkAction(TIndexedFile* entry, int32_t depth)>;
using TLeaveFolderProc = std::function<void(TIndexedFolder* folder, int32_t depth)>;
using TIsCancelledFunc = std::function<bool()>;

// True when the walk ended by itself, false when a visitor stopped it or it
// was cancelled.
bool WalkIndexedTree(TIndexedFolder* folder, const TEnterFolderFunc& onEnterFolder,
                     const TFileVisitFunc& onFile, const TLeaveFolderProc& onLeaveFolder,
                     const TIsCancelledFunc& isCancelled, TIndexedTreeChildAccess access);
// Leave-folder visits only: a folder is visited after every folder below it.
bool WalkIndexedTreeLeaves(TIndexedFolder* folder, const TLeaveFolderProc& onLeaveFolder,
                           const TIsCancelledFunc& isCancelled, TIndexedTreeChildAccess access);

// The folder at or below StartFolder whose full path is Path (compared under
// the tree's rule), or null; Count receives the number of folders examined.
TIndexedFolder* FindIndexedFolder(TIndexedFolder* startFolder, const std::string& path,
                                  const TIsCancelledFunc& isCancelled = {},
                                  TIndexedTreeChildAccess access = itcaSnapshot);
TIndexedFolder* FindIndexedFolderCounted(TIndexedFolder* startFolder, const std::string& path, int32_t& count,
                                         const TIsCancelledFunc& isCancelled = {},
                                         TIndexedTreeChildAccess access = itcaSnapshot);

} // namespace bh
