/*
 * Turns a last-run record into text and back, and keeps that text in a results folder. Writing
 * goes from WriteLastRunFile through FormatLastRunFile to a durable file write, reading from
 * ReadLastRunFile to ParseLastRunFile. Both sides match keys by exact spelling, so a key changed
 * in one must change in the other. The parser takes the lines in any order and skips unknown keys,
 * but succeeds only with a valid time and exit code.
 */
#include "schedule/last_run_file.h"

#include "foundation/diagnostic_log.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/locale_format.h"
#include "schedule/schedule_text.h"

#include <cstdio>

namespace bh {

namespace {

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kMaximumFileSize = 256 * 1024;

std::string FormatTime(TDateTime value) {
    const TSystemTime t = DecodeDateTime(value);
    // The separator comes from the user's settings and may differ when the file is read, which is
    // why ParseTime accepts any character there.
    const std::string separator = UserFormatSettings().TimeSeparator;
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d ", t.Year, t.Month, t.Day);
    char part[8];
    std::string text = date;
    std::snprintf(part, sizeof part, "%02d", t.Hour);
    text += part + separator;
    std::snprintf(part, sizeof part, "%02d", t.Minute);
    text += part + separator;
    std::snprintf(part, sizeof part, "%02d", t.Second);
    return text + part;
}

// "yyyy-mm-dd hh?nn?ss" with any one-character time separator.
bool ParseTime(const std::string& text, TDateTime& value) {
    TSystemTime t;
    char a = 0, b = 0, c = 0;
    // Ten characters of date, one space and eight of time make 19; the nine conversions are six
    // numbers and the three characters a, b and c.
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d%c%2d%c%2d", &t.Year, &t.Month,
                                         &t.Day, &a, &t.Hour, &b, &t.Minute, &c, &t.Second) != 9)
        return false;
    // "2024-03-07T10:15:00" also scans, with 'T' in a, and is refused here.
    return a == ' ' && EncodeDateTime(t, value);
}

} // namespace

std::string FormatLastRunFile(const TLastRunRecord& r) {
    auto line = [](const char* key, const std::string& value) {
        return std::string(key) + "=" + value + "\r\n";
    };
    return std::string(kByteOrderMark) + line("Time", FormatTime(r.Time)) +
           line("ExitCode", std::to_string(r.ExitCode)) + line("ScheduleId", r.ScheduleId) +
           line("ScanPath", r.ScanPath) + line("Elevated", r.Elevated ? "True" : "False") +
           line("DirectScan", r.DirectScan ? "True" : "False") + line("Result", r.Result) +
           line("OverviewReport", r.OverviewReport) + line("DataExport", r.DataExport) +
           line("Message", r.Message);
}

bool ParseLastRunFile(const std::string& fileText, TLastRunRecord& record) {
    record = TLastRunRecord{};
    // The byte-order mark is three bytes; left in place it would become part of the first key.
    std::string text = fileText.starts_with(kByteOrderMark) ? fileText.substr(3) : fileText;
    bool hasTime = false, hasCode = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Dropping the CR lets lines ending in LF alone parse like those ending in CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first '=' splits the line, so a path or message may hold more of them.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        int64_t number = 0;
        if (key == "Time")
            hasTime = ParseTime(value, record.Time);
        else if (key == "ExitCode" && TryParseDecimal(value, number) && number >= INT32_MIN &&
                 number <= INT32_MAX) {
            // The range was checked above, so the cast keeps the value; a number outside it leaves
            // hasCode unchanged.
            record.ExitCode = static_cast<int32_t>(number);
            hasCode = true;
        } else if (key == "ScheduleId")
            record.ScheduleId = value;
        else if (key == "ScanPath")
            record.ScanPath = value;
        else if (key == "Elevated")
            record.Elevated = value == "True";
        else if (key == "DirectScan")
            record.DirectScan = value == "True";
        else if (key == "Result")
            record.Result = value;
        else if (key == "OverviewReport")
            record.OverviewReport = value;
        else if (key == "DataExport")
            record.DataExport = value;
        else if (key == "Message")
            record.Message = value;
    }
    return hasTime && hasCode;
}

void WriteLastRunFile(const std::string& outputDirectory, const TLastRunRecord& record) {
    try {
        if (!ForceDirectories(outputDirectory))
            RaiseOSError(ERROR_PATH_NOT_FOUND, outputDirectory);
        const std::string path = JoinPath(outputDirectory, kLastRunFileName);
        if (const DWORD error = WriteFileDurably(path, FormatLastRunFile(record), 0600);
            error != ERROR_SUCCESS)
            RaiseOSError(error, path);
    } catch (...) {
        LogDiagnostic("ScheduledScan", "Could not write " + std::string(kLastRunFileName) + ": " +
                                           DescribeException(std::current_exception()));
    }
}

bool ReadLastRunFile(const std::string& outputDirectory, TLastRunRecord& record) {
    bool truncated = false;
    const std::optional<std::string> text =
        ReadRegularFileHead(JoinPath(outputDirectory, kLastRunFileName), kMaximumFileSize, truncated);
    // A truncated text is refused whole, since its last line could be cut in the middle of a
    // value.
    return text && !truncated && ParseLastRunFile(*text, record);
}

} // namespace bh
