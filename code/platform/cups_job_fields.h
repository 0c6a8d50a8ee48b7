#pragma once
// What the program takes from CUPS, free of libcups so that it can be tested
// as tables: a job's IPP attributes become a spooler job, and cups-files.conf
// names the spool folder.

#include "platform/print_spooler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

// IPP job-state values.
enum : int32_t {
    IPP_JOB_STATE_PENDING = 3,
    IPP_JOB_STATE_HELD = 4,
    IPP_JOB_STATE_PROCESSING = 5,
    IPP_JOB_STATE_STOPPED = 6,
    IPP_JOB_STATE_CANCELED = 7,
    IPP_JOB_STATE_ABORTED = 8,
    IPP_JOB_STATE_COMPLETED = 9,
};

// The attributes of one job in a Get-Jobs or Get-Job-Attributes answer.
struct TCupsJobFields {
    std::string PrinterName;         // the queue, from job-printer-uri or the queue asked
    int32_t JobId = 0;               // job-id
    int32_t State = 0;               // job-state
    bool FilesPreserved = false;     // job-preserved: the document files are still kept
    std::string Name;                // job-name
    std::string User;                // job-originating-user-name
    std::string PrinterStateMessage; // job-printer-state-message
    int64_t KOctets = 0;             // job-k-octets
    int64_t TimeAtCreation = 0;      // time-at-creation, Unix seconds
    int32_t Impressions = 0;         // job-impressions
    int32_t ImpressionsCompleted = 0;
};

// The spooler job of the fields: held is paused, stopped is error,
// processing is printing, pending has no bit; a completed, cancelled or
// aborted job whose files are kept is printed and retained, one without
// them is left out (nothing), as is a job without an id. Size is
// job-k-octets x 1024; the status text counts as present only when not empty.
std::optional<TSpoolerJob> SpoolerJobFromCups(const TCupsJobFields& fields);

// Unix seconds as a UTC date-time; 0 for 0, negative times and times past 9999.
TDateTime UtcDateTimeFromUnixSeconds(int64_t seconds);

// The value of the last RequestRoot line of a cups-files.conf text, as cupsd
// reads it ("#" starts a comment unless written "\#"; the directive's name
// ignores case); nothing when the text names none.
std::optional<std::string> FindCupsRequestRoot(std::string_view confText);

// The queue's name of a printer URI (".../printers/NAME" or ".../classes/NAME",
// percent escapes decoded); "" for any other URI.
std::string CupsQueueNameOfUri(std::string_view uri);

} // namespace bh
