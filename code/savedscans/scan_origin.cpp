#include "savedscans/scan_origin.h"

#include "foundation/diagnostic_log.h"

namespace bh {

std::string SavedScansSubfolderOf(const std::string& FileName) {
    std::string folder = GetSavedScansFolder();
    if (folder.empty())
        return {};
    if (folder.back() != '/')
        folder.push_back('/');
    if (FileName.compare(0, folder.size(), folder) != 0)
        return {};
    const size_t end = FileName.find('/', folder.size());
    return end == std::string::npos ? std::string() : FileName.substr(folder.size(), end - folder.size());
}

uint8_t GetScanOrigin(const TScanHeader& Header) {
    const std::string subfolder = SavedScansSubfolderOf(Header.FileName);
    if ((Header.Flags & kScanFlagScheduled) || subfolder == "Scheduled")
        return kScanOriginScheduled;
    if ((Header.Flags & kScanFlagAutomatic) || subfolder == "Automatic")
        return kScanOriginAutomatic;
    return kScanOriginManual;
}

std::string GetScanOriginText(const TScanHeader& Header) {
    switch (GetScanOrigin(Header)) {
    case kScanOriginAutomatic:
        return "Automatic";
    case kScanOriginScheduled:
        return IsPartialScan(Header) ? "Scheduled (partial)" : "Scheduled";
    default:
        return "Manual";
    }
}

bool IsPartialScan(const TScanHeader& Header) {
    return (Header.Flags & kScanFlagPartial) != 0;
}

} // namespace bh
