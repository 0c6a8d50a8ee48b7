#include "foundation/ui_thread.h"

#include "platform/exceptions.h"
#include "platform/file_time.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace bh {

namespace {

constexpr uint32_t kQueuedCallSliceMs = 10;

std::mutex gUiThreadLock;
IUiThreadPtr gUiThread;

} // namespace

void SetUiThread(IUiThreadPtr uiThread) {
    std::lock_guard lock(gUiThreadLock);
    gUiThread = std::move(uiThread);
}

IUiThreadPtr GetUiThread() {
    std::lock_guard lock(gUiThreadLock);
    if (!gUiThread)
        throw EInvalidOperation("No UI thread is installed");
    return gUiThread;
}

TUiThreadInstallation::TUiThreadInstallation(IUiThreadPtr uiThread) {
    std::lock_guard lock(gUiThreadLock);
    fPrevious = std::exchange(gUiThread, std::move(uiThread));
}

TUiThreadInstallation::~TUiThreadInstallation() {
    std::lock_guard lock(gUiThreadLock);
    gUiThread = std::move(fPrevious);
}

bool WaitWithQueuedCalls(const std::function<bool(uint32_t)>& waitSlice, uint32_t timeoutMs) {
    IUiThreadPtr ui;
    {
        std::lock_guard lock(gUiThreadLock);
        ui = gUiThread;
    }
    const bool onUiThread = ui && ui->IsUiThread();
    uint64_t start = GetTickCount64();
    for (;;) {
        if (onUiThread)
            ui->ProcessQueuedCalls();
        // Off the UI thread the whole time goes to the wait; a caller that
        // waits in shorter slices is asked again until it is over.
        uint32_t slice = onUiThread ? kQueuedCallSliceMs : timeoutMs;
        if (timeoutMs != INFINITE) {
            uint64_t elapsed = GetTickCount64() - start;
            slice = elapsed >= timeoutMs
                        ? 0
                        : static_cast<uint32_t>(std::min<uint64_t>(slice, timeoutMs - elapsed));
        }
        if (waitSlice(slice))
            return true;
        if (slice == 0)
            return false;
    }
}

} // namespace bh
