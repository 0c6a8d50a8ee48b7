#pragma once
// What the benches of the overview's analyses share: the benchmark tree of
// 1,000,000 files on disk (made once by brenhavel-bench-tree beside the
// program, in the temporary folder), a fixture home inside it with every
// place of the Linux location table and a Downloads folder of 100,000
// files, the environment that points at it, a scan of a folder as the
// program scans it, the location table without tools, and the machine's load.

#include "scan/indexed_root_folder.h"
#include "storage/linux_locations.h"

#include <memory>
#include <string>

namespace bh::bench {

// The default benchmark tree, made when it is not complete yet; `program` is argv[0].
std::string DefaultAnalysisTree(const char* program);
// Makes the fixture home at `home` once, and points HOME and the XDG folders at it.
void UseFixtureHome(const std::string& home);
// The folder scanned by enumeration into a new, complete tree.
std::unique_ptr<TIndexedRootFolder> ScanFolder(const std::string& folder);
// The location table with no tool to ask (go, conda and docker are looked
// up on PATH, which points at an empty folder until RestorePath).
TLinuxLocations LocationsWithoutTools();
void RestorePath();
// "1.23 4.56 7.89": the load averages.
std::string LoadAverages();

} // namespace bh::bench
