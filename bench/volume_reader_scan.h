#pragma once
// The scan road of a FAT32 or exFAT volume read directly, as the scan
// command takes it: the raw volume source, the reader's Process, and the
// scan tree built from the reader's entries.
//
//   brenhavel-scan-bench --reader fat32|exfat IMAGE_OR_DEVICE

#include <string>

namespace bh {

// Scans `imageOrDevice` (an image file, a block device or a mounted folder)
// with the reader named by `reader` ("fat32" or "exfat") and prints
// "folders=N files=N size=N allocated=N errors=N seconds=S rss_mb=M".
// Returns the process exit code: 0, or 2 for an unknown reader, 1 when the
// volume cannot be read.
int RunVolumeReaderScanBench(const std::string& reader, const std::string& imageOrDevice);

} // namespace bh
