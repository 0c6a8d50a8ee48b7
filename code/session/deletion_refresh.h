#pragma once
// After a deletion from any window the tree takes in what went: a folder
// nobody has open has no watcher to tell it, so the folders of the scan that
// held the deleted paths read their own entries again, and what moved to a
// Trash inside the scanned tree is read where it went. UI thread only.

#include "session/review_refresh_queue.h"

#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

enum class TDeletionMode { dmToTrash, dmPermanently };

// The refreshes to queue once `deletedPaths` went: the innermost folder of
// the scan that held each (its root too), read for its own entries, with the
// info folder of a Trash whose item went for good; after a move to the
// Trash also the Trash folders that took the items (ScanFoldersOfTrashTaking).
// None for paths outside the scan. Each asks the overview to follow.
std::vector<TReviewRefreshRequest> MakeDeletionRefreshes(TIndexedRootFolder* scan,
                                                         const std::vector<std::string>& deletedPaths,
                                                         TDeletionMode mode);

} // namespace bh
