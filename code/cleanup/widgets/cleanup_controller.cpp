#include "cleanup/widgets/cleanup_controller.h"

#include "cleanup/widgets/cleanup_wait_window.h"
#include "foundation/diagnostic_log.h"
#include "ui/widgets/error_details_dialog.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QClipboard>
#include <QGuiApplication>

namespace bh {

TCleanupController::TCleanupController(TScanSession& Session, IShell& Shell,
                                       TCleanupControllerServices Services)
    : fSession(Session), fShell(Shell), fServices(std::move(Services)) {
    fCommands = std::make_unique<TCleanupCommandRunner>(
        fSession, fShell,
        TCleanupCommandServices{
            .CreateWaitWindow =
                [this](const TCleanupWaitWindowRequest& request) { return CreateCleanupWaitWindow(request); },
            .ReportError = [this](const std::string& caption, const std::string& summary,
                                  const std::string& details) { ReportError(caption, summary, details); }});
    FillOwnOperations();
    if (fServices.OnLifetimeSavingsChanged)
        SetSpaceSavingsChangedHandler(fServices.OnLifetimeSavingsChanged);
}

TCleanupController::~TCleanupController() {
    if (fServices.OnLifetimeSavingsChanged)
        SetSpaceSavingsChangedHandler({});
}

void TCleanupController::FillOwnOperations() {
    TOverviewActionOperations& op = fDispatcher.GetOperations();
    // The provider rows' refresh: the overview again, keeping what it shows;
    // the overview folds it into a refresh that is pending.
    op.RefreshProviderRow = [this] {
        fSession.NotifyOverviewRefreshWanted(
            {.Scope = TOverviewScope::osFull, .Presentation = TOverviewPresentation::opPreserve});
    };
    op.CopyToClipboard = [this](const std::string& path) {
        if (fServices.CopyToClipboard)
            fServices.CopyToClipboard(path);
        else if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QString::fromStdString(path));
    };
}

void TCleanupController::OverviewPaneAction(QWidget*, const TOverviewEntry& Entry) {
    fDispatcher.Dispatch(Entry);
}

TOverviewActionEvent TCleanupController::GetOverviewActionEvent() {
    return [this](QWidget* sender, const TOverviewEntry& entry) { OverviewPaneAction(sender, entry); };
}

void TCleanupController::RunReclaimableCleanupCommand(const TOverviewEntry& Entry, TCleanupCommand Command) {
    fCommands->Run(Entry, std::move(Command));
}

std::unique_ptr<ICleanupWaitWindow>
TCleanupController::CreateCleanupWaitWindow(const TCleanupWaitWindowRequest& Request) {
    if (fServices.CreateWaitWindow)
        return fServices.CreateWaitWindow(Request);
    return bh::CreateCleanupWaitWindow(WidgetOf(fShell.GetOwner()), Request);
}

std::vector<std::string>
TCleanupController::BuildCleanupRefreshPaths(const std::vector<std::string>& Paths) const {
    return bh::BuildCleanupRefreshPaths(fSession.GetCurrentScan(), Paths);
}

void TCleanupController::ShowCleanupSummary(const TCleanupTally& Tally) const {
    bh::ShowCleanupSummary(fShell.GetOwner(), Tally);
}

void TCleanupController::ReportError(const std::string& Caption, const std::string& Summary,
                                     const std::string& Details) const {
    if (fServices.RecordApplicationError)
        fServices.RecordApplicationError(Caption, Summary, Details);
    else
        LogDiagnostic(Caption, Summary + "\r\n" + Details);
    if (fServices.ShowErrorDetails)
        fServices.ShowErrorDetails(Caption, Summary, Details);
    else
        bh::ShowErrorDetails(WidgetOf(fShell.GetOwner()), Caption, Summary, Details);
}

void TCleanupController::OnShutdown() {
    // A credit after the window went must not reach its pane.
    if (fServices.OnLifetimeSavingsChanged)
        SetSpaceSavingsChangedHandler({});
}

} // namespace bh
