/*
 * Converts between calendar fields, TDateTime values, FILETIME ticks and Unix time, and reads the
 * system clocks. Calendar conversions meet in a day number relative to 1970-01-01, worked out in
 * integer arithmetic, and each time form then applies its own epoch shift. Encoding checks the
 * fields first and reports failure, while decoding takes its input as given. The only state used
 * is the system's clocks and local time zone.
 */
#include "platform/file_time.h"

#include "platform/calendar_days.h"
#include "platform/current_utc_offset.h"

#include <cmath>
#include <ctime>

namespace bh {

namespace {

// Days from 0000-03-01 style civil algorithm (Howard Hinnant), relative to 1970-01-01.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so January and February belong to the year
    // before. For 2000-03-01 the era is 5 and the day within it 0, giving 5 * 146097 - 719468 =
    // 11017.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and year 399 of that era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * month + 2) / 5 yields the days before a month counted from March: 0 for March, 31 for
    // April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, becomes
    // 145999 and so stays in year 399 instead of spilling into year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the March-based year: January and February go back to the following calendar year.
    y = static_cast<int>(yy + (m <= 2));
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

constexpr int64_t kDaysFrom1970To1899 = -25569; // 1899-12-30 relative to 1970-01-01

// The month is tested before DaysInMonth uses it as a table index, so the order of these tests
// matters. A leap second (60) is refused.
bool ValidFields(const TSystemTime& st) {
    return st.Year >= 1 && st.Year <= 9999 && st.Month >= 1 && st.Month <= 12 && st.Day >= 1 &&
           st.Day <= DaysInMonth(st.Year, st.Month) && st.Hour >= 0 && st.Hour < 24 && st.Minute >= 0 &&
           st.Minute < 60 && st.Second >= 0 && st.Second < 60 && st.Millisecond >= 0 && st.Millisecond < 1000;
}

} // namespace

int64_t DaysSinceEpochOf(int year, int month, int day) {
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

void DateOfDaysSinceEpoch(int64_t days, int& year, int& month, int& day) {
    CivilFromDays(days, year, month, day);
}

// Gives 0 for Sunday to 6 for Saturday. Adding 7 keeps the remainder positive before 1970: day -1
// gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
int DayOfWeekOf(int year, int month, int day) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((DaysSinceEpochOf(year, month, day) % 7) + 7 + 4) % 7);
}

// The month must be 1 to 12; it is not checked here.
int DaysInMonthOf(int year, int month) {
    return DaysInMonth(year, month);
}

uint64_t FileTimeTicksFromUnix(int64_t seconds, uint32_t nanoseconds) {
    // Without this test a negative sum would wrap to a huge tick count in the unsigned cast below.
    if (seconds < -kUnixEpochInFileTimeSeconds)
        return 0;
    return static_cast<uint64_t>(seconds + kUnixEpochInFileTimeSeconds) * kFileTimeTicksPerSecond +
           nanoseconds / 100;
}

FILETIME CurrentFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return FileTimeFromUnix(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

FILETIME CurrentCoarseFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return FileTimeFromUnix(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

int64_t CurrentUtcOffsetSeconds() {
    return UtcOffsetSecondsAt(time(nullptr));
}

bool EncodeDateTime(const TSystemTime& st, TDateTime& out) {
    if (!ValidFields(st))
        return false;
    // The constant is negative, so subtracting it adds 25569 days, the value 1970-01-01 has as a
    // TDateTime.
    int64_t days = DaysFromCivil(st.Year, static_cast<unsigned>(st.Month), static_cast<unsigned>(st.Day)) -
                   kDaysFrom1970To1899;
    // 1899-12-29 06:00 has day -1 and fraction 0.25, so it becomes -1.25 and not -0.75.
    double fraction =
        (st.Hour * 3600000.0 + st.Minute * 60000.0 + st.Second * 1000.0 + st.Millisecond) / 86400000.0;
    // Dates before 1899-12-30 carry the time of day as a subtracted fraction.
    out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

void SplitDateTime(TDateTime value, int64_t& daysSinceEpoch, int64_t& millisecondOfDay) {
    double days = std::trunc(value);
    // The absolute value mirrors EncodeDateTime: -1.25 splits into day -1 and a quarter of a day,
    // 06:00.
    double fraction = std::fabs(value - days);
    // llround without its call, exact for any finite fraction of a day: the
    // part after the point of a number below 2^52 is found without rounding.
    const double scaled = fraction * 86400000.0;
    int64_t ms = 0;
    if (scaled < 1e15) {
        const double whole = std::trunc(scaled);
        ms = static_cast<int64_t>(whole) + static_cast<int64_t>(scaled - whole >= 0.5);
    } else {
        ms = static_cast<int64_t>(std::llround(scaled));
    }
    auto wholeDays = static_cast<int64_t>(days);
    // Rounding can reach a full day: 1.9999999999 gives day 1 and 86400000 ms, which becomes day 2
    // and 0 ms. This keeps the hour below 24 in DecodeDateTime.
    if (ms >= 86400000) {
        ms -= 86400000;
        wholeDays += value >= 0 ? 1 : -1;
    }
    daysSinceEpoch = wholeDays + kDaysFrom1970To1899;
    millisecondOfDay = ms;
}

TSystemTime DecodeDateTime(TDateTime value) {
    TSystemTime st;
    int64_t days = 0, ms = 0;
    SplitDateTime(value, days, ms);
    CivilFromDays(days, st.Year, st.Month, st.Day);
    st.Hour = static_cast<int>(ms / 3600000);
    st.Minute = static_cast<int>(ms / 60000 % 60);
    st.Second = static_cast<int>(ms / 1000 % 60);
    st.Millisecond = static_cast<int>(ms % 1000);
    return st;
}

bool SystemTimeToFileTimeTicks(const TSystemTime& st, uint64_t& ticks) {
    // Years before 1601 would make the day difference negative, which the unsigned ticks cannot
    // hold. On failure `ticks` is left untouched.
    if (!ValidFields(st) || st.Year < 1601)
        return false;
    int64_t days = DaysFromCivil(st.Year, static_cast<unsigned>(st.Month), static_cast<unsigned>(st.Day)) -
                   DaysFromCivil(1601, 1, 1);
    int64_t ms = ((st.Hour * 60LL + st.Minute) * 60LL + st.Second) * 1000LL + st.Millisecond;
    ticks = static_cast<uint64_t>(days) * kFileTimeTicksPerDay + static_cast<uint64_t>(ms) * 10000ULL;
    return true;
}

TSystemTime FileTimeTicksToSystemTime(uint64_t ticks) {
    TSystemTime st;
    auto days = static_cast<int64_t>(ticks / kFileTimeTicksPerDay);
    uint64_t rest = ticks % kFileTimeTicksPerDay;
    CivilFromDays(days + DaysFromCivil(1601, 1, 1), st.Year, st.Month, st.Day);
    // Ticks below a millisecond are dropped, so converting back with SystemTimeToFileTimeTicks can
    // give up to 9999 ticks less.
    uint64_t ms = rest / 10000;
    st.Hour = static_cast<int>(ms / 3600000);
    st.Minute = static_cast<int>(ms / 60000 % 60);
    st.Second = static_cast<int>(ms / 1000 % 60);
    st.Millisecond = static_cast<int>(ms % 1000);
    return st;
}

TSystemTime NowLocalSystemTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local {};
    localtime_r(&ts.tv_sec, &local);
    TSystemTime st;
    st.Year = local.tm_year + 1900;
    st.Month = local.tm_mon + 1;
    st.Day = local.tm_mday;
    st.Hour = local.tm_hour;
    st.Minute = local.tm_min;
    // ValidFields refuses second 60, so a leap second is held at 59; otherwise NowLocal would
    // return 0, which stands for no time.
    st.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
    st.Millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return st;
}

TDateTime NowLocal() {
    TDateTime value = 0;
    EncodeDateTime(NowLocalSystemTime(), value);
    return value;
}

uint64_t GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000ULL + static_cast<uint64_t>(ts.tv_nsec) / 1000000ULL;
}

} // namespace bh
