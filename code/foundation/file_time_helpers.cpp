#include "foundation/file_time_helpers.h"

#include "foundation/compare.h"

#include <cmath>

namespace bh {

TDateTime FileTimeToDateTime(const FILETIME& value) {
    if (IsEmptyFileTime(value))
        return 0;
    const uint64_t ticks = FileTimeTicks(value);
    // Windows refuses file times from 2^63 ticks on.
    if (ticks >= 0x8000000000000000ull)
        return 0;
    const int64_t local = static_cast<int64_t>(ticks) + CurrentUtcOffsetSeconds() * kFileTimeTicksPerSecond;
    if (local < 0)
        return 0;
    TDateTime result = 0;
    if (!EncodeDateTime(FileTimeTicksToSystemTime(static_cast<uint64_t>(local)), result))
        return 0;
    return result;
}

bool IsFileTimeLater(const FILETIME& a, const FILETIME& b) {
    return FileTimeToDateTime(a) > FileTimeToDateTime(b);
}

int32_t CompareFileTimes(const FILETIME& a, const FILETIME& b) {
    return CompareInt64(FileTimeToInt64(a), FileTimeToInt64(b));
}

int64_t RoundFileTimeTicksTo256(int64_t ticks) {
    const int64_t low = ticks & 0xFF;
    return low >= 128 ? ticks + (256 - low) : ticks - low;
}

FILETIME DateTimeToFileTimeTicks(TDateTime value) {
    const double days = value + static_cast<double>(kDaysFrom1601To1899);
    const auto ticks = static_cast<int64_t>(std::trunc(days * static_cast<double>(kFileTimeTicksPerDay)));
    return Int64ToFileTime(RoundFileTimeTicksTo256(ticks));
}

} // namespace bh
