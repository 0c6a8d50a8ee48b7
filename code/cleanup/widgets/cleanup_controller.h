#pragma once
// The clean-up actions of the window: the dispatcher of the overview's row
// actions, the runner of clean-up commands with its wait window, the kit
// every clean-up works with and the lifetime space savings the overview pane
// shows. Each clean-up registers its own actions with the dispatcher
// (GetActions) where the features are made; until then its action does
// nothing. UI thread only.

#include "cleanup/cleanup_command_runner.h"
#include "cleanup/cleanup_kit.h"
#include "cleanup/lifetime_space_savings.h"
#include "cleanup/overview_action_dispatcher.h"
#include "overview/widgets/overview_pane_events.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace bh {

struct TCleanupControllerServices {
    // A failure for the error list; none: logged. The error-details window follows in either case.
    TReportCleanupErrorProc RecordApplicationError;
    // The error-details window; none: ShowErrorDetails over the owner.
    TReportCleanupErrorProc ShowErrorDetails;
    // None: CreateCleanupWaitWindow over the owner.
    TCreateCleanupWaitWindowFunc CreateWaitWindow;
    // None: the system clipboard.
    std::function<void(const std::string& text)> CopyToClipboard;
    // The lifetime savings changed: the overview pane reads them again.
    std::function<void()> OnLifetimeSavingsChanged;
};

class TCleanupController : public IScanSessionObserver {
public:
    TCleanupController(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                       TCleanupControllerServices services = {});
    // The savings no longer reach this.
    ~TCleanupController() override;
    TCleanupController(const TCleanupController&) = delete;
    TCleanupController& operator=(const TCleanupController&) = delete;

    // What each action value reaches; the controller's own two are registered.
    TOverviewActionDispatcher& GetActions() { return *fDispatcher; }
    // The overview pane's OnAction: the one handler of Entry.Action.
    void OverviewPaneAction(QWidget* sender, const TOverviewEntry& entry);
    TOverviewActionEvent GetOverviewActionEvent();

    // What every clean-up works with: the wait window over the owner, the
    // error report of ReportError and the tool commands' runner.
    const TCleanupKitParts& GetKitParts() const { return fKitParts; }
    TCleanupKit GetKit() const { return TCleanupKit(fSession, fShell, fOverviewRefreshes, fKitParts); }

    // The shared pieces of the clean-ups.
    std::unique_ptr<ICleanupWaitWindow> CreateCleanupWaitWindow(const TCleanupWaitWindowRequest& request);
    // Both to the error list and to the error-details window.
    void ReportError(const std::string& caption, const std::string& summary,
                     const std::string& details) const;

    // The totals the overview pane shows, as stored now.
    static TLifetimeSavingsTotals ReadLifetimeSavings() { return ReadLifetimeSpaceSavings(); }

    // ---- IScanSessionObserver ----
    void OnShutdown() override;

private:
    void RegisterOwnActions();
    // The provider rows' refresh: the overview again, keeping what it shows, as the row's policy names.
    void RefreshProviderRow(const TCleanupKit& kit, const TOverviewEntry& entry);
    void CopyFullPath(const TOverviewEntry& entry);

    TScanSession& fSession;
    IShell& fShell;
    TOverviewRefreshRequests& fOverviewRefreshes;
    TCleanupControllerServices fServices;
    std::unique_ptr<TCleanupCommandRunner> fCommands;
    TCleanupKitParts fKitParts;
    std::unique_ptr<TOverviewActionDispatcher> fDispatcher;
};

} // namespace bh
