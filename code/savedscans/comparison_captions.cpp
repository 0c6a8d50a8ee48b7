#include "savedscans/comparison_captions.h"

#include "foundation/display_time.h"
#include "savedscans/scan_origin.h"

namespace bh {

std::string ComparisonNamePrefix(const TScanHeader& Header, const std::string& Gap) {
    if (!Header.DisplayName.empty())
        return Header.DisplayName + (IsPartialScan(Header) ? " (partial)" : "") + Gap;
    if (GetScanOrigin(Header) == kScanOriginManual)
        return {};
    return GetScanOriginText(Header) + " - ";
}

std::string SavedScanMenuCaption(const TScanHeader& Header) {
    return ComparisonNamePrefix(Header, "   ") + FormatShortDateTime(Header.CreateDate) + "   " +
           Header.RootFolder;
}

std::string ComparisonChoiceCaption(const TScanHeader& Header) {
    return ComparisonNamePrefix(Header, "  ") + FormatShortDateTime(Header.CreateDate) + "  " +
           Header.RootFolder;
}

} // namespace bh
