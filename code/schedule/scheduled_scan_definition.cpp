/*
 * Creates, saves, loads and describes scheduled scan definitions. ToJson writes the scalar values
 * as strings, and TryFromJson reads them back through small readers that fall back on missing or
 * unreadable values, then refuses a definition that could not be run. The start time is local in
 * memory, but is saved with its UTC offset, so it keeps its moment when read under another time
 * zone. DescribeSchedule gives the short text of the recurrence.
 */
#include "schedule/scheduled_scan_definition.h"

#include "foundation/log_text.h"
#include "platform/calendar_days.h"
#include "platform/known_folders.h"
#include "platform/local_time.h"
#include "platform/locale_format.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_text.h"
#include "storage/json_settings.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace bh {

namespace {

// Written by ToJson and the highest version TryFromJson accepts: 1 to 3 are read, 4 is refused.
constexpr int kJsonVersion = 3;

// Works in minutes since the epoch so that a carry over midnight, month or year needs no special
// case; seconds and milliseconds stay as they are.
TSystemTime AddMinutes(TSystemTime time, int64_t minutes) {
    int64_t total =
        DaysSinceEpochOf(time.Year, time.Month, time.Day) * 1440 + time.Hour * 60 + time.Minute + minutes;
    // Rounds down for negative totals too, where plain division rounds towards zero. A total of -1
    // gives day -1 with 1439 minutes left, which is 23:59 of the day before.
    const int64_t days = total >= 0 ? total / 1440 : (total - 1439) / 1440;
    total -= days * 1440;
    DateOfDaysSinceEpoch(days, time.Year, time.Month, time.Day);
    time.Hour = static_cast<int>(total / 60);
    time.Minute = static_cast<int>(total % 60);
    return time;
}

// The offset is the one in force at the start's own moment, not today's, so a summer start saved
// in winter carries the summer offset.
std::string FormatStartAt(TDateTime value) {
    const TSystemTime local = DecodeDateTime(value);
    int64_t offset = 0;
    MomentToLocalTime(LocalTimeToMoment(local).UnixSeconds, &offset);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.Year, local.Month, local.Day,
                  local.Hour, local.Minute, local.Second, local.Millisecond);
    std::string result = text;
    if (offset == 0)
        return result + "Z";
    // The sign is written apart, so the parts are taken from the magnitude: 19800 seconds give
    // "+05:30" and -12600 give "-03:30".
    const int64_t magnitude = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 3600), static_cast<int>(magnitude / 60 % 60));
    return result + text;
}

// Digits of a fixed count at pos.
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& value) {
    // The position moves only on success; on failure value may hold the digits read so far.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// Leaves the position alone when the character differs, which lets the caller test for optional
// parts one after another.
bool Accept(std::string_view text, size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// "yyyy-mm-dd[Thh:nn[:ss[.fff]]][Z|+hh[:mm]|-hh[:mm]]" as a local time; a
// text without an offset is local already.
bool TryParseIso8601(std::string_view text, TDateTime& value) {
    TSystemTime st;
    size_t pos = 0;
    if (!ReadDigits(text, pos, 4, st.Year) || !Accept(text, pos, '-') ||
        !ReadDigits(text, pos, 2, st.Month) || !Accept(text, pos, '-') || !ReadDigits(text, pos, 2, st.Day))
        return false;
    if (Accept(text, pos, 'T') || Accept(text, pos, ' ')) {
        if (!ReadDigits(text, pos, 2, st.Hour) || !Accept(text, pos, ':') ||
            !ReadDigits(text, pos, 2, st.Minute))
            return false;
        if (Accept(text, pos, ':')) {
            if (!ReadDigits(text, pos, 2, st.Second))
                return false;
            if (Accept(text, pos, '.') || Accept(text, pos, ',')) {
                int digits = 0, fraction = 0;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    // Digits after the third are read but dropped, without rounding: ".12345"
                    // gives 123 milliseconds. Shorter fractions are scaled up below, so ".5" gives
                    // 500.
                    if (digits < 3)
                        fraction = fraction * 10 + (text[pos] - '0');
                    ++digits;
                    ++pos;
                }
                if (digits == 0)
                    return false;
                for (int i = digits; i < 3; ++i)
                    fraction *= 10;
                st.Millisecond = fraction;
            }
        }
    }
    TDateTime probe = 0;
    // Until here only the digit counts were checked. Fields that EncodeDateTime rejects must end
    // the parse before the offset arithmetic uses them.
    if (!EncodeDateTime(st, probe))
        return false;
    if (pos == text.size()) {
        value = probe;
        return true;
    }
    int64_t offsetMinutes = 0;
    if (Accept(text, pos, 'Z')) {
        offsetMinutes = 0;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos++] == '-';
        int hours = 0, minutes = 0;
        if (!ReadDigits(text, pos, 2, hours))
            return false;
        // Minutes may follow with a colon, directly or not at all: "+05:30", "+0530" and "+05" are
        // all read. After a colon they are required.
        if (Accept(text, pos, ':') ? !ReadDigits(text, pos, 2, minutes)
                                   : (pos < text.size() && !ReadDigits(text, pos, 2, minutes)))
            return false;
        if (hours > 23 || minutes > 59)
            return false;
        offsetMinutes = (hours * 60 + minutes) * (negative ? -1 : 1);
    } else {
        return false;
    }
    if (pos != text.size())
        return false;
    // Local time is UTC plus the offset, so the offset is taken off: 10:00 at +02:00 is 08:00 UTC.
    const int64_t utcSeconds = DaysSinceEpochOf(st.Year, st.Month, st.Day) * 86400 + st.Hour * 3600 +
                               st.Minute * 60 + st.Second - offsetMinutes * 60;
    TSystemTime local = MomentToLocalTime(utcSeconds);
    // The count above is in whole seconds, so the milliseconds are put back from the text.
    local.Millisecond = st.Millisecond;
    return EncodeDateTime(local, value);
}

// The fallback is for a missing or empty value only; any other text than "true" or "1", such as
// "yes", reads as false.
bool ReadBoolean(const nlohmann::json& object, std::string_view key, bool fallback) {
    const std::string text = ReadJsonString(object, key);
    if (text.empty())
        return fallback;
    return SameTextAscii(text, "true") || text == "1";
}

// The integer under the key, or the fallback when missing or not an integer.
int64_t ReadInteger(const nlohmann::json& object, std::string_view key, int64_t fallback, int64_t minimum,
                    int64_t maximum) {
    int64_t value = 0;
    // A number outside the range is replaced by the fallback, not moved to the nearest limit.
    if (!TryParseDecimal(ReadJsonString(object, key), value) || value < minimum || value > maximum)
        return fallback;
    return value;
}

int64_t ReadInt32(const nlohmann::json& object, std::string_view key, int64_t fallback) {
    return ReadInteger(object, key, fallback, INT32_MIN, INT32_MAX);
}

// Hours 0 and 12 both show as 12, with "am" and "pm" telling them apart; 13 shows as 1 pm.
std::string FormatTwelveHourTime(const TSystemTime& time) {
    const int hour = time.Hour % 12 == 0 ? 12 : time.Hour % 12;
    char minutes[8];
    std::snprintf(minutes, sizeof minutes, "%02d", time.Minute);
    return std::to_string(hour) + UserFormatSettings().TimeSeparator + minutes +
           (time.Hour < 12 ? " am" : " pm");
}

// Offers the mount that holds the user's application data. When that is the root file system or
// cannot be found, the home folder is used instead of a scan of everything.
std::string DefaultScanPath() {
    const std::string mountPoint = GetMountPointOfPath(GetRoamingAppDataFolder());
    if (mountPoint.empty() || mountPoint == "/")
        return GetHomeFolder();
    return mountPoint;
}

} // namespace

TScheduledScanDefinition TScheduledScanDefinition::CreateDefault(const std::string& aScanPath) {
    return CreateDefault(aScanPath, NowLocal());
}

TScheduledScanDefinition TScheduledScanDefinition::CreateDefault(const std::string& aScanPath,
                                                                 TDateTime now) {
    TScheduledScanDefinition d;
    d.Id = CreateGuidText();
    d.ScanPath = NormalizeSchedulePath(aScanPath);
    if (d.ScanPath.empty())
        d.ScanPath = DefaultScanPath();
    d.Name = "New weekly scan";
    // The folder is derived from the name, so the name must be set first.
    d.OutputDirectory = GetScheduledOutputFolder(d.Name);
    d.Enabled = d.RunElevated = d.StartWhenAvailable = d.StartOnlyOnACPower = d.StopOnBattery = true;
    // Lingering keeps the user's manager running after logout: only when asked for.
    d.RunWhenLoggedOff = d.WakeToRun = false;

    TSystemTime start = DecodeDateTime(now);
    start.Second = start.Millisecond = 0;
    start = AddMinutes(start, 60);
    // Moves the start to the next full or half hour, and leaves it when already there. From 14:10
    // the added hour gives 15:10 and 20 more minutes give 15:30; from 14:00 the start is 15:00.
    start = AddMinutes(start, (30 - start.Minute % 30) % 30);
    EncodeDateTime(start, d.StartAt);

    d.Recurrence = ssrWeekly;
    d.Interval = 1;
    // Taken from the rounded start, not from now, since the added time can pass midnight: a
    // definition made on Monday at 23:40 starts on Tuesday at 01:00 and must run on Tuesdays.
    d.DaysOfWeek = static_cast<uint16_t>(1u << DayOfWeekOf(start.Year, start.Month, start.Day));
    d.MonthsOfYear = kAllMonthsOfYear;
    d.DaysOfMonth = 1u << (start.Day - 1);
    d.KeepLast = kDefaultScheduledKeepLast;
    d.RunOnLastDayOfMonth = d.UseMonthlyWeekdays = d.SaveOverviewReport = false;
    d.WeeksOfMonth = d.MonthlyDaysOfWeek = 0;
    d.ReportDataKind = ssrdNone;
    d.ReportDataFormat = ssrfXlsx;
    return d;
}

// The ordered JSON type keeps the keys in the order they are set here. A new field also needs its
// reader in TryFromJson, or it is lost on loading.
std::string TScheduledScanDefinition::ToJson() const {
    nlohmann::ordered_json j;
    j["Version"] = std::to_string(kJsonVersion);
    j["Id"] = Id;
    j["Name"] = Name;
    j["ScanPath"] = ScanPath;
    j["OutputDirectory"] = OutputDirectory;
    j["Enabled"] = TrueFalse(Enabled);
    j["RunElevated"] = TrueFalse(RunElevated);
    j["RunWhenLoggedOff"] = TrueFalse(RunWhenLoggedOff);
    j["StartWhenAvailable"] = TrueFalse(StartWhenAvailable);
    j["StartOnlyOnACPower"] = TrueFalse(StartOnlyOnACPower);
    j["StopOnBattery"] = TrueFalse(StopOnBattery);
    j["WakeToRun"] = TrueFalse(WakeToRun);
    j["StartAt"] = FormatStartAt(StartAt);
    j["Recurrence"] = std::to_string(static_cast<int>(Recurrence));
    j["Interval"] = std::to_string(Interval);
    j["DaysOfWeek"] = std::to_string(DaysOfWeek);
    j["MonthsOfYear"] = std::to_string(MonthsOfYear);
    j["DaysOfMonth"] = std::to_string(DaysOfMonth);
    j["RunOnLastDayOfMonth"] = TrueFalse(RunOnLastDayOfMonth);
    j["UseMonthlyWeekdays"] = TrueFalse(UseMonthlyWeekdays);
    j["WeeksOfMonth"] = std::to_string(WeeksOfMonth);
    j["MonthlyDaysOfWeek"] = std::to_string(MonthlyDaysOfWeek);
    j["KeepLast"] = std::to_string(KeepLast);
    j["SaveOverviewReport"] = TrueFalse(WritesOverviewReport());
    j["ReportDataKind"] = std::to_string(static_cast<int>(ReportDataKind));
    j["ReportDataFormat"] = std::to_string(static_cast<int>(ReportDataFormat));
    // JSON is UTF-8: bytes of a name or path that are not become U+FFFD.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads the current mount table for the path checks; a caller that already holds one can pass it
// to the other overload.
bool TScheduledScanDefinition::TryFromJson(const std::string& text, TScheduledScanDefinition& value) {
    return TryFromJson(text, value, ReadMountTable());
}

bool TScheduledScanDefinition::TryFromJson(const std::string& text, TScheduledScanDefinition& value,
                                           const std::vector<TMountEntry>& mounts) {
    // Cleared first, so nothing of an earlier definition remains. After a false result the value
    // may be partly filled and is not to be used.
    value = TScheduledScanDefinition{};
    const std::optional<nlohmann::json> parsed = ParseJsonObjects(text, TJsonObjectCount::One);
    if (!parsed || !parsed->is_object())
        return false;
    const nlohmann::json& j = *parsed;
    const int64_t version = ReadInt32(j, "Version", 0);
    // A missing or unreadable version reads as 0 and is refused.
    if (version < 1 || version > kJsonVersion)
        return false;
    value.Id = ReadJsonString(j, "Id");
    value.Name = ReadJsonString(j, "Name");
    value.ScanPath = NormalizeSchedulePath(ReadJsonString(j, "ScanPath"));
    value.OutputDirectory = NormalizeSchedulePath(ReadJsonString(j, "OutputDirectory"));
    // These fallbacks apply to missing keys and differ from a new definition's values:
    // RunWhenLoggedOff reads as true here, while CreateDefault sets it to false.
    value.Enabled = ReadBoolean(j, "Enabled", true);
    value.RunElevated = ReadBoolean(j, "RunElevated", true);
    value.RunWhenLoggedOff = ReadBoolean(j, "RunWhenLoggedOff", true);
    value.StartWhenAvailable = ReadBoolean(j, "StartWhenAvailable", true);
    value.StartOnlyOnACPower = ReadBoolean(j, "StartOnlyOnACPower", true);
    value.StopOnBattery = ReadBoolean(j, "StopOnBattery", true);
    value.WakeToRun = ReadBoolean(j, "WakeToRun", false);
    // An unreadable start does not refuse the definition; the time of loading takes its place.
    if (!TryParseIso8601(ReadJsonString(j, "StartAt"), value.StartAt))
        value.StartAt = NowLocal();
    const int64_t recurrence = ReadInt32(j, "Recurrence", ssrWeekly);
    // A missing recurrence becomes weekly, but a number outside the known ones refuses the
    // definition, since guessing would run it at other times. The report kind and format below
    // follow the same rule.
    if (recurrence < ssrOnce || recurrence > ssrMonthly)
        return false;
    value.Recurrence = static_cast<TScheduledScanRecurrence>(recurrence);
    value.Interval = static_cast<int32_t>(ReadInt32(j, "Interval", 1));
    value.DaysOfWeek = static_cast<uint16_t>(ReadInt32(j, "DaysOfWeek", 0));
    value.MonthsOfYear = static_cast<uint16_t>(ReadInt32(j, "MonthsOfYear", kAllMonthsOfYear));
    value.DaysOfMonth = static_cast<uint32_t>(ReadInteger(j, "DaysOfMonth", 0, 0, UINT32_MAX));
    value.RunOnLastDayOfMonth = ReadBoolean(j, "RunOnLastDayOfMonth", false);
    value.UseMonthlyWeekdays = ReadBoolean(j, "UseMonthlyWeekdays", false);
    value.WeeksOfMonth = static_cast<uint16_t>(ReadInt32(j, "WeeksOfMonth", 0));
    value.MonthlyDaysOfWeek = static_cast<uint16_t>(ReadInt32(j, "MonthlyDaysOfWeek", 0));
    value.KeepLast = static_cast<int32_t>(ReadInt32(j, "KeepLast", kDefaultScheduledKeepLast));
    value.SaveOverviewReport = ReadBoolean(j, "SaveOverviewReport", false);
    const int64_t kind = ReadInt32(j, "ReportDataKind", ssrdNone);
    if (kind < ssrdNone || kind > ssrdDuplicates)
        return false;
    value.ReportDataKind = static_cast<TScheduledScanReportDataKind>(kind);
    // Keeps the rule of the command line: a data report replaces the overview report.
    if (value.ReportDataKind != ssrdNone)
        value.SaveOverviewReport = false;
    const int64_t format = ReadInt32(j, "ReportDataFormat", ssrfXlsx);
    if (format < ssrfXlsx || format > ssrfCsv)
        return false;
    value.ReportDataFormat = static_cast<TScheduledScanReportDataFormat>(format);
    // The interval must be above zero because the run search takes remainders by it. Both paths
    // are checked against the given mounts, so the same text can pass on one machine and fail on
    // another.
    return IsGuidText(value.Id) && !value.Name.empty() && !value.ScanPath.empty() &&
           !value.OutputDirectory.empty() && IsLocalFullPath(value.ScanPath, mounts) &&
           IsLocalFullPath(value.OutputDirectory, mounts) && value.Interval > 0 && value.KeepLast > 0;
}

// Names only the recurrence, the interval and the time: interval 2, weekly at 15:30, reads "Every
// 2 weeks at 3:30 pm" with ":" as separator. The chosen weekdays, months and days are not
// mentioned, nor is the interval of a monthly schedule.
std::string DescribeSchedule(const TScheduledScanDefinition& definition) {
    const TSystemTime start = DecodeDateTime(definition.StartAt);
    const std::string time = FormatTwelveHourTime(start);
    switch (definition.Recurrence) {
    case ssrOnce:
        // The day is added as a plain number, so the third reads "3" and not "03".
        return "Once at " + FormatSystemTime("%a %b ", start) + std::to_string(start.Day) + ", " +
               std::to_string(start.Year) + " " + time;
    case ssrDaily:
        return definition.Interval == 1 ? "Daily at " + time
                                        : "Every " + std::to_string(definition.Interval) + " days at " + time;
    case ssrWeekly:
        return definition.Interval == 1
                   ? "Weekly at " + time
                   : "Every " + std::to_string(definition.Interval) + " weeks at " + time;
    case ssrMonthly:
        return "Monthly at " + time;
    }
    return {};
}

// Cancelling outranks failures: a cancelled run with failed items still counts as cancelled. A
// negative count is taken as no failures.
TScheduledScanRunKind GetScheduledRunKind(bool cancelled, int32_t failCount) {
    if (cancelled)
        return srkCancelled;
    return failCount <= 0 ? srkComplete : srkWithFailures;
}

} // namespace bh
