/*
 * Builds the kit that the clean-ups share and routes the overview's row actions to the handlers
 * registered for them. The constructor makes the command runner, then the kit parts that point at
 * it, then the dispatcher on a kit of those parts. A click reaches OverviewPaneAction, which
 * passes the entry to the dispatcher. Wait windows, errors and the clipboard go to the service the
 * caller gave, or to a built-in fallback when that service is empty.
 */
#include "cleanup/widgets/cleanup_controller.h"

#include "cleanup/widgets/cleanup_wait_window.h"
#include "foundation/diagnostic_log.h"
#include "ui/widgets/error_details_dialog.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QClipboard>
#include <QGuiApplication>

namespace bh {

TCleanupController::TCleanupController(TScanSession& session, IShell& shell,
                                       TOverviewRefreshRequests& overviewRefreshes,
                                       TCleanupControllerServices services)
    : fSession(session), fShell(shell), fOverviewRefreshes(overviewRefreshes),
      fServices(std::move(services)) {
    // Both callbacks capture this, so a kit made from these parts must not be used after the
    // controller is gone.
    TCleanupKitParts parts{
        .OpenWaitWindow =
            [this](const TCleanupWaitWindowRequest& request) { return CreateCleanupWaitWindow(request); },
        .ReportError = [this](const std::string& caption, const std::string& summary,
                              const std::string& details) { ReportError(caption, summary, details); }};
    // The runner's own kit has no runner: it would only point back at itself.
    fCommands =
        std::make_unique<TCleanupCommandRunner>(TCleanupKit(fSession, fShell, fOverviewRefreshes, parts));
    // The runner must be in the parts before they move to fKitParts, because GetKit below hands
    // those to the dispatcher.
    parts.Commands = fCommands.get();
    fKitParts = std::move(parts);
    fDispatcher = std::make_unique<TOverviewActionDispatcher>(GetKit());
    RegisterOwnActions();
    // The teardown repeats this test, so a controller that set no handler does not clear one set
    // elsewhere.
    if (fServices.OnLifetimeSavingsChanged)
        SetSpaceSavingsChangedHandler(fServices.OnLifetimeSavingsChanged);
}

TCleanupController::~TCleanupController() {
    if (fServices.OnLifetimeSavingsChanged)
        SetSpaceSavingsChangedHandler({});
}

void TCleanupController::RegisterOwnActions() {
    // This row asks nothing and shows no output; its policy carries the whole effect, and
    // RefreshProviderRow passes an empty request.
    fDispatcher->Register(
        oaRefreshDevelopmentArtifacts,
        {TCleanupQuestion::cqNone, TCleanupOutput::otNone, TCleanupRefresh::crOverviewPreserve}, *this,
        &TCleanupController::RefreshProviderRow);
    fDispatcher->Register(oaCopyFullPath, kNotACleanup, *this, &TCleanupController::CopyFullPath);
}

void TCleanupController::RefreshProviderRow(const TCleanupKit& kit, const TOverviewEntry& entry) {
    LogDiagnostic("DevelopmentArtifacts", "Refreshing provider row: " + entry.ActionData);
    // The overview folds it into a refresh that is pending.
    kit.Refresh({});
}

void TCleanupController::CopyFullPath(const TOverviewEntry& entry) {
    if (fServices.CopyToClipboard)
        fServices.CopyToClipboard(entry.Path);
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(entry.Path));
}

void TCleanupController::OverviewPaneAction(QWidget*, const TOverviewEntry& entry) {
    fDispatcher->Dispatch(entry);
}

TOverviewActionEvent TCleanupController::GetOverviewActionEvent() {
    return [this](QWidget* sender, const TOverviewEntry& entry) { OverviewPaneAction(sender, entry); };
}

std::unique_ptr<ICleanupWaitWindow>
TCleanupController::CreateCleanupWaitWindow(const TCleanupWaitWindowRequest& request) {
    if (fServices.CreateWaitWindow)
        return fServices.CreateWaitWindow(request);
    // The qualifier is needed: inside the class the plain name finds this member, which takes the
    // request alone.
    return bh::CreateCleanupWaitWindow(WidgetOf(fShell.GetOwner()), request);
}

void TCleanupController::ReportError(const std::string& caption, const std::string& summary,
                                     const std::string& details) const {
    // Recorded before the details window opens, so the failure is kept however long that window
    // stays up.
    if (fServices.RecordApplicationError)
        fServices.RecordApplicationError(caption, summary, details);
    else
        LogDiagnostic(caption, summary + "\r\n" + details);
    if (fServices.ShowErrorDetails)
        fServices.ShowErrorDetails(caption, summary, details);
    else
        bh::ShowErrorDetails(WidgetOf(fShell.GetOwner()), caption, summary, details);
}

void TCleanupController::OnShutdown() {
    // A credit after the window went must not reach its pane.
    if (fServices.OnLifetimeSavingsChanged)
        SetSpaceSavingsChangedHandler({});
}

} // namespace bh
