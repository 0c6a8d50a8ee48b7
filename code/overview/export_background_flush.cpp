/*
 * One thread sleeps until Request or Finish sets a flag under the mutex and wakes it; stopping is
 * tested first.
 */
#include "overview/export_background_flush.h"

namespace bh {

TExportBackgroundFlush::TExportBackgroundFlush(TFlush flush)
    : fFlush(std::move(flush)), fThread([this] { FlushRequested(); }) {}

TExportBackgroundFlush::~TExportBackgroundFlush() {
    Finish();
}

void TExportBackgroundFlush::FlushRequested() {
    std::unique_lock lock(fMutex);
    for (;;) {
        fChanged.wait(lock, [this] { return fStopping || fRequested; });
        if (fStopping)
            return;
        // Cleared before the flush, so a request arriving during it causes another round.
        fRequested = false;
        // Unlocked while flushing, so Request need not wait for the disk.
        lock.unlock();
        const DWORD error = fFlush();
        lock.lock();
        if (fFailure == ERROR_SUCCESS)
            fFailure = error;
    }
}

void TExportBackgroundFlush::Request() {
    {
        std::lock_guard lock(fMutex);
        fRequested = true;
    }
    fChanged.notify_all();
}

DWORD TExportBackgroundFlush::Finish() {
    {
        std::lock_guard lock(fMutex);
        fStopping = true;
    }
    fChanged.notify_all();
    if (fThread.joinable())
        fThread.join();
    return fFailure;
}

} // namespace bh
