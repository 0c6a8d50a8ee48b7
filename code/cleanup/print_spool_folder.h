#pragma once
// The spooler's spool folder, and where it lies in a scan of its volume.

#include "cleanup/print_queue_types.h"

#include <string>

namespace bh {

// The spool folder, absolute and normalised. False with ErrorText set when
// the spooler's answer cannot be used; false with no text when there is no
// spooler.
bool GetPrintSpoolDirectory(std::string& dir, std::string& errorText, const TPrintQueueOptions& options = {});

// The spool folder as a scan of ScanPath shows it: true when both lie on the
// same file system and the folder is at or below the scanned folder there,
// whatever mount point the file system was scanned through.
bool MapPathToScannedVolume(const std::string& spoolDir, const std::string& scanPath, std::string& mapped);

} // namespace bh
