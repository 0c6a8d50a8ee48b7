/*
 * Decodes inotify events one by one, in order, into reported changes while keeping the folder tree
 * in step with them. A first half of a rename is held back, even across calls, until its second
 * half, another event or an empty batch settles it. The notify filter limits which creations,
 * deletions and renames are reported, but the tree is updated regardless, since later events are
 * resolved to paths through it.
 */
#include "foundation/directory_change_decoder.h"

namespace bh {

TDirectoryChangeDecoder::TDirectoryChangeDecoder(TWatchedFolderTree& tree, uint32_t notifyFilter)
    : fTree(tree), fNotifyFilter(notifyFilter) {}

bool TDirectoryChangeDecoder::Reports(bool isDir) const {
    return (fNotifyFilter & (isDir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
}

int TDirectoryChangeDecoder::Decode(const std::vector<TInotifyEvent>& events,
                                    std::vector<TDirectoryChange>& changes) {
    if (events.empty())
        FlushPendingMove(changes);
    for (const TInotifyEvent& event : events)
        DecodeOne(event, changes);
    // The caller must come back with an empty batch once this wait runs out, or a deletion held
    // here stays unreported until the next event.
    return fPendingMove ? kRenameWaitMs : -1;
}

void TDirectoryChangeDecoder::FlushPendingMove(std::vector<TDirectoryChange>& changes) {
    if (!fPendingMove)
        return;
    TPendingMove move = std::move(*fPendingMove);
    fPendingMove.reset();
    // The folder stayed in the tree while the move was pending, so that a second half could still
    // move it; now it has left.
    if (move.IsDir)
        fTree.RemoveFolder(move.Relative);
    if (Reports(move.IsDir))
        changes.push_back({dcDeleted, move.FullPath, {}});
}

void TDirectoryChangeDecoder::DecodeOne(const TInotifyEvent& event, std::vector<TDirectoryChange>& changes) {
    // Anything but the second half of the waiting rename ends the wait, so
    // the changes keep the order in which they happened.
    if (fPendingMove && !((event.Mask & kInotifyMovedTo) && event.Cookie == fPendingMove->Cookie))
        FlushPendingMove(changes);

    // Events were lost, so folders may have come or gone unseen: with subfolders watched, the tree
    // is walked again.
    if (event.Mask & kInotifyQueueOverflow) {
        changes.push_back({dcModified, fTree.GetFolderPath(), {}});
        if (fTree.GetSubtree())
            fTree.Rewalk();
        return;
    }
    if (event.Mask & kInotifyIgnored) {
        fTree.Forget(event.WatchId);
        return;
    }
    std::string fullPath;
    std::string relative;
    // The folder's own events and those of watches already dropped tell nothing.
    if (event.Name.empty() || !fTree.Resolve(event.WatchId, event.Name, fullPath, relative))
        return;
    bool isDir = (event.Mask & kInotifyIsDir) != 0;

    if (event.Mask & kInotifyMovedFrom) {
        fPendingMove = TPendingMove{event.Cookie, isDir, std::move(fullPath), std::move(relative)};
    } else if (event.Mask & kInotifyMovedTo) {
        // A move still pending here has this event's cookie, because the check at the top has
        // flushed any other.
        if (fPendingMove) {
            TPendingMove move = std::move(*fPendingMove);
            fPendingMove.reset();
            if (isDir)
                fTree.MoveFolder(move.Relative, relative);
            if (Reports(isDir))
                changes.push_back({dcRenamed, move.FullPath, fullPath});
        } else {
            if (Reports(isDir))
                changes.push_back({dcCreated, fullPath, {}});
            // Unlike a created folder, one moved in is reported alone, without the entries inside
            // it.
            if (isDir)
                fTree.AddFolder(relative);
        }
    } else if (event.Mask & kInotifyCreate) {
        if (Reports(isDir))
            changes.push_back({dcCreated, fullPath, {}});
        // What was made inside before the new watch began counts as created too.
        if (isDir)
            fTree.AddFolder(relative, [&](const std::string& entryPath, bool entryIsDir) {
                if (Reports(entryIsDir))
                    changes.push_back({dcCreated, entryPath, {}});
            });
    } else if (event.Mask & kInotifyDelete) {
        if (isDir)
            fTree.RemoveFolder(relative);
        if (Reports(isDir))
            changes.push_back({dcDeleted, fullPath, {}});
    } else if (event.Mask & (kInotifyModify | kInotifyAttrib | kInotifyAccess)) {
        // These changes are reported whatever the notify filter holds.
        changes.push_back({dcModified, fullPath, {}});
    }
}

} // namespace bh
