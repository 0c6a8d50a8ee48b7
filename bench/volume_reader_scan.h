#pragma once
// The scan road of a volume read directly, as the scan command takes it: for
// FAT32 and exFAT the raw volume source, the reader's Process and the scan
// tree built from the reader's entries; for NTFS the master-file-table
// reader's ProcessMft, the tree built from its records and its skipped
// records as failed folders.
//
//   brenhavel-scan-bench --reader fat32|exfat|ntfs [--tsv FILE] IMAGE_OR_DEVICE

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

class TIndexedRootFolder;

// Work on the scanned tree after the line is printed; returns the exit code.
using TScannedRootProc = std::function<int(TIndexedRootFolder& Root)>;

// Scans `imageOrDevice` (an image file, a block device or a mounted folder;
// a relative path is taken from the current folder) with the reader named by
// `reader` ("fat32", "exfat" or "ntfs") and prints "folders=N files=N size=N
// allocated=N errors=N seconds=S rss_mb=M", for NTFS followed by
// " records=N"; with a `tsv` path it writes the tree's listing there
// (tree_listing.h), then runs `after` on the tree when given. Returns the
// process exit code: 0 (or what `after` returns), 2 for an unknown reader, 1
// when the volume cannot be read or the listing not written.
int RunVolumeReaderScanBench(const std::string& reader, const std::string& imageOrDevice,
                             const std::string& tsv = {}, const TScannedRootProc& after = {});

// The NTFS road alone: the tree of `volume`, with the number of MFT records
// read in `records`. Raises what the reader or the build raised.
std::unique_ptr<TIndexedRootFolder> ScanNtfsVolume(const std::string& volume, uint64_t& records);

} // namespace bh
