#include "foundation/file_time_helpers.h"

#include "foundation/compare.h"

#include <cmath>

namespace bh {

namespace {

// Days from 1601-01-01 to 10000-01-01, where TDateTime's calendar ends.
constexpr int64_t kDaysFrom1601To10000 = 3'067'671;

} // namespace

TDateTime FileTimeToDateTime(const FILETIME& value) {
    return FileTimeToDateTime(value, CurrentUtcOffsetSeconds());
}

TDateTime FileTimeToDateTime(const FILETIME& value, int64_t utcOffsetSeconds) {
    if (IsEmptyFileTime(value))
        return 0;
    const uint64_t ticks = FileTimeTicks(value);
    // Windows refuses file times from 2^63 ticks on.
    if (ticks >= 0x8000000000000000ull)
        return 0;
    int64_t local = 0;
    // A sum past 2^63 lies beyond year 9999 too.
    if (__builtin_add_overflow(static_cast<int64_t>(ticks), utcOffsetSeconds * kFileTimeTicksPerSecond,
                               &local) ||
        local < 0)
        return 0;
    // Whole days and the milliseconds of the day, as the calendar fields
    // would give them, without going through the calendar.
    const int64_t days = local / kFileTimeTicksPerDay;
    if (days >= kDaysFrom1601To10000)
        return 0;
    const int64_t dateDays = days - kDaysFrom1601To1899;
    const double fraction = static_cast<double>(local % kFileTimeTicksPerDay / 10'000) / 86'400'000.0;
    // Dates before 1899-12-30 carry the time of day as a subtracted fraction.
    return dateDays >= 0 ? static_cast<double>(dateDays) + fraction
                         : static_cast<double>(dateDays) - fraction;
}

bool IsFileTimeLater(const FILETIME& a, const FILETIME& b) {
    return FileTimeToDateTime(a) > FileTimeToDateTime(b);
}

bool IsFileTimeLater(const FILETIME& a, const FILETIME& b, int64_t utcOffsetSeconds) {
    return FileTimeToDateTime(a, utcOffsetSeconds) > FileTimeToDateTime(b, utcOffsetSeconds);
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
