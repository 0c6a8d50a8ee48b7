#pragma once
// Conversions and comparisons of FILETIME and TDateTime values.

#include "platform/file_time.h"

#include <cstdint>

namespace bh {

inline FILETIME CardinalToFileTime(uint32_t value) {
    return FILETIME{value, 0};
}
inline FILETIME Int64ToFileTime(int64_t value) {
    return FileTimeFromTicks(static_cast<uint64_t>(value));
}
inline uint64_t FileTimeToUInt64(const FILETIME& value) {
    return FileTimeTicks(value);
}
inline int64_t FileTimeToInt64(const FILETIME& value) {
    return static_cast<int64_t>(FileTimeTicks(value));
}

// The local TDateTime of a UTC file time, shifted by the current UTC offset;
// 0 for an empty time and for any time that cannot be converted.
TDateTime FileTimeToDateTime(const FILETIME& value);
// The same with a UTC offset the caller looked up (TCurrentUtcOffset).
TDateTime FileTimeToDateTime(const FILETIME& value, int64_t utcOffsetSeconds);

// True when a is later than b, compared as FileTimeToDateTime values (to the millisecond).
bool IsFileTimeLater(const FILETIME& a, const FILETIME& b);
bool IsFileTimeLater(const FILETIME& a, const FILETIME& b, int64_t utcOffsetSeconds);

// -1, 0 or 1 of the FileTimeToInt64 values.
int32_t CompareFileTimes(const FILETIME& a, const FILETIME& b);

// Ticks since 1601-01-01 of a TDateTime, without a time-zone change, rounded
// to the nearest multiple of 256 (a low byte of 128 or more rounds up).
FILETIME DateTimeToFileTimeTicks(TDateTime value);

// The rounding of DateTimeToFileTimeTicks.
int64_t RoundFileTimeTicksTo256(int64_t ticks);

} // namespace bh
