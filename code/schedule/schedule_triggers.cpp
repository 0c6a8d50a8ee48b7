/*
 * Turns a schedule into systemd calendar expressions and answers when it runs next, whether a
 * timer start belongs to it and how many runs were missed. The expressions leave out the interval
 * and the start date, so the timer may fire on days that are no run. The same day test therefore
 * serves two views: Calendar mirrors the expressions, and Runs adds the interval and the start.
 * Searches step through local dates, test each with DayMatches, and let MomentOn turn the date and
 * the time of day into Unix seconds. IsTimerStartDue and CountMissedRuns are built on these
 * searches.
 */
#include "schedule/schedule_triggers.h"

#include "platform/calendar_days.h"
#include "platform/local_time.h"

#include <cstdio>
#include <tuple>

namespace bh {

namespace {

// How far ahead a next time is looked for.
constexpr int64_t kSearchDays = 366 * 30;
// A timer may start a little after its time; an earlier calendar time than
// that is no reason to skip.
constexpr int64_t kTimerSlackSeconds = 60;
// Bounds the loop in CountMissedRuns, where each step is a new day search; a longer gap still
// reports 999.
constexpr int32_t kMaximumMissedRuns = 999;

// Indexed by the bit number of the weekday masks, so Sunday must stay first.
const char* const kWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The start decoded once for a whole search: its clock time is reused for each day tried, Day
// anchors the interval, and Moment is the earliest permitted run in Unix seconds.
struct TStart {
    TSystemTime Local;
    int64_t Day = 0; // days since 1970-01-01 of the start's date
    int64_t Moment = 0;
};

// Milliseconds are cleared because moments are compared in whole seconds.
TStart StartOf(const TScheduledScanDefinition& d) {
    TStart start;
    start.Local = DecodeDateTime(d.StartAt);
    start.Local.Millisecond = 0;
    start.Day = DaysSinceEpochOf(start.Local.Year, start.Local.Month, start.Local.Day);
    start.Moment = LocalTimeToMoment(start.Local).UnixSeconds;
    return start;
}

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string TimeOfDay(const TSystemTime& t) {
    return TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + ":" + TwoDigits(t.Second);
}

// Bit 0 is Sunday, so mask 34 (bits 1 and 5) gives "Mon,Fri". Bits above 6 are ignored, and a mask
// without a day gives an empty text that callers must not put in an expression.
std::string Weekdays(uint16_t mask) {
    std::string text;
    for (int day = 0; day < 7; ++day)
        if (mask & (1u << day))
            text += (text.empty() ? "" : ",") + std::string(kWeekdayNames[day]);
    return text;
}

// Bit 0 is January: mask 5 gives "01,03". No month at all gives an empty text, which the caller
// takes as no run times.
std::string Months(uint16_t mask) {
    if ((mask & kAllMonthsOfYear) == kAllMonthsOfYear)
        return "*";
    std::string text;
    for (int month = 0; month < 12; ++month)
        if (mask & (1u << month))
            text += (text.empty() ? "" : ",") + TwoDigits(month + 1);
    return text;
}

// Does the date match the schedule's days (the calendar's, or its runs'
// with the interval)? The start's own moment is checked apart.
bool DayMatches(const TScheduledScanDefinition& d, const TStart& start, int64_t day, TTriggerTimes times) {
    int year = 0, month = 0, dayOfMonth = 0;
    DateOfDaysSinceEpoch(day, year, month, dayOfMonth);
    const int weekday = DayOfWeekOf(year, month, dayOfMonth);
    const bool runs = times == TTriggerTimes::Runs;
    if (runs && day < start.Day)
        return false;
    switch (d.Recurrence) {
    case ssrOnce:
        return day == start.Day;
    case ssrDaily:
        // The interval must be above zero here, or the remainder divides by zero; the public
        // functions refuse other values first. With interval 3 and start day 100, days 100, 103
        // and 106 match.
        return !runs || (day - start.Day) % d.Interval == 0;
    case ssrWeekly: {
        if (!(d.DaysOfWeek & (1u << weekday)))
            return false;
        if (!runs)
            return true;
        // Weeks count from the Sunday of the start's week.
        const int64_t firstSunday =
            start.Day - DayOfWeekOf(start.Local.Year, start.Local.Month, start.Local.Day);
        // With interval 2 and a start on Wednesday, the next Monday is 8 days after firstSunday,
        // so week 1 and no run; the Monday after is 15 days on, week 2, and runs.
        return ((day - firstSunday) / 7) % d.Interval == 0;
    }
    case ssrMonthly: {
        if (!(d.MonthsOfYear & (1u << (month - 1))))
            return false;
        const int lastDay = DaysInMonthOf(year, month);
        if (d.UseMonthlyWeekdays) {
            if (!(d.MonthlyDaysOfWeek & (1u << weekday)))
                return false;
            // Days 1 to 7 are week 0 and days 29 to 31 are week 4, which only the last-week bit
            // can match. In a month of 31 days that bit covers days 25 to 31, so it may overlap
            // the fourth week.
            const int week = (dayOfMonth - 1) / 7; // 0 .. 4
            return (week < 4 && (d.WeeksOfMonth & (1u << week))) ||
                   ((d.WeeksOfMonth & kLastWeekOfMonth) && dayOfMonth > lastDay - 7);
        }
        return (d.DaysOfMonth & (1u << (dayOfMonth - 1))) || (d.RunOnLastDayOfMonth && dayOfMonth == lastDay);
    }
    }
    return false;
}

// The moment of the schedule's time of day on the date; false when that
// local time does not occur then.
bool MomentOn(const TStart& start, int64_t day, int64_t& moment) {
    TSystemTime local = start.Local;
    DateOfDaysSinceEpoch(day, local.Year, local.Month, local.Day);
    const TLocalMoment resolved = LocalTimeToMoment(local);
    moment = resolved.UnixSeconds;
    return resolved.Exists;
}

// The latest time at or before Until, or -1.
int64_t PreviousTriggerTime(const TScheduledScanDefinition& d, int64_t until, TTriggerTimes times) {
    const TStart start = StartOf(d);
    const TSystemTime local = MomentToLocalTime(until);
    // The walk starts on the date after Until's; the comparison with Until discards moments that
    // are too late.
    const int64_t today = DaysSinceEpochOf(local.Year, local.Month, local.Day) + 1;
    for (int64_t day = today; day > today - kSearchDays; --day) {
        if (times == TTriggerTimes::Runs && day < start.Day)
            return -1;
        int64_t moment = 0;
        if (DayMatches(d, start, day, times) && MomentOn(start, day, moment) && moment <= until &&
            (times == TTriggerTimes::Calendar || moment >= start.Moment))
            return moment;
    }
    return -1;
}

} // namespace

std::vector<std::string> BuildCalendarExpressions(const TScheduledScanDefinition& d) {
    const TStart start = StartOf(d);
    const std::string time = " " + TimeOfDay(start.Local);
    switch (d.Recurrence) {
    case ssrOnce:
        return {std::to_string(start.Local.Year) + "-" + TwoDigits(start.Local.Month) + "-" +
                TwoDigits(start.Local.Day) + time};
    case ssrDaily:
        return {"*-*-*" + time};
    case ssrWeekly:
        // Without this check the expression would carry no weekday and fire daily.
        if ((d.DaysOfWeek & 0x7F) == 0)
            return {};
        return {Weekdays(d.DaysOfWeek) + " *-*-*" + time};
    case ssrMonthly: {
        const std::string months = Months(d.MonthsOfYear);
        if (months.empty())
            return {};
        std::vector<std::string> lines;
        if (d.UseMonthlyWeekdays) {
            const std::string weekdays = Weekdays(d.MonthlyDaysOfWeek);
            if (weekdays.empty())
                return {};
            std::string ranges;
            for (int week = 0; week < 4; ++week)
                if (d.WeeksOfMonth & (1u << week))
                    ranges += (ranges.empty() ? "" : ",") + TwoDigits(week * 7 + 1) + ".." +
                              TwoDigits(week * 7 + 7);
            // Weeks 1 and 3 on Monday in all months give "Mon *-*-01..07,15..21" and the time. The
            // weekday and the date range must both hold, which picks one Monday from each range.
            if (!ranges.empty())
                lines.push_back(weekdays + " *-" + months + "-" + ranges + time);
            // In systemd "~" counts from the month's end: "~07/1" starts at the seventh last day
            // and repeats daily, covering the last seven days whatever the month's length.
            if (d.WeeksOfMonth & kLastWeekOfMonth)
                lines.push_back(weekdays + " *-" + months + "~07/1" + time);
            return lines;
        }
        std::string days;
        for (int day = 0; day < 31; ++day)
            if (d.DaysOfMonth & (1u << day))
                days += (days.empty() ? "" : ",") + TwoDigits(day + 1);
        if (!days.empty())
            lines.push_back("*-" + months + "-" + days + time);
        if (d.RunOnLastDayOfMonth)
            lines.push_back("*-" + months + "~01" + time);
        return lines;
    }
    }
    return {};
}

int64_t NextTriggerTime(const TScheduledScanDefinition& d, int64_t after, TTriggerTimes times) {
    // Stops a zero interval before DayMatches divides by it, and spares a schedule without days
    // the walk over the whole search range.
    if (d.Interval <= 0 || BuildCalendarExpressions(d).empty())
        return -1;
    const TStart start = StartOf(d);
    const TSystemTime local = MomentToLocalTime(after);
    const int64_t afterDay = DaysSinceEpochOf(local.Year, local.Month, local.Day);
    // A day has one run: after it on the clock, a repeated hour (the change
    // back to standard time) does not give a second.
    const bool afterTodaysTime = std::tie(local.Hour, local.Minute, local.Second) >=
                                 std::tie(start.Local.Hour, start.Local.Minute, start.Local.Second);
    int64_t day = afterDay - 1;
    // Starting at the first possible day keeps a far-off start from using up the search range.
    if (times == TTriggerTimes::Runs && day < start.Day)
        day = start.Day;
    for (const int64_t last = day + kSearchDays; day <= last; ++day) {
        if (d.Recurrence == ssrOnce && day > start.Day)
            return -1;
        if (day == afterDay && afterTodaysTime)
            continue;
        int64_t moment = 0;
        if (DayMatches(d, start, day, times) && MomentOn(start, day, moment) && moment > after &&
            (times == TTriggerTimes::Calendar || moment >= start.Moment))
            return moment;
    }
    return -1;
}

// The two searches agree only when the latest calendar time is itself a run. With an interval of 3
// days, a firing on the day after a run finds the previous day as latest run, so it is not due.
bool IsTriggerDue(const TScheduledScanDefinition& d, int64_t now) {
    if (d.Interval <= 0)
        return false;
    const int64_t fired = PreviousTriggerTime(d, now, TTriggerTimes::Calendar);
    return fired >= 0 && PreviousTriggerTime(d, fired, TTriggerTimes::Runs) == fired;
}

bool IsTimerStartDue(const TScheduledScanDefinition& d, int64_t since, int64_t now) {
    if (IsTriggerDue(d, now))
        return true;
    if (!d.StartWhenAvailable)
        return false;
    const int64_t next = NextTriggerTime(d, since, TTriggerTimes::Runs);
    return next >= 0 && next <= now;
}

// For a daily 06:00 schedule last run on Monday at 06:00:05 and checked on Thursday at 06:00:10,
// Tuesday and Wednesday count; Thursday's run is within the 60 seconds of slack and does not.
int32_t CountMissedRuns(const TScheduledScanDefinition& d, int64_t since, int64_t now) {
    int32_t missed = 0;
    for (int64_t t = NextTriggerTime(d, since, TTriggerTimes::Runs);
         t >= 0 && t <= now - kTimerSlackSeconds && missed < kMaximumMissedRuns;
         t = NextTriggerTime(d, t, TTriggerTimes::Runs))
        ++missed;
    return missed;
}

} // namespace bh
