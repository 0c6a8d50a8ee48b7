#pragma once
// "last-run.txt" in a schedule's results folder: what the last run did, in
// ten "Key=value" lines (UTF-8 with byte-order mark, CR LF), read back by the
// Schedules window for the last run's time and result.

#include "platform/file_time.h"

#include <cstdint>
#include <string>

namespace bh {

inline constexpr const char* kLastRunFileName = "last-run.txt";

struct TLastRunRecord {
    TDateTime Time = 0; // local
    int32_t ExitCode = 0;
    std::string ScheduleId;
    std::string ScanPath;
    bool Elevated = false;
    bool DirectScan = false;
    std::string Result;
    std::string OverviewReport;
    std::string DataExport;
    std::string Message;
};

std::string FormatLastRunFile(const TLastRunRecord& record);
// False when the text holds no time and exit code.
bool ParseLastRunFile(const std::string& text, TLastRunRecord& record);

// Writes the file in the folder (created when missing), replacing an older
// one in one step; every failure is logged and swallowed.
void WriteLastRunFile(const std::string& outputDirectory, const TLastRunRecord& record);
// The folder's file; false when it is missing or unreadable.
bool ReadLastRunFile(const std::string& outputDirectory, TLastRunRecord& record);

} // namespace bh
