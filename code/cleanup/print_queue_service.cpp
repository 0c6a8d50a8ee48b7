/*
 * Works with the spooler in two separate passes: one lists the stale jobs over a single
 * connection, the other cancels a given list of jobs. Both apply the same staleness rule and read
 * the clock once per call, so a job listed earlier is judged anew against the later time. The
 * listing reports trouble in one text for the whole call, the cancellation in one text per job.
 */
#include "cleanup/print_queue_service.h"

#include "cleanup/print_queue_rules.h"
#include "foundation/size_format.h"
#include "platform/text.h"

#include <algorithm>
#include <fmt/format.h>

namespace bh {

namespace {

bool Cancelled(const TIsCancelledFunc& isCancelled) {
    return isCancelled && isCancelled();
}

// Jobs equal in all three keys compare as neither before the other, and the stable sort then keeps
// them in the order the spooler gave.
bool ListedBefore(const TPrintQueueJobInfo& a, const TPrintQueueJobInfo& b) {
    if (a.Size != b.Size)
        return a.Size > b.Size;
    if (a.SubmittedUtc != b.SubmittedUtc)
        return a.SubmittedUtc < b.SubmittedUtc;
    return CompareText(a.DocumentName, b.DocumentName) < 0;
}

// A spooler that is not running gives an empty text, which callers see as a listing without jobs
// rather than as a failure.
std::string EnumerationFailure(const TSpoolerResult& result) {
    return result.Status == TSpoolerStatus::NotRunning
               ? std::string()
               : "Local print queues could not be enumerated: " + result.SystemText;
}

// The reason the job cannot be cancelled now, empty when it can.
std::string RecheckJob(IPrintSpoolerConnection& connection, const TPrintQueueJobInfo& listed, TDateTime now) {
    TPrintQueueJobInfo current;
    const TSpoolerResult read = connection.ReadJob(listed.PrinterName, listed.JobId, current);
    // The fallback text is needed because the caller takes an empty string as leave to cancel; a
    // failed read without system text would otherwise let the job through.
    if (!read.Succeeded())
        return read.SystemText.empty() ? "The job is no longer available." : read.SystemText;
    // Identity is settled before staleness, so a different job now found under the same id is
    // refused even when it is stale itself.
    if (!IsSamePrintJob(current, listed))
        return "The queue entry changed and was not cancelled.";
    if (!IsStalePrintJob(current, now))
        return "The job is no longer a stale cleanup candidate.";
    return {};
}

} // namespace

IPrintSpoolerPtr SpoolerOf(const TPrintQueueOptions& options) {
    return options.Spooler ? options.Spooler : GetPrintSpooler();
}

TDateTime NowUtcOf(const TPrintQueueOptions& options) {
    return options.NowUtc ? options.NowUtc() : CurrentUtcDateTime();
}

void TPrintQueueService::EnumerateStaleJobs(std::vector<TPrintQueueJobInfo>& jobs,
                                            const TIsCancelledFunc& isCancelled, std::string& errorText,
                                            const TPrintQueueOptions& options) {
    jobs.clear();
    errorText.clear();
    TSpoolerResult result;
    const std::unique_ptr<IPrintSpoolerConnection> connection = SpoolerOf(options)->Connect(result);
    if (!connection) {
        errorText = EnumerationFailure(result);
        return;
    }
    std::vector<TSpoolerPrinter> printers;
    result = connection->EnumeratePrinters(printers);
    if (!result.Succeeded()) {
        errorText = EnumerationFailure(result);
        return;
    }
    const TDateTime now = NowUtcOf(options);
    int unreadable = 0;
    std::vector<TPrintQueueJobInfo> stale;
    std::vector<TSpoolerJob> printerJobs;
    for (const TSpoolerPrinter& printer : printers) {
        // Jobs found so far are still in the local list, so returning here leaves the caller's
        // list empty, and the count of unreadable queues goes unreported.
        if (Cancelled(isCancelled))
            return;
        // Queues of other machines and direct queues keep no spool files here.
        if (printer.Name.empty() || !printer.IsLocal || printer.IsDirect)
            continue;
        if (!connection->ReadJobs(printer, printerJobs).Succeeded()) {
            ++unreadable;
            continue;
        }
        for (TSpoolerJob& job : printerJobs)
            if (IsStalePrintJob(job, now))
                stale.push_back(std::move(job));
    }
    std::stable_sort(stale.begin(), stale.end(), ListedBefore);
    jobs = std::move(stale);
    if (unreadable > 0)
        errorText =
            FormatCountOf(unreadable, "local print queue", "local print queues") + " could not be read.";
}

void CancelStalePrintJobs(std::vector<TPrintQueueDeleteResult>& results,
                          const std::vector<TPrintQueueJobInfo>& jobs, const TIsCancelledFunc& isCancelled,
                          const TPrintQueueOptions& options) {
    results.clear();
    results.reserve(jobs.size());
    // Every job gets its entry before any work starts, so the results match the input in number
    // and order even when the run is stopped.
    for (const TPrintQueueJobInfo& job : jobs)
        results.push_back({job, false, {}});
    const TDateTime now = NowUtcOf(options);
    const IPrintSpoolerPtr spooler = SpoolerOf(options);
    bool stopped = false;
    for (TPrintQueueDeleteResult& result : results) {
        // Once set, the flag stays set and the callback is not asked again, so no later job can be
        // cancelled after a stop.
        stopped = stopped || Cancelled(isCancelled);
        if (stopped) {
            result.ErrorMessage = "Cancellation was requested.";
            continue;
        }
        // A conversation of its own for each job: cupsd answers a fresh
        // connection faster than one kept through many requests.
        TSpoolerResult reached;
        const std::unique_ptr<IPrintSpoolerConnection> connection = spooler->Connect(reached);
        if (!connection) {
            result.ErrorMessage = reached.SystemText;
            continue;
        }
        result.ErrorMessage = RecheckJob(*connection, result.Job, now);
        if (!result.ErrorMessage.empty())
            continue;
        const TSpoolerResult cancelled = connection->CancelJob(result.Job.PrinterName, result.Job.JobId);
        // Success is read from the status alone; the system text is copied whatever the outcome.
        result.Deleted = cancelled.Succeeded();
        result.ErrorMessage = cancelled.SystemText;
    }
}

} // namespace bh
