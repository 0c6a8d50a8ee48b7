/*
 * Implements the print spooler interfaces over one JSON file. The spooler and its connections keep
 * just the path and load the file again for each request, so nothing is cached and a change to the
 * file shows at the next call. Cancelling a job loads the state, removes the job in memory and
 * replaces the whole file atomically. The parser is strict about the root being an object and
 * lenient about what is inside it.
 */
#include "platform/file_print_spooler.h"

#include "platform/directory_path.h"
#include "platform/file_system.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>

namespace bh {

namespace {

using json = nlohmann::json;

// A missing member and one of another JSON type both give the fallback, so a wrongly typed value
// does not raise from get. Unsigned values are also range-checked: for a uint32_t, 4294967296 is
// above the maximum of 4294967295 and gives the fallback instead of wrapping to 0, and -1 is not
// an unsigned JSON number, so it does the same.
template <typename T> T ValueOf(const json& object, const char* name, T fallback = {}) {
    auto it = object.find(name);
    if (it == object.end())
        return fallback;
    // The bool test has to come before the unsigned one, because std::is_unsigned_v<bool> is true.
    if constexpr (std::is_same_v<T, std::string>)
        return it->is_string() ? it->get<std::string>() : fallback;
    else if constexpr (std::is_same_v<T, bool>)
        return it->is_boolean() ? it->get<bool>() : fallback;
    else if constexpr (std::is_floating_point_v<T>)
        return it->is_number() ? it->get<T>() : fallback;
    else if constexpr (std::is_unsigned_v<T>)
        return it->is_number_unsigned() && it->get<uint64_t>() <= std::numeric_limits<T>::max() ? it->get<T>()
                                                                                                : fallback;
    else
        return it->is_number_integer() ? it->get<T>() : fallback;
}

// The printer name comes from the enclosing queue, since a job in the file does not carry it.
TSpoolerJob JobOf(const json& item, const std::string& printerName) {
    TSpoolerJob job;
    job.PrinterName = printerName;
    job.JobId = ValueOf<uint32_t>(item, "JobId");
    job.DocumentName = ValueOf<std::string>(item, "DocumentName");
    job.UserName = ValueOf<std::string>(item, "UserName");
    job.StatusText = ValueOf<std::string>(item, "StatusText");
    job.HasStatusText = ValueOf<bool>(item, "HasStatusText");
    job.Status = ValueOf<uint32_t>(item, "Status");
    job.SubmittedUtc = ValueOf<double>(item, "SubmittedUtc");
    job.Size = ValueOf<int64_t>(item, "Size");
    job.TotalPages = ValueOf<uint32_t>(item, "TotalPages");
    job.PagesPrinted = ValueOf<uint32_t>(item, "PagesPrinted");
    return job;
}

// The member names must stay in step with JobOf: a cancel reads and rewrites all jobs, so a name
// that differed would lose its value in jobs nobody touched.
json JsonOf(const TSpoolerJob& job) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array.
    return {{"JobId", job.JobId},
            {"DocumentName", job.DocumentName},
            {"UserName", job.UserName},
            {"StatusText", job.StatusText},
            {"HasStatusText", job.HasStatusText},
            {"Status", job.Status},
            {"SubmittedUtc", job.SubmittedUtc},
            {"Size", job.Size},
            {"TotalPages", job.TotalPages},
            {"PagesPrinted", job.PagesPrinted}};
}

TSpoolerResult Failure(DWORD error) {
    return {TSpoolerStatus::Failed, SysErrorMessage(error)};
}

class TFileSpoolerConnection : public IPrintSpoolerConnection {
public:
    explicit TFileSpoolerConnection(std::string path) : fPath(std::move(path)) {}

    TSpoolerResult EnumeratePrinters(std::vector<TSpoolerPrinter>& printers) override {
        printers.clear();
        TFilePrintSpoolerState state;
        if (DWORD error = LoadFilePrintSpoolerState(fPath, state))
            return Failure(error);
        for (const TFilePrintQueue& queue : state.Queues)
            printers.push_back(queue.Printer);
        return {};
    }

    TSpoolerResult ReadJobs(const TSpoolerPrinter& printer, std::vector<TSpoolerJob>& jobs) override {
        jobs.clear();
        TFilePrintSpoolerState state;
        TFilePrintQueue* queue = nullptr;
        if (DWORD error = LoadQueue(printer.Name, state, queue))
            return Failure(error);
        // The flag is plain data from the file: the load itself worked, and the refusal is
        // produced here.
        if (queue->Unreadable)
            return Failure(ERROR_ACCESS_DENIED);
        jobs = queue->Jobs;
        return {};
    }

    TSpoolerResult ReadJob(const std::string& printerName, uint32_t jobId, TSpoolerJob& job) override {
        job = {};
        TFilePrintSpoolerState state;
        TFilePrintQueue* queue = nullptr;
        if (DWORD error = LoadQueue(printerName, state, queue))
            return Failure(error);
        auto it = std::find_if(queue->Jobs.begin(), queue->Jobs.end(),
                               [jobId](const TSpoolerJob& j) { return j.JobId == jobId; });
        // A job that is not in the queue fails with an empty text, which sets it apart from a
        // failed load, whose text is the system's message.
        if (it == queue->Jobs.end())
            return {TSpoolerStatus::Failed, {}};
        job = *it;
        return {};
    }

    TSpoolerResult CancelJob(const std::string& printerName, uint32_t jobId) override {
        TFilePrintSpoolerState state;
        TFilePrintQueue* queue = nullptr;
        if (DWORD error = LoadQueue(printerName, state, queue))
            return Failure(error);
        // The sizes before and after tell whether the ID matched. When nothing was removed the
        // call ends with ERROR_INVALID_PARAMETER and the file is not rewritten.
        const size_t before = queue->Jobs.size();
        std::erase_if(queue->Jobs, [jobId](const TSpoolerJob& j) { return j.JobId == jobId; });
        if (queue->Jobs.size() == before)
            return Failure(ERROR_INVALID_PARAMETER);
        // The file is rebuilt from the parsed state, so members the parser does not know, and
        // items it skipped, are gone after a cancel.
        if (DWORD error = SaveFilePrintSpoolerState(fPath, state))
            return Failure(error);
        return {};
    }

private:
    // The file's state and the queue of that name in it.
    DWORD LoadQueue(const std::string& name, TFilePrintSpoolerState& state, TFilePrintQueue*& queue) const {
        if (DWORD error = LoadFilePrintSpoolerState(fPath, state))
            return error;
        for (TFilePrintQueue& candidate : state.Queues)
            if (candidate.Printer.Name == name) {
                // Points into the caller's state, so it is valid only as long as that state lives
                // and its Queues are not resized. With duplicate names the first queue wins.
                queue = &candidate;
                return ERROR_SUCCESS;
            }
        return ERROR_NOT_FOUND;
    }

    std::string fPath;
};

class TFilePrintSpooler : public IPrintSpooler {
public:
    explicit TFilePrintSpooler(std::string path) : fPath(std::move(path)) {}

    TSpoolDirectory GetSpoolDirectory() override {
        TFilePrintSpoolerState state;
        const DWORD error = LoadFilePrintSpoolerState(fPath, state);
        // A file that is not there stands for a missing spooler; other load errors, bad JSON
        // included, are read failures.
        if (IsNotFoundError(error))
            return {TSpoolDirectoryStatus::SpoolerMissing, {}, {}};
        if (error)
            return {TSpoolDirectoryStatus::ReadFailed, {}, SysErrorMessage(error)};
        if (state.SpoolDirectory.empty())
            return {TSpoolDirectoryStatus::Empty, {}, {}};
        // Only an absolute path is normalised. A relative one such as "spool" becomes the empty
        // string and, like a path that normalises to nothing, ends as UnsupportedValue.
        std::string normalized = state.SpoolDirectory.front() == '/'
                                     ? NormalizeDirectoryPath(state.SpoolDirectory)
                                     : std::string();
        if (normalized.empty())
            return {TSpoolDirectoryStatus::UnsupportedValue, {}, {}};
        return {TSpoolDirectoryStatus::Found, std::move(normalized), {}};
    }

    std::unique_ptr<IPrintSpoolerConnection> Connect(TSpoolerResult& result) override {
        result = {};
        // Connecting tests just for the file's presence; unreadable or malformed content shows at
        // the first request on the connection.
        if (!FileExists(fPath)) {
            result = {TSpoolerStatus::NotRunning, SysErrorMessage(ERROR_FILE_NOT_FOUND)};
            return nullptr;
        }
        return std::make_unique<TFileSpoolerConnection>(fPath);
    }

private:
    std::string fPath;
};

} // namespace

DWORD ParseFilePrintSpoolerState(std::string_view text, TFilePrintSpoolerState& state) {
    state = {};
    // The false argument turns parse exceptions off. Malformed text then gives a discarded value,
    // which is not an object, so it leaves by the same exit as a valid root of another type such
    // as [].
    const json root = json::parse(text, nullptr, false);
    if (!root.is_object())
        return ERROR_BADDB;
    state.SpoolDirectory = ValueOf<std::string>(root, "SpoolDirectory");
    auto queues = root.find("Queues");
    // A state without a queue list is valid: a spooler with no printers.
    if (queues == root.end() || !queues->is_array())
        return ERROR_SUCCESS;
    for (const json& item : *queues) {
        if (!item.is_object())
            continue;
        TFilePrintQueue queue;
        queue.Printer.Name = ValueOf<std::string>(item, "Name");
        // Local unless the file says otherwise; the other flags default to false.
        queue.Printer.IsLocal = ValueOf<bool>(item, "IsLocal", true);
        queue.Printer.IsDirect = ValueOf<bool>(item, "IsDirect");
        queue.Printer.IsClass = ValueOf<bool>(item, "IsClass");
        queue.Unreadable = ValueOf<bool>(item, "Unreadable");
        if (auto jobs = item.find("Jobs"); jobs != item.end() && jobs->is_array())
            for (const json& job : *jobs)
                if (job.is_object())
                    queue.Jobs.push_back(JobOf(job, queue.Printer.Name));
        state.Queues.push_back(std::move(queue));
    }
    return ERROR_SUCCESS;
}

DWORD LoadFilePrintSpoolerState(const std::string& path, TFilePrintSpoolerState& state) {
    state = {};
    DWORD error = ERROR_SUCCESS;
    // The code is preset so that a failed read that reports none still returns ERROR_READ_FAULT
    // and cannot pass for success. An empty file reads without error and then fails in the parser
    // with ERROR_BADDB.
    const std::optional<std::string> text = ReadFileBytes(path, &error);
    if (!text)
        return error ? error : ERROR_READ_FAULT;
    return ParseFilePrintSpoolerState(*text, state);
}

DWORD SaveFilePrintSpoolerState(const std::string& path, const TFilePrintSpoolerState& state) {
    // Starting from an array makes an empty list save as []; a default json value would save as
    // null.
    json queues = json::array();
    for (const TFilePrintQueue& queue : state.Queues) {
        json jobs = json::array();
        for (const TSpoolerJob& job : queue.Jobs)
            jobs.push_back(JsonOf(job));
        queues.push_back({{"Name", queue.Printer.Name},
                          {"IsLocal", queue.Printer.IsLocal},
                          {"IsDirect", queue.Printer.IsDirect},
                          {"IsClass", queue.Printer.IsClass},
                          {"Unreadable", queue.Unreadable},
                          {"Jobs", std::move(jobs)}});
    }
    const json root = {{"SpoolDirectory", state.SpoolDirectory}, {"Queues", std::move(queues)}};
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default
    // handler would throw out of dump.
    return WriteFileBytesAtomic(path, root.dump(2, ' ', false, json::error_handler_t::replace));
}

IPrintSpoolerPtr MakeFilePrintSpooler(std::string path) {
    return std::make_shared<TFilePrintSpooler>(std::move(path));
}

} // namespace bh
