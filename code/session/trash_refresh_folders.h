#pragma once
// What is moved to the Trash from below the scanned tree may stay in it: the
// Trash folders that took it are read again afterwards, so that the totals
// keep the moved bytes. UI thread only (or with the tree unchanged meanwhile).

#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

// The folders of the scan to read again after the paths went to the Trash:
// for every Trash that takes what moves from a path's folder, the innermost
// folder of the scan that holds it (the Trash itself once scanned, else the
// nearest scanned folder above it), each once. The root is never one (that
// would be a whole new scan); a Trash outside the scan gives none.
std::vector<std::string> ScanFoldersOfTrashTaking(TIndexedRootFolder* scan,
                                                  const std::vector<std::string>& movedPaths);

} // namespace bh
