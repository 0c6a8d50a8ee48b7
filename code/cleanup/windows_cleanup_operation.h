#pragma once
// One Disk Clean-up handler run from the user's request to the refreshed
// overview: the handler measured again on a pool task while the progress
// window explains what happens, the question with the fresh amount (when the
// request asks for one), the purge on a pool task with live progress and
// Cancel, and the completion that reports the outcome, updates the list of
// discovered handlers, re-reads the folders the clean-up touched and
// refreshes the overview. One operation at a time. From the start until its
// end the operation counts as a running file operation, so the window
// refuses to close meanwhile.
//
// UI thread only. The window's side comes in through IWindowsCleanupHost, the
// progress window through IWindowsCleanupProgress, message boxes through the
// installed user interaction. Progress reaches the window by synchronous
// calls (the worker waits); results arrive as queued calls and are dropped
// when a newer operation started.

#include "cleanup/windows_cleanup_types.h"
#include "foundation/comparison_load_lifetime.h"
#include "foundation/file_operation.h"
#include "foundation/user_interaction.h"
#include "platform/thread_pool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bh {

// What the progress window shows an operation doing.
enum class TWindowsCleanupStage { wcsMeasuring, wcsPurging };
enum class TWindowsCleanupOutcome { wcoSucceeded, wcoCancelled, wcoFailed };
// Whether the user is asked before the purge; a purge after the question is
// limited to the amount the question named.
enum class TWindowsCleanupConfirmation { wcfRequired, wcfNone };

// The modeless progress window (cleanup/widgets/windows_cleanup_progress_form.h).
class IWindowsCleanupProgress {
public:
    virtual ~IWindowsCleanupProgress() = default;
    // Shows the window when it is hidden.
    virtual void BeginOperation(const std::string& dialogCaption, const std::string& categoryName,
                                int64_t amount, TWindowsCleanupStage stage) = 0;
    // Ignored once the operation completed.
    virtual void UpdateProgress(uint64_t spaceFreed, uint64_t spaceToFree, const std::string& statusText) = 0;
    virtual void CompleteOperation(TWindowsCleanupOutcome outcome, const std::string& errorText) = 0;
    // Shows the window and brings it to the front.
    virtual void ShowOperation() = 0;
    virtual void HideOperation() = 0;
    // Told once per operation when the user asks to cancel it.
    virtual void SetOnCancelRequested(std::function<void()> onCancelRequested) = 0;
};

// What the operation asks of the window that runs it.
class IWindowsCleanupHost {
public:
    virtual ~IWindowsCleanupHost() = default;
    // The program closes. Also asked by the workers, so safe from any thread.
    virtual bool IsClosing() const = 0;
    // The program closes, or waits for a clean-up's refresh to end and closes
    // then: no operation starts.
    virtual bool IsCloseRequested() const = 0;
    // The shown scan's root path; "" without a scan.
    virtual std::string GetScanRootPath() const = 0;
    // The overview's presentation generation: a folder refresh queued under
    // one that has passed is skipped.
    virtual int32_t GetPresentationGeneration() const = 0;
    virtual TWindowHandle GetOwnerWindow() const = 0;
    // Created on the first use, kept afterwards.
    virtual IWindowsCleanupProgress& GetProgressWindow() = 0;
    // Only when it exists; null otherwise.
    virtual IWindowsCleanupProgress* FindProgressWindow() = 0;
    virtual void RecordApplicationError(const std::string& caption, const std::string& summary,
                                        const std::string& details) = 0;
    // The overview again, keeping what it shows meanwhile.
    virtual void RefreshOverview() = 0;
    virtual void UpdateActionStates() = 0;
    // Re-reads the folders of the scan (outermost first) and refreshes the
    // overview; OnComplete runs afterwards, also when the refresh is skipped.
    virtual void QueueFolderRefresh(const std::vector<std::string>& paths, std::function<void()> onComplete,
                                    const std::string& errorTitle, const std::string& errorLead,
                                    int32_t expectedPresentationGeneration) = 0;
};

// Shows the handlers the user may pick (the review window); true with the pick.
using TWindowsCleanupPickFunc =
    std::function<bool(const std::vector<TWindowsCleanupInfo>& items, TWindowsCleanupInfo& picked)>;

// The question before a purge: the amount, the category and its warning.
std::string BuildWindowsCleanupConfirmation(const TWindowsCleanupInfo& info, int64_t amount);

class TWindowsCleanupOperation {
public:
    // Items: the discovered handlers of the shown drive, which the operation
    // reads, lowers and takes rows out of; both outlive the operation.
    TWindowsCleanupOperation(IWindowsCleanupHost& host, std::vector<TWindowsCleanupInfo>& items);
    // Stops a running task and leaves it to end on its own.
    ~TWindowsCleanupOperation();
    TWindowsCleanupOperation(const TWindowsCleanupOperation&) = delete;
    TWindowsCleanupOperation& operator=(const TWindowsCleanupOperation&) = delete;

    // A handler's row (its key): asks before the purge. A key no longer
    // listed tells the user to refresh the overview.
    void CleanHandler(const std::string& key);
    // The row of the unrecognised handlers: Pick offers them, and the one
    // picked is purged without a further question and without a limit.
    // While an operation runs, its progress window comes to the front.
    void ReviewAdditional(const TWindowsCleanupPickFunc& pick);
    // Starts the operation for the handler. Nothing while the window closes;
    // only the progress window while an operation runs; nothing for a handler
    // of another drive than the shown scan's. Raises again what kept a task
    // from starting, after the operation ended.
    void Start(const TWindowsCleanupInfo& info, TWindowsCleanupConfirmation confirmation);
    // The progress window's Cancel: the handler is asked to stop at its next report.
    void RequestCancel();

    // A preflight or purge task runs.
    bool IsRunning() const { return fTask != nullptr; }
    // From the start to the end, including the question.
    bool IsPending() const { return fPending; }
    int32_t GetGeneration() const { return fSignals->Generation.load(); }

private:
    // What the workers read while the UI thread writes it.
    struct TSignals {
        std::atomic<int32_t> Generation{0};
        std::atomic<int32_t> CancelRequested{0};
        // Set when the operation and its host go; the host is asked under it.
        std::mutex HostLock;
        bool HostGone = false;
    };

    // Creates and starts the task behind a launch gate; on failure ends the
    // operation and raises again.
    void StartTask(const TWindowsCleanupInfo& info,
                   std::function<void(const IComparisonLoadLifetimePtr& launch)> body);
    TWindowsCleanupCancellationCheck MakeCancellationCheck(int32_t generation) const;
    TWindowsCleanupProgressEvent MakeProgressProcedure(int32_t generation) const;
    // Runs Call on the UI thread later, unless the operation is gone by then.
    static void QueueTo(const std::weak_ptr<TWindowsCleanupOperation*>& self,
                        std::function<void(TWindowsCleanupOperation&)> call);

    void ConfirmPreflight(int32_t generation, const TWindowsCleanupInfo& info, bool querySucceeded,
                          int64_t amount, bool retireHandler, const std::string& errorMessage);
    void StartPurge(int32_t generation, const TWindowsCleanupInfo& info, int64_t confirmedAmount,
                    bool retireHandler);
    void CompletePurge(int32_t generation, const TWindowsCleanupInfo& info,
                       const TWindowsCleanupOperationResult& result);
    void FinishWithoutPurge(const TWindowsCleanupInfo& info, bool retireHandler);
    // Refreshes the overview and the commands when the shown scan is still on the handler's drive.
    void RefreshAfterPurge(const std::string& driveRoot);
    void EndOperation();

    bool IsScanOnDrive(const std::string& driveRoot) const;
    void SetItemAmount(const std::string& key, int64_t amount);
    void RemoveItem(const std::string& key);

    IWindowsCleanupHost& fHost;
    std::vector<TWindowsCleanupInfo>& fItems;
    std::shared_ptr<TSignals> fSignals = std::make_shared<TSignals>();
    // Queued calls and the progress hold a weak reference.
    std::shared_ptr<TWindowsCleanupOperation*> fSelf;
    ITaskPtr fTask;
    bool fPending = false;
    TFileOperationHold fFileOperation;
    TWindowsCleanupConfirmation fConfirmation = TWindowsCleanupConfirmation::wcfRequired;
    int32_t fPresentationGeneration = 0;
    bool fCancelHandlerSet = false;
};

} // namespace bh
