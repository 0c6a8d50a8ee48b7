#include "schedule/scheduled_scan_arguments.h"

#include "platform/text.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_text.h"

namespace bh {

namespace {

// The integer value within the range, or nothing.
bool ReadRange(const std::string& Value, int64_t Minimum, int64_t Maximum, int64_t& Result) {
    return TryParseDecimal(Value, Result) && Result >= Minimum && Result <= Maximum;
}

} // namespace

bool IsScheduledScanCommandLine(const std::vector<std::string>& Arguments) {
    return !Arguments.empty() && SameTextAscii(Arguments.front(), "--scheduled-scan");
}

bool TryParseScheduledScanArguments(const std::vector<std::string>& Items, TScheduledScanArguments& Arguments,
                                    std::string& ErrorText) {
    Arguments = TScheduledScanArguments{};
    ErrorText.clear();
    bool hasBase64Name = false;
    std::string base64Name;
    auto fail = [&](std::string text) {
        ErrorText = std::move(text);
        return false;
    };
    for (size_t i = 0; i < Items.size(); ++i) {
        const std::string& item = Items[i];
        const bool hasValue = i + 1 < Items.size();
        auto is = [&](const char* option) { return hasValue && SameTextAscii(item, option); };
        int64_t number = 0;
        if (is("--schedule-id")) {
            Arguments.ScheduleId = Items[++i];
        } else if (is("--name")) {
            Arguments.Name = Items[++i];
        } else if (is("--name-base64")) {
            hasBase64Name = true;
            base64Name = Items[++i];
        } else if (is("--path")) {
            Arguments.ScanPath = Items[++i];
        } else if (is("--output-directory")) {
            Arguments.OutputDirectory = Items[++i];
        } else if (is("--keep-last")) {
            if (!ReadRange(Items[++i], 1, 1000, number))
                return fail("The --keep-last value must be between 1 and 1000.");
            Arguments.KeepLast = static_cast<int32_t>(number);
        } else if (is("--save-overview-report")) {
            if (!ReadRange(Items[++i], 0, 1, number))
                return fail("The --save-overview-report value must be 0 or 1.");
            Arguments.SaveOverviewReport = number == 1;
        } else if (is("--report-data-kind")) {
            if (!ReadRange(Items[++i], ssrdNone, ssrdDuplicates, number))
                return fail("The --report-data-kind value is invalid.");
            Arguments.ReportDataKind = static_cast<TScheduledScanReportDataKind>(number);
        } else if (is("--report-data-format")) {
            if (!ReadRange(Items[++i], ssrfXlsx, ssrfCsv, number))
                return fail("The --report-data-format value is invalid.");
            Arguments.ReportDataFormat = static_cast<TScheduledScanReportDataFormat>(number);
        } else if (is("--keep-last-reports")) {
            if (!ReadRange(Items[++i], 1, 1000, number))
                return fail("The --keep-last-reports value must be between 1 and 1000.");
        } else {
            return fail("Unknown or incomplete command-line option: " + item);
        }
    }
    Arguments.ScanPath = NormalizeSchedulePath(Arguments.ScanPath);
    Arguments.OutputDirectory = NormalizeSchedulePath(Arguments.OutputDirectory);
    if (Arguments.ReportDataKind != ssrdNone)
        Arguments.SaveOverviewReport = false;
    if (hasBase64Name && !TryDecodeBase64Utf8(base64Name, Arguments.Name))
        return fail("The encoded scheduled scan name is invalid.");
    if (Arguments.ScheduleId.empty())
        return fail("The scheduled scan identifier is missing.");
    if (Arguments.ScanPath.empty())
        return fail("The scan path is missing.");
    if (Arguments.OutputDirectory.empty())
        return fail("The output directory is missing.");
    if (!IsLocalFullPath(Arguments.ScanPath) || !IsLocalFullPath(Arguments.OutputDirectory))
        return fail("Scheduled scan paths must be fully qualified local paths.");
    if (Arguments.Name.empty())
        Arguments.Name = "Scheduled scan of " + Arguments.ScanPath;
    return true;
}

} // namespace bh
