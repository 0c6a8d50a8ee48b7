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

class QTimer;

namespace bh {

class TQtUiThread final : public QObject, public TUiThreadBase {
public:
    static std::shared_ptr<TQtUiThread> Create();
    ~TQtUiThread() override;

    bool ProcessQueuedCalls() override;
    TTimerId StartTimer(uint32_t intervalMs, bool oneShot, TThreadProc onTick) override;
    void StopTimer(TTimerId id) override;

protected:
    void WakeUp() override;
    bool event(QEvent* event) override;

private:
    TQtUiThread();

    struct TTimer;
    void Tick(TTimerId id);

    std::atomic<bool> fWakePending{false};
    std::map<TTimerId, std::unique_ptr<TTimer>> fTimers;
    TTimerId fLastTimerId = 0;
};

} // namespace bh
