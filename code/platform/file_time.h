#pragma once
// Windows time values on Linux: FILETIME (100 ns ticks since 1601-01-01 UTC),
// TDateTime (local days since 1899-12-30, 0 for none) and tick counts.

#include <cstdint>

namespace bh {

struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
    friend bool operator==(const FILETIME&, const FILETIME&) = default;
};

using TDateTime = double;

constexpr int64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr int64_t kUnixEpochInFileTimeSeconds = 11'644'473'600;
constexpr int64_t kFileTimeTicksPerDay = 864'000'000'000;
// Days from 1601-01-01 to 1899-12-30.
constexpr int64_t kDaysFrom1601To1899 = 109'205;

inline uint64_t FileTimeTicks(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME FileTimeFromTicks(uint64_t ticks) {
    return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}
inline bool IsEmptyFileTime(const FILETIME& ft) {
    return ft.dwLowDateTime == 0 && ft.dwHighDateTime == 0;
}

// (seconds + 11644473600) x 10^7 + nanoseconds / 100; times before 1601 give 0.
uint64_t FileTimeTicksFromUnix(int64_t seconds, uint32_t nanoseconds);
inline FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    return FileTimeFromTicks(FileTimeTicksFromUnix(seconds, nanoseconds));
}

// A file's birth time: none when the file system keeps none, and none when it
// says exactly the epoch (what some file systems report for an unknown one).
inline FILETIME FileTimeFromBirthTime(bool known, int64_t seconds, uint32_t nanoseconds) {
    return known && (seconds != 0 || nanoseconds != 0) ? FileTimeFromUnix(seconds, nanoseconds) : FILETIME{};
}

// The current time as FILETIME (UTC).
FILETIME CurrentFileTime();
// The clock the kernel stamps entries' change times from (coarse, in ticks
// of a few milliseconds): an entry changed after this call gets at least
// the time it returns.
FILETIME CurrentCoarseFileTime();

// The current offset of local time from UTC, in seconds (positive east).
int64_t CurrentUtcOffsetSeconds();

// Calendar fields of a time; months and days count from 1.
struct TSystemTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Calendar <-> TDateTime. EncodeDateTime returns false for fields out of range.
bool EncodeDateTime(const TSystemTime& st, TDateTime& out);
TSystemTime DecodeDateTime(TDateTime value);
// The day (since 1970-01-01) and the millisecond of that day DecodeDateTime
// gives for Value, for callers that turn the day into fields themselves.
void SplitDateTime(TDateTime value, int64_t& daysSinceEpoch, int64_t& millisecondOfDay);
// Calendar fields <-> FILETIME ticks (no time-zone change).
bool SystemTimeToFileTimeTicks(const TSystemTime& st, uint64_t& ticks);
TSystemTime FileTimeTicksToSystemTime(uint64_t ticks);

// The current local date and time.
TDateTime NowLocal();
TSystemTime NowLocalSystemTime();

// Milliseconds since an arbitrary start (CLOCK_MONOTONIC).
uint64_t GetTickCount64();
inline uint32_t GetTickCount() {
    return static_cast<uint32_t>(GetTickCount64());
}

} // namespace bh
