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
    fields.tm_isdst = -1;
    return fields;
}

} // namespace

TLocalMoment LocalTimeToMoment(const TSystemTime& local) {
    struct tm fields = ToTm(local);
    const time_t moment = mktime(&fields);
    TLocalMoment result;
    result.UnixSeconds = moment;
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
    st.Second = fields.tm_sec > 59 ? 59 : fields.tm_sec;
    return st;
}

int64_t CurrentUnixSeconds() {
    return static_cast<int64_t>(time(nullptr));
}

int64_t DaysSinceEpochOf(int year, int month, int day) {
    int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const auto m = static_cast<unsigned>(month);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void DateOfDaysSinceEpoch(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

int DayOfWeekOf(int year, int month, int day) {
    // 1970-01-01 was a Thursday.
    const int64_t days = DaysSinceEpochOf(year, month, day);
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

int DaysInMonthOf(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace bh
