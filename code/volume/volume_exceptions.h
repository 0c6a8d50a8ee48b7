#pragma once
// The two failures of a direct volume read that callers tell apart:
// cancellation is never reported as an error, and the readers catch format
// errors alone where they turn a bad file chain into a recorded problem.

#include "platform/exceptions.h"

namespace bh {

BH_DECLARE_EXCEPTION(EVolumeScanCancelled, Exception);
BH_DECLARE_EXCEPTION(EVolumeFormatError, Exception);

} // namespace bh
