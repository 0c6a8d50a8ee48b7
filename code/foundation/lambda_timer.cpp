#include "foundation/lambda_timer.h"

#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread_base.h"
#include "platform/exceptions.h"

namespace bh {

TLambdaTimer::TLambdaTimer() : fUiThread(GetUiThread()) {
    UpdateTimer();
}

TLambdaTimer::~TLambdaTimer() {
    if (IUiThreadPtr ui = fUiThread.lock())
        ui->StopTimer(fTimerId);
}

void TLambdaTimer::RunOnTimer(uint32_t intervalMs, TThreadProc onTimerProc) {
    // The UI thread's own one-shot timer: the closure lives exactly as long as
    // the timer does, and nothing but the UI thread holds it.
    GetUiThread()->StartTimer(intervalMs, true, [proc = std::move(onTimerProc)] {
        if (proc)
            RunLoggingFailure("LambdaTimer", proc);
    });
}

void TLambdaTimer::SetInterval(uint32_t intervalMs) {
    if (intervalMs == fInterval)
        return;
    fInterval = intervalMs;
    UpdateTimer();
}

void TLambdaTimer::SetEnabled(bool enabled) {
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    UpdateTimer();
}

void TLambdaTimer::UpdateTimer() {
    IUiThreadPtr ui = fUiThread.lock();
    if (!ui) {
        // Its timers went with it.
        fTimerId = 0;
        return;
    }
    ui->StopTimer(fTimerId);
    fTimerId = 0;
    if (fEnabled && fInterval > 0)
        fTimerId = ui->StartTimer(fInterval, false, [this] { InternalOnTimer(); });
}

void TLambdaTimer::InternalOnTimer() {
    // A copy: the closure may replace itself.
    if (TThreadProc proc = fOnTimerProc) {
        try {
            proc();
        } catch (...) {
            // A one-shot closure that raised is not run again: it would raise
            // again on every tick for ever.
            LogDiagnostic("LambdaTimer", DescribeException(std::current_exception()));
        }
    }
    if (fOneShot) {
        SetEnabled(false);
        // On the UI thread the queued call runs at once: the timer goes at
        // the end of its own tick and nothing touches it afterwards.
        if (IUiThreadPtr ui = fUiThread.lock())
            ui->Queue([this] { delete this; });
    }
}

} // namespace bh
