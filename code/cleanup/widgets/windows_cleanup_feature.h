#pragma once
// The Windows Disk Clean-up handlers in the main window: the discovery of the
// handlers of the scanned Windows drive for the overview, and the clean-up
// operation its rows reach.
//
// The discovery runs on the shared pool behind a launch gate. It hands the
// recognised handlers over once as a checkpoint, before the slow others are
// measured, and the whole list at the end; each arrival refreshes only the
// overview's discovery rows. A discovery that was cancelled keeps its
// lifetime until its task ended: no new one starts on top of it.
//
// The operation (windows_cleanup_operation.h) runs over the discovered list,
// lowering and removing its rows; while it runs it holds a file operation,
// so the window refuses to close. UI thread only.

#include "cleanup/cleanup_command.h"
#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/windows_cleanup_operation.h"
#include "foundation/discovery_lifetime.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class TWindowsCleanupWindows;

struct TWindowsCleanupFeatureServices {
    // A failure for the error list; none: logged.
    TReportCleanupErrorProc RecordApplicationError;
    // The review of the additional handlers; none: the review window over the owner.
    TWindowsCleanupPickFunc PickAdditional;
};

class TWindowsCleanupFeature : public IScanSessionObserver,
                               public IOverviewRefreshObserver,
                               private IWindowsCleanupHost {
public:
    TWindowsCleanupFeature(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                           TWindowsCleanupFeatureServices services = {});
    // Cancels the discovery and waits for its task; a running operation is
    // stopped and waited for.
    ~TWindowsCleanupFeature() override;
    TWindowsCleanupFeature(const TWindowsCleanupFeature&) = delete;
    TWindowsCleanupFeature& operator=(const TWindowsCleanupFeature&) = delete;

    // The actions of the handler rows and of the row of the additional handlers.
    void RegisterActions(TOverviewActionDispatcher& actions);

    // ---- The discovery ----
    // Before the overview of a finished scan of Path: the handlers of the
    // previous drive go, and the overview shows the drive's as loading when
    // it is the Windows drive.
    void ResetForDrive(const std::string& path);
    // Discovers the handlers of Path's drive when it is the Windows drive and
    // no view filter is in force; whether Path is a fixed drive's root is the
    // caller's test. Raises what kept the task from starting, after
    // recording it as the discovery's error.
    void StartDiscovery(const std::string& path);
    // The running discovery's results are dropped; it winds down on its own.
    void CancelDiscovery();
    // The handlers, the error and the drive are forgotten.
    void ClearResults();
    bool IsDiscovering() const { return fLoading; }

    // What the overview shows of the discovery.
    const std::vector<TWindowsCleanupInfo>& GetItems() const { return fItems; }
    const std::string& GetError() const { return fError; }
    // The drive the handlers belong to, with a trailing "/"; "" when none.
    const std::string& GetDriveRoot() const { return fDriveRoot; }

    // For the tests.
    TWindowsCleanupOperation& GetOperation() { return *fOperation; }
    bool HasDiscoveryTask() const { return fTask != nullptr; }

    // ---- IScanSessionObserver ----
    void OnScanCancelling(const TScanCancel& cancel) override;
    void OnScanStarting(TScanStart& start) override;
    void OnScanCompleted(TScanCompletion& completion) override;
    void OnClosing() override;
    void OnShutdown() override;

    // ---- IOverviewRefreshObserver: the user's refresh discovers the drive's handlers again ----
    void OnOverviewRefreshWanted(const TOverviewRefresh& refresh) override;

private:
    // What cannot start was recorded and shown by the operation; the row's click ends here.
    void CleanHandlerOfRow(const TCleanupKit& kit, const TOverviewEntry& entry);
    void ReviewAdditionalHandlers();
    void ApplyCheckpoint(int32_t generation, const std::string& driveRoot,
                         std::vector<TWindowsCleanupInfo> items);
    void ApplyDiscovery(int32_t generation, const std::string& driveRoot,
                        std::vector<TWindowsCleanupInfo> items, const std::string& errorMessage);
    // Only the overview's discovery rows again; a checkpoint also while loading.
    void RefreshOverviewCleanupRows(bool checkpoint);
    // A failed start is logged; the other observers go on.
    void StartDiscoveryLogged(const std::string& path);
    TWindowsCleanupWindows& Windows();

    // ---- IWindowsCleanupHost ----
    bool IsClosing() const override;
    bool IsCloseRequested() const override;
    std::string GetScanRootPath() const override;
    int32_t GetPresentationGeneration() const override;
    TWindowHandle GetOwnerWindow() const override;
    IWindowsCleanupProgress& GetProgressWindow() override;
    IWindowsCleanupProgress* FindProgressWindow() override;
    void RecordApplicationError(const std::string& caption, const std::string& summary,
                                const std::string& details) override;
    void RefreshOverview() override;
    void UpdateActionStates() override;
    void QueueFolderRefresh(const std::vector<std::string>& paths, std::function<void()> onComplete,
                            const std::string& errorTitle, const std::string& errorLead,
                            int32_t expectedPresentationGeneration) override;

    TScanSession& fSession;
    IShell& fShell;
    TOverviewRefreshRequests& fOverviewRefreshes;
    TWindowsCleanupFeatureServices fServices;
    // The kit of the row whose handler runs: its folders are read again through it.
    std::optional<TCleanupKit> fRowKit;
    // Queued results hold a weak reference.
    std::shared_ptr<TWindowsCleanupFeature*> fSelf;

    std::vector<TWindowsCleanupInfo> fItems;
    bool fLoading = false;
    std::string fError;
    std::string fDriveRoot;
    int32_t fGeneration = 0;
    ITaskPtr fTask;
    // The current or last discovery's; kept after a cancellation until the next start.
    IWindowsCleanupDiscoveryLifetimePtr fLifetime;

    std::unique_ptr<TWindowsCleanupWindows> fWindows;
    // Goes first: its end may still reach the windows and the list.
    std::unique_ptr<TWindowsCleanupOperation> fOperation;
};

} // namespace bh
