/*
 * Converts between calendar fields and Unix seconds through the C library's time zone rules.
 * TSystemTime counts years from 0 and months from 1, struct tm from 1900 and 0, so both directions
 * shift them.
 */
#include "platform/local_time.h"

#include <ctime>

namespace bh {

namespace {

struct tm ToTm(const TSystemTime& local) {
    struct tm fields {};
    fields.tm_year = local.Year - 1900;
    fields.tm_mon = local.Month - 1;
    fields.tm_mday = local.Day;
    fields.tm_hour = local.Hour;
    fields.tm_min = local.Minute;
    fields.tm_sec = local.Second;
    // A negative value lets mktime find out itself whether daylight saving applies at that date.
    fields.tm_isdst = -1;
    return fields;
}

} // namespace

TLocalMoment LocalTimeToMoment(const TSystemTime& local) {
    struct tm fields = ToTm(local);
    const time_t moment = mktime(&fields);
    TLocalMoment result;
    result.UnixSeconds = moment;
    // mktime normalises impossible fields, so any difference means the time does not occur: 31
    // April comes back as 1 May.
    result.Exists = fields.tm_year == local.Year - 1900 && fields.tm_mon == local.Month - 1 &&
                    fields.tm_mday == local.Day && fields.tm_hour == local.Hour &&
                    fields.tm_min == local.Minute && fields.tm_sec == local.Second;
    return result;
}

TSystemTime MomentToLocalTime(int64_t unixSeconds, int64_t* utcOffsetSeconds) {
    const time_t moment = static_cast<time_t>(unixSeconds);
    struct tm fields {};
    localtime_r(&moment, &fields);
    if (utcOffsetSeconds)
        *utcOffsetSeconds = fields.tm_gmtoff;
    TSystemTime st;
    st.Year = fields.tm_year + 1900;
    st.Month = fields.tm_mon + 1;
    st.Day = fields.tm_mday;
    st.Hour = fields.tm_hour;
    st.Minute = fields.tm_min;
    // A leap second, 60, is shown as 59 to keep the field within 0 to 59.
    st.Second = fields.tm_sec > 59 ? 59 : fields.tm_sec;
    return st;
}

int64_t CurrentUnixSeconds() {
    return static_cast<int64_t>(time(nullptr));
}

} // namespace bh
