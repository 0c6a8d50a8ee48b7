#pragma once
// The print spooler: where it keeps its spool files, its queues and their
// jobs, and the cancellation of one job. The program asks CUPS
// (platform/cups_print_spooler.h); tests that need no server use the
// file-backed fixture (platform/file_print_spooler.h). The process-wide
// spooler is CUPS unless a test installs another.

#include "platform/file_time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bh {

// The job status bits the clean-up judges a job by (the spooler's values).
enum : uint32_t {
    JOB_STATUS_PAUSED = 0x1,
    JOB_STATUS_ERROR = 0x2,
    JOB_STATUS_DELETING = 0x4,
    JOB_STATUS_SPOOLING = 0x8,
    JOB_STATUS_PRINTING = 0x10,
    JOB_STATUS_OFFLINE = 0x20,
    JOB_STATUS_PAPEROUT = 0x40,
    JOB_STATUS_PRINTED = 0x80,
    JOB_STATUS_DELETED = 0x100,
    JOB_STATUS_BLOCKED_DEVQ = 0x200,
    JOB_STATUS_USER_INTERVENTION = 0x400,
    JOB_STATUS_RESTART = 0x800,
    JOB_STATUS_COMPLETE = 0x1000,
    JOB_STATUS_RETAINED = 0x2000,
    JOB_STATUS_RENDERING_LOCALLY = 0x4000,
};

// One job as the spooler reports it.
struct TSpoolerJob {
    std::string PrinterName;
    uint32_t JobId = 0;
    std::string DocumentName;
    std::string UserName;
    std::string StatusText;     // the driver's or backend's own status text
    bool HasStatusText = false; // the spooler gave a status text at all
    uint32_t Status = 0;        // JOB_STATUS_* bits
    TDateTime SubmittedUtc = 0; // 0 when the spooler gives no valid time
    int64_t Size = 0;           // bytes
    uint32_t TotalPages = 0;
    uint32_t PagesPrinted = 0;
};

// One queue. A queue of another machine is not local; a direct queue hands
// its jobs to the device without spooling them.
struct TSpoolerPrinter {
    std::string Name;
    bool IsLocal = true;
    bool IsDirect = false;
    bool IsClass = false; // CUPS: a class of printers rather than one printer
};

enum class TSpoolerStatus {
    Done,
    NotRunning, // no spooler answers: the same as having none
    Failed,
};

// The outcome of one call; SystemText is the spooler's own text of a failure,
// without trailing blanks, line breaks and full stops.
struct TSpoolerResult {
    TSpoolerStatus Status = TSpoolerStatus::Done;
    std::string SystemText;

    bool Succeeded() const { return Status == TSpoolerStatus::Done; }
};

enum class TSpoolDirectoryStatus {
    Found,
    SpoolerMissing,   // no spooler answers
    ServerFailed,     // the spooler could not be reached for another reason (SystemText)
    ReadFailed,       // its configuration could not be read (SystemText)
    Empty,            // it names an empty spool folder
    UnsupportedValue, // it names the spool folder in a form we cannot use
};

struct TSpoolDirectory {
    TSpoolDirectoryStatus Status = TSpoolDirectoryStatus::Found;
    std::string Path; // absolute, normalised; set when Found
    std::string SystemText;
};

// One conversation with the spooler, used by one thread at a time.
class IPrintSpoolerConnection {
public:
    virtual ~IPrintSpoolerConnection() = default;
    // Every queue, local or not.
    virtual TSpoolerResult EnumeratePrinters(std::vector<TSpoolerPrinter>& printers) = 0;
    // Every job of the queue the spooler still keeps, in its order.
    virtual TSpoolerResult ReadJobs(const TSpoolerPrinter& printer, std::vector<TSpoolerJob>& jobs) = 0;
    // The current record of one job of the queue.
    virtual TSpoolerResult ReadJob(const std::string& printerName, uint32_t jobId, TSpoolerJob& job) = 0;
    // Cancels the job and removes its spool files and its record.
    virtual TSpoolerResult CancelJob(const std::string& printerName, uint32_t jobId) = 0;
};

class IPrintSpooler {
public:
    virtual ~IPrintSpooler() = default;
    virtual TSpoolDirectory GetSpoolDirectory() = 0;
    // A new conversation; null with the reason in `result` when the spooler
    // cannot be reached.
    virtual std::unique_ptr<IPrintSpoolerConnection> Connect(TSpoolerResult& result) = 0;
};

using IPrintSpoolerPtr = std::shared_ptr<IPrintSpooler>;

// The process-wide spooler: the one installed, else CUPS.
IPrintSpoolerPtr GetPrintSpooler();

// Installs a spooler for the scope's life and puts the previous one back.
class TPrintSpoolerInstallation {
public:
    explicit TPrintSpoolerInstallation(IPrintSpoolerPtr spooler);
    ~TPrintSpoolerInstallation();
    TPrintSpoolerInstallation(const TPrintSpoolerInstallation&) = delete;
    TPrintSpoolerInstallation& operator=(const TPrintSpoolerInstallation&) = delete;

private:
    IPrintSpoolerPtr fPrevious;
};

// The spooler's text of a failure as the program shows it: trailing blanks,
// line breaks and full stops removed.
std::string TrimSpoolerText(std::string text);

} // namespace bh
