/*
 * Drives the registered clean-up handlers through creating, measuring, purging and releasing.
 * Discovery walks the registrations, creates each handler without consent and keeps those that
 * report a positive amount; the preflight repeats that measurement for one row; the purge creates
 * the handler with consent and measures once more before it asks for the deletion. Each of the
 * three builds its own handler from the row, so a row is all that passes between them.
 * Cancellation arrives both through the polled check and as E_ABORT from a handler.
 */
#include "cleanup/windows_cleanup.h"

#include "cleanup/windows_cleanup_catalog.h"
#include "cleanup/windows_cleanup_completion.h"
#include "cleanup/windows_cleanup_handler.h"
#include "cleanup/windows_error_text.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/text.h"

#include <algorithm>
#include <exception>

namespace bh {

namespace {

constexpr const char* kCancelledText = "The operation was cancelled.";
constexpr const char* kUnknownAmountText = "Windows could not determine the reclaimable amount.";

// An empty check means that the work cannot be cancelled from outside.
bool Cancelled(const TWindowsCleanupCancellationCheck& isCancelled) {
    return isCancelled && isCancelled();
}

// An empty path stays empty, so that "no drive" does not turn into the root "/".
std::string WithTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

// The known names first, in catalogue order; then the rest as the registry gave them.
std::vector<std::string> ProcessingOrder(std::vector<std::string> names) {
    std::vector<std::string> order;
    for (TWindowsCleanupKind kind : {wckThumbnailCache, wckDirectXShaderCache, wckUpgradeLogFiles,
                                     wckTemporarySetupFiles, wckUpdateCleanup, wckDeviceDriverPackages}) {
        // Just the key name is wanted here, so the drive can stay empty.
        const std::string known = DescribeWindowsCleanupKind(kind, {}).RegistryKeyName;
        auto it = std::find_if(names.begin(), names.end(),
                               [&](const std::string& name) { return SameTextAscii(name, known); });
        // A placed name is erased, so the tail appended below holds what is left, in its old
        // order. For example B, Update Cleanup, A, Thumbnail Cache becomes Thumbnail Cache, Update
        // Cleanup, B, A.
        if (it != names.end()) {
            order.push_back(std::move(*it));
            names.erase(it);
        }
    }
    order.insert(order.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    return order;
}

} // namespace

std::string GetPathDriveRoot(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return {};
    const std::string normalized = NormalizePath(path);
    const std::string windowsDrive = GetWindowsDriveRoot();
    if (!windowsDrive.empty()) {
        // The slash is cut for the containment test, "/mnt/c/" becoming "/mnt/c". A bare "/" is
        // kept, because cutting it would leave an empty root.
        const std::string root =
            windowsDrive.size() > 1 ? windowsDrive.substr(0, windowsDrive.size() - 1) : "/";
        if (IsPathWithinRoot(normalized, root))
            return windowsDrive;
    }
    return WithTrailingSlash(GetMountPointOfPath(normalized));
}

bool IsWindowsSystemDrive(const std::string& path) {
    // Two empty drives are no match: without an installation no path is on its drive.
    const std::string windowsDrive = GetWindowsDriveRoot();
    // Comparing plain text is enough, because GetPathDriveRoot returns the Windows root itself,
    // unchanged, for a path on that drive.
    return !windowsDrive.empty() && GetPathDriveRoot(path) == windowsDrive;
}

void DiscoverWindowsCleanupHandlers(std::vector<TWindowsCleanupInfo>& items, const std::string& path,
                                    const TWindowsCleanupCancellationCheck& isCancelled,
                                    const TWindowsCleanupPartialEvent& onPartial, std::string& errorText) {
    items.clear();
    errorText.clear();
    if (!IsWindowsSystemDrive(path))
        return;
    TRegistryKey caches;
    std::vector<std::string> names;
    if (TRegistryKey::Open(HKEY_LOCAL_MACHINE, kVolumeCachesKey, TRegAccess::Read, caches) != ERROR_SUCCESS ||
        caches.EnumSubKeyNames(names) != ERROR_SUCCESS) {
        errorText = "Windows cleanup-handler registrations are unavailable.";
        return;
    }
    caches.Close();
    const std::string driveRoot = GetPathDriveRoot(path);
    // Rows and messages gather in locals and reach the outputs after the last handler. A cancelled
    // walk therefore leaves both outputs empty, even if onPartial has already delivered rows.
    std::vector<TWindowsCleanupInfo> list;
    std::string errors;
    bool partialReported = false;
    for (const std::string& name : ProcessingOrder(std::move(names))) {
        if (Cancelled(isCancelled))
            return;
        TWindowsCleanupKind kind;
        const bool known = TryGetKnownWindowsCleanupKind(name, kind);
        // This relies on ProcessingOrder placing the known names first: the first unknown name
        // proves that they are done. A registration that is skipped below triggers the report too.
        if (!known && !partialReported) {
            // The known rows reach the caller before any other handler is measured.
            partialReported = true;
            if (onPartial)
                onPartial(list);
        }
        if (IsSkippedWindowsCleanupHandler(name))
            continue;
        // For an unknown kind the catalogue row has no key name, so the registered one is filled
        // in before Create receives the row.
        TWindowsCleanupInfo row = DescribeWindowsCleanupKind(kind, driveRoot);
        if (!known)
            row.RegistryKeyName = name;
        TWindowsCleanupHandler handler;
        std::string handlerError;
        if (!handler.Create(row, TWindowsCleanupConsent::wccWithout, handlerError)) {
            // Create can fail without a message; such a handler is passed over and adds no line to
            // the errors.
            if (!handlerError.empty())
                errors += name + ": " + handlerError + "\r\n";
            continue;
        }
        ApplyWindowsCleanupMetadata(row, handler.GetMetadata());
        TWindowsCleanupCallback callback(isCancelled, nullptr);
        uint64_t amount = 0;
        const HRESULT hr = handler.GetHandler().GetSpaceUsed(amount, &callback);
        // E_ABORT is itself a failure code, so it has to be tested before Failed. Otherwise a
        // cancellation would be listed as a handler error and the walk would go on.
        if (hr == E_ABORT)
            return;
        if (Failed(hr)) {
            errors += row.Caption + ": " + FormatWindowsError(static_cast<uint32_t>(hr)) + "\r\n";
            continue;
        }
        // A successful call can still return this marker. It is tested before the clamping, which
        // would turn it into an ordinary size.
        if (amount == kVolumeCacheUnknownAmount) {
            errors += row.Caption + ": " + kUnknownAmountText + "\r\n";
            continue;
        }
        row.Amount = ClampWindowsCleanupAmount(amount);
        if (row.Amount > 0)
            list.push_back(row);
        // The handler hands out its deactivation flags on release, so the row is already in the
        // list when they become known.
        const uint32_t deactivationFlags = handler.Release();
        // Either set of flags can ask for removal: those from the initialisation or those from the
        // deactivation. The row just added is then found again by its key name.
        if (((row.HandlerFlags | deactivationFlags) & EVCF_REMOVEFROMLIST) != 0)
            std::erase_if(list, [&](const TWindowsCleanupInfo& item) {
                return SameTextAscii(item.RegistryKeyName, name);
            });
    }
    // An empty list is reported as well, so a walk that reaches its end has called onPartial
    // exactly once if it was given.
    if (!partialReported && onPartial)
        onPartial(list);
    items = std::move(list);
    errorText = std::move(errors);
}

// True means that amount holds a fresh measurement, and zero counts as one. retireHandler is
// independent of the result: once the handler is created it can be set although the measurement
// failed.
bool PreflightWindowsCleanupHandler(const TWindowsCleanupInfo& info,
                                    const TWindowsCleanupCancellationCheck& isCancelled, int64_t& amount,
                                    bool& retireHandler, std::string& errorText) {
    amount = 0;
    retireHandler = false;
    errorText.clear();
    if (Cancelled(isCancelled)) {
        errorText = kCancelledText;
        return false;
    }
    TWindowsCleanupHandler handler;
    if (!handler.Create(info, TWindowsCleanupConsent::wccWithout, errorText))
        return false;
    retireHandler = (handler.GetMetadata().Flags & EVCF_REMOVEFROMLIST) != 0;
    TWindowsCleanupCallback callback(isCancelled, nullptr);
    uint64_t spaceUsed = 0;
    const HRESULT hr = handler.GetHandler().GetSpaceUsed(spaceUsed, &callback);
    bool measured = false;
    if (hr == E_ABORT)
        errorText = kCancelledText;
    else if (Failed(hr))
        errorText = FormatWindowsError(static_cast<uint32_t>(hr));
    else if (spaceUsed == kVolumeCacheUnknownAmount)
        errorText = kUnknownAmountText;
    else {
        amount = ClampWindowsCleanupAmount(spaceUsed);
        measured = true;
    }
    // The release also follows a failed measurement, because its flags may still retire the
    // handler.
    if ((handler.Release() & EVCF_REMOVEFROMLIST) != 0)
        retireHandler = true;
    return measured;
}

// The order is fixed: settings, measurement, purge, release, completion command. The two
// "attempted" fields are set just before their step, so after a failure the caller can tell how
// far the work got.
void PurgeWindowsCleanupHandler(TWindowsCleanupOperationResult& result, const TWindowsCleanupInfo& info,
                                int64_t maximumAmount, TWindowHandle ownerWindow,
                                TWindowsCleanupSettings settings,
                                const TWindowsCleanupCancellationCheck& isCancelled,
                                const TWindowsCleanupProgressEvent& onProgress) {
    result = {};
    if (Cancelled(isCancelled)) {
        result.Cancelled = true;
        result.HResult = E_ABORT;
        return;
    }
    TWindowsCleanupHandler handler;
    if (!handler.Create(info, TWindowsCleanupConsent::wccWith, result.ErrorMessage))
        return;
    // A copy, because the completion command is read from it after the handler has been released.
    const TWindowsCleanupHandlerMetadata metadata = handler.GetMetadata();
    result.InitializationFlags = metadata.Flags;
    result.RetireHandler = (metadata.Flags & EVCF_REMOVEFROMLIST) != 0;
    TWindowsCleanupCallback callback(isCancelled, onProgress);
    auto fail = [&](HRESULT hr) {
        result.HResult = hr;
        result.ErrorMessage = FormatWindowsError(static_cast<uint32_t>(hr));
    };

    // The settings come before the measurement, so that the amount is taken after the user's
    // choices. The window opens only if the caller asks for it and the handler declares that it
    // has settings.
    if (settings == TWindowsCleanupSettings::wcsShow && (metadata.Flags & EVCF_HASSETTINGS) != 0) {
        if (onProgress)
            onProgress(0, 0, "Waiting for Windows cleanup options...");
        if (const HRESULT hr = handler.GetHandler().ShowProperties(ownerWindow); Failed(hr)) {
            fail(hr);
            return;
        }
        // The user may have cancelled while the settings were open, so the check is repeated
        // before the handler starts measuring.
        if (Cancelled(isCancelled)) {
            result.Cancelled = true;
            result.HResult = E_ABORT;
            return;
        }
    }

    uint64_t measured = 0;
    if (const HRESULT hr = handler.GetHandler().GetSpaceUsed(measured, &callback); hr == E_ABORT) {
        result.Cancelled = true;
        result.HResult = E_ABORT;
        return;
    } else if (Failed(hr)) {
        fail(hr);
        return;
    }
    if (measured == kVolumeCacheUnknownAmount) {
        result.ErrorMessage = kUnknownAmountText;
        return;
    }
    const int64_t amount = ClampWindowsCleanupAmount(measured);
    result.AmountBefore = amount;
    // Nothing to remove counts as success with a known remainder of zero. Neither the purge nor
    // the completion command runs.
    if (amount == 0) {
        result.HResult = S_OK;
        result.AmountAfter = 0;
        result.AmountAfterKnown = true;
        return;
    }

    // The limit counts only if it is positive and below the measured amount. With 500 measured, a
    // limit of 200 gives 200, while 0 or 900 gives 500.
    const int64_t purgeAmount = maximumAmount > 0 && maximumAmount < amount ? maximumAmount : amount;
    if (onProgress)
        onProgress(0, purgeAmount, "Starting cleanup...");
    result.PurgeAttempted = true;
    try {
        result.HResult = handler.GetHandler().Purge(static_cast<uint64_t>(purgeAmount), &callback);
    } catch (...) {
        // An exception from the handler becomes a failed result instead of leaving this function,
        // and the return keeps the completion command from running.
        result.HResult = E_FAIL;
        result.ErrorMessage = DescribeException(std::current_exception());
        return;
    }
    // A cancelled purge gets no error text, but it still passes through the release below, so its
    // flags can retire the handler.
    result.Cancelled = result.HResult == E_ABORT;
    if (Failed(result.HResult) && !result.Cancelled)
        result.ErrorMessage = FormatWindowsError(static_cast<uint32_t>(result.HResult));

    result.DeactivationFlags |= handler.Release();
    if ((result.DeactivationFlags & EVCF_REMOVEFROMLIST) != 0)
        result.RetireHandler = true;

    // The test is for S_OK itself, so another success code such as S_FALSE does not start the
    // command.
    if (result.HResult == S_OK && !metadata.CleanupString.empty()) {
        if (onProgress)
            onProgress(purgeAmount, purgeAmount, "Completing Windows cleanup...");
        result.CompletionCommandAttempted = true;
        std::string commandError;
        result.CompletionCommandHResult = RunCompletionCommand(metadata.CleanupString, commandError);
        if (Failed(result.CompletionCommandHResult)) {
            // The overall result turns into a failure although the purge succeeded; the message
            // says so, to keep the user from thinking that the data is still there.
            result.HResult = result.CompletionCommandHResult;
            result.ErrorMessage = "The cleanup data was removed, but Windows could not start the registered "
                                  "completion command. " +
                                  commandError;
        }
    }
}

} // namespace bh
