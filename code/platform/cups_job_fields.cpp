/*
 * Turns plain CUPS values into the program's own: job fields into a spooler job, Unix seconds into
 * a date-time, configuration text into the spool folder and a printer URI into a queue name. The
 * functions keep no state and make no CUPS calls, so each result depends on the arguments alone.
 */
#include "platform/cups_job_fields.h"

#include "platform/text.h"

namespace bh {

namespace {

constexpr int64_t kSecondsPerDay = 86'400;
// 1970-01-01 as a date-time.
constexpr double kUnixEpochDateTime = 25'569.0;
// 10000-01-01 00:00:00 UTC in Unix seconds.
constexpr int64_t kEndOfDatesUnixSeconds = 253'402'300'800;

uint32_t StatusOfState(int32_t state) {
    switch (state) {
    case IPP_JOB_STATE_HELD:
        return JOB_STATUS_PAUSED;
    case IPP_JOB_STATE_STOPPED:
        return JOB_STATUS_ERROR;
    case IPP_JOB_STATE_PROCESSING:
        return JOB_STATUS_PRINTING;
    case IPP_JOB_STATE_CANCELED:
    case IPP_JOB_STATE_ABORTED:
    case IPP_JOB_STATE_COMPLETED:
        return JOB_STATUS_PRINTED | JOB_STATUS_RETAINED;
    default:
        return 0;
    }
}

// Relies on cancelled, aborted and completed (7, 8 and 9) being the highest job states.
bool IsFinishedState(int32_t state) {
    return state >= IPP_JOB_STATE_CANCELED;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return is trimmed only at the end, where a line of a CRLF file leaves one.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The line without its comment, with "\#" kept as "#".
std::string WithoutComment(std::string_view line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '#') {
            out += '#';
            ++i;
        } else if (line[i] == '#') {
            break;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string DecodePercentEscapes(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the "%"; otherwise the "%" is kept as it is, so
        // "50%" and "%zz" come out unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::optional<TSpoolerJob> SpoolerJobFromCups(const TCupsJobFields& fields) {
    if (fields.JobId <= 0)
        return std::nullopt;
    if (IsFinishedState(fields.State) && !fields.FilesPreserved)
        return std::nullopt;
    TSpoolerJob job;
    job.PrinterName = fields.PrinterName;
    job.JobId = static_cast<uint32_t>(fields.JobId);
    job.DocumentName = fields.Name;
    job.UserName = fields.User;
    job.StatusText = fields.PrinterStateMessage;
    job.HasStatusText = !fields.PrinterStateMessage.empty();
    job.Status = StatusOfState(fields.State);
    job.SubmittedUtc = UtcDateTimeFromUnixSeconds(fields.TimeAtCreation);
    // CUPS counts in units of 1024 bytes, so 3 becomes 3072. Zero and negative values become 0
    // here and in the page counts below, which keeps a negative number from turning into a huge
    // unsigned one.
    job.Size = fields.KOctets > 0 ? fields.KOctets * 1024 : 0;
    job.TotalPages = fields.Impressions > 0 ? static_cast<uint32_t>(fields.Impressions) : 0;
    job.PagesPrinted =
        fields.ImpressionsCompleted > 0 ? static_cast<uint32_t>(fields.ImpressionsCompleted) : 0;
    return job;
}

TDateTime UtcDateTimeFromUnixSeconds(int64_t seconds) {
    if (seconds <= 0 || seconds >= kEndOfDatesUnixSeconds)
        return 0;
    // The whole part counts days and the fraction is the time of day: 129,600 seconds is 1.5 days
    // and gives 25,570.5.
    return kUnixEpochDateTime + static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
}

std::optional<std::string> FindCupsRequestRoot(std::string_view confText) {
    std::optional<std::string> found;
    size_t start = 0;
    // With "<=" a last line without a line end is still read; start then becomes size + 1 and the
    // loop ends.
    while (start <= confText.size()) {
        size_t end = confText.find('\n', start);
        if (end == std::string_view::npos)
            end = confText.size();
        const std::string line = WithoutComment(confText.substr(start, end - start));
        std::string_view rest = TrimBlanks(line);
        const size_t nameEnd = rest.find_first_of(" \t");
        const std::string_view name = rest.substr(0, nameEnd);
        // A later line overwrites an earlier one. A directive without a value gives an empty
        // string, which differs from no directive at all: the caller uses its default folder only
        // for the latter.
        if (SameTextAscii(name, "RequestRoot"))
            found = std::string(nameEnd == std::string_view::npos ? std::string_view()
                                                                  : TrimBlanks(rest.substr(nameEnd)));
        start = end + 1;
    }
    return found;
}

std::string CupsQueueNameOfUri(std::string_view uri) {
    for (std::string_view folder : {std::string_view("/printers/"), std::string_view("/classes/")}) {
        const size_t at = uri.find(folder);
        if (at == std::string_view::npos)
            continue;
        std::string_view name = uri.substr(at + folder.size());
        // The name is cut before it is decoded, so an escaped "/" or "?" stays part of it:
        // "/printers/Front%2FDesk?x" gives "Front/Desk".
        name = name.substr(0, name.find_first_of("?#/"));
        return DecodePercentEscapes(name);
    }
    return {};
}

} // namespace bh
