#include "platform/current_utc_offset.h"

#include <ctime>

namespace bh {

int64_t UtcOffsetSecondsAt(int64_t unixSeconds) {
    const auto when = static_cast<time_t>(unixSeconds);
    struct tm local {};
    localtime_r(&when, &local);
    return local.tm_gmtoff;
}

int64_t TCurrentUtcOffset::Get() {
    // time() reads the clock without a system call; localtime_r takes a lock
    // and searches the zone's transitions.
    const time_t now = time(nullptr);
    if (now != fSecond) {
        fSecond = now;
        fOffset = UtcOffsetSecondsAt(now);
    }
    return fOffset;
}

} // namespace bh
