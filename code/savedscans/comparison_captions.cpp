#include "savedscans/comparison_captions.h"

#include "foundation/display_time.h"
#include "savedscans/scan_origin.h"

namespace bh {

std::string ComparisonNamePrefix(const TScanHeader& header, const std::string& gap) {
    if (!header.DisplayName.empty())
        return header.DisplayName + (IsPartialScan(header) ? " (partial)" : "") + gap;
    if (GetScanOrigin(header) == kScanOriginManual)
        return {};
    return GetScanOriginText(header) + " - ";
}

std::string SavedScanMenuCaption(const TScanHeader& header) {
    return ComparisonNamePrefix(header, "   ") + FormatShortDateTime(header.CreateDate) + "   " +
           header.RootFolder;
}

std::string ComparisonChoiceCaption(const TScanHeader& header) {
    return ComparisonNamePrefix(header, "  ") + FormatShortDateTime(header.CreateDate) + "  " +
           header.RootFolder;
}

} // namespace bh
