/*
 * Walks a folder tree depth first and, separately, counts allocated bytes once per linked file.
 * WalkTreeBelow starts TTreeWalk, which shows a folder's entries to the visitor, keeps the names
 * it accepts, then opens and recurses into each. A false from ShouldContinue passes up through
 * every level and ends the walk.
 */
#include "platform/tree_walk.h"

#include "platform/directory_enumerator.h"

#include <vector>

namespace bh {

namespace {

class TTreeWalk {
public:
    TTreeWalk(int maxDepth, ITreeWalkVisitor& visitor) : fMaxDepth(maxDepth), fVisitor(visitor) {}

    bool Folder(int dirFd, const std::string& path, int depth) {
        if (!fVisitor.ShouldContinue())
            return false;
        // The listing goes before the descent: one enumerator's buffers at a time.
        std::vector<std::string> subfolders;
        {
            TDirectoryEnumerator enumerator;
            if (enumerator.List(dirFd) != ERROR_SUCCESS)
                fVisitor.OnUnreadable();
            for (const TDirectoryEntry& entry : enumerator.Entries())
                if (!entry.IsMountPoint && fVisitor.Visit(dirFd, path, entry))
                    subfolders.emplace_back(entry.Name);
        }
        // With fMaxDepth 3, a folder at depth 2 has its entries shown, but its subfolders are not
        // opened.
        if (depth + 1 >= fMaxDepth)
            return true;
        for (const std::string& name : subfolders) {
            TUniqueFd child;
            if (OpenDirectoryAt(dirFd, name.c_str(), child) != ERROR_SUCCESS) {
                fVisitor.OnUnreadable();
                continue;
            }
            fVisitor.OnEnterFolder(name);
            const bool goOn = Folder(child.Get(), path + "/" + name, depth + 1);
            // Called before goOn is checked, so each OnEnterFolder gets its OnLeaveFolder even
            // when the walk ends early.
            fVisitor.OnLeaveFolder();
            if (!goOn)
                return false;
        }
        return true;
    }

private:
    int fMaxDepth;
    ITreeWalkVisitor& fVisitor;
};

} // namespace

bool WalkTreeBelow(int dirFd, const std::string& folderPath, int depth, int maxDepth,
                   ITreeWalkVisitor& visitor) {
    return depth >= maxDepth || TTreeWalk(maxDepth, visitor).Folder(dirFd, folderPath, depth);
}

int64_t TAllocatedBytes::Add(const TFileStatus& status) {
    // Folders skip the link check, as their link count can exceed 1 without hard links. Device and
    // inode go together because inode numbers repeat across file systems.
    if (status.Kind != fkDirectory && status.LinkCount > 1 &&
        !fLinks.insert({status.Device, status.Inode}).second)
        return 0;
    return static_cast<int64_t>(status.AllocatedSize);
}

} // namespace bh
