/*
 * Converts file times to local milliseconds and computes the cut-offs they are compared with. The
 * offset and today's midnight are fixed at construction, so one instance keeps the same day
 * however long it lives.
 */
#include "storage/review_age_clock.h"

#include "platform/file_time.h"

namespace bh {

namespace {

constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr int64_t kMillisecondsPerDay = 86'400'000;
// 1899-12-30, where a local date-time begins to count above 0.
constexpr int64_t kFirstDateMilliseconds = kDaysFrom1601To1899 * kMillisecondsPerDay;
// 10000-01-01, where local date-times end: 8399 years of the Gregorian calendar.
constexpr int64_t kEndOfDatesMilliseconds =
    (8399LL * 365 + 8399 / 4 - 8399 / 100 + 8399 / 400) * kMillisecondsPerDay;

} // namespace

TReviewAgeClock::TReviewAgeClock()
    : TReviewAgeClock(static_cast<int64_t>(FileTimeTicks(CurrentFileTime())), CurrentUtcOffsetSeconds()) {}

TReviewAgeClock::TReviewAgeClock(int64_t nowFileTime, int64_t utcOffsetSeconds)
    : fOffsetTicks(utcOffsetSeconds * kFileTimeTicksPerSecond) {
    const int64_t localMilliseconds = (nowFileTime + fOffsetTicks) / kTicksPerMillisecond;
    // The count starts at a midnight, so the remainder is the time of day: 129,600,000 ms (a day
    // and a half) gives 86,400,000.
    fMidnightMilliseconds = localMilliseconds - localMilliseconds % kMillisecondsPerDay;
}

std::optional<int64_t> TReviewAgeClock::LocalMilliseconds(int64_t fileTime) const {
    // Zero is no time; negative counts are FILETIMEs of 2^63 and more, which Windows refuses.
    if (fileTime <= 0 || fileTime / kTicksPerMillisecond > kEndOfDatesMilliseconds + kMillisecondsPerDay)
        return std::nullopt;
    // The upper check above leaves a day of room for the offset and keeps this sum far from
    // overflow; the exact limits are applied to the local value below.
    const int64_t local = fileTime + fOffsetTicks;
    if (local < 0)
        return std::nullopt;
    const int64_t milliseconds = local / kTicksPerMillisecond;
    if (milliseconds <= kFirstDateMilliseconds || milliseconds >= kEndOfDatesMilliseconds)
        return std::nullopt;
    return milliseconds;
}

int64_t TReviewAgeClock::CutOffMilliseconds(int32_t days) const {
    // Widened before multiplying, as 30 days already make 2,592,000,000 ms, more than 32 signed
    // bits hold.
    return fMidnightMilliseconds - int64_t{days > 0 ? days : 0} * kMillisecondsPerDay;
}

int64_t TReviewAgeClock::CutOffFileTime(int32_t days) const {
    // Undoes the shift to local time: at one hour ahead of UTC, local midnight is 23:00 UTC of the
    // day before.
    return CutOffMilliseconds(days) * kTicksPerMillisecond - fOffsetTicks;
}

} // namespace bh
