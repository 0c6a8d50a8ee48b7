#pragma once
// The scan of a scheduled run, as the program scans: an elevated run reads a
// whole NTFS, FAT32 or exFAT drive with its volume reader, everything else is
// enumerated. Corrupt master-file-table records the NTFS reader skipped are
// one failed folder, so such a run counts as one with failures.

#include <functional>
#include <memory>
#include <string>

namespace bh {

class TIndexedRootFolder;

std::unique_ptr<TIndexedRootFolder>
ScanScheduledRoot(const std::string& path, bool& directScan,
                  const std::function<void(TIndexedRootFolder&)>& onRootCreated);

} // namespace bh
