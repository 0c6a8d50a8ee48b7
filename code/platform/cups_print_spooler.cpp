/*
 * Talks to a CUPS server through libcups and presents it as the program's print spooler. The
 * spooler object opens connections and works out the spool folder; a connection then lists queues,
 * reads jobs and cancels them. Requests built here go through Send, which frees them and turns a
 * failure into a result, while the caller frees the answer. Job answers are read into plain fields
 * first, and SpoolerJobFromCups decides which of them still count as spooled jobs.
 */
#include "platform/cups_print_spooler.h"

#include "platform/blocking_check.h"
#include "platform/cups_job_fields.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/win32_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <string_view>

namespace bh {

namespace {

constexpr int kConnectTimeoutMs = 5000;
// A request that gets no answer within this time fails.
constexpr double kRequestTimeoutSeconds = 30.0;
constexpr const char* kDefaultServerRoot = "/etc/cups";
constexpr const char* kDefaultRequestRoot = "/var/spool/cups";

// ReadJobGroup matches these names one by one, so an attribute added here also needs a branch
// there.
const char* const kJobAttributes[] = {
    "job-id",
    "job-name",
    "job-originating-user-name",
    "job-state",
    "job-preserved",
    "job-printer-state-message",
    "job-k-octets",
    "time-at-creation",
    "job-impressions",
    "job-impressions-completed",
    "job-printer-uri",
};
// The printer-type bits tell whether a queue is remote and whether it is a class.
const char* const kPrinterAttributes[] = {"printer-name", "printer-type"};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The server and port to connect to.
void ChooseServer(std::string& host, int& port) {
    host = Environment("CUPS_SERVER");
    if (host.empty())
        host = cupsServer();
    port = ippPort();
    // A name that starts with "/" is the path of a local socket and has no port to split off.
    if (host.empty() || host.front() == '/')
        return;
    const size_t colon = host.rfind(':');
    // The last colon starts a port only when no "]" follows it and nothing but digits do.
    // "spool:8631" gives "spool" and 8631, while in "[::1]" the last colon lies inside the
    // brackets, so the host stays whole and the default port is kept.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos && colon + 1 < host.size() &&
        host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        port = std::atoi(host.c_str() + colon + 1);
        host.resize(colon);
    }
}

// A password prompt would wait on the terminal; we never ask.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// A refused permission means that something is there but won't let us in, which is reported as a
// failure. Any other error, such as a refused connection, counts as no spooler running.
bool IsNotAnswering(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return false;
    default:
        return true;
    }
}

// libcups keeps its last error per thread, so this must run on the thread that made the request
// and before that thread makes another one.
TSpoolerResult LastCupsResult() {
    const ipp_status_t status = cupsLastError();
    const char* text = cupsLastErrorString();
    return {status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ? TSpoolerStatus::NotRunning
                                                           : TSpoolerStatus::Failed,
            TrimSpoolerText(text ? text : ippErrorString(status))};
}

// The name is percent-encoded, so "Front Desk" becomes "/printers/Front%20Desk". The host is
// "localhost" whichever server is connected, since the request travels over the open connection
// anyway.
std::string QueueUri(const std::string& name, bool isClass) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     isClass ? "/classes/%s" : "/printers/%s", name.c_str());
    return uri;
}

// A missing attribute or one that holds no text gives "", so callers need no null check.
std::string TextOf(ipp_attribute_t* attribute) {
    const char* text = ippGetString(attribute, 0, nullptr);
    return text ? text : "";
}

// Reads one job's attributes and leaves `attribute` on the first one that isn't part of it:
// another group, a nameless separator or the end. The caller goes on from there. Numbers and flags
// are taken only when the value has the expected type; otherwise the field keeps its default, so a
// job whose id can't be read has id 0 and is later left out.
TCupsJobFields ReadJobGroup(ipp_t* response, ipp_attribute_t*& attribute) {
    TCupsJobFields fields;
    for (; attribute && ippGetGroupTag(attribute) == IPP_TAG_JOB; attribute = ippNextAttribute(response)) {
        const char* name = ippGetName(attribute);
        if (!name)
            break;
        const ipp_tag_t tag = ippGetValueTag(attribute);
        const std::string_view key(name);
        if (key == "job-id" && tag == IPP_TAG_INTEGER)
            fields.JobId = ippGetInteger(attribute, 0);
        else if (key == "job-state" && tag == IPP_TAG_ENUM)
            fields.State = ippGetInteger(attribute, 0);
        else if (key == "job-preserved" && tag == IPP_TAG_BOOLEAN)
            fields.FilesPreserved = ippGetBoolean(attribute, 0) != 0;
        else if (key == "job-name")
            fields.Name = TextOf(attribute);
        else if (key == "job-originating-user-name")
            fields.User = TextOf(attribute);
        else if (key == "job-printer-state-message")
            fields.PrinterStateMessage = TextOf(attribute);
        else if (key == "job-k-octets" && tag == IPP_TAG_INTEGER)
            fields.KOctets = ippGetInteger(attribute, 0);
        else if (key == "time-at-creation" && tag == IPP_TAG_INTEGER)
            fields.TimeAtCreation = ippGetInteger(attribute, 0);
        else if (key == "job-impressions" && tag == IPP_TAG_INTEGER)
            fields.Impressions = ippGetInteger(attribute, 0);
        else if (key == "job-impressions-completed" && tag == IPP_TAG_INTEGER)
            fields.ImpressionsCompleted = ippGetInteger(attribute, 0);
        else if (key == "job-printer-uri")
            fields.PrinterName = CupsQueueNameOfUri(TextOf(attribute));
    }
    return fields;
}

// Owns one open HTTP connection and closes it when destroyed. Copying is forbidden because two
// owners would close the same handle twice.
class TCupsConnection : public IPrintSpoolerConnection {
public:
    explicit TCupsConnection(http_t* http) : fHttp(http) {}
    ~TCupsConnection() override { httpClose(fHttp); }
    TCupsConnection(const TCupsConnection&) = delete;
    TCupsConnection& operator=(const TCupsConnection&) = delete;

    TSpoolerResult EnumeratePrinters(std::vector<TSpoolerPrinter>& printers) override {
        printers.clear();
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kPrinterAttributes)), nullptr, kPrinterAttributes);
        TSpoolerResult result;
        ipp_t* response = Send(request, result);
        // A server without queues answers "not found".
        if (!response)
            return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? TSpoolerResult{} : result;
        // The outer loop finds the start of a printer's group and the inner one reads that printer
        // up to a separator, another group or the end.
        for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute;) {
            if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER) {
                attribute = ippNextAttribute(response);
                continue;
            }
            TSpoolerPrinter printer;
            int type = 0;
            for (; attribute && ippGetGroupTag(attribute) == IPP_TAG_PRINTER && ippGetName(attribute);
                 attribute = ippNextAttribute(response)) {
                const std::string_view name = ippGetName(attribute);
                if (name == "printer-name")
                    printer.Name = TextOf(attribute);
                else if (name == "printer-type" && ippGetValueTag(attribute) == IPP_TAG_ENUM)
                    type = ippGetInteger(attribute, 0);
            }
            // Without a printer-type the bits are all 0, and the queue counts as local and as no
            // class.
            printer.IsLocal = (type & CUPS_PRINTER_REMOTE) == 0;
            printer.IsClass = (type & CUPS_PRINTER_CLASS) != 0;
            if (!printer.Name.empty())
                printers.push_back(std::move(printer));
            // The inner loop doesn't move past a nameless attribute. If one in the printer group
            // were not skipped here, the outer loop would stay on it for ever.
            if (attribute && !ippGetName(attribute))
                attribute = ippNextAttribute(response);
        }
        ippDelete(response);
        return {};
    }

    // cupsd answers a Get-Jobs for all states that needs the jobs' files with
    // at most 500 jobs (and says so in "limit"): the rest come page by page.
    TSpoolerResult ReadJobs(const TSpoolerPrinter& printer, std::vector<TSpoolerJob>& jobs) override {
        jobs.clear();
        const std::string uri = QueueUri(printer.Name, printer.IsClass);
        int firstJobId = 1;
        for (;;) {
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
            if (firstJobId > 1)
                ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", firstJobId);
            AddJobAttributes(request);
            TSpoolerResult result;
            ipp_t* response = Send(request, result);
            // When a later page fails, `jobs` still holds the jobs of the pages before it.
            if (!response)
                return result;
            int answered = 0;
            int lastJobId = 0;
            for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute;) {
                // ReadJobGroup is called only on a named job attribute, so each call moves on by
                // at least one and the loop ends.
                if (ippGetGroupTag(attribute) != IPP_TAG_JOB || !ippGetName(attribute)) {
                    attribute = ippNextAttribute(response);
                    continue;
                }
                TCupsJobFields fields = ReadJobGroup(response, attribute);
                // Jobs that are dropped below count too, because the total is compared with the
                // server's page size, not with what we keep.
                ++answered;
                lastJobId = std::max(lastJobId, fields.JobId);
                // The queue asked for takes the place of any name read from the job's own URI.
                fields.PrinterName = printer.Name;
                if (auto job = SpoolerJobFromCups(fields))
                    jobs.push_back(std::move(*job));
            }
            // The search moves the answer's own read position, so it has to come after the walk
            // through the jobs.
            ipp_attribute_t* limit = ippFindAttribute(response, "limit", IPP_TAG_INTEGER);
            const int pageSize =
                limit && ippGetGroupTag(limit) == IPP_TAG_OPERATION ? ippGetInteger(limit, 0) : 0;
            ippDelete(response);
            // Only a full page can have a successor. With a limit of 500, 500 jobs up to id 740
            // lead to a request from 741 on, and a page of 120 ends the loop. The last test stops
            // it when the ids make no progress, which would ask for the same page again.
            if (pageSize <= 0 || answered < pageSize || lastJobId < firstJobId)
                return {};
            firstJobId = lastJobId + 1;
        }
    }

    // The job's own queue comes from its record: a job moved to another queue is another job.
    TSpoolerResult ReadJob(const std::string&, uint32_t jobId, TSpoolerJob& job) override {
        job = {};
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%u",
                         jobId);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        AddJobAttributes(request);
        TSpoolerResult result;
        ipp_t* response = Send(request, result);
        if (!response)
            return result;
        ipp_attribute_t* attribute = ippFirstAttribute(response);
        // The operation attributes come first in the answer and are skipped. If no job group
        // follows, the fields keep their defaults and the id of 0 makes the conversion below give
        // nothing.
        while (attribute && ippGetGroupTag(attribute) != IPP_TAG_JOB)
            attribute = ippNextAttribute(response);
        const TCupsJobFields fields = ReadJobGroup(response, attribute);
        ippDelete(response);
        // A finished job whose files are gone is no longer a spooled job.
        auto found = SpoolerJobFromCups(fields);
        if (!found)
            return {TSpoolerStatus::Failed, {}};
        job = std::move(*found);
        return {};
    }

    TSpoolerResult CancelJob(const std::string&, uint32_t jobId) override {
        cupsSetPasswordCB2(NoPassword, nullptr);
        // Without a queue name the id alone picks the job. The final 1 asks for a purge. Status
        // codes above IPP_STATUS_OK_CONFLICTING are treated as failures, here and in Send.
        if (cupsCancelJob2(fHttp, nullptr, static_cast<int>(jobId), 1) > IPP_STATUS_OK_CONFLICTING)
            return LastCupsResult();
        return {};
    }

private:
    static void AddJobAttributes(ipp_t* request) {
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
    }

    // The answer, or null with the failure in `result`; the request is freed.
    ipp_t* Send(ipp_t* request, TSpoolerResult& result) {
        // The callback is kept per thread, so it is set before each request in case the connection
        // is used from another thread than before.
        cupsSetPasswordCB2(NoPassword, nullptr);
        CheckMayBlock("cupsDoRequest");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ipp_t* response = cupsDoRequest(fHttp, request, "/");
        // A refused request can still come with an answer, so the status is checked as well as the
        // pointer, and that answer is freed here because the caller gets null.
        if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            result = LastCupsResult();
            ippDelete(response);
            return nullptr;
        }
        if (!response)
            result = LastCupsResult();
        return response;
    }

    http_t* fHttp;
};

class TCupsPrintSpooler : public IPrintSpooler {
public:
    TSpoolDirectory GetSpoolDirectory() override {
        TSpoolerResult reached;
        // The connection serves only to find out whether the server can be reached; it is closed
        // again at once.
        if (!Connect(reached))
            return {reached.Status == TSpoolerStatus::NotRunning ? TSpoolDirectoryStatus::SpoolerMissing
                                                                 : TSpoolDirectoryStatus::ServerFailed,
                    {},
                    reached.SystemText};
        std::string serverRoot = Environment("CUPS_SERVERROOT");
        if (serverRoot.empty())
            serverRoot = kDefaultServerRoot;
        DWORD error = ERROR_SUCCESS;
        const std::optional<std::string> text = ReadFileBytes(serverRoot + "/cups-files.conf", &error);
        std::string folder = kDefaultRequestRoot;
        if (text) {
            if (std::optional<std::string> named = FindCupsRequestRoot(*text))
                folder = std::move(*named);
        } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
                   error != ERROR_ACCESS_DENIED) {
            return {TSpoolDirectoryStatus::ReadFailed, {}, SysErrorMessage(error)};
        }
        if (folder.empty())
            return {TSpoolDirectoryStatus::Empty, {}, {}};
        // A relative folder is refused because nothing here says what it would be relative to.
        if (folder.front() != '/')
            return {TSpoolDirectoryStatus::UnsupportedValue, {}, {}};
        std::string normalized = NormalizeDirectoryPath(folder);
        if (normalized.empty())
            return {TSpoolDirectoryStatus::UnsupportedValue, {}, {}};
        return {TSpoolDirectoryStatus::Found, std::move(normalized), {}};
    }

    std::unique_ptr<IPrintSpoolerConnection> Connect(TSpoolerResult& result) override {
        result = {};
        std::string host;
        int port = 0;
        ChooseServer(host, port);
        CheckMayBlock("httpConnect2");
        // Cleared so that a failure that sets no errno isn't explained by an older error; it then
        // counts as not running.
        errno = 0;
        http_t* http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                    kConnectTimeoutMs, nullptr);
        if (!http) {
            // Copied at once, because later calls may change errno.
            const int error = errno;
            result = {IsNotAnswering(error) ? TSpoolerStatus::NotRunning : TSpoolerStatus::Failed,
                      SysErrorMessage(Win32ErrorFromErrno(error))};
            return nullptr;
        }
        // With no callback to ask for more time, a request ends when the time is up.
        httpSetTimeout(http, kRequestTimeoutSeconds, nullptr, nullptr);
        return std::make_unique<TCupsConnection>(http);
    }
};

} // namespace

IPrintSpoolerPtr MakeCupsPrintSpooler() {
    return std::make_shared<TCupsPrintSpooler>();
}

} // namespace bh
