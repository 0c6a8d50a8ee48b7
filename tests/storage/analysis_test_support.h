#pragma once
// Helpers of the analysis tests: real folders scanned as the program scans
// them, file times set with utimensat, and the sums a test takes of the disk
// with statx to compare the rows with.

#include "scan/indexed_root_folder.h"
#include "support/file_helpers.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bh::test {

// The folder scanned by enumeration into a new tree.
std::unique_ptr<TIndexedRootFolder> ScanFolder(const std::string& path);

// Now, in seconds since 1970.
int64_t UnixNow();
constexpr int64_t kDay = 86400;

// The allocated bytes (blocks x 512) and the number of regular files at the
// path and below it, read with statx without following links.
struct TDiskSums {
    int64_t Allocated = 0;
    int64_t Files = 0;
};
TDiskSums SumBelow(const std::string& path);

} // namespace bh::test
