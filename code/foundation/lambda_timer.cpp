#include "foundation/lambda_timer.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

namespace bh {

TLambdaTimer::TLambdaTimer() : fUiThread(GetUiThread()) {
    UpdateTimer();
}

TLambdaTimer::~TLambdaTimer() {
    fUiThread->StopTimer(fTimerId);
}

void TLambdaTimer::RunOnTimer(uint32_t intervalMs, TThreadProc onTimerProc) {
    auto* timer = new TLambdaTimer();
    timer->fOneShot = true;
    timer->fInterval = intervalMs;
    timer->fOnTimerProc = std::move(onTimerProc);
    timer->UpdateTimer();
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
    fUiThread->StopTimer(fTimerId);
    fTimerId = 0;
    if (fEnabled && fInterval > 0)
        fTimerId = fUiThread->StartTimer(fInterval, false, [this] { InternalOnTimer(); });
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
        fUiThread->Queue([this] { delete this; });
    }
}

} // namespace bh
