#pragma once
// The command line of a scheduled run, as main() receives it: the items after
// "--scheduled-scan", each an argument of its own.

#include "schedule/scheduled_scan_definition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct TScheduledScanArguments {
    std::string ScheduleId;
    std::string Name;
    std::string ScanPath;
    std::string OutputDirectory;
    int32_t KeepLast = kDefaultScheduledKeepLast;
    bool SaveOverviewReport = false;
    TScheduledScanReportDataKind ReportDataKind = ssrdNone;
    TScheduledScanReportDataFormat ReportDataFormat = ssrfXlsx;
};

// The first argument asks for a scheduled run ("--scheduled-scan" in any case).
bool IsScheduledScanCommandLine(const std::vector<std::string>& arguments);

// Parses the items after "--scheduled-scan"; false with the message of the
// first fault.
bool TryParseScheduledScanArguments(const std::vector<std::string>& items, TScheduledScanArguments& arguments,
                                    std::string& errorText);

} // namespace bh
