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

bool Cancelled(const TWindowsCleanupCancellationCheck& isCancelled) {
    return isCancelled && isCancelled();
}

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
        const std::string known = DescribeWindowsCleanupKind(kind, {}).RegistryKeyName;
        auto it = std::find_if(names.begin(), names.end(),
                               [&](const std::string& name) { return SameTextAscii(name, known); });
        if (it != names.end()) {
            order.push_back(std::move(*it));
            names.erase(it);
        }
    }
    order.insert(order.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    return order;
}

} // namespace

std::string GetPathDriveRoot(const std::string& Path) {
    if (Path.empty() || Path.front() != '/')
        return {};
    const std::string path = NormalizePath(Path);
    const std::string windowsDrive = GetWindowsDriveRoot();
    if (!windowsDrive.empty()) {
        const std::string root =
            windowsDrive.size() > 1 ? windowsDrive.substr(0, windowsDrive.size() - 1) : "/";
        if (IsPathWithinRoot(path, root))
            return windowsDrive;
    }
    return WithTrailingSlash(GetMountPointOfPath(path));
}

bool IsWindowsSystemDrive(const std::string& Path) {
    // Two empty drives are no match: without an installation no path is on its drive.
    const std::string windowsDrive = GetWindowsDriveRoot();
    return !windowsDrive.empty() && GetPathDriveRoot(Path) == windowsDrive;
}

void DiscoverWindowsCleanupHandlers(std::vector<TWindowsCleanupInfo>& Items, const std::string& Path,
                                    const TWindowsCleanupCancellationCheck& IsCancelled,
                                    const TWindowsCleanupPartialEvent& OnPartial, std::string& ErrorText) {
    Items.clear();
    ErrorText.clear();
    if (!IsWindowsSystemDrive(Path))
        return;
    TRegistryKey caches;
    std::vector<std::string> names;
    if (TRegistryKey::Open(HKEY_LOCAL_MACHINE, kVolumeCachesKey, TRegAccess::Read, caches) != ERROR_SUCCESS ||
        caches.EnumSubKeyNames(names) != ERROR_SUCCESS) {
        ErrorText = "Windows cleanup-handler registrations are unavailable.";
        return;
    }
    caches.Close();
    const std::string driveRoot = GetPathDriveRoot(Path);
    std::vector<TWindowsCleanupInfo> list;
    std::string errors;
    bool partialReported = false;
    for (const std::string& name : ProcessingOrder(std::move(names))) {
        if (Cancelled(IsCancelled))
            return;
        TWindowsCleanupKind kind;
        const bool known = TryGetKnownWindowsCleanupKind(name, kind);
        if (!known && !partialReported) {
            // The known rows reach the caller before any other handler is measured.
            partialReported = true;
            if (OnPartial)
                OnPartial(list);
        }
        if (IsSkippedWindowsCleanupHandler(name))
            continue;
        TWindowsCleanupInfo row = DescribeWindowsCleanupKind(kind, driveRoot);
        if (!known)
            row.RegistryKeyName = name;
        TWindowsCleanupHandler handler;
        std::string handlerError;
        if (!handler.Create(row, TWindowsCleanupConsent::wccWithout, handlerError)) {
            if (!handlerError.empty())
                errors += name + ": " + handlerError + "\r\n";
            continue;
        }
        ApplyWindowsCleanupMetadata(row, handler.GetMetadata());
        TWindowsCleanupCallback callback(IsCancelled, nullptr);
        uint64_t amount = 0;
        const HRESULT hr = handler.GetHandler().GetSpaceUsed(amount, &callback);
        if (hr == E_ABORT)
            return;
        if (Failed(hr)) {
            errors += row.Caption + ": " + FormatWindowsError(static_cast<uint32_t>(hr)) + "\r\n";
            continue;
        }
        if (amount == kVolumeCacheUnknownAmount) {
            errors += row.Caption + ": " + kUnknownAmountText + "\r\n";
            continue;
        }
        row.Amount = ClampWindowsCleanupAmount(amount);
        if (row.Amount > 0)
            list.push_back(row);
        const uint32_t deactivationFlags = handler.Release();
        if (((row.HandlerFlags | deactivationFlags) & EVCF_REMOVEFROMLIST) != 0)
            std::erase_if(list, [&](const TWindowsCleanupInfo& item) {
                return SameTextAscii(item.RegistryKeyName, name);
            });
    }
    if (!partialReported && OnPartial)
        OnPartial(list);
    Items = std::move(list);
    ErrorText = std::move(errors);
}

bool PreflightWindowsCleanupHandler(const TWindowsCleanupInfo& Info,
                                    const TWindowsCleanupCancellationCheck& IsCancelled, int64_t& Amount,
                                    bool& RetireHandler, std::string& ErrorText) {
    Amount = 0;
    RetireHandler = false;
    ErrorText.clear();
    if (Cancelled(IsCancelled)) {
        ErrorText = kCancelledText;
        return false;
    }
    TWindowsCleanupHandler handler;
    if (!handler.Create(Info, TWindowsCleanupConsent::wccWithout, ErrorText))
        return false;
    RetireHandler = (handler.GetMetadata().Flags & EVCF_REMOVEFROMLIST) != 0;
    TWindowsCleanupCallback callback(IsCancelled, nullptr);
    uint64_t amount = 0;
    const HRESULT hr = handler.GetHandler().GetSpaceUsed(amount, &callback);
    bool measured = false;
    if (hr == E_ABORT)
        ErrorText = kCancelledText;
    else if (Failed(hr))
        ErrorText = FormatWindowsError(static_cast<uint32_t>(hr));
    else if (amount == kVolumeCacheUnknownAmount)
        ErrorText = kUnknownAmountText;
    else {
        Amount = ClampWindowsCleanupAmount(amount);
        measured = true;
    }
    if ((handler.Release() & EVCF_REMOVEFROMLIST) != 0)
        RetireHandler = true;
    return measured;
}

void PurgeWindowsCleanupHandler(TWindowsCleanupOperationResult& Result, const TWindowsCleanupInfo& Info,
                                int64_t MaximumAmount, TWindowHandle OwnerWindow,
                                TWindowsCleanupSettings Settings,
                                const TWindowsCleanupCancellationCheck& IsCancelled,
                                const TWindowsCleanupProgressEvent& OnProgress) {
    Result = {};
    if (Cancelled(IsCancelled)) {
        Result.Cancelled = true;
        Result.HResult = E_ABORT;
        return;
    }
    TWindowsCleanupHandler handler;
    if (!handler.Create(Info, TWindowsCleanupConsent::wccWith, Result.ErrorMessage))
        return;
    const TWindowsCleanupHandlerMetadata metadata = handler.GetMetadata();
    Result.InitializationFlags = metadata.Flags;
    Result.RetireHandler = (metadata.Flags & EVCF_REMOVEFROMLIST) != 0;
    TWindowsCleanupCallback callback(IsCancelled, OnProgress);
    auto fail = [&](HRESULT hr) {
        Result.HResult = hr;
        Result.ErrorMessage = FormatWindowsError(static_cast<uint32_t>(hr));
    };

    if (Settings == TWindowsCleanupSettings::wcsShow && (metadata.Flags & EVCF_HASSETTINGS) != 0) {
        if (OnProgress)
            OnProgress(0, 0, "Waiting for Windows cleanup options...");
        if (const HRESULT hr = handler.GetHandler().ShowProperties(OwnerWindow); Failed(hr)) {
            fail(hr);
            return;
        }
        if (Cancelled(IsCancelled)) {
            Result.Cancelled = true;
            Result.HResult = E_ABORT;
            return;
        }
    }

    uint64_t measured = 0;
    if (const HRESULT hr = handler.GetHandler().GetSpaceUsed(measured, &callback); hr == E_ABORT) {
        Result.Cancelled = true;
        Result.HResult = E_ABORT;
        return;
    } else if (Failed(hr)) {
        fail(hr);
        return;
    }
    if (measured == kVolumeCacheUnknownAmount) {
        Result.ErrorMessage = kUnknownAmountText;
        return;
    }
    const int64_t amount = ClampWindowsCleanupAmount(measured);
    Result.AmountBefore = amount;
    if (amount == 0) {
        Result.HResult = S_OK;
        Result.AmountAfter = 0;
        Result.AmountAfterKnown = true;
        return;
    }

    const int64_t purgeAmount = MaximumAmount > 0 && MaximumAmount < amount ? MaximumAmount : amount;
    if (OnProgress)
        OnProgress(0, purgeAmount, "Starting cleanup...");
    Result.PurgeAttempted = true;
    try {
        Result.HResult = handler.GetHandler().Purge(static_cast<uint64_t>(purgeAmount), &callback);
    } catch (...) {
        Result.HResult = E_FAIL;
        Result.ErrorMessage = DescribeException(std::current_exception());
        return;
    }
    Result.Cancelled = Result.HResult == E_ABORT;
    if (Failed(Result.HResult) && !Result.Cancelled)
        Result.ErrorMessage = FormatWindowsError(static_cast<uint32_t>(Result.HResult));

    Result.DeactivationFlags |= handler.Release();
    if ((Result.DeactivationFlags & EVCF_REMOVEFROMLIST) != 0)
        Result.RetireHandler = true;

    if (Result.HResult == S_OK && !metadata.CleanupString.empty()) {
        if (OnProgress)
            OnProgress(purgeAmount, purgeAmount, "Completing Windows cleanup...");
        Result.CompletionCommandAttempted = true;
        std::string commandError;
        Result.CompletionCommandHResult = RunCompletionCommand(metadata.CleanupString, commandError);
        if (Failed(Result.CompletionCommandHResult)) {
            Result.HResult = Result.CompletionCommandHResult;
            Result.ErrorMessage = "The cleanup data was removed, but Windows could not start the registered "
                                  "completion command. " +
                                  commandError;
        }
    }
}

} // namespace bh
