// When schedules run: the calendar expressions systemd's timers get, the
// engine's times against `systemd-analyze calendar` across the changes to
// and from summer time, the interval schedules against tables worked out by
// hand, and the check of a timer's start.

#include "platform/local_time.h"
#include "schedule/schedule_triggers.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>

namespace bh {
namespace {

TScheduledScanDefinition Schedule(TScheduledScanRecurrence recurrence, const TSystemTime& start) {
    TScheduledScanDefinition d;
    d.Recurrence = recurrence;
    d.Interval = 1;
    d.MonthsOfYear = kAllMonthsOfYear;
    EXPECT_TRUE(EncodeDateTime(start, d.StartAt));
    return d;
}

int64_t Moment(int year, int month, int day, int hour, int minute, int second = 0) {
    return LocalTimeToMoment(TSystemTime{year, month, day, hour, minute, second, 0}).UnixSeconds;
}

std::string Format(int64_t moment) {
    const TSystemTime t = MomentToLocalTime(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour,
                  t.Minute, t.Second);
    return text;
}

std::vector<std::string> EngineTimes(const TScheduledScanDefinition& d, int64_t base, TTriggerTimes times,
                                     int count = 20) {
    std::vector<std::string> result;
    for (int64_t t = NextTriggerTime(d, base, times); t >= 0 && static_cast<int>(result.size()) < count;
         t = NextTriggerTime(d, t, times))
        result.push_back(Format(t));
    return result;
}

// The next 20 elapses systemd finds for the expressions, as local times (of
// the process's time zone), merged in order.
std::vector<std::string> SystemdTimes(const std::vector<std::string>& expressions, const std::string& base) {
    std::vector<int64_t> moments;
    for (const std::string& expression : expressions) {
        const test::ToolResult r = test::RunTool(
            {"systemd-analyze", "calendar", "--base-time=" + base, "--iterations=20", expression});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        for (size_t pos = 0; (pos = r.Output.find("(in UTC): ", pos)) != std::string::npos;) {
            // "(in UTC): Fri 2025-03-28 01:30:00 UTC"
            struct tm fields {};
            const std::string text = r.Output.substr(pos + 14, 19);
            EXPECT_NE(strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &fields), nullptr) << text;
            moments.push_back(timegm(&fields));
            pos += 10;
        }
    }
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    std::vector<std::string> result;
    for (size_t i = 0; i < moments.size() && i < 20; ++i)
        result.push_back(Format(moments[i]));
    return result;
}

class ScheduleTriggersTest : public ::testing::Test {
protected:
    test::ScopedTimeZone fZone{"Europe/Berlin"};
    test::ScopedEnv fTz{"TZ", "Europe/Berlin"};
};

TEST_F(ScheduleTriggersTest, CalendarExpressions) {
    TScheduledScanDefinition d = Schedule(ssrOnce, {2025, 3, 1, 10, 30, 15, 500});
    EXPECT_EQ(BuildCalendarExpressions(d), (std::vector<std::string>{"2025-03-01 10:30:15"}));
    d.Recurrence = ssrDaily;
    d.Interval = 3;
    EXPECT_EQ(BuildCalendarExpressions(d), (std::vector<std::string>{"*-*-* 10:30:15"}));
    d.Recurrence = ssrWeekly;
    d.DaysOfWeek = 0x41;
    EXPECT_EQ(BuildCalendarExpressions(d), (std::vector<std::string>{"Sun,Sat *-*-* 10:30:15"}));
    d.DaysOfWeek = 0;
    EXPECT_TRUE(BuildCalendarExpressions(d).empty());
    d.Recurrence = ssrMonthly;
    d.DaysOfMonth = 1u | 1u << 14 | 1u << 30;
    d.RunOnLastDayOfMonth = true;
    d.MonthsOfYear = 0x801;
    EXPECT_EQ(BuildCalendarExpressions(d),
              (std::vector<std::string>{"*-01,12-01,15,31 10:30:15", "*-01,12~01 10:30:15"}));
    d.UseMonthlyWeekdays = true;
    d.WeeksOfMonth = 0x12;
    d.MonthlyDaysOfWeek = 0x22;
    d.MonthsOfYear = kAllMonthsOfYear;
    EXPECT_EQ(BuildCalendarExpressions(d),
              (std::vector<std::string>{"Mon,Fri *-*-08..14 10:30:15", "Mon,Fri *-*~07/1 10:30:15"}));
    d.MonthsOfYear = 0;
    EXPECT_TRUE(BuildCalendarExpressions(d).empty());
}

// Every expressible schedule, from a base before each change of the clock.
TEST_F(ScheduleTriggersTest, TheEngineAgreesWithSystemdAcrossClockChanges) {
    if (test::RunTool({"systemd-analyze", "--version"}).ExitCode != 0)
        GTEST_SKIP() << "systemd-analyze is missing";
    std::vector<TScheduledScanDefinition> schedules;
    const TSystemTime start{2024, 1, 1, 2, 30, 0, 0}; // 02:30 does not occur on the spring change
    schedules.push_back(Schedule(ssrDaily, start));
    auto weekly = Schedule(ssrWeekly, {2024, 1, 1, 10, 0, 0, 0});
    weekly.DaysOfWeek = 0x01 | 0x20; // Sunday, Friday
    schedules.push_back(weekly);
    auto monthly = Schedule(ssrMonthly, {2024, 1, 1, 23, 45, 0, 0});
    monthly.DaysOfMonth = 1u | 1u << 29 | 1u << 30; // 1, 30, 31
    monthly.RunOnLastDayOfMonth = true;
    monthly.MonthsOfYear = 0x0FFE; // not January
    schedules.push_back(monthly);
    auto weekdays = Schedule(ssrMonthly, {2024, 1, 1, 2, 15, 0, 0});
    weekdays.UseMonthlyWeekdays = true;
    weekdays.WeeksOfMonth = 0x01 | 0x04 | kLastWeekOfMonth;
    weekdays.MonthlyDaysOfWeek = 0x01 | 0x08; // Sunday, Wednesday
    schedules.push_back(weekdays);
    schedules.push_back(Schedule(ssrOnce, {2025, 10, 26, 12, 0, 0, 0}));

    for (const char* base : {"2025-03-20 00:00:00", "2025-10-15 00:00:00"}) {
        const int64_t baseMoment =
            Moment(std::stoi(std::string(base, 4)), std::stoi(std::string(base + 5, 2)),
                   std::stoi(std::string(base + 8, 2)), 0, 0);
        for (const TScheduledScanDefinition& d : schedules) {
            const std::vector<std::string> expected = SystemdTimes(BuildCalendarExpressions(d), base);
            EXPECT_EQ(EngineTimes(d, baseMoment, TTriggerTimes::Calendar), expected)
                << BuildCalendarExpressions(d).front() << " from " << base;
            // Started long ago, the runs are the calendar's.
            EXPECT_EQ(EngineTimes(d, baseMoment, TTriggerTimes::Runs), expected);
        }
    }
}

TEST_F(ScheduleTriggersTest, IntervalsCountFromTheStart) {
    auto daily = Schedule(ssrDaily, {2025, 3, 1, 10, 0, 0, 0});
    daily.Interval = 3;
    EXPECT_EQ(EngineTimes(daily, Moment(2025, 2, 1, 0, 0), TTriggerTimes::Runs, 5),
              (std::vector<std::string>{"2025-03-01 10:00:00", "2025-03-04 10:00:00", "2025-03-07 10:00:00",
                                        "2025-03-10 10:00:00", "2025-03-13 10:00:00"}));
    // Across the spring change the run keeps its local time.
    EXPECT_EQ(
        EngineTimes(daily, Moment(2025, 3, 26, 0, 0), TTriggerTimes::Runs, 3),
        (std::vector<std::string>{"2025-03-28 10:00:00", "2025-03-31 10:00:00", "2025-04-03 10:00:00"}));

    // Every second week on Monday and Wednesday, from Wednesday 5 March:
    // Monday 3 March came before the start.
    auto weekly = Schedule(ssrWeekly, {2025, 3, 5, 18, 0, 0, 0});
    weekly.Interval = 2;
    weekly.DaysOfWeek = 0x02 | 0x08;
    EXPECT_EQ(EngineTimes(weekly, Moment(2025, 3, 1, 0, 0), TTriggerTimes::Runs, 5),
              (std::vector<std::string>{"2025-03-05 18:00:00", "2025-03-17 18:00:00", "2025-03-19 18:00:00",
                                        "2025-03-31 18:00:00", "2025-04-02 18:00:00"}));
    EXPECT_EQ(
        EngineTimes(weekly, Moment(2025, 3, 1, 0, 0), TTriggerTimes::Calendar, 3),
        (std::vector<std::string>{"2025-03-03 18:00:00", "2025-03-05 18:00:00", "2025-03-10 18:00:00"}));

    // A one-time schedule in the past has no next run.
    auto once = Schedule(ssrOnce, {2025, 3, 1, 10, 0, 0, 0});
    EXPECT_EQ(NextTriggerTime(once, Moment(2025, 3, 1, 10, 0), TTriggerTimes::Runs), -1);
    EXPECT_EQ(NextTriggerTime(once, Moment(2025, 3, 1, 9, 59), TTriggerTimes::Runs),
              Moment(2025, 3, 1, 10, 0));
    // A recurring schedule does not run before its start.
    auto later = Schedule(ssrDaily, {2025, 6, 1, 8, 0, 0, 0});
    EXPECT_EQ(NextTriggerTime(later, Moment(2025, 3, 1, 0, 0), TTriggerTimes::Runs),
              Moment(2025, 6, 1, 8, 0));
    EXPECT_EQ(NextTriggerTime(later, Moment(2025, 3, 1, 0, 0), TTriggerTimes::Calendar),
              Moment(2025, 3, 1, 8, 0));
}

TEST_F(ScheduleTriggersTest, ATimersStartIsLetThroughOnlyForARun) {
    auto daily = Schedule(ssrDaily, {2025, 3, 1, 10, 0, 0, 0});
    daily.Interval = 3;
    const std::pair<int64_t, bool> cases[] = {
        {Moment(2025, 3, 4, 10, 0, 2), true},   // on time
        {Moment(2025, 3, 4, 18, 0), true},      // late, after the machine woke
        {Moment(2025, 3, 5, 10, 0, 2), false},  // a day between runs
        {Moment(2025, 3, 5, 9, 0), true},       // still the last run's start
        {Moment(2025, 2, 27, 10, 0, 2), false}, // before the start
        {Moment(2025, 3, 1, 10, 0, 1), true},
    };
    for (const auto& [now, due] : cases)
        EXPECT_EQ(IsTriggerDue(daily, now), due) << Format(now);

    EXPECT_EQ(CountMissedRuns(daily, Moment(2025, 3, 1, 12, 0), Moment(2025, 3, 10, 10, 0, 30)), 2);
    EXPECT_EQ(CountMissedRuns(daily, Moment(2025, 3, 1, 12, 0), Moment(2025, 3, 10, 11, 0)), 3);
    EXPECT_EQ(CountMissedRuns(daily, Moment(2025, 3, 10, 12, 0), Moment(2025, 3, 10, 13, 0)), 0);
}

// Every 3 days from 03-03 (runs 03-03, 03-06, 03-09), the run day 03-06
// missed with the machine off; every 2 weeks on Mondays from 03-03.
TEST_F(ScheduleTriggersTest, AMissedRunOfAnIntervalIsCaughtUpOnce) {
    auto daily = Schedule(ssrDaily, {2025, 3, 3, 10, 0, 0, 0});
    daily.Interval = 3;
    daily.StartWhenAvailable = true;
    auto weekly = Schedule(ssrWeekly, {2025, 3, 3, 10, 0, 0, 0});
    weekly.Interval = 2;
    weekly.DaysOfWeek = 1 << 1;
    weekly.StartWhenAvailable = true;
    struct TCase {
        const TScheduledScanDefinition* Definition;
        bool StartWhenAvailable;
        int64_t LastRun;
        int64_t Now;
        bool Due;
    } const cases[] = {
        // On 03-07 at 12:00 the calendar's latest time is 03-07 10:00, no run day.
        {&daily, true, Moment(2025, 3, 3, 10, 5), Moment(2025, 3, 7, 12, 0), true},
        {&daily, false, Moment(2025, 3, 3, 10, 5), Moment(2025, 3, 7, 12, 0), false},
        // The day after the catch-up is no run again.
        {&daily, true, Moment(2025, 3, 7, 12, 5), Moment(2025, 3, 8, 10, 0, 2), false},
        // Off on 03-06 and 03-07: on 03-08 it runs once.
        {&daily, true, Moment(2025, 3, 3, 10, 5), Moment(2025, 3, 8, 10, 0, 2), true},
        {&daily, true, Moment(2025, 3, 6, 10, 5), Moment(2025, 3, 7, 10, 0, 2), false},
        {&daily, true, Moment(2025, 3, 3, 10, 5), Moment(2025, 3, 6, 10, 0, 2), true},
        // The run of Monday 03-17 missed; on 03-24, a Monday between runs.
        {&weekly, true, Moment(2025, 3, 3, 10, 5), Moment(2025, 3, 24, 10, 0, 2), true},
        {&weekly, true, Moment(2025, 3, 17, 10, 5), Moment(2025, 3, 24, 10, 0, 2), false},
    };
    for (const TCase& c : cases) {
        TScheduledScanDefinition d = *c.Definition;
        d.StartWhenAvailable = c.StartWhenAvailable;
        EXPECT_EQ(IsTimerStartDue(d, c.LastRun, c.Now), c.Due)
            << "every " << d.Interval << " since " << Format(c.LastRun) << " at " << Format(c.Now);
    }
}

} // namespace
} // namespace bh
