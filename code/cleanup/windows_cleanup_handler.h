#pragma once
// One Disk Clean-up handler from its registration to its deactivation: the
// registration's key stays open from before the handler's initialisation
// until after its deactivation, as handlers may read it meanwhile; and the
// callback through which the handler asks whether to stop and reports
// progress. Used on one thread.

#include "cleanup/windows_cleanup_types.h"
#include "platform/registry.h"
#include "platform/volume_caches.h"

#include <string>

namespace bh {

// The handlers' registrations below HKEY_LOCAL_MACHINE.
constexpr const char* kVolumeCachesKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VolumeCaches";

// Whether the handler is told that the user agreed to a clean-up.
enum class TWindowsCleanupConsent { wccWithout, wccWith };

// A string value of the key: REG_SZ, or REG_EXPAND_SZ expanded unless it is
// the default value; "" for a missing value or another type.
std::string ReadRegistryString(const TRegistryKey& key, const std::string& name);
// An "@..." text as the installation resolves it; every other text, and one
// it does not resolve, unchanged.
std::string LoadIndirectText(const std::string& text);

class TWindowsCleanupHandler {
public:
    TWindowsCleanupHandler() = default;
    // Deactivates a handler that is still active.
    ~TWindowsCleanupHandler();
    TWindowsCleanupHandler(const TWindowsCleanupHandler&) = delete;
    TWindowsCleanupHandler& operator=(const TWindowsCleanupHandler&) = delete;

    // Opens the registration, creates the handler and initialises it for the
    // row's drive. False with the reason (which may be empty) when any step
    // fails; nothing stays open then.
    bool Create(const TWindowsCleanupInfo& info, TWindowsCleanupConsent consent, std::string& errorText);
    // Deactivates and releases the handler and closes the key; the flags the
    // deactivation returned (0 when there was no handler).
    uint32_t Release();

    IEmptyVolumeCache& GetHandler() const { return *fHandler; }
    const TWindowsCleanupHandlerMetadata& GetMetadata() const { return fMetadata; }

private:
    IEmptyVolumeCachePtr fHandler;
    TRegistryKey fKey;
    TWindowsCleanupHandlerMetadata fMetadata;
};

// What the handler asks while it measures or purges: an answered
// cancellation check turns into E_ABORT; progress goes to OnProgress.
class TWindowsCleanupCallback final : public IEmptyVolumeCacheCallBack {
public:
    TWindowsCleanupCallback(TWindowsCleanupCancellationCheck isCancelled,
                            TWindowsCleanupProgressEvent onProgress)
        : fIsCancelled(std::move(isCancelled)), fOnProgress(std::move(onProgress)) {}

    HRESULT ScanProgress(uint64_t spaceUsed, uint32_t flags, const std::string& statusText) override;
    HRESULT PurgeProgress(uint64_t spaceFreed, uint64_t spaceToFree, uint32_t flags,
                          const std::string& statusText) override;

private:
    HRESULT Report(uint64_t done, uint64_t total, const std::string& statusText);

    TWindowsCleanupCancellationCheck fIsCancelled;
    TWindowsCleanupProgressEvent fOnProgress;
};

// A handler's 64-bit amount as the program keeps it: above the signed range it counts as its maximum.
int64_t ClampWindowsCleanupAmount(uint64_t amount);

} // namespace bh
