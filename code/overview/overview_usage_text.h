#pragma once
// The usage line of the overview (the pane's and the reports'): the space
// the volume uses and has free, and what the scanned files represent.

#include "platform/volume_info.h"

#include <cstdint>
#include <optional>
#include <string>

namespace bh {

// "%s used    %s free\r\n%s represented by scanned files" with the space in
// use as df counts it (blocks kept back for root are not used), the space
// free to the user and the scanned allocated size; without the volume's
// space the last part alone.
std::string FormatOverviewUsageText(const std::optional<TVolumeSpace>& space, int64_t scannedAllocatedSize);

// The same for the volume that holds `rootPath`.
std::string FormatOverviewUsageText(const std::string& rootPath, int64_t scannedAllocatedSize);

} // namespace bh
