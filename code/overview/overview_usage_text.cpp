/*
 * Formats the volume's used and free space on one line and the scanned total on a second. The path
 * overload queries the volume and passes the result on, so a query without a result leaves just
 * the scanned total.
 */
#include "overview/overview_usage_text.h"

#include "foundation/size_format.h"
#include "platform/volume_info.h"

#include <fmt/format.h>

namespace bh {

std::string FormatOverviewUsageText(const std::optional<TVolumeSpace>& space, int64_t scannedAllocatedSize) {
    const std::string represented = FormatByteSize(scannedAllocatedSize) + " represented by scanned files";
    if (!space)
        return represented;
    return fmt::format("{} used    {} free\r\n{}", FormatByteSize(static_cast<int64_t>(space->UsedBytes)),
                       FormatByteSize(static_cast<int64_t>(space->FreeBytes)), represented);
}

std::string FormatOverviewUsageText(const std::string& rootPath, int64_t scannedAllocatedSize) {
    return FormatOverviewUsageText(GetVolumeSpace(rootPath), scannedAllocatedSize);
}

} // namespace bh
