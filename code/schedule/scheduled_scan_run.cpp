#include "schedule/scheduled_scan_run.h"

#include "foundation/diagnostic_log.h"
#include "platform/directory_enumerator.h"
#include "platform/durable_file.h"
#include "platform/elevation.h"
#include "platform/entry_operations.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/power_supply.h"
#include "platform/scheduled_task_store.h"
#include "platform/text.h"
#include "savedscans/automatic_snapshot.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_removal.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scheduled_reports.h"
#include "savedscans/scheduled_scan_lock.h"
#include "scan/indexed_root_folder.h"
#include "schedule/last_run_file.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_text.h"
#include "schedule/scheduled_scan_tasks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace bh {

namespace {

constexpr const char* kCategory = "ScheduledScan";
constexpr int kBatteryCheckMs = 2000;
constexpr int kStopCheckMs = 50;
constexpr int kMaximumNameClashes = 1000;

void Log(const std::string& text) {
    LogDiagnostic(kCategory, text);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Trees of finished runs: never freed (the process ends right after), yet
// reachable, so that a leak checker does not take them for lost.
std::vector<TIndexedRootFolder*>& KeptTrees() {
    static std::vector<TIndexedRootFolder*>* trees = new std::vector<TIndexedRootFolder*>;
    return *trees;
}

// The headers of the saved scans directly in the folder whose extension is
// one of `extensions`, in name order; unreadable files are left out.
std::vector<TScanHeader> ReadResultHeaders(const std::string& folder,
                                           std::initializer_list<const char*> extensions) {
    std::vector<TScanHeader> headers;
    if (!DirectoryExists(folder))
        return headers;
    std::vector<std::string> names = ListRegularFileNames(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string ext = ExtractFileExt(name);
        if (std::none_of(extensions.begin(), extensions.end(),
                         [&](const char* wanted) { return SameTextAscii(ext, wanted); }))
            continue;
        try {
            headers.push_back(TSavedScan::GetHeader(JoinPath(folder, name)));
        } catch (const std::exception&) {
            // Not a readable saved scan: not ours to use.
        }
    }
    return headers;
}

// The newest header of this schedule and root among the candidates that pass.
std::string FindNewest(const TScheduledScanArguments& Arguments, const TIndexedRootFolder& Root,
                       bool fullOnly) {
    TGUID scheduleId;
    if (!TryParseGuidText(Arguments.ScheduleId, scheduleId) || !DirectoryExists(Arguments.OutputDirectory))
        return {};
    const std::vector<TScanHeader> headers = ReadResultHeaders(
        Arguments.OutputDirectory, fullOnly ? std::initializer_list<const char*>{".scan"}
                                            : std::initializer_list<const char*>{".scan", ".diff"});
    const TScanHeader* best = nullptr;
    for (const TScanHeader& header : headers) {
        if (header.Version < 10 || header.HashSize != 8 || (fullOnly && header.ArtifactKind != sakFull) ||
            (header.Flags & kScanFlagPartial) || !(header.ScheduleId == scheduleId) ||
            header.VolumeSerialNumber != Root.GetVolumeSerialNumber() ||
            header.RootFolder != Root.GetFullPath() || header.VolumeRoot != Root.GetVolumeRoot())
            continue;
        if (!best || header.CreateDate > best->CreateDate)
            best = &header;
    }
    return best ? best->FileName : std::string();
}

// "name.scan", "name-2.scan", "name-3.scan" ...
std::string WithClashSuffix(const std::string& fileName, int n) {
    if (n <= 1)
        return fileName;
    const std::string ext = ExtractFileExt(fileName);
    return fileName.substr(0, fileName.size() - ext.size()) + "-" + std::to_string(n) + ext;
}

// Renames the finished temporary file to the result's name, or to the first
// free name with "-2", "-3" ... before the extension: an earlier result of
// the same second is never replaced. Returns the name taken.
std::string PublishResult(TPrivateNewFile& tempFile, const std::string& result) {
    const std::string temp = tempFile.GetFileName();
    if (const DWORD error = tempFile.FlushToDisk(); error != ERROR_SUCCESS)
        RaiseOSError(error, temp);
    TUniqueFd folder;
    if (const DWORD error = OpenDirectory(ExtractFileDir(result), folder); error != ERROR_SUCCESS)
        RaiseOSError(error, ExtractFileDir(result));
    for (int n = 1; n <= kMaximumNameClashes; ++n) {
        const std::string candidate = WithClashSuffix(result, n);
        const DWORD error = MoveEntryAt(folder.Get(), ExtractFileName(temp).c_str(), folder.Get(),
                                        ExtractFileName(candidate).c_str());
        if (error == ERROR_SUCCESS)
            return candidate;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            RaiseOSError(error, candidate);
    }
    RaiseOSError(ERROR_FILE_EXISTS, result);
}

// Watches for a stop (a signal, or battery power when the schedule asks)
// and cancels the root's scan once it exists.
class TStopWatch {
public:
    TStopWatch(std::function<bool()> isStopRequested, std::function<bool()> isOnBattery)
        : fIsStopRequested(std::move(isStopRequested)), fIsOnBattery(std::move(isOnBattery)) {
        if (!fIsStopRequested && !fIsOnBattery)
            return;
        fThread = std::jthread([this](std::stop_token stop) {
            int sinceBatteryCheck = kBatteryCheckMs;
            while (!stop.stop_requested()) {
                bool stopNow = fIsStopRequested && fIsStopRequested();
                if (!stopNow && fIsOnBattery && (sinceBatteryCheck += kStopCheckMs) >= kBatteryCheckMs) {
                    sinceBatteryCheck = 0;
                    stopNow = fIsOnBattery();
                }
                if (stopNow) {
                    fStopped = true;
                    if (TIndexedRootFolder* root = fRoot.load())
                        root->SetCancelled(true);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
            }
        });
    }
    ~TStopWatch() {
        fThread.request_stop();
        if (fThread.joinable())
            fThread.join();
    }
    void Watch(TIndexedRootFolder& root) {
        fRoot = &root;
        if (Stopped() || (fIsOnBattery && fIsOnBattery()))
            fStopped = true;
        if (fStopped)
            root.SetCancelled(true);
    }
    // Asks the signal flag itself too, so that no stop waits for the watch's next look.
    bool Stopped() {
        if (!fStopped && fIsStopRequested && fIsStopRequested())
            fStopped = true;
        return fStopped;
    }

private:
    std::function<bool()> fIsStopRequested;
    std::function<bool()> fIsOnBattery;
    std::atomic<TIndexedRootFolder*> fRoot{nullptr};
    std::atomic<bool> fStopped{false};
    std::jthread fThread;
};

// The schedule's StopOnBattery, when the store knows the schedule.
bool StopsOnBattery(const std::string& scheduleId) {
    try {
        TScheduledTaskRecord record;
        TScheduledScanDefinition definition;
        return IsGuidText(scheduleId) && FindScheduledTaskRecord(GetScheduledTaskName(scheduleId), record) &&
               TScheduledScanDefinition::TryFromJson(record.Data, definition) && definition.StopOnBattery;
    } catch (const std::exception&) {
        return false;
    }
}

struct TRunOutcome {
    int32_t ExitCode = kScheduledExitSuccess;
    std::string Message;
};

} // namespace

std::string GetScheduledResultFileName(const TScheduledScanArguments& Arguments,
                                       const std::string& MountPoint, const std::string& Extension) {
    const std::string name = AutomaticSnapshotFileName(
        Arguments.OutputDirectory, AutomaticSnapshotToken(MountPoint), NowLocalSystemTime());
    return name.substr(0, name.size() - ExtractFileExt(name).size()) + Extension;
}

std::string FindDeltaBase(const TScheduledScanArguments& Arguments, const TIndexedRootFolder& Root) {
    return FindNewest(Arguments, Root, true);
}

std::string FindPreviousScheduledResult(const TScheduledScanArguments& Arguments,
                                        const TIndexedRootFolder& Root) {
    return FindNewest(Arguments, Root, false);
}

void PruneScheduledScans(const TScheduledScanArguments& Arguments) {
    std::vector<TScanHeader> results;
    for (TScanHeader& header : ReadResultHeaders(Arguments.OutputDirectory, {".scan", ".diff"}))
        if (header.Flags & kScanFlagScheduled)
            results.push_back(std::move(header));
    std::stable_sort(results.begin(), results.end(),
                     [](const TScanHeader& a, const TScanHeader& b) { return a.CreateDate > b.CreateDate; });
    const size_t keep = static_cast<size_t>(std::max(Arguments.KeepLast, 0));
    // Deleted as Manage Saved Scans deletes: only below the results folder, never through a link.
    auto remove = [&Arguments](const TScanHeader& header) {
        if (DeleteSavedScanFile(Arguments.OutputDirectory, header.FileName) != ERROR_SUCCESS)
            return;
        if (!DeleteScheduledScanReports(header))
            Log("Could not delete every report associated with " + Quoted(header.FileName) + ".");
    };
    for (size_t i = keep; i < results.size(); ++i)
        if (results[i].ArtifactKind == sakDelta)
            remove(results[i]);
    for (size_t i = keep; i < results.size(); ++i) {
        if (results[i].ArtifactKind != sakFull)
            continue;
        const bool needed = std::any_of(results.begin(), results.end(), [&](const TScanHeader& other) {
            return other.ArtifactKind == sakDelta && other.BaseArtifactId == results[i].ArtifactId &&
                   FileExists(other.FileName);
        });
        if (!needed)
            remove(results[i]);
    }
}

int32_t RunScheduledScan(const TScheduledScanArguments& Arguments,
                         const TScheduledScanRunServices& Services) {
    const bool elevated = Services.IsElevated ? Services.IsElevated() : IsEffectiveRoot();
    TLastRunRecord lastRun;
    lastRun.ScheduleId = Arguments.ScheduleId;
    lastRun.ScanPath = Arguments.ScanPath;
    lastRun.Elevated = elevated;
    auto finish = [&](int32_t code, const std::string& message) {
        lastRun.Time = NowLocal();
        lastRun.ExitCode = code;
        lastRun.Message = message;
        WriteLastRunFile(Arguments.OutputDirectory, lastRun);
        return code;
    };

    const std::vector<TMountEntry> mounts = Services.ReadMounts ? Services.ReadMounts() : ReadMountTable();
    if (IsNetworkPath(Arguments.ScanPath, mounts) || IsNetworkPath(Arguments.OutputDirectory, mounts))
        return finish(kScheduledExitNetworkPath, "Scheduled scans cannot access network paths.");
    if (!DirectoryExists(Arguments.ScanPath))
        return finish(kScheduledExitPathUnavailable, "The scan path is unavailable.");

    const bool stopOnBattery = StopsOnBattery(Arguments.ScheduleId);
    std::function<bool()> isOnBattery;
    if (stopOnBattery)
        isOnBattery = Services.IsOnBattery ? Services.IsOnBattery : [] { return IsRunningOnBattery(); };
    TStopWatch stopWatch(Services.IsStopRequested, isOnBattery);

    TScheduledScanLock lock;
    try {
        switch (AcquireScheduledScanLock(lock, Services.LockTimeoutMs,
                                         [&stopWatch] { return stopWatch.Stopped(); })) {
        case lwAcquired:
            break;
        case lwTimedOut:
            return finish(kScheduledExitLockTimeout,
                          "Timed out waiting for another scheduled Brenhavel scan.");
        case lwCancelled:
            return finish(kScheduledExitCancelled, "The scan was cancelled and was not saved.");
        }
    } catch (const std::exception& e) {
        const std::string message = std::string("Could not acquire the scheduled scan lock: ") + e.what();
        Log(message);
        return finish(kScheduledExitScanFailed, message);
    }
    Log("Starting. Id=" + Quoted(Arguments.ScheduleId) + "; Path=" + Quoted(Arguments.ScanPath) +
        "; Elevated=" + (elevated ? "True" : "False"));

    TRunOutcome outcome;
    std::string result;
    std::unique_ptr<TPrivateNewFile> tempFile;
    std::unique_ptr<TSavedScan> previous;
    std::unique_ptr<TIndexedRootFolder> root;
    try {
        bool directScan = false;
        root = Services.ScanRoot(Arguments.ScanPath, directScan,
                                 [&stopWatch](TIndexedRootFolder& created) { stopWatch.Watch(created); });
        lastRun.DirectScan = directScan;
        if (!root)
            throw Exception("The scan did not produce a result.");
        const int32_t failCount = root->GetFailCount();
        const TScheduledScanRunKind kind =
            GetScheduledRunKind(root->GetCancelled() || stopWatch.Stopped(), failCount);
        if (kind == srkCancelled) {
            outcome = {kScheduledExitCancelled, "The scan was cancelled and was not saved."};
        } else {
            if (!ForceDirectories(Arguments.OutputDirectory))
                RaiseOSError(ERROR_PATH_NOT_FOUND, Arguments.OutputDirectory);
            const bool wantsReport = Arguments.SaveOverviewReport || Arguments.ReportDataKind != ssrdNone;
            std::string previousFile;
            if (kind == srkComplete &&
                (Arguments.SaveOverviewReport || Arguments.ReportDataKind == ssrdFileTree))
                previousFile = FindPreviousScheduledResult(Arguments, *root);
            const uint32_t flags = kScanFlagScheduled | (kind == srkWithFailures ? kScanFlagPartial : 0);
            const std::string mountPoint = root->GetTarget().MountPoint;
            bool saved = false;
            try {
                TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
                TryParseGuidText(Arguments.ScheduleId, artifact.ScheduleId);
                artifact.ScheduleName = Arguments.Name;
                const std::string base =
                    kind == srkComplete ? FindDeltaBase(Arguments, *root) : std::string();
                bool written = false;
                if (!base.empty()) {
                    result = GetScheduledResultFileName(Arguments, mountPoint, ".diff");
                    tempFile = TSavedScan::CreatePublicationTempFile(result);
                    TSaveDeltaOptions options;
                    options.DisplayName = Arguments.Name;
                    options.Flags = flags;
                    options.MaximumBaseSizeRatio = 0.5;
                    std::string reason;
                    if (TSavedScan::TrySaveDelta(root.get(), base, *tempFile, artifact, options, reason)) {
                        Log("Created delta result based on " + Quoted(base) + ".");
                        written = true;
                    } else {
                        Log("Creating a new full base instead of a delta: " + reason);
                        tempFile->Discard();
                        tempFile.reset();
                    }
                }
                if (!written) {
                    result = GetScheduledResultFileName(Arguments, mountPoint, ".scan");
                    tempFile = TSavedScan::CreatePublicationTempFile(result);
                    TSaveScanOptions options;
                    options.DisplayName = Arguments.Name;
                    options.Flags = flags;
                    options.ForceFullHash = true;
                    TSavedScan::SaveScanToFile(root.get(), *tempFile, artifact, options);
                    if (base.empty())
                        Log("Created a new compact full result base with 8-byte path hashes.");
                }
                result = PublishResult(*tempFile, result);
                tempFile.reset();
                lastRun.Result = result;
                if (!RecordScanInCatalog(GetSavedScansFolder(), result))
                    Log("The saved-scan catalog will be rebuilt on the next refresh.");
                saved = true;
            } catch (const std::exception& e) {
                lastRun.Result = result;
                outcome = {kScheduledExitSaveFailed,
                           std::string("Could not save the scheduled scan: ") + e.what()};
            }
            if (saved) {
                if (!previousFile.empty()) {
                    try {
                        previous = std::make_unique<TSavedScan>();
                        previous->LoadScan(previousFile);
                        previous->ConfigureComparison(root->GetFullPath(), root->GetVolumeSerialNumber(),
                                                      root->GetVolumeRoot());
                    } catch (const std::exception& e) {
                        Log("Could not load previous successful result " + Quoted(previousFile) + ": " +
                            e.what());
                        previous.reset();
                    }
                }
                PruneScheduledScans(Arguments);
                PruneScheduledReports(Arguments.OutputDirectory, Arguments.KeepLast);
                // Unreadable folders are normal for a run with the user's rights: the
                // partial result gets its report too, and keeps its exit code.
                const std::string partialMessage = "Scheduled scan was saved with " +
                                                   std::to_string(failCount) +
                                                   " inaccessible or unreadable folder(s).";
                if (wantsReport) {
                    TScheduledScanDefinition report;
                    report.Name = Arguments.Name;
                    report.OutputDirectory = Arguments.OutputDirectory;
                    report.SaveOverviewReport = Arguments.SaveOverviewReport;
                    report.ReportDataKind = Arguments.ReportDataKind;
                    report.ReportDataFormat = Arguments.ReportDataFormat;
                    report.KeepLast = Arguments.KeepLast;
                    try {
                        const TScanHeader header = TSavedScan::GetHeader(result);
                        TScheduledScanReportFiles files;
                        WriteScheduledScanReports(report, root.get(), previous.get(),
                                                  header.FileCreateDateUtc, NowLocal(),
                                                  Services.CalculateOverview, files);
                        lastRun.OverviewReport = files.OverviewReport;
                        lastRun.DataExport = files.DataExport;
                        outcome = kind == srkComplete
                                      ? TRunOutcome{kScheduledExitSuccess,
                                                    "Scheduled scan and report completed successfully."}
                                      : TRunOutcome{kScheduledExitWithFailures, partialMessage};
                    } catch (const std::exception& e) {
                        outcome = {kScheduledExitReportFailed,
                                   std::string("The scan was saved, but its report could not be created: ") +
                                       e.what()};
                    }
                } else if (kind == srkComplete) {
                    outcome = {kScheduledExitSuccess, "Scheduled scan completed successfully."};
                } else {
                    outcome = {kScheduledExitWithFailures, partialMessage};
                }
            }
        }
    } catch (...) {
        outcome = {kScheduledExitScanFailed, DescribeException(std::current_exception())};
    }
    if (tempFile)
        tempFile->Discard();
    Log("Finished. Id=" + Quoted(Arguments.ScheduleId) + "; ExitCode=" + std::to_string(outcome.ExitCode) +
        "; Message=" + Quoted(outcome.Message));
    finish(outcome.ExitCode, outcome.Message);
    previous.reset();
    lock.Release();
    if (root)
        KeptTrees().push_back(root.release());
    return outcome.ExitCode;
}

} // namespace bh
