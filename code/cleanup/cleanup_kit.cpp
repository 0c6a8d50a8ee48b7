/*
 * Gives clean-ups one object to ask, tell, wait, report and refresh through. For most of these a
 * call goes to the part supplied in TCleanupKitParts when there is one, else to the session, the
 * shell's owner window or the log. ForPolicy makes a copy bound to a row's policy; RunCommand
 * stamps that policy's refresh on the command, and Refresh falls back on it when the request names
 * none. Copies share one constant set of parts.
 */
#include "cleanup/cleanup_kit.h"

#include "foundation/diagnostic_log.h"
#include "session/folder_refresher.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/overview_refresh_requests.h"

#include <cassert>

namespace bh {

// The session, the shell and the overview requests are kept as plain pointers and not owned, so
// they must outlive every copy of the kit.
TCleanupKit::TCleanupKit(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                         TCleanupKitParts parts)
    : fSession(&session), fShell(&shell), fOverviewRefreshes(&overviewRefreshes),
      fParts(std::make_shared<const TCleanupKitParts>(std::move(parts))) {}

TCleanupKit TCleanupKit::ForPolicy(const TCleanupPolicy& policy) const {
    // The policy is stored by value in a copy: this kit stays without it, and the caller's policy
    // need not outlive the call.
    TCleanupKit kit = *this;
    kit.fPolicy = policy;
    return kit;
}

TCleanupRefresh TCleanupKit::RowRefresh() const {
    // Where asserts are compiled out, a kit without a policy refreshes nothing.
    assert(fPolicy && "a refresh without a policy of its own runs for a row");
    return fPolicy ? fPolicy->Refresh : TCleanupRefresh::crNone;
}

bool TCleanupKit::CanStart() const {
    if (fParts->CanStart)
        return fParts->CanStart();
    return fSession->CanStartCleanup();
}

bool TCleanupKit::Ask(const std::string& caption, const std::string& text, TMessageBoxIcon icon) const {
    // Every answer but Yes counts as a refusal.
    return GetUserInteraction()->ShowMessageBox({.Owner = fShell->GetOwner(),
                                                 .Caption = caption,
                                                 .Text = text,
                                                 .Icon = icon,
                                                 .Buttons = mbbYesNo,
                                                 .DefaultButton = idNo}) == idYes;
}

void TCleanupKit::Tell(const std::string& caption, const std::string& text, TMessageBoxIcon icon) const {
    GetUserInteraction()->ShowMessageBox(
        {.Owner = fShell->GetOwner(), .Caption = caption, .Text = text, .Icon = icon});
}

ICleanupWaitWindowPtr TCleanupKit::OpenWaitWindow(const TCleanupWaitWindowRequest& request) const {
    // Null is a valid answer, so callers must test the pointer before using the window; resetting
    // it needs no test.
    if (!fParts->OpenWaitWindow)
        return nullptr;
    return fParts->OpenWaitWindow(request);
}

void TCleanupKit::DisableOwner() const {
    GetUserInteraction()->DisableWindow(fShell->GetOwner());
}

void TCleanupKit::EnableOwner() const {
    GetUserInteraction()->EnableWindow(fShell->GetOwner());
}

void TCleanupKit::ShowSummary(const TCleanupTally& tally) const {
    if (fParts->ShowSummary)
        fParts->ShowSummary(tally);
    else
        ShowCleanupSummary(fShell->GetOwner(), tally);
}

void TCleanupKit::ReportError(const std::string& caption, const std::string& summary,
                              const std::string& details) const {
    if (fParts->ReportError)
        fParts->ReportError(caption, summary, details);
    else
        LogDiagnostic(caption, summary + "\r\n" + details);
}

std::vector<std::string> TCleanupKit::RefreshPathsOf(const std::vector<std::string>& paths) const {
    if (fParts->RefreshPathsOf)
        return fParts->RefreshPathsOf(paths);
    return BuildCleanupRefreshPaths(fSession->GetCurrentScan(), paths);
}

void TCleanupKit::RunCommand(TToolCleanupCommand command) const {
    assert(fParts->Commands && "the kit of a tool clean-up has the command runner");
    // Overwrites whatever the caller set. The command carries the refresh from here to the end of
    // the run, where the runner passes it back to Refresh as the request's policy.
    command.Refresh = RowRefresh();
    fParts->Commands->RunTool(std::move(command));
}

void TCleanupKit::Refresh(TCleanupRefreshRequest request) const {
    auto overview = [this](TOverviewPresentation presentation) {
        fOverviewRefreshes->NotifyOverviewRefreshWanted(
            {.Scope = TOverviewScope::osFull, .Presentation = presentation});
    };
    // A policy in the request wins even when it is crNone, which then means no refresh at all.
    // RowRefresh, with its assertion, is called only when the request names none.
    const TCleanupRefresh policy = request.Policy ? *request.Policy : RowRefresh();
    switch (policy) {
    case TCleanupRefresh::crNone:
        return;
    case TCleanupRefresh::crOverview:
        overview(TOverviewPresentation::opReplace);
        return;
    case TCleanupRefresh::crOverviewPreserve:
        overview(TOverviewPresentation::opPreserve);
        return;
    case TCleanupRefresh::crQueuedFolders:
        // The one case that passes on the expected generation and the request's own
        // RefreshOverview. The paths go to the shell even when the list is empty.
        fShell->QueueReviewRefresh({.Paths = std::move(request.Paths),
                                    .OnComplete = std::move(request.OnComplete),
                                    .ErrorTitle = std::move(request.ErrorTitle),
                                    .ErrorLead = std::move(request.ErrorLead),
                                    .ExpectedPresentationGeneration = request.ExpectedPresentationGeneration,
                                    .RefreshOverview = request.RefreshOverview});
        return;
    case TCleanupRefresh::crFolders:
    case TCleanupRefresh::crFoldersWithSavings:
        break;
    }
    // With no folder to read again the overview is still refreshed, and OnComplete runs at once,
    // so a caller waiting for it is not left hanging.
    if (request.Paths.empty()) {
        overview(TOverviewPresentation::opReplace);
        if (request.OnComplete)
            request.OnComplete();
        return;
    }
    const bool withSavings = policy == TCleanupRefresh::crFoldersWithSavings;
    // Copied before the original is moved into the folder request below, since it is still needed
    // here if the refresh does not start.
    std::function<void()> onComplete = request.OnComplete;
    // The free space measured before the clean-up goes along only when savings are tracked; for
    // crFolders the list is empty even if the request filled it. The overview is refreshed in both
    // cases, whatever the request's RefreshOverview says.
    TFolderRefreshRequest folders{.Paths = std::move(request.Paths),
                                  .ErrorTitle = std::move(request.ErrorTitle),
                                  .ErrorLead = std::move(request.ErrorLead),
                                  .TrackSavings = withSavings,
                                  .FreeSpaceBefore = withSavings ? std::move(request.FreeSpaceBefore)
                                                                 : std::vector<TSpaceSavingsVolumeState>{},
                                  .OnComplete = std::move(request.OnComplete),
                                  .AdditionalSavingsCandidates = {},
                                  .RefreshOverview = true};
    // Only one branch of the conditional is evaluated, so the request is moved once.
    const bool started = fParts->RefreshFolders
                             ? fParts->RefreshFolders(std::move(folders))
                             : fSession->GetFolderRefresher().RefreshScanFolders(std::move(folders));
    // A refresh that started has its own OnComplete to run when it ends; calling the copy then as
    // well would run it twice.
    if (!started && onComplete)
        onComplete();
}

} // namespace bh
