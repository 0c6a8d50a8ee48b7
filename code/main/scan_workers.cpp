/*
 * Carries one scan request from its acceptance to its queued completion. A worker publishes a root
 * through the host's scan state, fills it from the MFT reader, a volume reader or enumeration,
 * turns exceptions into recorded failures and ends in FinishScanTask. A newer request can overtake
 * the task while it runs, so IsScanCancelled is asked again between the long steps, and publishing
 * and recording are given the request's generation. The direct worker falls back to enumeration
 * when the volume cannot be read, while the MFT worker reports its failure together with the
 * corrupt records found so far.
 */
#include "main/scan_workers.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/size_format.h"
#include "main/scan_performance_sampler.h"
#include "main/scan_tree_builders.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "session/scan_errors.h"
#include "volume/bitlocker_status.h"
#include "volume/exfat_reader.h"
#include "volume/fat32_reader.h"
#include "volume/raw_volume_source.h"
#include "volume/volume_exceptions.h"

#include <atomic>
#include <memory>

namespace bh {

namespace {

constexpr const char* kScanFolder = "ScanFolder";
// Limits the corrupt records copied out of an MFT reader whose read failed; those beyond it are
// given as a number in one summary entry.
constexpr int64_t kMaxHeldCorruptionRecords = 1000;

void Log(const std::string& text) {
    LogDiagnostic(kScanFolder, text);
}

std::string FormatTreeCounts(TIndexedRootFolder& root) {
    return "Folders=" + FormatCount(root.GetTotalFolderNumber()) +
           "; Files=" + FormatCount(root.GetTotalFileNumber()) +
           "; Failures=" + FormatCount(root.GetFailCount());
}

// Publishes a new root of the request as the current scan. The root is
// published before the cancellation test, and the scan command moves the
// generation on before it marks the current scan cancelled: so either the
// command sees this root and marks it, or this test sees the new generation.
// A folder whose volume could not be measured (gone, unreadable) raises the
// measurement's error. The task holds the root by `tree` while it builds it:
// a retirement of the root meanwhile leaves it to the task's let-go.
TIndexedRootFolder& PublishScanRoot(IScanHost& host, const TScanRequestPtr& request,
                                    TNameComparison comparison, TScanTreeHandle& tree) {
    const TScanTarget& target = request->Target;
    // Tested before any state changes, so an unmeasured target leaves the volume identity and the
    // current scan as they were. The worker's handler then reports the error.
    if (!target.HasSpace())
        throw EInOutError(SysErrorMessage(target.SpaceError), target.SpaceError);
    TScanState& state = host.GetScanState();
    state.SetVolumeIdentity({target.MountPoint, target.SerialNumber});
    auto root = std::make_unique<TIndexedRootFolder>(target, comparison);
    // Taken before the pointer is moved away below. The object itself stays where it is, and tree
    // holds it, so the reference remains usable for the build.
    TIndexedRootFolder& published = *root;
    // The filter and the callback are set before publication, because other threads can reach the
    // root from then on.
    published.SetFileFilter(request->FileFilter);
    // Announced once: lost changes at the root list it again later, on the UI
    // thread, while the folder tree rebuilds the root's node.
    auto announced = std::make_shared<std::atomic<bool>>(false);
    // The flag lives on the heap so that copies of the callback share it, and exchange returns
    // false to the first caller alone, even when two arrive together. The host is captured by
    // reference and must outlive the use of this callback.
    published.SetOnInitialized([&host, request, announced](TIndexedFolder*) {
        if (!announced->exchange(true))
            host.ScanRootInitialized(request);
    });
    // A task that was let go after its stop finds a newer generation: its root replaces nothing.
    tree = state.PublishCurrentScan(std::move(root), request->ScanGeneration);
    // This branch only logs; the cancelled mark comes from the test that follows.
    if (tree.GetHolds()->IsRetired())
        Log("The root is freed with the task: a newer scan was asked for. Path=" +
            Quoted(request->Target.RootPath));
    if (host.IsScanCancelled(*request))
        published.SetCancelled(true);
    return published;
}

// The direct workers' root: raises EVolumeScanCancelled once the scan is stale.
TIndexedRootFolder& CreateScanTreeRoot(IScanHost& host, const TScanRequestPtr& request,
                                       TScanTreeHandle& tree) {
    // FAT32 and exFAT treat names that differ only in case as the same name, so the tree compares
    // them that way; RunEnumeration asks for an exact comparison instead.
    TIndexedRootFolder& root = PublishScanRoot(host, request, TNameComparison::CaseInsensitive, tree);
    // The root is already published and held by tree when this throws. DirectScanWorker catches
    // the exception and still finishes the task.
    if (root.GetCancelled())
        throw EVolumeScanCancelled("Volume scan cancelled");
    return root;
}

// A failure that is not a cancellation: explained, recorded and shown.
void ReportScanFailure(IScanHost& host, const TScanRequestPtr& request, const std::exception_ptr& failure) {
    // Asked before and after the explanation, because the scan can go stale while the explanation
    // is worked out. A stale failure is then neither recorded nor shown.
    auto cancelled = [&] { return host.IsScanCancelled(*request); };
    if (cancelled())
        return;
    uint32_t code = 0;
    std::string message;
    bool locked = false;
    const std::string& path = request->Target.RootPath;
    ExplainScanFailure(request->Target, failure, code, message, locked, cancelled);
    if (cancelled())
        return;
    // Recorded before the message is shown, so the failed folder is already in the tree by then.
    // When the failure came before any root was published, this call creates one.
    RecordScanError(host.GetScanState(), request->ScanGeneration, request->FileFilter, request->Target, path,
                    code, message);
    host.ShowScanErrorMessage(request, path, message);
}

// The last block of every worker.
void FinishScanTask(IScanHost& host, const TScanRequestPtr& request,
                    std::unique_ptr<TScanPerformanceSampler>& sampler, bool countScan) {
    // Taken before the sampler is stopped and the usage is saved, so that their time is not added
    // to the scan's.
    host.GetScanState().ScanFinishTick = GetTickCount64();
    StopScanPerformanceSampler(sampler);
    // A failure to count is only logged, since an exception here would skip the completion below.
    // RunEnumeration passes false because it has already counted the scan at its start.
    if (countScan) {
        uint64_t start = GetTickCount64();
        try {
            host.CountScan();
            Log("Scan usage persisted before result queue in " + ElapsedMs(start, GetTickCount64()) + " ms.");
        } catch (...) {
            Log("Could not persist scan usage before result queue in " + ElapsedMs(start, GetTickCount64()) +
                " ms: " + DescribeException(std::current_exception()));
        }
    }
    if (!IsMainWindowClosing())
        host.QueueScanCompletion(request, GetTickCount());
}

void RunEnumeration(IScanHost& host, const TScanRequestPtr& request) {
    // Declared outside the try block, so the root stays held through the failure report and the
    // finish step.
    TScanTreeHandle tree;
    host.CountScan();
    std::unique_ptr<TScanPerformanceSampler> sampler = StartScanPerformanceSampler();
    try {
        // The exact comparison keeps Readme and README apart, as one Linux folder can hold both.
        // Publishing is inside the try block too, so an unmeasured target is reported like a
        // failed enumeration.
        EnumerateScanTree(PublishScanRoot(host, request, TNameComparison::Exact, tree));
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        Log("Win32 scan failed. Path=" + Quoted(request->Target.RootPath) + "; " +
            DescribeException(failure));
        ReportScanFailure(host, request, failure);
    }
    FinishScanTask(host, request, sampler, false);
}

} // namespace

void RecordScanError(TScanState& state, int32_t generation, const IFileFilterPtr& fileFilter,
                     const TScanTarget& target, const std::string& folderName, uint32_t errorCode,
                     const std::string& messageText) {
    // Logged ahead of the generation test, so a failure dropped as stale still leaves a trace.
    LogDiagnostic("RecordScanError",
                  "ScanRoot=" + Quoted(target.RootPath) + "; ErrorPath=" + Quoted(folderName) +
                      "; ErrorCode=" + std::to_string(static_cast<int64_t>(errorCode)) + " (" +
                      SysErrorMessage(errorCode) + "); Message=" + Quoted(messageText));
    // The failure of a task of an older generation belongs to no shown scan.
    if (generation != state.ScanGeneration.load())
        return;
    // Holding the tree keeps a newer scan that retires it from freeing it while the failed folder
    // is added. An empty handle means that there is no current scan.
    TScanTreeHandle tree = state.HoldCurrentScan(state.GetCurrentScan());
    if (!tree) {
        // An identity that already has a serial number is kept; only one without is replaced by
        // the target's.
        if (state.GetVolumeIdentity().Serial == 0)
            state.SetVolumeIdentity({target.MountPoint, target.SerialNumber});
        // A path that cannot be measured (gone, unreadable) still gets its
        // root, without geometry, so the failure is recorded instead of raised again.
        auto root = std::make_unique<TIndexedRootFolder>(target);
        root->SetFileFilter(fileFilter);
        // The generation goes along because a newer scan may have been asked for since the test
        // above.
        tree = state.PublishCurrentScan(std::move(root), generation);
    }
    tree.Get()->AddFailedFolder(folderName, static_cast<int32_t>(errorCode), messageText, true);
}

void Win32ScanWorker(IScanHost& host, const TScanRequestPtr& request) {
    // Returns without FinishScanTask, so an abandoned launch queues no completion.
    if (!request->LaunchLifetime->WaitForAcceptance())
        return;
    RunEnumeration(host, request);
}

void DirectScanWorker(IScanHost& host, const TScanRequestPtr& request) {
    if (!request->LaunchLifetime->WaitForAcceptance())
        return;
    TScanTreeHandle tree;
    const std::string fileSystem = GetVolumeFileSystemName(request->DirectFileSystem);
    TScanState& state = host.GetScanState();
    const std::string& path = request->Target.RootPath;
    // Also handed to the reader and to the failure explanation, so that long work there can notice
    // a cancellation without first returning here.
    auto cancelled = [&] { return host.IsScanCancelled(*request); };
    std::unique_ptr<TScanPerformanceSampler> sampler = StartScanPerformanceSampler();
    IRawVolumeSourcePtr source;
    std::unique_ptr<TVolumeMetadataReader> reader;
    try {
        // A pointer rather than a reference, because the fallback below may switch to another
        // root.
        TIndexedRootFolder* root = &CreateScanTreeRoot(host, request, tree);
        bool readFailed = false;
        bool locked = false;
        uint32_t failureCode = 0;
        std::string failureText;
        // Only opening and reading the volume are covered here, and their failure leads to
        // enumeration. A failure while the tree is built goes to the outer handler instead and
        // fails the scan.
        try {
            source = TRawVolumeSource::Create(request->Target.GetVolumeDevice());
            reader = CreateVolumeReader(request->DirectFileSystem, source);
            reader->SetIsCancelled(cancelled);
            reader->SetOnProgress([&state](int32_t entries, uint32_t folders, uint64_t, uint64_t) {
                state.MftProcessedNodes = static_cast<uint32_t>(entries);
                // No total is published for this reader, and the callback's last two values are
                // ignored; the MFT worker does publish a total.
                state.MftTotalNodes = 0;
                state.MftFolders = folders;
            });
            Log("Starting direct " + fileSystem + " metadata scan. Path=" + Quoted(path) +
                "; Source=" + Quoted(source->GetDescription()));
            reader->Process();
            Log("Direct " + fileSystem + " metadata read completed. Path=" + Quoted(path) + "; " +
                reader->GetDiagnosticState());
        } catch (const EVolumeScanCancelled&) {
            // Rethrown so that the next handler does not take a cancellation for a read failure
            // and start the fallback.
            throw;
        } catch (...) {
            std::exception_ptr failure = std::current_exception();
            // A cancelled read may end in some other exception, so the request's state decides
            // here, not the exception's type. It is asked again below, as the scan can go stale
            // during the explanation.
            if (cancelled())
                throw EVolumeScanCancelled("Volume scan cancelled");
            std::string message;
            ExplainScanFailure(request->Target, failure, failureCode, message, locked, cancelled);
            if (cancelled())
                throw EVolumeScanCancelled("Volume scan cancelled");
            // For a locked volume the explained message becomes the text of the exception raised
            // below. For other failures the exception's own description goes into the
            // failed-folder entry of the fallback.
            failureText = locked ? message : DescribeException(failure);
            readFailed = true;
            Log("Direct " + fileSystem + " metadata read failed. Path=" + Quoted(path) +
                "; BitLockerLocked=" + (locked ? "True" : "False") + "; " + failureText);
        }
        // Covers the successful read as well: a cancellation that came in at its end stops the
        // task before the tree is built.
        if (cancelled())
            throw EVolumeScanCancelled("Volume scan cancelled");
        // A locked volume is not enumerated. The exception goes to the outer handler, which
        // reports the scan as failed.
        if (locked)
            throw EBitLockerVolumeLocked(failureText);
        // Done on both paths, as the metadata read is over whether or not it succeeded.
        state.MftReading = false;
        state.MftTotalNodes = 0;
        if (!readFailed) {
            host.QueuePostReadStep(request, false);
            BuildTreeFromVolumeReader(*root, *reader);
            Log("Direct " + fileSystem + " tree materialization completed. Path=" + Quoted(path) + "; " +
                FormatTreeCounts(*root));
        } else {
            // The tree will no longer come from a volume reader, so the recorded way is set back
            // to neither of them.
            state.SetLastScanWay(false, false, vfsUnknown);
            // Let go before the enumeration, so the failed reader and its source are not kept for
            // the whole of that run.
            reader.reset();
            source.reset();
            // The current root is filled rather than replaced, and a new one is published only
            // when there is none. The failed read left no partial tree behind, since building
            // starts only after a complete read.
            if (TScanTreeHandle current = state.HoldCurrentScan(state.GetCurrentScan())) {
                tree = std::move(current);
                root = tree.Get();
            } else {
                root = &CreateScanTreeRoot(host, request, tree);
            }
            EnumerateScanTree(*root);
            // The entry is placed on the scan path itself, so a scan completed by enumeration
            // still counts a failure that names its cause.
            root->AddFailedFolder(path, static_cast<int32_t>(failureCode),
                                  "Direct " + fileSystem + " metadata scan failed (" + failureText +
                                      "). The scan was completed using folder enumeration.",
                                  true);
            Log("Win32 fallback completed after direct metadata failure. Path=" + Quoted(path) +
                "; DirectFailure=" + Quoted(failureText));
        }
    } catch (const EVolumeScanCancelled&) {
        // A cancellation is logged but neither recorded nor shown, and the finish step below still
        // runs.
        Log("Direct metadata scan cancelled. Path=" + Quoted(path));
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        Log("FAT volume scan failed. Path=" + Quoted(path) + "; " + DescribeException(failure));
        ReportScanFailure(host, request, failure);
    }
    // The reader goes before the source it was created on, and the worker has let go of both
    // before the completion is queued.
    reader.reset();
    source.reset();
    FinishScanTask(host, request, sampler, true);
}

void MftScanWorker(IScanHost& host, const TScanRequestPtr& request) {
    if (!request->LaunchLifetime->WaitForAcceptance())
        return;
    TScanTreeHandle tree;
    TScanState& state = host.GetScanState();
    const std::string& path = request->Target.RootPath;
    auto cancelled = [&] { return host.IsScanCancelled(*request); };
    uint64_t start = GetTickCount64();
    std::unique_ptr<TScanPerformanceSampler> sampler = StartScanPerformanceSampler();
    std::unique_ptr<IMftScanReader> reader;
    std::string diagnosticState;
    uint32_t skippedRecords = 0;
    // Filled when ProcessMft throws, while the reader can still be asked, and added to the tree
    // only after the failure itself has been reported.
    std::vector<TMftCorruptionRecord> heldRecords;
    try {
        Log("MFT worker started. RequestToWorker=" +
            ElapsedMs(request->ScanRequestTick, static_cast<uint32_t>(start)) + " ms; AcceptedQueueWait=" +
            ElapsedMs(request->ScanLaunchAcceptedAt.load(), static_cast<uint32_t>(start)) +
            " ms; CancelCurrentScan=" + std::to_string(request->CancelCurrentScanMs) +
            " ms; AutomaticSnapshotWait=" + std::to_string(request->AutomaticSnapshotWaitMs) +
            " ms; PreMftWorkerSetup=" + ElapsedMs(start, GetTickCount64()) + " ms");
        Log("Starting MFT scan. Path=" + Quoted(path) + "; Drive=" + Quoted(path));
        reader = CreateMftScanReader(request->Target, kMftScanRetrieveMode, request->CollectChildEntryCounts);
        Log("MFT reader created. " + reader->GetDiagnosticState());
        TIndexedRootFolder& root = PublishScanRoot(host, request, TNameComparison::CaseInsensitive, tree);
        // Reset before the reader can report progress, so the numbers of an earlier scan are not
        // shown as this one's.
        state.ResetReaderCounters();
        reader->SetOnProgress([&state](uint32_t current, uint32_t total, uint32_t folders) {
            state.MftProcessedNodes = current;
            state.MftTotalNodes = total;
            state.MftFolders = folders;
        });
        Log("MFT ProcessMft started. Path=" + Quoted(path));
        // This inner handler saves the corrupt-record details of the failed read and rethrows; the
        // reporting is left to the outer one. A stale scan copies no details, as it will not
        // publish them.
        try {
            reader->ProcessMft();
        } catch (...) {
            state.MftReading = false;
            state.MftTotalNodes = 0;
            reader->LogCorruptionDetails();
            if (!cancelled()) {
                skippedRecords = reader->GetSkippedRecords();
                heldRecords = reader->GetCorruptionInfo(kMaxHeldCorruptionRecords);
            }
            throw;
        }
        state.MftReading = false;
        state.MftTotalNodes = 0;
        reader->LogCorruptionDetails();
        Log("MFT ProcessMft completed. Path=" + Quoted(path) +
            "; Nodes=" + std::to_string(reader->GetNodeCount()) +
            "; NumFolders=" + std::to_string(reader->GetNumFolders()) + "; SkippedRecords=" +
            std::to_string(reader->GetSkippedRecords()) + "; " + reader->GetDiagnosticState());
        host.QueuePostReadStep(request, true);
        Log("MFT InitializeFromNtfsReader started. Path=" + Quoted(path));
        reader->BuildTree(root);
        Log("MFT InitializeFromNtfsReader completed. Path=" + Quoted(path) + "; " + FormatTreeCounts(root));
        if (!cancelled()) {
            // Goes through the reader by index up to the full skipped count, without the limit
            // used for a failed read. An index without details is passed over, and the test in the
            // loop lets a cancellation end a long list early.
            for (uint32_t i = 0; i < reader->GetSkippedRecords() && !cancelled(); ++i) {
                TMftCorruptionRecord info;
                if (reader->TryGetCorruptionInfo(i, info))
                    root.AddFailedFolder(info.FileName, ERROR_FILE_CORRUPT, info.MessageText, false);
            }
        }
        diagnosticState = reader->GetDiagnosticState();
        reader.reset();
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        // The reader is still null when its creation was what failed.
        if (reader)
            diagnosticState = reader->GetDiagnosticState();
        Log("MFT scan failed. Path=" + Quoted(path) +
            "; Progress=" + std::to_string(state.MftProcessedNodes.load()) + "/" +
            std::to_string(state.MftTotalNodes.load()) +
            "; MftFolders=" + std::to_string(state.MftFolders.load()) + "; " + DescribeException(failure));
        if (!diagnosticState.empty())
            Log("MFT reader state at failure. " + diagnosticState);
        // Comes before the corrupt records are added, because it creates a root when there is
        // none, which the loop below needs.
        ReportScanFailure(host, request, failure);
        if (!cancelled()) {
            // Has its own try block because an exception raised inside this handler would leave
            // the worker before FinishScanTask.
            try {
                TScanTreeHandle current = state.HoldCurrentScan(state.GetCurrentScan());
                TIndexedRootFolder* root = current.Get();
                for (size_t i = 0; root && i < heldRecords.size() && !cancelled(); ++i)
                    root->AddFailedFolder(heldRecords[i].FileName, ERROR_FILE_CORRUPT,
                                          heldRecords[i].MessageText, false);
                // With 1200 records skipped and 1000 held, one more entry on the scan path says
                // that 200 were omitted. When all of them are held, no such entry is added.
                if (root && skippedRecords > heldRecords.size())
                    root->AddFailedFolder(
                        path, ERROR_FILE_CORRUPT,
                        std::to_string(skippedRecords - heldRecords.size()) +
                            " additional corrupt NTFS records were logged but omitted from this "
                            "failed scan.",
                        false);
            } catch (...) {
                LogDiagnostic("MftReader.Corruption",
                              "Could not publish corrupt-record details to the failed scan: " +
                                  DescribeException(std::current_exception()));
            }
        }
        reader.reset();
    }
    FinishScanTask(host, request, sampler, true);
}

void RunScanWorker(IScanHost& host, const TScanRequestPtr& request, TScanWay way) {
    // The worker runs to its end on the calling thread. Without a default case, a compiler can
    // warn when a way is added that has no worker.
    switch (way) {
    case TScanWay::swMft:
        MftScanWorker(host, request);
        return;
    case TScanWay::swDirect:
        DirectScanWorker(host, request);
        return;
    case TScanWay::swEnumeration:
        Win32ScanWorker(host, request);
        return;
    }
}

} // namespace bh
