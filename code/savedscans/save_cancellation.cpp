/*
 * Turns a cancellation callback into an EAbort that unwinds the work in progress; with an empty
 * callback the checks do nothing.
 */
#include "savedscans/save_cancellation.h"

#include "platform/exceptions.h"

namespace bh {

void CheckSaveCancelled(const TIsCancelledFunc& isCancelled) {
    if (isCancelled && isCancelled())
        throw EAbort("Save scan cancelled");
}

void CheckLoadCancelled(const TIsCancelledFunc& isCancelled) {
    if (isCancelled && isCancelled())
        throw EAbort("Saved scan load cancelled");
}

} // namespace bh
