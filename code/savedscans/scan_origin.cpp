/*
 * Derives a scan's origin from its header flags and from the folder its file lies in, either of
 * which is enough. The display text builds on that result.
 */
#include "savedscans/scan_origin.h"

#include "foundation/diagnostic_log.h"

namespace bh {

std::string SavedScansSubfolderOf(const std::string& fileName) {
    std::string folder = GetSavedScansFolder();
    if (folder.empty())
        return {};
    if (folder.back() != '/')
        folder.push_back('/');
    // The folder ends in a slash here, so a sibling whose name merely begins the same does not
    // match. Below "/s/", "/s/Scheduled/a" gives "Scheduled" and "/s/a" gives "".
    if (fileName.compare(0, folder.size(), folder) != 0)
        return {};
    const size_t end = fileName.find('/', folder.size());
    return end == std::string::npos ? std::string() : fileName.substr(folder.size(), end - folder.size());
}

uint8_t GetScanOrigin(const TScanHeader& header) {
    const std::string subfolder = SavedScansSubfolderOf(header.FileName);
    // Tested first, so a scan that carries both marks counts as scheduled.
    if ((header.Flags & kScanFlagScheduled) || subfolder == "Scheduled")
        return kScanOriginScheduled;
    if ((header.Flags & kScanFlagAutomatic) || subfolder == "Automatic")
        return kScanOriginAutomatic;
    return kScanOriginManual;
}

std::string GetScanOriginText(const TScanHeader& header) {
    switch (GetScanOrigin(header)) {
    case kScanOriginAutomatic:
        return "Automatic";
    case kScanOriginScheduled:
        return IsPartialScan(header) ? "Scheduled (partial)" : "Scheduled";
    default:
        return "Manual";
    }
}

bool IsPartialScan(const TScanHeader& header) {
    return (header.Flags & kScanFlagPartial) != 0;
}

} // namespace bh
