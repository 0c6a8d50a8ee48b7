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
std::string ReadRegistryString(const TRegistryKey& Key, const std::string& Name);
// An "@..." text as the installation resolves it; every other text, and one
// it does not resolve, unchanged.
std::string LoadIndirectText(const std::string& Text);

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
    bool Create(const TWindowsCleanupInfo& Info, TWindowsCleanupConsent Consent, std::string& ErrorText);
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
    TWindowsCleanupCallback(TWindowsCleanupCancellationCheck IsCancelled,
                            TWindowsCleanupProgressEvent OnProgress)
        : FIsCancelled(std::move(IsCancelled)), FOnProgress(std::move(OnProgress)) {}

    HRESULT ScanProgress(uint64_t SpaceUsed, uint32_t Flags, const std::string& StatusText) override;
    HRESULT PurgeProgress(uint64_t SpaceFreed, uint64_t SpaceToFree, uint32_t Flags,
                          const std::string& StatusText) override;

private:
    HRESULT Report(uint64_t Done, uint64_t Total, const std::string& StatusText);

    TWindowsCleanupCancellationCheck FIsCancelled;
    TWindowsCleanupProgressEvent FOnProgress;
};

// A handler's 64-bit amount as the program keeps it: above the signed range it counts as its maximum.
int64_t ClampWindowsCleanupAmount(uint64_t Amount);

} // namespace bh
