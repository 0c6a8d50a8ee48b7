#pragma once
// A FILETIME as a local date and time (TDateTime), 0 for a zero FILETIME.

#include "platform/file_time.h"

namespace bh::scan_detail {

inline TDateTime FileTimeToLocalDateTime(const FILETIME& ft) {
    if (IsEmptyFileTime(ft))
        return 0;
    const double localTicks = static_cast<double>(FileTimeTicks(ft)) +
                              static_cast<double>(CurrentUtcOffsetSeconds()) * kFileTimeTicksPerSecond;
    return localTicks / static_cast<double>(kFileTimeTicksPerDay) - static_cast<double>(kDaysFrom1601To1899);
}

} // namespace bh::scan_detail
