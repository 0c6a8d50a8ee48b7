#pragma once
// What a failure inside a scan task becomes: a Windows error code and a
// message for the failed-folder entry, aware of locked BitLocker drives and
// of drives that went away.

#include "scan/scan_error.h"
#include "scan/scan_target.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace bh {

using TScanCancelledFunc = std::function<bool()>;

// EBitLockerVolumeLocked 5; EVolumeFormatError 1392; an operating-system
// error with a code, that code; anything else 31.
uint32_t ScanFailureErrorCode(const std::exception_ptr& e);

// The code and message for the failure of the scan of `target`; for a local
// drive root also asks whether BitLocker locked the drive (elevated only, at
// most 5000 ms) or whether the drive can no longer be read.
void ExplainScanFailure(const TScanTarget& target, const std::exception_ptr& e, uint32_t& errorCode,
                        std::string& messageText, bool& locked, const TScanCancelledFunc& isCancelled);

} // namespace bh
