// Schedule definitions: the JSON form both ways with its defaults and
// refusals, the default schedule, and the one-line description.

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/mount_table.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_test_support.h"
#include "schedule/scheduled_scan_definition.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bh {
namespace {

// Checks schedule definitions by writing them as JSON, reading them back and comparing fields, and
// checks the default schedule and the descriptions by tables. Most JSON tests start from one valid
// sample and change or drop a single member of its text, so a refusal or a default can be traced
// to that member. Start times are local times without a zone of their own; the fixture therefore
// holds the process in one time zone, on which the offsets in the expected texts depend. The kind
// of a finished run is tested apart, without the fixture.
TDateTime Local(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    TDateTime value = 0;
    EXPECT_TRUE(EncodeDateTime(TSystemTime{year, month, day, hour, minute, second, ms}, value));
    return value;
}

class ScheduledScanDefinitionTest : public test::ScheduleTest {
protected:
    // A valid definition that uses every field.
    TScheduledScanDefinition Sample() const {
        TScheduledScanDefinition d;
        d.Id = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
        d.Name = "Photos \"daily\" \\ Ünïcode";
        d.ScanPath = fHome.Path();
        d.OutputDirectory = fHome / "data/out";
        d.Enabled = true;
        d.RunWhenLoggedOff = true;
        d.StartOnlyOnACPower = true;
        d.WakeToRun = true;
        d.StartAt = Local(2025, 7, 1, 10, 30, 0, 250);
        d.Recurrence = ssrMonthly;
        d.Interval = 1;
        // Bit 0 is Sunday, so 0x41 is Sunday and Saturday, written as 65.
        d.DaysOfWeek = 0x41;
        // Bit 0 is January, so bits 4 to 7 are May to August, written as 240.
        d.MonthsOfYear = 0x0F0;
        // Days 1 and 31. Day 31 takes the top bit, so the mask has to stay unsigned on its way
        // through the JSON: 2147483649, not a negative number.
        d.DaysOfMonth = 0x80000001u;
        d.RunOnLastDayOfMonth = true;
        d.UseMonthlyWeekdays = true;
        // Bits 1 and 4: the second and the last week of the month.
        d.WeeksOfMonth = 0x12;
        d.MonthlyDaysOfWeek = 0x02;
        d.KeepLast = 7;
        d.ReportDataKind = ssrdDuplicates;
        d.ReportDataFormat = ssrfCsv;
        return d;
    }
    // The sample's JSON with one member replaced (or removed for nullopt).
    std::string SampleWith(const std::string& key, const std::optional<nlohmann::json>& value) const {
        // The ordered form keeps the members in the order they were written, so the text differs
        // from the sample's in the one member alone.
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(Sample().ToJson());
        if (value)
            j[key] = *value;
        else
            j.erase(key);
        return j.dump();
    }
    // A member, so that the zone is set before each test's body runs. A test may put another zone
    // over it for a block.
    test::ScopedTimeZone fZone{"Europe/Berlin"};
};

// The JSON covers the written members but holds the start only to the millisecond. The start is
// therefore also compared as a number, in days, within half a millisecond.
void ExpectSame(const TScheduledScanDefinition& a, const TScheduledScanDefinition& b) {
    EXPECT_EQ(a.ToJson(), b.ToJson());
    EXPECT_NEAR(a.StartAt, b.StartAt, 0.5 / 86400000.0);
}

TEST_F(ScheduledScanDefinitionTest, WritesEveryMemberAsTextAndReadsItBack) {
    TScheduledScanDefinition d = Sample();
    // Numbers and booleans are written as strings too, and enumerations by their number: monthly
    // is 3. The start carries the offset of its own date, +02:00 in July.
    EXPECT_EQ(d.ToJson(),
              "{\"Version\":\"3\",\"Id\":\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\","
              "\"Name\":\"Photos \\\"daily\\\" \\\\ Ünïcode\",\"ScanPath\":\"" +
                  fHome.Path() + "\",\"OutputDirectory\":\"" + fHome.Path() +
                  "/data/out\",\"Enabled\":\"True\",\"RunElevated\":\"False\","
                  "\"RunWhenLoggedOff\":\"True\",\"StartWhenAvailable\":\"False\","
                  "\"StartOnlyOnACPower\":\"True\",\"StopOnBattery\":\"False\",\"WakeToRun\":\"True\","
                  "\"StartAt\":\"2025-07-01T10:30:00.250+02:00\",\"Recurrence\":\"3\",\"Interval\":\"1\","
                  "\"DaysOfWeek\":\"65\",\"MonthsOfYear\":\"240\",\"DaysOfMonth\":\"2147483649\","
                  "\"RunOnLastDayOfMonth\":\"True\",\"UseMonthlyWeekdays\":\"True\","
                  "\"WeeksOfMonth\":\"18\",\"MonthlyDaysOfWeek\":\"2\",\"KeepLast\":\"7\","
                  "\"SaveOverviewReport\":\"False\",\"ReportDataKind\":\"5\",\"ReportDataFormat\":\"1\"}");
    TScheduledScanDefinition read;
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(d.ToJson(), read));
    ExpectSame(read, d);

    // Winter time has its own offset; UTC ends in Z.
    d.StartAt = Local(2025, 1, 15, 8, 0);
    EXPECT_NE(d.ToJson().find("\"StartAt\":\"2025-01-15T08:00:00.000+01:00\""), std::string::npos);
    {
        // The stored start is unchanged and still reads 08:00. The zone in force at the time of
        // writing decides the suffix alone.
        test::ScopedTimeZone utc("UTC");
        EXPECT_NE(d.ToJson().find("\"StartAt\":\"2025-01-15T08:00:00.000Z\""), std::string::npos);
    }
    // Another zone's time is converted to local time.
    ASSERT_TRUE(
        TScheduledScanDefinition::TryFromJson(SampleWith("StartAt", "2025-07-01T05:15:00-03:00"), read));
    // 05:15 at -03:00 is 08:15 UTC, which is 10:15 in Berlin in July.
    EXPECT_NEAR(read.StartAt, Local(2025, 7, 1, 10, 15), 1e-9);
}

TEST_F(ScheduledScanDefinitionTest, AtMostOneReportWhateverWasAsked) {
    TScheduledScanDefinition d = Sample();
    d.SaveOverviewReport = true;
    d.ReportDataKind = ssrdLargestFiles;
    const std::string json = d.ToJson();
    // Both reports are set before writing, and the data report wins.
    EXPECT_NE(json.find("\"SaveOverviewReport\":\"False\",\"ReportDataKind\":\"2\""), std::string::npos);
    TScheduledScanDefinition read;
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(json, read));
    EXPECT_FALSE(read.SaveOverviewReport);
    // The same rule holds on reading: the sample's data report is set, so the true in the text is
    // dropped.
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("SaveOverviewReport", "true"), read));
    EXPECT_FALSE(read.SaveOverviewReport);
}

TEST_F(ScheduledScanDefinitionTest, RefusesWhatIsNoValidDefinition) {
    struct Case {
        std::string Key;
        std::optional<nlohmann::json> Value;
    };
    // Each case spoils one member. The enumerations are tried one past their last value:
    // recurrence ends at 3, the kind of report data at 5 and its format at 1. A case without a
    // value removes the member.
    const Case cases[] = {
        {"Version", "4"},
        {"Version", std::nullopt},
        {"Version", "0"},
        {"Recurrence", "4"},
        {"ReportDataKind", "6"},
        {"ReportDataFormat", "2"},
        {"KeepLast", "0"},
        {"Interval", "0"},
        {"Id", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
        {"Name", ""},
        {"ScanPath", "relative/path"},
        {"OutputDirectory", std::nullopt},
        {"Interval", "-3"},
        {"Id", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FZ}"},
    };
    TScheduledScanDefinition read;
    for (const Case& c : cases)
        EXPECT_FALSE(TScheduledScanDefinition::TryFromJson(SampleWith(c.Key, c.Value), read))
            << c.Key << " = " << (c.Value ? c.Value->dump() : "missing");
    // The text must be exactly one JSON object: an array, a bare string, a cut-off object and
    // anything after the closing brace are refused.
    for (const char* text : {"", "[]", "\"text\"", "{", "{} {}", "{\"Version\":\"3\"} x"})
        EXPECT_FALSE(TScheduledScanDefinition::TryFromJson(text, read)) << text;
}

TEST_F(ScheduledScanDefinitionTest, MissingOrOddValuesTakeTheirDefaults) {
    TScheduledScanDefinition read;
    // Version 1 is still read, here as a JSON number instead of text.
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("Version", 1), read));
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("Recurrence", std::nullopt), read));
    // The sample is monthly, so weekly can only be the default.
    EXPECT_EQ(read.Recurrence, ssrWeekly);

    // A start that cannot be read becomes the current time. The clock is read before and after the
    // call to enclose it; the margin of 1e-6 days is about 0.09 seconds.
    const TDateTime before = NowLocal();
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("StartAt", "next Tuesday"), read));
    EXPECT_GE(read.StartAt, before - 1e-6);
    EXPECT_LE(read.StartAt, NowLocal() + 1e-6);

    struct Case {
        nlohmann::json Value;
        bool Enabled;
    };
    // Text other than true or 1 means false, as yes shows. Empty text and an object hold no
    // answer, so the default, true, applies.
    for (const Case& c : {Case{"TRUE", true}, Case{"1", true}, Case{true, true}, Case{"yes", false},
                          Case{"", true}, Case{"0", false}, Case{nlohmann::json::object(), true}}) {
        ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("Enabled", c.Value), read)) << c.Value;
        EXPECT_EQ(read.Enabled, c.Enabled) << c.Value;
    }

    // Numbers may be JSON numbers; 16-bit fields keep their low bits; an
    // unsigned mask out of range or not a number falls back.
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("KeepLast", 30), read));
    EXPECT_EQ(read.KeepLast, 30);
    // 65537 is 0x10001, whose low 16 bits are 1: Sunday alone.
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("DaysOfWeek", "65537"), read));
    EXPECT_EQ(read.DaysOfWeek, 1);
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("MonthsOfYear", "many"), read));
    // 4095 has the low twelve bits set: every month.
    EXPECT_EQ(read.MonthsOfYear, 4095);
    // One above the largest 32-bit value, a negative number and no number. The -1 must not wrap
    // round to a mask with all days set.
    for (const char* mask : {"4294967296", "-1", "x"}) {
        ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("DaysOfMonth", mask), read));
        EXPECT_EQ(read.DaysOfMonth, 0u) << mask;
    }
    ASSERT_TRUE(TScheduledScanDefinition::TryFromJson(SampleWith("DaysOfMonth", "4294967295"), read));
    EXPECT_EQ(read.DaysOfMonth, 0xFFFFFFFFu);

    // Paths are normalised on the way in.
    ASSERT_TRUE(
        TScheduledScanDefinition::TryFromJson(SampleWith("ScanPath", " \"" + fHome.Path() + "/\" "), read));
    // The outer spaces, the quotes and the closing slash are all gone.
    EXPECT_EQ(read.ScanPath, fHome.Path());
}

TEST_F(ScheduledScanDefinitionTest, TheDefaultStartsOnTheNextHalfHourAnHourAhead) {
    struct Case {
        TDateTime Now;
        TDateTime Start;
        uint16_t DaysOfWeek;
        uint32_t DaysOfMonth;
    };
    // One hour is added, seconds are dropped, and the result goes up to the next half hour unless
    // it is on one. 23:40 gives 00:40 and then 01:00; 10:17:45 gives 11:17 and then 11:30;
    // 10:00:10 stays at 11:00. The masks follow the day of the start and not of the present: the
    // last case starts on Wednesday 1 January, which is bit 3 of the week and bit 0 of the month.
    const Case cases[] = {
        {Local(2025, 3, 1, 23, 40), Local(2025, 3, 2, 1, 0), 1, 1u << 1}, // Saturday night gives Sunday
        {Local(2025, 3, 3, 10, 17, 45), Local(2025, 3, 3, 11, 30), 2, 1u << 2},
        {Local(2025, 3, 3, 10, 0, 10), Local(2025, 3, 3, 11, 0), 2, 1u << 2},
        {Local(2024, 12, 31, 23, 30), Local(2025, 1, 1, 0, 30), 1u << 3, 1},
    };
    for (const Case& c : cases) {
        // The present time is passed in, so the expected starts do not depend on the clock.
        const TScheduledScanDefinition d = TScheduledScanDefinition::CreateDefault("/srv/data/", c.Now);
        EXPECT_NEAR(d.StartAt, c.Start, 1e-9);
        EXPECT_EQ(d.DaysOfWeek, c.DaysOfWeek);
        EXPECT_EQ(d.DaysOfMonth, c.DaysOfMonth);
        EXPECT_EQ(d.ScanPath, "/srv/data");
        EXPECT_EQ(d.Name, "New weekly scan");
        EXPECT_EQ(d.OutputDirectory, GetSavedScansFolder() + "/Scheduled/New weekly scan");
        EXPECT_EQ(d.Recurrence, ssrWeekly);
        EXPECT_EQ(d.KeepLast, 12);
        EXPECT_TRUE(d.Enabled && d.RunElevated && d.StartWhenAvailable && d.StartOnlyOnACPower &&
                    d.StopOnBattery && !d.WakeToRun);
        EXPECT_FALSE(d.RunWhenLoggedOff) << "only when logged on";
    }
    const TScheduledScanDefinition a = TScheduledScanDefinition::CreateDefault("");
    const TScheduledScanDefinition b = TScheduledScanDefinition::CreateDefault("");
    EXPECT_NE(a.Id, b.Id);
    // Without a path the default scans the mount that holds the home folder's config, or the home
    // folder itself when that mount is the root.
    const std::string mount = GetMountPointOfPath(fHome / "config");
    EXPECT_EQ(a.ScanPath, mount == "/" ? fHome.Path() : mount);
    // A default must pass the reader's own checks, or it could not be loaded again once written.
    TScheduledScanDefinition read;
    EXPECT_TRUE(TScheduledScanDefinition::TryFromJson(a.ToJson(), read));
}

TEST_F(ScheduledScanDefinitionTest, DescribesTheRecurrenceAndTime) {
    TScheduledScanDefinition d = Sample();
    struct Case {
        TScheduledScanRecurrence Recurrence;
        int32_t Interval;
        TDateTime Start;
        std::string Text;
    };
    // An interval of 1 has its own word and a larger one is counted out. Midnight is 12:00 am and
    // noon 12:00 pm. Only a one-time schedule shows its date, and a recurrence outside the
    // enumeration gives empty text.
    const Case cases[] = {
        {ssrOnce, 1, Local(2025, 3, 1, 10, 30), "Once at Sat Mar 1, 2025 10:30 am"},
        {ssrDaily, 1, Local(2025, 3, 1, 21, 5), "Daily at 9:05 pm"},
        {ssrDaily, 3, Local(2025, 3, 1, 0, 0), "Every 3 days at 12:00 am"},
        {ssrWeekly, 1, Local(2025, 3, 1, 12, 0), "Weekly at 12:00 pm"},
        {ssrWeekly, 2, Local(2025, 3, 1, 23, 59), "Every 2 weeks at 11:59 pm"},
        {ssrMonthly, 1, Local(2025, 3, 1, 6, 0), "Monthly at 6:00 am"},
        {static_cast<TScheduledScanRecurrence>(9), 1, Local(2025, 3, 1, 6, 0), ""},
    };
    for (const Case& c : cases) {
        d.Recurrence = c.Recurrence;
        d.Interval = c.Interval;
        d.StartAt = c.Start;
        EXPECT_EQ(DescribeSchedule(d), c.Text);
    }
}

TEST(ScheduledRunKind, CancelledWinsThenFailures) {
    // Cancelling outranks the three failures. Further down, a negative count is taken as no
    // failures.
    EXPECT_EQ(GetScheduledRunKind(true, 3), srkCancelled);
    EXPECT_EQ(GetScheduledRunKind(false, 0), srkComplete);
    EXPECT_EQ(GetScheduledRunKind(false, -1), srkComplete);
    EXPECT_EQ(GetScheduledRunKind(false, 2), srkWithFailures);
}

} // namespace
} // namespace bh
