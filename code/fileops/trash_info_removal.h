#pragma once
// A Trash item is its entry in files/ together with its .trashinfo: once the
// entry of a Trash's files/ went for good, its .trashinfo goes after it.

#include <string>
#include <vector>

namespace bh {

// For each path that named an entry of a Trash's files/ (the home Trash's,
// $topdir/.Trash-$UID's or $topdir/.Trash/$UID's) and is gone, removes the
// .trashinfo of its name from the Trash's info/: only a regular file, reached
// through pinned folders without following a link, and only while files/
// holds no entry of that name. What stays is logged. Reads the disk: never
// on the UI thread.
void RemoveTrashInfoOfDeletedItems(const std::vector<std::string>& deletedPaths);

} // namespace bh
