#pragma once
// Where a saved scan came from: saved by hand, an automatic snapshot, or a
// scheduled run.

#include "savedscans/saved_scan_header.h"

#include <cstdint>
#include <string>

namespace bh {

enum : uint8_t { kScanOriginManual = 0, kScanOriginAutomatic = 1, kScanOriginScheduled = 2 };

// The first folder below the saved-scans folder that holds the file
// ("Automatic", "Scheduled", ...); "" for a file elsewhere or directly in it.
std::string SavedScansSubfolderOf(const std::string& fileName);

// Scheduled when the flags say so or the file lies in the saved-scans
// folder's "Scheduled" folder; else automatic likewise ("Automatic"); else manual.
uint8_t GetScanOrigin(const TScanHeader& header);
// "Manual", "Automatic", "Scheduled" or "Scheduled (partial)".
std::string GetScanOriginText(const TScanHeader& header);
bool IsPartialScan(const TScanHeader& header);

} // namespace bh
