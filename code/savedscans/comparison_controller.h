#pragma once
// The comparison of the current scan with a saved scan: the reference scan
// and its background loads, the choices the overview pane offers with their
// background loads, the automatic comparison and snapshot after a scan, and
// the watcher of the saved-scans folder. It follows the session's scan and
// tells the other features what changed through its own observers
// (TComparisonChange, the snapshot's end) and the overview's refresh
// requests. Every operation runs on the UI
// thread; tasks reach the controller only through queued calls, which do
// nothing once the controller is gone.

#include "foundation/file_system_change_store.h"
#include "foundation/observer_list.h"
#include "foundation/opened_folder_tree.h"
#include "foundation/unawaited_work.h"
#include "platform/file_time.h"
#include "platform/thread_pool.h"
#include "savedscans/comparison_observer.h"
#include "savedscans/reference_scan_retirement.h"
#include "savedscans/saved_scan_header.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/overview_refresh_requests.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TFileSystemWatcher;
class TIndexedFile;
class TSavedScan;

using TLoadChoiceHeadersFunc =
    std::function<std::vector<TScanHeader>(const std::string& scanFolder, const std::string& rootPath,
                                           uint32_t volumeSerialNumber, const std::string& volumeRoot)>;

// What the controller takes from the system; tests put their own.
struct TComparisonEnvironment {
    // Makes an unstarted task; empty: the shared default pool.
    std::function<ITaskPtr(TTaskProc)> CreateTask{};
    // The local date and time; empty: the clock.
    std::function<TSystemTime()> Now{};
    // A volume's size and the bytes free to us; empty: the system's.
    std::function<bool(const std::string& path, uint64_t& total, uint64_t& free)> GetDiskSpace{};
    // Whether automatic snapshots are on; empty: the option "AutomaticSnapshotsEnabled" is not "0".
    std::function<bool()> SnapshotsEnabled{};
    // The choice load's reading of the headers (on its task); empty: LoadComparisonHeaders.
    TLoadChoiceHeadersFunc LoadChoiceHeaders{};
    // "Open scan...": returns at once; chosen(fileName) follows once a
    // saved-scan file was chosen in the folder, never when cancelled.
    std::function<void(const std::string& folder, std::function<void(const std::string& fileName)> chosen)>
        ChooseSavedScanFile{};
};

// Where "open this saved scan" came from.
enum class TSavedScanOpening { soCommand, soChoice };

class TComparisonController : public IScanSessionObserver {
public:
    TComparisonController(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                          TComparisonEnvironment environment = {});
    // Stops the loads and waits for no task: each holds what it reads, and
    // nothing it queues runs afterwards.
    ~TComparisonController() override;
    TComparisonController(const TComparisonController&) = delete;
    TComparisonController& operator=(const TComparisonController&) = delete;

    void SetEnvironment(TComparisonEnvironment environment);
    // The automatic snapshot's place among the session's observers (after the discoveries).
    IScanSessionObserver& GetSnapshotObserver() { return fSnapshotObserver; }
    // Who hears that the comparison changed, and that an automatic snapshot settled, in the order added.
    [[nodiscard]] TObserverRegistration AddComparisonObserver(IComparisonObserver& observer) {
        return fComparisonObservers.Add(observer);
    }
    [[nodiscard]] TObserverRegistration AddSnapshotObserver(IAutomaticSnapshotObserver& observer) {
        return fSnapshotObservers.Add(observer);
    }

    // ---- The reference ----
    TSavedScan* GetReferenceScan() const { return fReferenceScan.get(); }
    bool IsAutomaticReferenceSelected() const { return fAutomaticReferenceSelected; }
    bool IsComparisonLoading() const { return fComparisonLoading; }
    int32_t GetComparisonLoadGeneration() const { return fComparisonLoadGeneration; }
    // The saved entry that matches an entry of the current scan, or null.
    const TIndexedFile* MatchingEntry(const TIndexedFile* entry) const;
    // "Open scan...": the file dialog in the saved-scans folder, then OpenSavedScan.
    void OpenScanCommand();
    // Reads the file's header off the UI thread and goes on when it is in:
    // an error, the question about a scan of another folder, or the load.
    // A share that does not answer holds up only this read. A later open,
    // choice or cancel drops it; one from the "Compared to:" list that does
    // not load shows the list's choices again.
    void OpenSavedScan(const std::string& fileName, TSavedScanOpening from = TSavedScanOpening::soCommand);
    // A header read of OpenSavedScan has not come back yet.
    bool IsOpeningSavedScan() const { return fHeaderReads.IsRunning(); }
    // False when the user declined a mismatched scan.
    bool ConfirmMismatchedScan(const TScanHeader& header);
    void BeginLoadComparison(const std::string& fileName, bool automaticSelection);
    // The pending load stops, and its result is dropped when it arrives.
    void CancelComparisonLoad();
    void ReleaseReferenceScan();
    // A load task has not ended yet (the ended ones are forgotten).
    bool HasComparisonLoadTasks();
    // The overview pane's "Compared to:" choice; "" is no comparison.
    void SelectComparison(const std::string& fileName);
    // Before a scan of the path: the reference stays only when it covers exactly that root.
    void ReconcileComparisonReference(const std::string& scanPath, uint32_t volumeSerialNumber,
                                      const std::string& volumeRoot);
    // "Compared to scan..." or "Compared to scan on <date>".
    std::string GetCompareCaption() const;
    // "Comparing to scan of "<root>" performed on <date time>", "" without a reference.
    std::string GetInfoBarText() const;
    // Releases held references once nothing reads them.
    void RetryReferenceScanRetirements();
    const TReferenceScanRetirement& GetReferenceRetirement() const { return fReferenceRetirement; }
    // The comparison may change now: no scan, load or reader is running and no close waits.
    bool CanChangeComparison() const;

    // ---- The choices of the "Compared to:" list ----
    void BeginComparisonChoiceLoad(const std::string& rootPath, uint32_t volumeSerialNumber,
                                   const std::string& volumeRoot, bool force);
    // The same for the current scan and its volume.
    void BeginComparisonChoiceLoad(const std::string& rootPath, bool force);
    // The overview's refresh: a load for another scan, or the list again
    // when the selection moved.
    void RefreshComparisonChoices();
    bool IsComparisonChoiceListed(const std::string& fileName) const;
    void RemoveComparisonChoice(const std::string& fileName, const std::string& selectFile);
    void ShowComparisonChoices();
    void ClearComparisonChoices();
    bool IsComparisonChoiceLoadBusy() const;
    void PruneComparisonChoiceLoadTasks();
    const std::vector<TScanHeader>& GetComparisonChoiceHeaders() const { return fComparisonChoiceHeaders; }
    const std::string& GetComparisonChoiceSelectedFile() const { return fComparisonChoiceSelectedFile; }
    bool IsComparisonChoiceListValid() const { return fComparisonChoiceListValid; }
    bool IsComparisonChoiceLoading() const { return fComparisonChoiceLoading; }
    int32_t GetComparisonChoiceLoadGeneration() const { return fComparisonChoiceLoadGeneration; }
    // What the pane shows (ccChoices): "No comparison", then these, with the selected one.
    const std::vector<TScanHeader>& GetShownChoices() const { return fShownChoices; }
    const std::string& GetShownChoiceSelection() const { return fShownChoiceSelection; }

    // ---- Automatic comparison, snapshots and the saved-scans watcher ----
    // The saved-scans folder, which may lie on a mount that does not answer,
    // is opened on its mount's thread, and the watcher starts once it opened:
    // none when it did not answer in time.
    void StartSavedScanWatcher();
    void StopSavedScanWatcher();
    bool IsSavedScanWatcherRunning() const { return fSavedScanWatcher != nullptr; }
    bool IsSavedScanWatcherOpening() const { return fSavedScanFolderOpenings.IsRunning(); }
    void SavedScanFolderChanged(const TFileSystemChangeRecord& change);
    // Every tick of the state timer.
    void RefreshComparisonChoicesAfterSavedScanChange();
    bool IsSavedScanRefreshPending() const { return fSavedScanRefreshPending; }
    // Looks for the newest automatic snapshot of the scan on the saved-scans
    // folder's mount thread, and loads it once found.
    void StartAutomaticComparison();
    bool IsFindingAutomaticReference() const { return fAutomaticReferenceFinds.IsRunning(); }
    // True when a snapshot task started; UserMessage tells a skip the user should know of.
    bool QueueAutomaticSnapshot(std::string& userMessage);
    // Until the snapshot's end was told on the UI thread.
    bool IsAutomaticSnapshotRunning() const { return fSnapshotRunning; }
    // Runs then at once without a snapshot, else after its end was told;
    // dropped when the window closes first.
    void WhenAutomaticSnapshotEnded(TThreadProc then);

    // ---- IScanSessionObserver ----
    void OnScanRequested(const TScanStart& start) override;
    void OnScanCancelling(const TScanCancel& cancel) override;
    void OnScanStarting(TScanStart& start) override;
    void OnVolumeRead(const TVolumeRead& read) override;
    void OnScanCompleted(TScanCompletion& completion) override;
    void OnTreeReleased(TTreeReader reader) override;
    void OnHousekeeping() override;
    void OnClosing() override;
    void OnClosed() override;
    void OnShutdown() override;

private:
    struct TLoadState;
    struct TChoiceLoadState;
    // The choice load has not answered in time: it no longer keeps the
    // comparison from changing, and its answer is still taken when it comes.
    void StopWaitingForComparisonChoiceLoad(const TChoiceLoadState& state, const ITask* running);
    struct TSnapshotState;

    // The automatic snapshot after the discoveries, or the next feature hint without one.
    class TSnapshotObserver : public IScanSessionObserver {
    public:
        explicit TSnapshotObserver(TComparisonController& owner) : fOwner(owner) {}
        void OnScanCompleted(TScanCompletion& completion) override;

    private:
        TComparisonController& fOwner;
    };

    void NotifyComparisonChanged(TComparisonChange change);
    void NotifyAutomaticSnapshotSettled(const TSnapshotSettled& settled);
    ITaskPtr CreateTask(TTaskProc proc);
    TSystemTime Now() const;
    // The running loads stop; their results are dropped when they arrive.
    void StopRunningLoads();
    void CompleteComparisonLoad(int32_t generation, std::unique_ptr<TSavedScan> newReference,
                                const TScanHeader& fileHeader, bool automaticSelection,
                                const std::string& errorMessage);
    void RetireReferenceScan(std::unique_ptr<TSavedScan> scan);
    // Releases the reference for good: the flag, the caption and, when asked, the view.
    void DropReference(bool leaveDifferenceView);
    void SetComparisonLoading(bool loading);
    void CompleteComparisonChoiceLoad(const TChoiceLoadState& state);
    std::vector<TScanHeader> EnsureListed(const std::vector<TScanHeader>& headers,
                                          const std::string& selectedFile) const;
    void Populate(std::vector<TScanHeader> headers, const std::string& selectedFile);
    // The snapshot holds the tree by its lease until its end was told.
    void LaunchSnapshot(const std::string& finalFileName, TIndexedRootFolder* scan,
                        const ITreeReaderLeasePtr& lease);
    void SnapshotEnded(const TSnapshotState& state, bool published);
    void TellSnapshotEnd(const TSnapshotState& state, bool published);
    static void RunAfterSnapshot(const TThreadProc& then);
    bool IsStillScanOf(const TSnapshotState& state) const;
    // The comparison's part of the overview follows.
    void RefreshOverviewComparison();
    // Forgets the ended tasks; true when one still runs.
    static bool PruneEnded(std::vector<ITaskPtr>& tasks);

    TScanSession& fSession;
    IShell& fShell;
    TOverviewRefreshRequests& fOverviewRefreshes;
    TComparisonEnvironment fEnvironment;
    TObserverList<IComparisonObserver> fComparisonObservers;
    TObserverList<IAutomaticSnapshotObserver> fSnapshotObservers;
    TSnapshotObserver fSnapshotObserver{*this};
    // The queued calls' weak reference.
    std::shared_ptr<TComparisonController*> fSelf;

    // The reference.
    std::unique_ptr<TSavedScan> fReferenceScan;
    // The reference's header as its file gives it: dated by the file's creation,
    // as every other saved scan is listed and named.
    TScanHeader fReferenceHeader;
    bool fAutomaticReferenceSelected = false;
    int32_t fComparisonLoadGeneration = 0;
    // The header reads of OpenSavedScan, on the one thread of the file's
    // mount: only the latest answers, and a cancel drops it.
    struct THeaderRead {
        bool Read = false;
        TScanHeader Header;
        std::string Error;
    };
    TUnawaitedWork<THeaderRead> fHeaderReads{
        {.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akLatest}};
    // The rest of OpenSavedScan, with the header read or the error met: true when a load started.
    bool ContinueOpenSavedScan(const std::string& fileName, const THeaderRead& read);
    std::vector<ITaskPtr> fComparisonLoadTasks;
    // The loads whose result is still wanted.
    std::vector<std::weak_ptr<TLoadState>> fRunningLoads;
    bool fComparisonLoading = false;
    TReferenceScanRetirement fReferenceRetirement;

    // The choices.
    int32_t fComparisonChoiceLoadGeneration = 0;
    std::vector<ITaskPtr> fComparisonChoiceLoadTasks;
    bool fComparisonChoiceLoading = false;
    std::string fComparisonChoiceRoot;
    std::string fComparisonChoiceVolumeRoot;
    uint32_t fComparisonChoiceVolumeSerial = 0;
    std::vector<TScanHeader> fComparisonChoiceHeaders;
    std::string fComparisonChoiceSelectedFile;
    bool fComparisonChoiceListValid = false;
    // A former reference's choice goes once its file's mount answered that it went.
    void DropChoiceIfGone(const std::string& fileName);
    // What the pane was last filled with.
    std::vector<TScanHeader> fShownChoices;
    std::string fShownChoiceSelection;

    // Snapshots and the watcher.
    bool fSnapshotRunning = false;
    std::vector<TThreadProc> fAfterSnapshot;
    std::unique_ptr<TFileSystemWatcher> fSavedScanWatcher;
    bool fSavedScanRefreshPending = false;
    // The saved-scans folder's answers, on its mount's thread: the folder
    // opened for the watcher, the newest automatic snapshot of a scan.
    static constexpr uint32_t kSavedScanFolderAnswerWithinMs = 5000;
    TUnawaitedWork<std::shared_ptr<TOpenedFolderTree>> fSavedScanFolderOpenings{
        {.Place = TWorkPlace::wpMountThread,
         .Answers = TAnswers::akLatest,
         .AnswerWithinMs = kSavedScanFolderAnswerWithinMs}};
    void SavedScanFolderOpened(const std::string& folder, const std::shared_ptr<TOpenedFolderTree>& opened);
    struct TAutomaticReferenceFind {
        bool Read = false;
        std::string FileName;
    };
    TUnawaitedWork<TAutomaticReferenceFind> fAutomaticReferenceFinds{
        {.Place = TWorkPlace::wpMountThread,
         .Answers = TAnswers::akLatest,
         .AnswerWithinMs = kSavedScanFolderAnswerWithinMs}};
    void AutomaticReferenceFound(const std::string& root, uint32_t serial, const std::string& volumeRoot,
                                 const TAutomaticReferenceFind& found);
    // Last: its answers use the choices. True: the file went.
    TUnawaitedWork<bool> fChoiceLooks{{.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akEvery}};
};

} // namespace bh
