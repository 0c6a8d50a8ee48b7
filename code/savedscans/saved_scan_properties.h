#pragma once
// The rows of the Saved Scan Properties window: property and value, from a
// file's details and the description of a delta's base scan.

#include "savedscans/saved_scan.h"

#include <string>
#include <utility>
#include <vector>

namespace bh {

using TPropertyRow = std::pair<std::string, std::string>;

// "<display name, or the file's name> - Saved Scan Properties".
std::string SavedScanPropertiesCaption(const TScanArtifactDetails& details);

// 21 rows, or 28 for a delta with statistics.
std::vector<TPropertyRow> SavedScanPropertyRows(const TScanArtifactDetails& details,
                                                const std::string& baseScanDescription);

// The names of the set flag bits joined by ", " ("None" for none), then
// " (0x" and the value in eight hexadecimal digits and ")".
std::string FormatScanFlags(uint32_t flags);
// "0x" and eight hexadecimal digits, " (", the decimal value, ")".
std::string FormatVolumeSerial(uint32_t serial);

} // namespace bh
