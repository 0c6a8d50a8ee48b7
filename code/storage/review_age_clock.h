#pragma once
// The clock of the review rows' age buckets (Downloads and IIS logs). A
// file's date is its last-write time in local time, shifted by the current
// offset from UTC and taken to the millisecond; a file has no date when that
// gives no day after 1899-12-30 (a zero or out-of-range time). A bucket of N
// days holds the dated files written no later than today's local midnight
// minus N days.

#include <cstdint>
#include <optional>

namespace bh {

class TReviewAgeClock {
public:
    // Now, with the current offset.
    TReviewAgeClock();
    // A fixed "now" (a FILETIME count) and offset, for tests.
    TReviewAgeClock(int64_t nowFileTime, int64_t utcOffsetSeconds);

    // Local milliseconds since 1601-01-01 of a FILETIME count; nothing for a
    // file without a date.
    std::optional<int64_t> LocalMilliseconds(int64_t fileTime) const;
    // Today's local midnight minus max(days, 0) days, in the same unit.
    int64_t CutOffMilliseconds(int32_t days) const;
    // That instant as a FILETIME count (UTC).
    int64_t CutOffFileTime(int32_t days) const;

private:
    int64_t fOffsetTicks;
    int64_t fMidnightMilliseconds;
};

} // namespace bh
