#include "savedscans/save_cancellation.h"

#include "platform/exceptions.h"

namespace bh {

void CheckSaveCancelled(const TIsCancelledFunc& IsCancelled) {
    if (IsCancelled && IsCancelled())
        throw EAbort("Save scan cancelled");
}

void CheckLoadCancelled(const TIsCancelledFunc& IsCancelled) {
    if (IsCancelled && IsCancelled())
        throw EAbort("Saved scan load cancelled");
}

} // namespace bh
