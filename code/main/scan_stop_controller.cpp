#include "main/scan_stop_controller.h"

#include "foundation/diagnostic_log.h"
#include "foundation/lambda_timer.h"
#include "foundation/ui_thread.h"
#include "platform/mount_table.h"
#include "scan/indexed_root_folder.h"
#include "ui/delete_confirmation.h"

#include <string>
#include <utility>

namespace bh {

namespace {

// How long a close waits for the readers of the tree to let go after their cancel.
constexpr uint32_t kReadersCloseWaitMs = 500;
// How long a stopped task may take to end before the session lets go of it.
constexpr uint32_t kTaskLetGoMs = 3000;

// The mount named for a folder whose read does not end: one mounted below
// it when there is (a network mount in the folder scanned), else its own.
std::string MountOfHeldRead(const std::string& folder) {
    const std::string own = MountPointHoldingResolvedPath(folder);
    std::string below;
    for (const TMountEntry& mount : ReadMountTable())
        if (mount.MountPoint.size() > folder.size() && mount.MountPoint.starts_with(folder) &&
            (folder.ends_with('/') || mount.MountPoint[folder.size()] == '/'))
            below = mount.MountPoint;
    return below.empty() ? own : below;
}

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
    // Asked while a box of a command is open: the command may hold the shown
    // tree across its box, so the start goes on once the box ended.
    if (const IUiThreadPtr ui = GetUiThread(); ui->IsInNestedLoop()) {
        fStartAfterCommand = [again = std::move(again), notice] { again(notice); };
        if (!std::exchange(fStartAfterLoopsAsked, true))
            ui->RunAfterNestedLoops([this, alive = std::weak_ptr<bool>(fAlive)] {
                if (alive.expired())
                    return;
                fStartAfterLoopsAsked = false;
                if (std::function<void()> start = std::exchange(fStartAfterCommand, nullptr))
                    start();
            });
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
        // A task that does not end in time (a mount that does not answer holds it) is let go.
        TLambdaTimer::RunOnTimer(
            kTaskLetGoMs, [this, alive = std::weak_ptr<bool>(fAlive), stopped = std::weak_ptr<ITask>(task)] {
                const ITaskPtr held = stopped.lock();
                if (alive.expired() || !held || held != fSession.GetScanTask() || !fTaskStop.IsStopping() ||
                    TScanTaskStop::HasEnded(held))
                    return;
                LetGoOfStoppedTask();
            });
        return;
    }
    ScanTaskStopped();
}

void TScanStopController::LetGoOfStoppedTask() {
    const std::string folder = fSession.GetScanTaskFolder();
    if (!folder.empty() && !fSession.IsClosing())
        fView.ShowNote(CompactDisplayPath(MountOfHeldRead(folder)) +
                       " does not answer: the stopped read of " + CompactDisplayPath(folder) +
                       " ends on its own.");
    // The slot is free as at the task's end: the stop's step goes on.
    fSession.LetGoOfScanTask();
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
    if (fSession.HasScanTask()) {
        Stop();
        if (const ITaskPtr task = fSession.GetScanTask()) {
            TScanTaskStop::WaitForEnd(task);
            fTaskStop.Abandon();
            fSession.ReleaseEndedScanTask();
        }
    }
    // Tasks let go still tell the window and the session what they did.
    fSession.WaitForLetGoTasks();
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
