/*
 * Builds the one-line caption of a saved scan from its header: both exported captions go through
 * one helper, which starts with the name prefix and adds the date and the root where the name
 * lacks them, so the two differ only in the width of the gap.
 */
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

namespace {

// The name as Save Scan proposes it ("/home/ann - 12/13/26 19:05") already
// holds the root and the date: each is shown once.
std::string ChoiceCaption(const TScanHeader& header, const std::string& gap) {
    const std::string& name = header.DisplayName;
    const std::string date = FormatShortDateTime(header.CreateDate);
    const bool nameHasDate = !name.empty() && name.find(date) != std::string::npos;
    // The " - " keeps a longer sibling from matching: "/home/anna - ..." does not hold the root
    // "/home/ann".
    const bool nameHasRoot =
        !name.empty() && (name == header.RootFolder || name.starts_with(header.RootFolder + " - "));
    std::string caption = ComparisonNamePrefix(header, gap);
    if (!nameHasDate)
        caption += date + gap;
    if (!nameHasRoot)
        caption += header.RootFolder;
    // When nothing follows the prefix, its gap is left at the end.
    while (caption.ends_with(' '))
        caption.pop_back();
    return caption;
}

} // namespace

std::string SavedScanMenuCaption(const TScanHeader& header) {
    return ChoiceCaption(header, "   ");
}

std::string ComparisonChoiceCaption(const TScanHeader& header) {
    return ChoiceCaption(header, "  ");
}

} // namespace bh
