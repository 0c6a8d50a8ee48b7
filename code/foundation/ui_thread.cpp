/*
 * Keeps the process's current UI thread in one shared pointer, which every access reaches under
 * the same mutex.
 */
#include "foundation/ui_thread.h"

#include "platform/exceptions.h"

#include <mutex>
#include <utility>

namespace bh {

namespace {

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
    // The caller gets its own reference, which keeps the object alive if another thread replaces
    // it meanwhile.
    return gUiThread;
}

TUiThreadInstallation::TUiThreadInstallation(IUiThreadPtr uiThread) {
    std::lock_guard lock(gUiThreadLock);
    fPrevious = std::exchange(gUiThread, std::move(uiThread));
}

TUiThreadInstallation::~TUiThreadInstallation() {
    std::lock_guard lock(gUiThreadLock);
    // Nested installations must end in reverse order, or an older one overwrites a newer one.
    gUiThread = std::move(fPrevious);
}

} // namespace bh
