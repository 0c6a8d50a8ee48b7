/*
 * Carries out one scheduled scan from start to exit code: pin the output folder, refuse unusable
 * paths, wait for the lock, scan, save, prune, report and record the outcome. RunScheduledScan
 * drives it, while TStopWatch can cancel the tree from a second thread. The saved files are the
 * state between runs: their headers decide what a new scan is compared with, what a delta builds
 * on and what is pruned. Order matters: the earlier result is looked up before the new one is
 * saved, and nothing is pruned unless the save succeeded.
 */
#include "schedule/scheduled_scan_run.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/size_format.h"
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
#include "savedscans/scan_catalog.h"
#include "savedscans/scheduled_reports.h"
#include "savedscans/scheduled_scan_lock.h"
#include "scan/indexed_root_folder.h"
#include "schedule/last_run_file.h"
#include "schedule/schedule_paths.h"
#include "schedule/schedule_text.h"
#include "schedule/scheduled_output_folder.h"
#include "schedule/scheduled_scan_reports.h"
#include "schedule/scheduled_scan_tasks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace bh {

namespace {

constexpr const char* kCategory = "ScheduledScan";
// The stop flag is asked on every round of the watch, the battery far less often.
constexpr int kBatteryCheckMs = 2000;
constexpr int kStopCheckMs = 50;
constexpr int kMaximumNameClashes = 1000;

void Log(const std::string& text) {
    LogDiagnostic(kCategory, text);
}

// Trees of finished runs: never freed (the process ends right after), yet
// reachable, so that a leak checker does not take them for lost.
std::vector<TIndexedRootFolder*>& KeptTrees() {
    static std::vector<TIndexedRootFolder*>* trees = new std::vector<TIndexedRootFolder*>;
    return *trees;
}

// The headers of the saved scans directly in the pinned folder whose
// extension is one of `extensions`, in name order; unreadable files are left
// out. Their file names reach them through the pin.
std::vector<TScanHeader> ReadResultHeaders(const TScheduledOutputFolder& output,
                                           std::initializer_list<const char*> extensions) {
    std::vector<TScanHeader> headers;
    if (!output.IsOpen())
        return headers;
    const std::string folder = output.GetWorkPath();
    std::vector<std::string> names = ListRegularFileNames(folder);
    // A fixed order settles ties: of results with equal dates, FindNewest takes the first by name.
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
std::string FindNewest(const TScheduledScanArguments& arguments, const TScheduledOutputFolder& output,
                       const TIndexedRootFolder& root, bool fullOnly) {
    TGUID scheduleId;
    if (!TryParseGuidText(arguments.ScheduleId, scheduleId) || !output.IsOpen())
        return {};
    // A delta needs a full scan as its base, so fullOnly leaves ".diff" out by extension and
    // checks the artifact kind as well, since an extension alone proves nothing.
    const std::vector<TScanHeader> headers =
        ReadResultHeaders(output, fullOnly ? std::initializer_list<const char*>{".scan"}
                                           : std::initializer_list<const char*>{".scan", ".diff"});
    const TScanHeader* best = nullptr;
    for (const TScanHeader& header : headers) {
        // A candidate must be complete, from this schedule, and of the same root on the same
        // volume: another disk at the same mount point is passed over when its serial number
        // differs. Paths are compared exactly, letter case included.
        if (header.Version < 10 || header.HashSize != 8 || (fullOnly && header.ArtifactKind != sakFull) ||
            (header.Flags & kScanFlagPartial) || !(header.ScheduleId == scheduleId) ||
            header.VolumeSerialNumber != root.GetVolumeSerialNumber() ||
            header.RootFolder != root.GetFullPath() || header.VolumeRoot != root.GetVolumeRoot())
            continue;
        if (!best || header.CreateDate > best->CreateDate)
            best = &header;
    }
    return best ? best->FileName : std::string();
}

// The report runs of other schedules' results in the folder (by the stamp
// of each result): their reports are not this schedule's to prune.
TReportRunFilter OtherSchedulesReportRuns(const TScheduledScanArguments& arguments,
                                          const TScheduledOutputFolder& output) {
    TGUID scheduleId;
    TryParseGuidText(arguments.ScheduleId, scheduleId);
    std::set<std::string> stamps;
    // The stamp links a report to its result, so each foreign scheduled result adds its own, made
    // by the same FormatReportStamp that names the report files. A result without a creation time
    // adds none.
    for (const TScanHeader& header : ReadResultHeaders(output, {".scan", ".diff"}))
        if ((header.Flags & kScanFlagScheduled) && !(header.ScheduleId == scheduleId) &&
            header.FileCreateDateUtc != 0)
            stamps.insert(FormatReportStamp(header.FileCreateDateUtc));
    // The filter owns the set, so it may outlive this call. It looks only at the first 23
    // characters of a key and ignores what follows.
    return
        [stamps = std::move(stamps)](const std::string& key) { return stamps.count(key.substr(0, 23)) != 0; };
}

// "name.scan", "name-2.scan", "name-3.scan" ...
std::string WithClashSuffix(const std::string& fileName, int n) {
    if (n <= 1)
        return fileName;
    // For "a.scan" and n = 2 the extension takes 5 of 6 characters, leaving "a", so the name
    // becomes "a-2.scan".
    const std::string ext = ExtractFileExt(fileName);
    return fileName.substr(0, fileName.size() - ext.size()) + "-" + std::to_string(n) + ext;
}

// Renames the finished temporary file to the result's name, or to the first
// free name with "-2", "-3" ... before the extension: an earlier result of
// the same second is never replaced. Both lie in the pinned folder. Returns
// the name taken.
std::string PublishResult(TPrivateNewFile& tempFile, const TScheduledOutputFolder& output,
                          const std::string& result) {
    const std::string temp = tempFile.GetFileName();
    // Flushed before it gets its final name, so that a crash does not leave a result's name on
    // data that never reached the disk.
    if (const DWORD error = tempFile.FlushToDisk(); error != ERROR_SUCCESS)
        RaiseOSError(error, temp);
    const int folder = output.GetPin().GetHandle();
    for (int n = 1; n <= kMaximumNameClashes; ++n) {
        const std::string candidate = WithClashSuffix(result, n);
        // The move itself finds out whether the name is taken, with no separate check before it.
        // Only the last path parts are passed; the folder's handle stands for the rest.
        const DWORD error =
            MoveEntryAt(folder, ExtractFileName(temp).c_str(), folder, ExtractFileName(candidate).c_str());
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
        // With neither question to ask no thread is started, and Stopped stays false.
        if (!fIsStopRequested && !fIsOnBattery)
            return;
        fThread = std::jthread([this](std::stop_token stop) {
            // Starts at the full interval so that the first round asks the battery straight away:
            // 2000 + 50 is past 2000. After the reset it counts 50, 100 and so on, and reaches
            // 2000 on the 40th round.
            int sinceBatteryCheck = kBatteryCheckMs;
            while (!stop.stop_requested()) {
                bool stopNow = fIsStopRequested && fIsStopRequested();
                if (!stopNow && fIsOnBattery && (sinceBatteryCheck += kStopCheckMs) >= kBatteryCheckMs) {
                    sinceBatteryCheck = 0;
                    stopNow = fIsOnBattery();
                }
                if (stopNow) {
                    // Set before fRoot is read, the mirror of Watch, which stores fRoot before it
                    // reads fStopped. Whichever side comes second sees the other's write, so a
                    // stop during the hand-over is not lost.
                    fStopped = true;
                    if (TIndexedRootFolder* root = fRoot.load())
                        root->SetCancelled(true);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs));
            }
        });
    }
    // The thread works on this object's members, so it must have ended before they go. The wait is
    // about one round: its sleep and the checks in it.
    ~TStopWatch() {
        fThread.request_stop();
        if (fThread.joinable())
            fThread.join();
    }
    // The tree must live as long as the watch, which keeps its address without owning it. The
    // battery is asked here directly, so a run started on battery is cancelled without waiting for
    // the thread's next look.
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
    // Goes from false to true only: a stop is final, even if the power comes back.
    std::atomic<bool> fStopped{false};
    std::jthread fThread;
};

// The schedule's StopOnBattery, when the store knows the schedule.
bool StopsOnBattery(const std::string& scheduleId) {
    // A record not found, data that does not parse or an exception all count as false, so an
    // unreadable store does not keep the scan from running.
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

std::string GetScheduledResultFileName(const TScheduledScanArguments& arguments,
                                       const std::string& mountPoint, const std::string& extension) {
    const std::string name = AutomaticSnapshotFileName(
        arguments.OutputDirectory, AutomaticSnapshotToken(mountPoint), NowLocalSystemTime());
    return name.substr(0, name.size() - ExtractFileExt(name).size()) + extension;
}

// Full results only, so a delta depends on a single other file and not on a chain of them.
std::string FindDeltaBase(const TScheduledScanArguments& arguments, const TScheduledOutputFolder& output,
                          const TIndexedRootFolder& root) {
    return FindNewest(arguments, output, root, true);
}

std::string FindPreviousScheduledResult(const TScheduledScanArguments& arguments,
                                        const TScheduledOutputFolder& output,
                                        const TIndexedRootFolder& root) {
    return FindNewest(arguments, output, root, false);
}

void PruneScheduledScans(const TScheduledScanArguments& arguments, const TScheduledOutputFolder& output,
                         const std::string& reportsFolder) {
    // Every schedule's results are read, so that a kept delta of any of them
    // keeps its base; only this schedule's own are pruned.
    TGUID scheduleId;
    TryParseGuidText(arguments.ScheduleId, scheduleId);
    std::vector<TScanHeader> all;
    for (TScanHeader& header : ReadResultHeaders(output, {".scan", ".diff"}))
        if (header.Flags & kScanFlagScheduled)
            all.push_back(std::move(header));
    std::vector<const TScanHeader*> own;
    // These are pointers into `all`, which must not grow from here on.
    for (const TScanHeader& header : all)
        if (header.ScheduleId == scheduleId)
            own.push_back(&header);
    std::stable_sort(own.begin(), own.end(), [](const TScanHeader* a, const TScanHeader* b) {
        return a->CreateDate > b->CreateDate;
    });
    // A negative count is taken as 0; the cast would otherwise turn it into a huge number and
    // nothing would be pruned.
    const size_t keep = static_cast<size_t>(std::max(arguments.KeepLast, 0));
    // Removed as itself from the pinned folder, never through a link.
    auto remove = [&](const TScanHeader& header) {
        // A result that could not be removed keeps its reports, so the two stay together.
        if (RemoveEntryAt(output.GetPin().GetHandle(), ExtractFileName(header.FileName).c_str(), false) !=
            ERROR_SUCCESS)
            return;
        TScanHeader shown = header;
        shown.FileName = output.ShownPath(header.FileName);
        if (!reportsFolder.empty() && !DeleteScheduledScanReports(shown, reportsFolder))
            Log("Could not delete every report associated with " + Quoted(shown.FileName) + ".");
    };
    // Deltas go first, so that a full base whose last delta is removed here can go in the same
    // call. With 2 to keep and D3, D2, D1 and their base F1, newest first, D1 is removed and F1
    // stays for D3 and D2: three files remain.
    for (size_t i = keep; i < own.size(); ++i)
        if (own[i]->ArtifactKind == sakDelta)
            remove(*own[i]);
    for (size_t i = keep; i < own.size(); ++i) {
        if (own[i]->ArtifactKind != sakFull)
            continue;
        // `all` was read before the removals, so FileExists tells the deltas still on disk from
        // those just deleted.
        const bool needed = std::any_of(all.begin(), all.end(), [&](const TScanHeader& other) {
            return other.ArtifactKind == sakDelta && other.BaseArtifactId == own[i]->ArtifactId &&
                   FileExists(other.FileName);
        });
        if (!needed)
            remove(*own[i]);
    }
}

int32_t RunScheduledScan(const TScheduledScanArguments& arguments,
                         const TScheduledScanRunServices& services) {
    // Goes only into the record and the log; which folder owner is asked for below depends on
    // IsEffectiveRoot itself, whatever the service says.
    const bool elevated = services.IsElevated ? services.IsElevated() : IsEffectiveRoot();
    TLastRunRecord lastRun;
    lastRun.ScheduleId = arguments.ScheduleId;
    lastRun.ScanPath = arguments.ScanPath;
    lastRun.Elevated = elevated;
    // Pinned once; every later step works in it through the pin. Root's run
    // takes no folder another user could change, and writes nothing there.
    TScheduledOutputFolder output(arguments.OutputDirectory,
                                  IsEffectiveRoot() ? TOutputFolderOwner::Root : TOutputFolderOwner::User);
    // Records the outcome and hands the code back, so an early end can be a single return. A
    // folder that cannot be opened costs only the record: that is logged and the code stays.
    auto finish = [&](int32_t code, const std::string& message) {
        lastRun.Time = NowLocal();
        lastRun.ExitCode = code;
        lastRun.Message = message;
        if (const DWORD error = output.Open(); error == ERROR_SUCCESS)
            WriteLastRunFile(output.GetWorkPath(), lastRun);
        else
            Log("Could not write " + std::string(kLastRunFileName) + ": " +
                (output.GetRefusal().empty() ? SysErrorMessage(error) : output.GetRefusal()));
        return code;
    };
    // A refused folder gets no last-run file either, so this returns without finish. An open error
    // without a refusal passes for now: the folder is opened again before the save.
    if (output.Open() != ERROR_SUCCESS && !output.GetRefusal().empty()) {
        Log(output.GetRefusal());
        return kScheduledExitScanFailed;
    }

    const std::vector<TMountEntry> mounts = services.ReadMounts ? services.ReadMounts() : ReadMountTable();
    if (IsNetworkPath(arguments.ScanPath, mounts) || IsNetworkPath(arguments.OutputDirectory, mounts))
        return finish(kScheduledExitNetworkPath, "Scheduled scans cannot access network paths.");
    if (!DirectoryExists(arguments.ScanPath))
        return finish(kScheduledExitPathUnavailable, "The scan path is unavailable.");

    const bool stopOnBattery = StopsOnBattery(arguments.ScheduleId);
    // Left empty unless the schedule asks, which turns the battery checks in TStopWatch off.
    std::function<bool()> isOnBattery;
    if (stopOnBattery)
        isOnBattery = services.IsOnBattery ? services.IsOnBattery : [] { return IsRunningOnBattery(); };
    // Started before the lock is asked for, so a stop also ends the wait for another scan.
    TStopWatch stopWatch(services.IsStopRequested, isOnBattery);

    TScheduledScanLock lock;
    try {
        switch (AcquireScheduledScanLock(lock, services.LockTimeoutMs,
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
    Log("Starting. Id=" + Quoted(arguments.ScheduleId) + "; Path=" + Quoted(arguments.ScanPath) +
        "; Elevated=" + (elevated ? "True" : "False"));

    // Declared outside the try block because the clean-up after it needs the temporary file and
    // the tree.
    TRunOutcome outcome;
    std::string result;
    std::unique_ptr<TPrivateNewFile> tempFile;
    std::unique_ptr<TSavedScan> previous;
    std::unique_ptr<TIndexedRootFolder> root;
    try {
        bool directScan = false;
        // The callback hands over the tree while ScanRoot is still at work, which is what lets a
        // stop reach a scan under way.
        root = services.ScanRoot(arguments.ScanPath, directScan,
                                 [&stopWatch](TIndexedRootFolder& created) { stopWatch.Watch(created); });
        lastRun.DirectScan = directScan;
        if (!root)
            throw Exception("The scan did not produce a result.");
        const int32_t failCount = root->GetFailCount();
        const TScheduledScanRunKind kind =
            GetScheduledRunKind(root->GetCancelled() || stopWatch.Stopped(), failCount);
        // A cancelled run saves nothing and prunes nothing, so the results of earlier runs stay as
        // they were.
        if (kind == srkCancelled) {
            outcome = {kScheduledExitCancelled, "The scan was cancelled and was not saved."};
        } else {
            if (const DWORD error = output.Open(); error != ERROR_SUCCESS)
                RaiseOSError(error, arguments.OutputDirectory);
            // A result's name as the run writes it: in the pinned folder.
            auto inOutput = [&output](const std::string& name) {
                return JoinPath(output.GetWorkPath(), ExtractFileName(name));
            };
            const bool wantsReport = arguments.SaveOverviewReport || arguments.ReportDataKind != ssrdNone;
            std::string previousFile;
            // Looked up before the save, or the newest result could be the very one this run
            // writes and the comparison would be with itself. Partial scans get no reference, as
            // folders that could not be read would look like missing ones.
            if (kind == srkComplete &&
                (arguments.SaveOverviewReport || arguments.ReportDataKind == ssrdFileTree))
                previousFile = FindPreviousScheduledResult(arguments, output, *root);
            // The partial flag keeps this result out of FindNewest, so later runs neither build on
            // it nor compare with it.
            const uint32_t flags = kScanFlagScheduled | (kind == srkWithFailures ? kScanFlagPartial : 0);
            const std::string mountPoint = root->GetTarget().MountPoint;
            bool saved = false;
            try {
                TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
                TryParseGuidText(arguments.ScheduleId, artifact.ScheduleId);
                artifact.ScheduleName = arguments.Name;
                // No base means a full save, as for every partial scan.
                const std::string base =
                    kind == srkComplete ? FindDeltaBase(arguments, output, *root) : std::string();
                bool written = false;
                if (!base.empty()) {
                    result = inOutput(GetScheduledResultFileName(arguments, mountPoint, ".diff"));
                    tempFile = TSavedScan::CreatePublicationTempFile(result);
                    TSaveDeltaOptions options;
                    options.DisplayName = arguments.Name;
                    options.Flags = flags;
                    options.MaximumBaseSizeRatio = 0.5;
                    std::string reason;
                    // False is an ordinary answer, not a failure: the reason is logged and a full
                    // scan is saved instead. An exception ends in the save error below.
                    if (TSavedScan::TrySaveDelta(root.get(), base, *tempFile, artifact, options, reason)) {
                        Log("Created delta result based on " + Quoted(output.ShownPath(base)) + ".");
                        written = true;
                    } else {
                        Log("Creating a new full base instead of a delta: " + reason);
                        tempFile->Discard();
                        tempFile.reset();
                    }
                }
                if (!written) {
                    result = inOutput(GetScheduledResultFileName(arguments, mountPoint, ".scan"));
                    tempFile = TSavedScan::CreatePublicationTempFile(result);
                    TSaveScanOptions options;
                    options.DisplayName = arguments.Name;
                    options.Flags = flags;
                    // The log line below speaks of 8-byte path hashes, and FindNewest accepts only
                    // results whose hash size is 8, so later deltas depend on it.
                    options.ForceFullHash = true;
                    TSavedScan::SaveScanToFile(root.get(), *tempFile, artifact, options);
                    if (base.empty())
                        Log("Created a new compact full result base with 8-byte path hashes.");
                }
                // Taken back into `result`, because a name clash may have added a suffix and the
                // report's stamp is read from this file.
                result = PublishResult(*tempFile, output, result);
                tempFile.reset();
                lastRun.Result = output.ShownPath(result);
                // The result is already in place, so a catalog that cannot be updated is only
                // logged.
                if (!RecordScanInCatalog(GetSavedScansFolder(), lastRun.Result))
                    Log("The saved-scan catalog will be rebuilt on the next refresh.");
                saved = true;
            } catch (const std::exception& e) {
                // `saved` stays false here, so neither pruning nor a report follows and the older
                // results survive.
                lastRun.Result = output.ShownPath(result);
                outcome = {kScheduledExitSaveFailed,
                           std::string("Could not save the scheduled scan: ") + e.what()};
            }
            if (saved) {
                if (!previousFile.empty()) {
                    // A reference that cannot be read costs only the comparison: the reset makes
                    // the report treat this run as having none. Loaded before the pruning, which
                    // may delete this very file, for example when KeepLast is 1.
                    try {
                        previous = std::make_unique<TSavedScan>();
                        previous->LoadScan(previousFile,
                                           TLoadScanOptions{.Content = GetScheduledReferenceContent(
                                                                arguments.ReportDataKind)});
                        previous->ConfigureComparison(root->GetFullPath(), root->GetVolumeSerialNumber(),
                                                      root->GetVolumeRoot());
                    } catch (const std::exception& e) {
                        Log("Could not load previous successful result " +
                            Quoted(output.ShownPath(previousFile)) + ": " + e.what());
                        previous.reset();
                    }
                }
                // The Reports folder is taken as itself: a link there ends the run.
                const std::string shownReports = GetScheduledReportsFolder(arguments.OutputDirectory);
                std::unique_ptr<TSafeDirectoryPathPin> reports;
                DWORD reportsError = output.OpenReports(false, reports);
                // Other errors pass and leave the missing folder to the checks of `reports`. Both
                // calls lie outside the report's own try block, so a link ends with
                // kScheduledExitScanFailed, while lastRun still names the saved result.
                auto refuseLink = [&] {
                    if (reportsError == ERROR_CANT_RESOLVE_FILENAME)
                        throw EOSError("The reports folder " + Quoted(shownReports) + " is a symbolic link.",
                                       reportsError);
                };
                refuseLink();
                const TReportRunFilter othersReports = OtherSchedulesReportRuns(arguments, output);
                // The new result is already on disk and counts among those kept. Old results take
                // their reports with them; the directory pruning after it then limits the report
                // runs by number, sparing those of other schedules.
                PruneScheduledScans(arguments, output, reports ? reports->GetPathThroughHandle() : "");
                if (reports)
                    PruneReportsDirectory(reports->GetPathThroughHandle(), arguments.KeepLast, othersReports);
                // Unreadable folders are normal for a run with the user's rights: the
                // partial result gets its report too, and keeps its exit code.
                const std::string partialMessage =
                    "Scheduled scan was saved with " +
                    FormatCountOf(failCount, "inaccessible or unreadable folder",
                                  "inaccessible or unreadable folders") +
                    ".";
                if (wantsReport) {
                    if (!reports)
                        reportsError = output.OpenReports(true, reports);
                    refuseLink();
                    TScheduledScanDefinition report;
                    report.Name = arguments.Name;
                    report.OutputDirectory = arguments.OutputDirectory;
                    report.SaveOverviewReport = arguments.SaveOverviewReport;
                    report.ReportDataKind = arguments.ReportDataKind;
                    report.ReportDataFormat = arguments.ReportDataFormat;
                    report.KeepLast = arguments.KeepLast;
                    try {
                        // Raised inside the try block, so a folder that could not be opened is a
                        // report failure and not a failed scan.
                        if (!reports)
                            RaiseOSError(reportsError, shownReports);
                        // Read back from the published file, so the report's stamp comes from the
                        // same header field that OtherSchedulesReportRuns uses to match reports to
                        // results.
                        const TScanHeader header = TSavedScan::GetHeader(result);
                        TScheduledScanReportFiles files;
                        WriteScheduledScanReportsIn(reports->GetPathThroughHandle(), shownReports, report,
                                                    root.get(), previous.get(), header.FileCreateDateUtc,
                                                    NowLocal(), services.CalculateOverview, files,
                                                    othersReports);
                        lastRun.OverviewReport = files.OverviewReport;
                        lastRun.DataExport = files.DataExport;
                        outcome = kind == srkComplete
                                      ? TRunOutcome{kScheduledExitSuccess,
                                                    "Scheduled scan and report completed successfully."}
                                      : TRunOutcome{kScheduledExitWithFailures, partialMessage};
                    } catch (const std::exception& e) {
                        // The saved result stays named in the record; its report fields stay
                        // empty, as they are set only after the writer returns.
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
    // Still set only if the save ended before the file took its final name.
    if (tempFile)
        tempFile->Discard();
    Log("Finished. Id=" + Quoted(arguments.ScheduleId) + "; ExitCode=" + std::to_string(outcome.ExitCode) +
        "; Message=" + Quoted(outcome.Message));
    // Written while the lock is still held, so the record is in place before a waiting run can
    // start.
    finish(outcome.ExitCode, outcome.Message);
    previous.reset();
    lock.Release();
    // The stop watch still has the tree's address and its thread may run until this function
    // returns, so the tree must not be freed here.
    if (root)
        KeptTrees().push_back(root.release());
    return outcome.ExitCode;
}

} // namespace bh
