/*
 * Reads the option and value pairs of a scheduled run into one structure, then normalises and
 * checks them together. Options may come in any order, and a repeated one takes its last value, so
 * rules that link two options wait until all items are read. The first fault ends parsing with its
 * message, and the structure may then be partly filled.
 */
#include "schedule/scheduled_scan_arguments.h"

#include "platform/text.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_text.h"

namespace bh {

namespace {

// The integer value within the range, or nothing.
bool ReadRange(const std::string& value, int64_t minimum, int64_t maximum, int64_t& result) {
    // The result may hold an out-of-range number when this returns false, so callers use it only
    // on success.
    return TryParseDecimal(value, result) && result >= minimum && result <= maximum;
}

} // namespace

bool IsScheduledScanCommandLine(const std::vector<std::string>& arguments) {
    return !arguments.empty() && SameTextAscii(arguments.front(), "--scheduled-scan");
}

bool TryParseScheduledScanArguments(const std::vector<std::string>& items, TScheduledScanArguments& arguments,
                                    std::string& errorText) {
    arguments = TScheduledScanArguments{};
    errorText.clear();
    bool hasBase64Name = false;
    std::string base64Name;
    auto fail = [&](std::string text) {
        errorText = std::move(text);
        return false;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        const bool hasValue = i + 1 < items.size();
        // An option matches only when an item follows it, which makes each items[++i] below valid.
        // A final "--name" without a value therefore matches nothing and ends as unknown or
        // incomplete. The value is taken as it stands, even if it looks like an option.
        auto is = [&](const char* option) { return hasValue && SameTextAscii(item, option); };
        int64_t number = 0;
        if (is("--schedule-id")) {
            arguments.ScheduleId = items[++i];
        } else if (is("--name")) {
            arguments.Name = items[++i];
        } else if (is("--name-base64")) {
            hasBase64Name = true;
            base64Name = items[++i];
        } else if (is("--path")) {
            arguments.ScanPath = items[++i];
        } else if (is("--output-directory")) {
            arguments.OutputDirectory = items[++i];
        } else if (is("--keep-last")) {
            if (!ReadRange(items[++i], 1, 1000, number))
                return fail("The --keep-last value must be between 1 and 1000.");
            arguments.KeepLast = static_cast<int32_t>(number);
        } else if (is("--save-overview-report")) {
            if (!ReadRange(items[++i], 0, 1, number))
                return fail("The --save-overview-report value must be 0 or 1.");
            arguments.SaveOverviewReport = number == 1;
        } else if (is("--report-data-kind")) {
            // The range test comes before the cast, so no number outside the two named ends
            // becomes an enumerator.
            if (!ReadRange(items[++i], ssrdNone, ssrdDuplicates, number))
                return fail("The --report-data-kind value is invalid.");
            arguments.ReportDataKind = static_cast<TScheduledScanReportDataKind>(number);
        } else if (is("--report-data-format")) {
            if (!ReadRange(items[++i], ssrfXlsx, ssrfCsv, number))
                return fail("The --report-data-format value is invalid.");
            arguments.ReportDataFormat = static_cast<TScheduledScanReportDataFormat>(number);
        } else if (is("--keep-last-reports")) {
            if (!ReadRange(items[++i], 1, 1000, number))
                return fail("The --keep-last-reports value must be between 1 and 1000.");
        } else {
            return fail("Unknown or incomplete command-line option: " + item);
        }
    }
    // Normalised before the checks below, so a path that becomes empty is reported as missing.
    arguments.ScanPath = NormalizeSchedulePath(arguments.ScanPath);
    arguments.OutputDirectory = NormalizeSchedulePath(arguments.OutputDirectory);
    // A data report rules out the overview report, wherever the two options stood on the command
    // line.
    if (arguments.ReportDataKind != ssrdNone)
        arguments.SaveOverviewReport = false;
    // The encoded name replaces a plain one regardless of their order. The flag, not the text,
    // tells whether it was given, so an empty encoded value is still handed to the decoder.
    if (hasBase64Name && !TryDecodeBase64Utf8(base64Name, arguments.Name))
        return fail("The encoded scheduled scan name is invalid.");
    if (arguments.ScheduleId.empty())
        return fail("The scheduled scan identifier is missing.");
    if (arguments.ScanPath.empty())
        return fail("The scan path is missing.");
    if (arguments.OutputDirectory.empty())
        return fail("The output directory is missing.");
    if (!IsLocalFullPath(arguments.ScanPath) || !IsLocalFullPath(arguments.OutputDirectory))
        return fail("Scheduled scan paths must be fully qualified local paths.");
    // Comes last because the fallback name contains the checked path: "/data" gives "Scheduled
    // scan of /data".
    if (arguments.Name.empty())
        arguments.Name = "Scheduled scan of " + arguments.ScanPath;
    return true;
}

} // namespace bh
