#pragma once
// The UI thread of the Qt application: queued and synchronized calls and
// posted messages reach the GUI thread through an event of their own, timers
// are QTimers. Waits on the UI thread (ProcessQueuedCalls) also deliver Qt's
// queued meta-calls, so a worker blocked in a blocking queued call (the
// progress dialog's Stop) never deadlocks them. Create it on the GUI thread
// once the application object exists. Workers may hold it past the window's
// end: whoever lets go last, it goes on the GUI thread.

#include "foundation/ui_thread_base.h"

#include <QObject>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace bh {

class TQtUiThread final : public QObject, public TUiThreadBase {
public:
    static std::shared_ptr<TQtUiThread> Create();
    ~TQtUiThread() override;

    bool ProcessQueuedCalls() override;
    TTimerId StartTimer(uint32_t intervalMs, bool oneShot, TThreadProc onTick) override;
    void StopTimer(TTimerId id) override;
    bool IsInNestedLoop() const override;
    void RunAfterNestedLoops(TThreadProc proc) override;

    // Runs the application's event loop as the top one: a loop run inside it
    // (a modal box, a menu) is a nested one. Without it, the top is the
    // thread's events processed outside any loop (the tests' way).
    int RunEventLoop();

protected:
    void WakeUp() override;
    bool event(QEvent* event) override;

private:
    TQtUiThread();

    struct TTimer;
    void Tick(TTimerId id);

    // Hands what waited for the nested loops' end to the top loop.
    void RunWaitingAfterNestedLoops();

    std::atomic<bool> fWakePending{false};
    // The thread's loop level at which the top loop dispatches events.
    int fTopLoopLevel = 0;
    std::vector<TThreadProc> fAfterNestedLoops;
    bool fWatchingLoops = false;
    std::map<TTimerId, std::unique_ptr<TTimer>> fTimers;
    TTimerId fLastTimerId = 0;
};

} // namespace bh
