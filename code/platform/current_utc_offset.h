#pragma once
// The offset of local time from UTC for many look-ups in a row.

#include <cstdint>

namespace bh {

// The offset of local time from UTC at a time given in seconds since 1970, in
// seconds (positive east).
int64_t UtcOffsetSecondsAt(int64_t unixSeconds);

// CurrentUtcOffsetSeconds for many calls in a row (an export's date cells):
// the offset is looked up again only once the clock has moved on to another
// second, so each call gives what CurrentUtcOffsetSeconds would then.
class TCurrentUtcOffset {
public:
    int64_t Get();

private:
    int64_t fSecond = INT64_MIN;
    int64_t fOffset = 0;
};

} // namespace bh
