#include "main/scan_stop_controller.h"

#include "foundation/diagnostic_log.h"
#include "foundation/lambda_timer.h"
#include "scan/indexed_root_folder.h"

#include <utility>

namespace bh {

namespace {

// How long a close waits for the readers of the tree to let go after their cancel.
constexpr uint32_t kReadersCloseWaitMs = 1000;

} // namespace

TScanStopController::TScanStopController(TScanSession& session, IScanStopView& view)
    : fSession(session), fView(view), fRegistration(session.AddObserver(*this, "ScanStop")) {}

TScanStopController::~TScanStopController() = default;

TScanStopController::TCommandScope::TCommandScope(TScanStopController& controller)
    : fController(controller), fOutermost(!std::exchange(controller.fInCommand, true)) {}

TScanStopController::TCommandScope::~TCommandScope() {
    if (!fOutermost)
        return;
    fController.fInCommand = false;
    if (std::function<void()> start = std::exchange(fController.fStartAfterCommand, nullptr))
        fController.fPosted.Post(std::move(start));
}

bool TScanStopController::MayStartNow(const std::string& rootPath, TScanRequestNotice notice,
                                      TStartAgain again) {
    // Asked from a wait inside another scan command: it goes on after that command.
    if (fInCommand) {
        fStartAfterCommand = [again = std::move(again), notice] { again(notice); };
        return false;
    }
    // The session frees the slot as it tells the task's end, which runs a stop's step.
    if (!fSession.HasScanTask())
        return true;
    // The running task ends first; the start goes on from the event loop then.
    // From the request on the shown scan is being replaced: nothing new starts on it meanwhile.
    if (!fPendingReplacement)
        fPendingReplacement = std::make_unique<TScanReplacement>(fSession);
    if (notice == TScanRequestNotice::rnDue)
        fSession.NotifyScanRequested({.Path = rootPath});
    StopThen([again = std::move(again)] { again(TScanRequestNotice::rnTold); });
    return false;
}

void TScanStopController::StopThen(std::function<void()> then) {
    if (!fTaskStop.SetStep(std::move(then)))
        LogDiagnostic("ScanFolder", "A step that waited for the scan to stop gave its place to a newer one.");
    // Asked before: its end runs the step.
    if (fTaskStop.IsStopping()) {
        fView.UpdateCommandStates();
        return;
    }
    AskScanToStop();
    if (const ITaskPtr& task = fSession.GetScanTask(); task && !TScanTaskStop::HasEnded(task)) {
        // The task stays in the session's slot until it ended: nothing new
        // starts on its tree, and nothing frees what it reads. The session's
        // notice of its end goes on (OnScanTaskEnded).
        fSession.MarkScanTaskStopping();
        fTaskStop.Begin();
        fView.ShowScanStopping(true);
        fView.UpdateCommandStates();
        return;
    }
    ScanTaskStopped();
}

void TScanStopController::StopByUser() {
    fStartAfterCommand = nullptr;
    Stop();
    if (!fTaskStop.IsStopping())
        fPendingReplacement.reset();
}

void TScanStopController::StopForClose() {
    fStartAfterCommand = nullptr;
    Stop();
}

void TScanStopController::StopAtWindowEnd() {
    if (!fSession.HasScanTask())
        return;
    Stop();
    if (const ITaskPtr task = fSession.GetScanTask()) {
        TScanTaskStop::WaitForEnd(task);
        fTaskStop.Abandon();
        fSession.ReleaseEndedScanTask();
    }
}

void TScanStopController::AskScanToStop() {
    // What is told of the stop may run queued calls: a start they ask for goes on after it.
    const TCommandScope command(*this);
    fStopClosesAfterRefresh = fSession.DoesCloseWaitForCleanupRefresh();
    // What follows or reads the scan stops first; the generation moves on
    // before the scan is marked cancelled: a task that publishes its root
    // meanwhile sees one or the other (PublishScanRoot). Readers that do not
    // stop keep the tree they read by its handle.
    fSession.NotifyScanCancelling({.Generation = fSession.GetGeneration() + 1});
    fSession.CancelTreeReaders();
    fSession.AdvanceGeneration();
    if (TIndexedRootFolder* scan = fSession.GetCurrentScan())
        scan->SetCancelled(true);
    // A completion queued before the stop finds a newer generation; so does a
    // targeted refresh's publication.
    fStopFoundPublished = fSession.AreResultsPublished();
    fSession.CancelCleanupRefresh();
}

void TScanStopController::ScanTaskStopped() {
    fView.ShowScanStopping(false);
    // A body that ended before the stop frees the slot now, ahead of its notice.
    fSession.ReleaseEndedScanTask();
    // A root the task published before it saw the stop is marked too.
    if (TIndexedRootFolder* scan = fSession.GetCurrentScan())
        scan->SetCancelled(true);
    fSession.SetResultsPublished(false);
    std::function<void()> step = fTaskStop.TakeStep();
    // A start that waited ends the replacement it began (or its own takes its place).
    const std::unique_ptr<TScanReplacement> pendingReplacement = std::move(fPendingReplacement);
    if (!fStopFoundPublished) {
        fView.CompleteStoppedScan();
        if (fStopClosesAfterRefresh)
            fPosted.Post([this] {
                if (fSession.MayCloseAfterCleanupRefresh()) {
                    fSession.SetCloseWait(TCloseWait::cwCleanupRefresh, false);
                    fView.CloseAgain();
                }
            });
    }
    fStopFoundPublished = false;
    fStopClosesAfterRefresh = false;
    if (!fSession.IsClosing())
        fView.UpdateCommandStates();
    if (step && !fSession.IsClosing())
        step();
}

void TScanStopController::OnScanTaskEnded() {
    // A stop on its way goes on now; its end updates the commands.
    if (fTaskStop.IsStopping())
        fTaskStop.TaskEnded();
    else if (!fSession.IsClosing())
        fView.UpdateCommandStates();
}

bool TScanStopController::MayCloseBesideReaders() {
    if (!fSession.HasActiveTreeReaders() || fCloseLeavesReaders) {
        fSession.SetCloseWait(TCloseWait::cwTreeReaders, false);
        return true;
    }
    if (!fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders)) {
        fSession.SetCloseWait(TCloseWait::cwTreeReaders, true);
        fSession.CancelTreeReaders();
        TLambdaTimer::RunOnTimer(kReadersCloseWaitMs, [this, alive = std::weak_ptr<bool>(fAlive)] {
            if (alive.expired() || fSession.IsClosing() ||
                !fSession.IsCloseWaitingFor(TCloseWait::cwTreeReaders))
                return;
            LogDiagnostic("ScanLifecycle", "The window closes while tree readers ignore their cancel.");
            fCloseLeavesReaders = true;
            fSession.SetCloseWait(TCloseWait::cwTreeReaders, false);
            fView.CloseAgain();
        });
    }
    fView.UpdateCommandStates();
    return false;
}

} // namespace bh
