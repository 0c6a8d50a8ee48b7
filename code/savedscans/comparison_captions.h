#pragma once
// How a saved scan is named where the user picks a comparison: in the
// Compare-to drop-down and in the overview pane's "Compared to:" list.

#include "savedscans/saved_scan_header.h"

#include <string>

namespace bh {

// The display name (" (partial)" after it for a partial scan) and `gap`; or
// without one "Scheduled (partial) - ", "Scheduled - ", "Automatic - " or nothing.
std::string ComparisonNamePrefix(const TScanHeader& header, const std::string& gap);
// The prefix with three blanks, the short date and time, three blanks and the
// scanned root; the date and the root only when the display name does not
// already show them.
std::string SavedScanMenuCaption(const TScanHeader& header);
// As SavedScanMenuCaption, with two blanks.
std::string ComparisonChoiceCaption(const TScanHeader& header);

} // namespace bh
