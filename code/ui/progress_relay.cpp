/*
 * Merges frequent progress updates from worker threads into few messages for the UI thread. A
 * setter stores the newest value and posts only if no message of that kind is waiting; the
 * matching Take call clears the mark and returns whatever is newest by then. Cancellation runs the
 * other way: a worker's poll asks the UI thread to query the dialog, and a later poll sees the
 * answer.
 */
#include "ui/progress_relay.h"

namespace bh {

TProgressRelay::TProgressRelay(TPostMessageProc postMessage, TDialogCancelledFunc dialogCancelled)
    : fPostMessage(std::move(postMessage)), fDialogCancelled(std::move(dialogCancelled)),
      fMainThreadID(std::this_thread::get_id()) {}

void TProgressRelay::Post(TProgressMessage message) const {
    if (fPostMessage)
        fPostMessage(message);
}

HRESULT TProgressRelay::SetProgress(uint32_t completed, uint32_t total) {
    bool post = false;
    {
        std::lock_guard lock(fCriticalSection);
        fProgress = {completed, total};
        // Value and mark change under one lock, as in TakeProgress, so an update is either in the
        // copy taken or posts a new message.
        post = !std::exchange(fProgressMessagePending, true);
    }
    // Posted after the lock is released, so the callback never runs while it is held.
    if (post)
        Post(TProgressMessage::pmProgress);
    return S_OK;
}

HRESULT TProgressRelay::SetLine(uint32_t lineNum, const std::string& text, bool compactPath) {
    if (lineNum < 1 || lineNum > 3)
        return S_OK;
    size_t index = lineNum - 1;
    bool post = false;
    {
        std::lock_guard lock(fCriticalSection);
        fLines[index] = {text, compactPath};
        post = !std::exchange(fLineMessagePending[index], true);
    }
    if (post)
        Post(static_cast<TProgressMessage>(static_cast<uint8_t>(TProgressMessage::pmLine1) + index));
    return S_OK;
}

bool TProgressRelay::HasUserCancelled() {
    if (fCancelRequested.load() != 0)
        return true;
    if (IsUIThread()) {
        if (fDialogCancelled && fDialogCancelled())
            fCancelRequested.store(1);
    } else {
        // Only the caller that turns 0 into 1 posts; polls in a tight loop add no messages until
        // CheckCancel resets it.
        int expected = 0;
        if (fCheckCancelMessagePending.compare_exchange_strong(expected, 1))
            Post(TProgressMessage::pmCheckCancel);
    }
    return fCancelRequested.load() != 0;
}

TProgressValue TProgressRelay::TakeProgress() {
    std::lock_guard lock(fCriticalSection);
    fProgressMessagePending = false;
    return fProgress;
}

TProgressLine TProgressRelay::TakeLine(uint32_t lineNum) {
    if (lineNum < 1 || lineNum > 3)
        return {};
    std::lock_guard lock(fCriticalSection);
    fLineMessagePending[lineNum - 1] = false;
    return fLines[lineNum - 1];
}

void TProgressRelay::CheckCancel() {
    // Reset before the dialog is asked, so a worker polling meanwhile can queue another look.
    fCheckCancelMessagePending.store(0);
    if (fDialogCancelled && fDialogCancelled())
        fCancelRequested.store(1);
}

} // namespace bh
