/*
 * Turns the exception that ended a scan into a Windows error code, a message and a locked flag.
 * The exception's type gives the first answer; for a local drive root the drive's present state is
 * then looked at, and a locked or unreadable drive replaces that answer.
 */
#include "session/scan_errors.h"

#include "foundation/diagnostic_log.h"
#include "foundation/drives.h"
#include "foundation/shell_actions.h"
#include "platform/exceptions.h"
#include "volume/bitlocker_status.h"
#include "volume/volume_exceptions.h"

namespace bh {

// Precondition: e holds an exception, because std::rethrow_exception may not be given null.
uint32_t ScanFailureErrorCode(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const EBitLockerVolumeLocked&) {
        return ERROR_ACCESS_DENIED;
    } catch (const EVolumeFormatError&) {
        return ERROR_FILE_CORRUPT;
    } catch (const EOSError& ex) {
        if (ex.ErrorCode() != 0)
            return ex.ErrorCode();
    } catch (const EInOutError& ex) {
        if (ex.ErrorCode() != 0)
            return ex.ErrorCode();
    } catch (...) {
        // Any other failure carries no code of its own.
        return ERROR_GEN_FAILURE;
    }
    // Reached when an EOSError or EInOutError carries code 0, which would read as success to a
    // caller.
    return ERROR_GEN_FAILURE;
}

void ExplainScanFailure(const TScanTarget& target, const std::exception_ptr& e, uint32_t& errorCode,
                        std::string& messageText, bool& locked, const TScanCancelledFunc& isCancelled) {
    errorCode = ScanFailureErrorCode(e);
    messageText = ExceptionMessage(e);
    locked = false;
    if (!target.IsLocalDriveRoot())
        return;
    const std::string& path = target.RootPath;
    std::string detail;
    // Without elevation this stays basUnknown, so the locked branch below cannot be taken, while
    // the check of the file system name still runs.
    TBitLockerAccessStatus status = basUnknown;
    if (IsProcessElevated())
        status = GetBitLockerAccessStatus(path, detail, 5000, isCancelled);
    else
        detail = "BitLocker provider query skipped without administrative privileges.";
    LogDiagnostic("BitLocker", "Failure-time status check. Path=\"" + path +
                                   "\"; Status=" + std::to_string(static_cast<int>(status)) + "; " + detail);
    if (status == basLocked) {
        errorCode = ERROR_ACCESS_DENIED;
        messageText = FormatBitLockerLockedMessage(path, true);
        locked = true;
    } else if (GetFileSystemName(path).empty()) {
        // With any other status and a readable file system name, the answer taken from the
        // exception stands.
        errorCode = ERROR_NOT_READY;
        messageText =
            "Drive " + path +
            " became inaccessible during the scan. It may have been disconnected or become unavailable.";
    }
}

} // namespace bh
