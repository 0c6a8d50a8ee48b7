#pragma once
// The walk below a folder that the clean-ups' measurements and plans share.
// Each folder is listed (its entries' status read without following links)
// before the walk goes into its subfolders, each opened relative to the
// folder above it that the walk holds open, so one listing at a time is in
// memory. Nothing on another mounted file system is shown or entered, and
// nothing deeper than the walk's limit. What an entry counts for is the
// visitor's; the allocated bytes of a tree are counted by TAllocatedBytes.

#include "platform/file_status.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace bh {

struct TDirectoryEntry;

class ITreeWalkVisitor {
public:
    virtual ~ITreeWalkVisitor() = default;
    // Asked before each folder is listed: false ends the walk there.
    virtual bool ShouldContinue() { return true; }
    // One entry of the folder at `folderPath`, open on dirFd (never a mount
    // point): true goes into it, for a folder.
    virtual bool Visit(int dirFd, const std::string& folderPath, const TDirectoryEntry& entry) = 0;
    // A folder's listing failed (the entries read before are shown), or a
    // subfolder could not be opened.
    virtual void OnUnreadable() {}
    // The walk goes into the subfolder `name` of the folder last listed
    // (one Visit took), once it is open, and comes back out of it.
    virtual void OnEnterFolder(const std::string& name) { (void)name; }
    virtual void OnLeaveFolder() {}
};

// Walks what is below the folder open on dirFd, which lies at `depth`: a
// folder is listed only while its depth is below `maxDepth` (a subfolder
// beyond it is not even opened). A subfolder's path is `folderPath` + "/" +
// its name. False when the visitor ended the walk.
bool WalkTreeBelow(int dirFd, const std::string& folderPath, int depth, int maxDepth,
                   ITreeWalkVisitor& visitor);

// The disk space entries take, as `du` counts it: allocated bytes (blocks x
// 512), a file with several links only the first time it is met.
class TAllocatedBytes {
public:
    // What the entry adds: its allocated bytes, or 0 for a link met before.
    int64_t Add(const TFileStatus& status);

private:
    std::set<std::pair<uint64_t, uint64_t>> fLinks;
};

} // namespace bh
