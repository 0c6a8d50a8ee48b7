#pragma once
// Local calendar times and the moments they stand for, with the time zone's
// own rules (daylight saving) at each moment rather than today's offset.

#include "platform/file_time.h"

#include <cstdint>

namespace bh {

struct TLocalMoment {
    int64_t UnixSeconds = 0;
    // False when the local time does not occur (skipped by a change to
    // daylight saving time); UnixSeconds is then the moment the clock shows
    // the time normalised past the gap.
    bool Exists = false;
};

// The moment of a local calendar time (milliseconds ignored). An ambiguous
// time (repeated by a change back to standard time) gives the moment the C
// library chooses, as systemd's timers do.
TLocalMoment LocalTimeToMoment(const TSystemTime& local);

// The local calendar time of a moment and its offset from UTC in seconds.
TSystemTime MomentToLocalTime(int64_t unixSeconds, int64_t* utcOffsetSeconds = nullptr);

// The current moment in seconds.
int64_t CurrentUnixSeconds();

} // namespace bh
