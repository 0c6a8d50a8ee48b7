#pragma once
// The stop of the scan's work, apart from the window that shows it: Stop, a
// new scan, Refresh, a folder's refresh and the close ask the scan task (a
// scan's or a targeted refresh's) and what reads or follows its tree to stop,
// and go on from the event loop once the session told the task's end
// (IScanSessionObserver::OnScanTaskEnded). Nothing waits for the task
// meanwhile; the window shows that it stops (IScanStopView). A task that has
// not ended a few seconds after its stop (a mount that does not answer holds
// it) is let go: the slot is freed, the step goes on, and the task ends on
// its own with its tree held by its handle. A start asked
// while a task runs waits as the step after the stop (a later one takes its
// place) and replaces the shown scan from its request on; a start asked
// inside another scan command, or while a box of any command is open, goes
// on after that command or box. The close gives the
// readers of the tree a moment to let go after their cancel; one that does
// not keeps its tree to the process's end.
// UI thread only.

#include "foundation/observer_list.h"
#include "foundation/posted_calls.h"
#include "main/scan_task_stop.h"
#include "session/scan_session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

// What the window shows and does for the stop.
class IScanStopView {
public:
    virtual ~IScanStopView() = default;
    // While the task stops the Stop button reads "Stopping..." and is disabled, and the status says so.
    virtual void ShowScanStopping(bool stopping) = 0;
    virtual void UpdateCommandStates() = 0;
    // The stopped scan had not shown its results: the window shows it as stopped.
    virtual void CompleteStoppedScan() = 0;
    // A close that waited (for the stopped refresh, for the readers) is tried again.
    virtual void CloseAgain() = 0;
    // A line of the status bar for a while (a stopped task that was let go).
    virtual void ShowNote(const std::string& text) = 0;
};

// Whether the session has heard of the scan's request already.
enum class TScanRequestNotice : uint8_t { rnDue, rnTold };

class TScanStopController : private IScanSessionObserver {
public:
    TScanStopController(TScanSession& session, IScanStopView& view);
    ~TScanStopController() override;
    TScanStopController(const TScanStopController&) = delete;
    TScanStopController& operator=(const TScanStopController&) = delete;

    // ---- A scan's start ----
    using TStartAgain = std::function<void(TScanRequestNotice notice)>;
    // Whether a scan's start goes on now. When not, again() runs from the
    // event loop once what holds it ended: the scan command it was asked in,
    // or the running task's stop (the session is told of the request of
    // rootPath first, and the shown scan is being replaced from then on).
    bool MayStartNow(const std::string& rootPath, TScanRequestNotice notice, TStartAgain again);
    // A start that goes on is a scan command until its scope goes; the
    // replacement a waiting start began ends with it.
    class TStartScope;

    // ---- The stop ----
    // Stops the scan and everything that reads it; the window goes idle once
    // the task ended, and shows that it stops until then.
    void Stop() { StopThen(nullptr); }
    // As Stop, then() from the event loop once the task ended (at once when
    // none runs). A later step takes the place of one still waiting.
    void StopThen(std::function<void()> then);
    // The Stop button: a start waiting for the task or a command stops too,
    // and what was shown before stays.
    void StopByUser();
    // The close stops the scan and every start still waiting; the window goes
    // without waiting for the task.
    void StopForClose();
    // The window goes without an event loop (it was never closed): the task
    // asked to stop and those let go are waited for, since they tell the
    // window and read its tree (the program ends the process instead while
    // work is left, see TScanSession::HasWorkLeftRunning).
    void StopAtWindowEnd();
    // A task was asked to stop and has not ended yet.
    bool IsStopping() const { return fTaskStop.IsStopping(); }

    // ---- The close and the readers of the tree ----
    // True when the close may go on beside the readers: none reads the shown
    // tree, or they were asked to stop a moment ago and ignored it. Else the
    // readers are asked to stop and the close is tried again when they let go
    // (the window's OnTreeReleased) or after that moment.
    bool MayCloseBesideReaders();

private:
    // A scan command runs (a start, a stop); a start asked inside it goes on after it.
    class TCommandScope {
    public:
        explicit TCommandScope(TScanStopController& controller);
        ~TCommandScope();
        TCommandScope(const TCommandScope&) = delete;
        TCommandScope& operator=(const TCommandScope&) = delete;

    private:
        TScanStopController& fController;
        const bool fOutermost;
    };

    // The stop's two halves: asking the work to stop, and going on once the task ended.
    void AskScanToStop();
    void ScanTaskStopped();
    // The stopped task did not end in time: the session lets go of it, the window says which folder waits.
    void LetGoOfStoppedTask();

    // ---- IScanSessionObserver ----
    void OnScanTaskEnded() override;

    TScanSession& fSession;
    IScanStopView& fView;
    TScanTaskStop fTaskStop{[this] { ScanTaskStopped(); }};
    // What the stop asked for holds until the task ended: the results were
    // shown before it, and a close waited for a targeted refresh.
    bool fStopFoundPublished = false;
    bool fStopClosesAfterRefresh = false;
    bool fInCommand = false;
    // The start that waits for a scan command or a box of another command to end; a later one takes its
    // place.
    std::function<void()> fStartAfterCommand;
    bool fStartAfterLoopsAsked = false;
    // A start waits for the task's end: the shown scan is being replaced from its request on.
    std::unique_ptr<TScanReplacement> fPendingReplacement;
    // The close's second for the readers passed: it goes on without them.
    bool fCloseLeavesReaders = false;
    // The timer of the close's second finds the controller gone.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    TPostedCalls fPosted;
    TObserverRegistration fRegistration;
};

class TScanStopController::TStartScope {
public:
    explicit TStartScope(TScanStopController& controller)
        : fCommand(controller), fPendingReplacement(std::move(controller.fPendingReplacement)) {}
    TStartScope(const TStartScope&) = delete;
    TStartScope& operator=(const TStartScope&) = delete;

private:
    TCommandScope fCommand;
    // Goes before the command ends.
    std::unique_ptr<TScanReplacement> fPendingReplacement;
};

} // namespace bh
