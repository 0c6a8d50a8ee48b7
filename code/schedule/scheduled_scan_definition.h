#pragma once
// A schedule: what to scan, where its results go, when it runs and which
// report it writes; its JSON form (stored with its timer and handed across an
// elevated restart), its defaults and its one-line description.

#include "platform/file_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct TMountEntry;

enum TScheduledScanRecurrence : uint8_t { ssrOnce, ssrDaily, ssrWeekly, ssrMonthly };

enum TScheduledScanReportDataKind : uint8_t {
    ssrdNone,
    ssrdFileTree,
    ssrdLargestFiles,
    ssrdNewestFiles,
    ssrdModifiedFiles,
    ssrdDuplicates
};

enum TScheduledScanReportDataFormat : uint8_t { ssrfXlsx, ssrfCsv };

// The outcome of one scan.
enum TScheduledScanRunKind : uint8_t { srkCancelled = 0, srkComplete = 1, srkWithFailures = 2 };

// Results and report runs kept when nothing else is said.
constexpr int32_t kDefaultScheduledKeepLast = 12;
// Every month of MonthsOfYear.
constexpr uint16_t kAllMonthsOfYear = 4095;
// Bit 4 of WeeksOfMonth: the last week.
constexpr uint16_t kLastWeekOfMonth = 16;

// A schedule writes at most one report: with a ReportDataKind other than
// ssrdNone, SaveOverviewReport is false (the writer and the reader enforce it).
struct TScheduledScanDefinition {
    std::string Id; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
    std::string Name;
    std::string ScanPath;
    std::string OutputDirectory;
    bool Enabled = false;
    bool RunElevated = false;
    bool RunWhenLoggedOff = false;
    bool StartWhenAvailable = false;
    bool StartOnlyOnACPower = false;
    bool StopOnBattery = false;
    bool WakeToRun = false;
    TDateTime StartAt = 0; // local; its time of day is that of every run
    TScheduledScanRecurrence Recurrence = ssrOnce;
    int32_t Interval = 0;      // every n days or weeks
    uint16_t DaysOfWeek = 0;   // bit 0 Sunday ... bit 6 Saturday
    uint16_t MonthsOfYear = 0; // bit 0 January ... bit 11 December
    uint32_t DaysOfMonth = 0;  // bit 0 day 1 ... bit 30 day 31
    bool RunOnLastDayOfMonth = false;
    bool UseMonthlyWeekdays = false;
    uint16_t WeeksOfMonth = 0; // bit 0 first week ... bit 3 fourth, bit 4 last
    uint16_t MonthlyDaysOfWeek = 0;
    int32_t KeepLast = 0;
    bool SaveOverviewReport = false;
    TScheduledScanReportDataKind ReportDataKind = ssrdNone;
    TScheduledScanReportDataFormat ReportDataFormat = ssrfXlsx;

    // A new weekly schedule of the path (empty: the root of the file system
    // holding the user's settings, or the home folder when that is "/"),
    // starting at the next full or half hour at least an hour from now.
    static TScheduledScanDefinition CreateDefault(const std::string& aScanPath);
    static TScheduledScanDefinition CreateDefault(const std::string& aScanPath, TDateTime now);

    // One flat object, every value a string, compact.
    std::string ToJson() const;
    // False for anything but a valid definition; Value holds what was read.
    // Paths are checked against the mount table given, else the process's.
    static bool TryFromJson(const std::string& text, TScheduledScanDefinition& value);
    static bool TryFromJson(const std::string& text, TScheduledScanDefinition& value,
                            const std::vector<TMountEntry>& mounts);

    // Only the report writes at most one report.
    bool WritesOverviewReport() const { return SaveOverviewReport && ReportDataKind == ssrdNone; }

    friend bool operator==(const TScheduledScanDefinition&, const TScheduledScanDefinition&) = default;
};

// "Once at Sat Mar 1, 2025 10:30 am", "Daily at 9:00 pm", "Every 3 days at
// ...", "Weekly at ...", "Every 2 weeks at ...", "Monthly at ...".
std::string DescribeSchedule(const TScheduledScanDefinition& definition);

TScheduledScanRunKind GetScheduledRunKind(bool cancelled, int32_t failCount);

} // namespace bh
