#pragma once
// The pending Steam uninstalls: Steam removes a game on its own schedule and
// reports nothing, so each game's manifest is watched until it has been gone
// for 5 seconds on the same volume (then the scan is reconciled) or is still
// there after 30 minutes (then the wait ends). Times are on the wrapping
// 32-bit millisecond tick counter. UI thread only.

#include "apps/installed_app_types.h"
#include "platform/win32_error.h"
#include "session/space_savings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

struct TPendingSteamUninstall {
    std::string ActionId;
    std::string EntryPath;
    std::string DriveRoot;
    std::string UninstallStatePath;
    std::string UninstallVolumeRoot;
    uint32_t UninstallVolumeSerial = 0;
    std::vector<std::string> RefreshPaths;
    std::vector<TSpaceSavingsVolumeState> FreeSpaceBefore;
    uint32_t NextCheckTick = 0;
    uint32_t MissingStateObservedTick = 0; // 0: not seen missing
    uint32_t ExpireTick = 0;
    int64_t RemovedSize = 0;
};

struct TSteamUninstallMonitorServices {
    std::function<uint32_t()> GetTickCount;
    std::function<bool(const std::string& path, std::string& volumeRoot, uint32_t& serial)> GetVolumeIdentity;
    std::function<bool(const std::string& volumeRoot, uint32_t serial)> IsSameVolume;
    // ERROR_SUCCESS when the file exists, else the error of reading its attributes.
    std::function<DWORD(const std::string& path)> ReadAttributes;

    // The real service for every one left empty.
    void FillDefaults();
};

class TSteamUninstallMonitor {
public:
    static constexpr uint32_t kCheckIntervalMs = 2000;
    static constexpr uint32_t kMissingForMs = 5000;
    static constexpr uint32_t kExpireAfterMs = 1800000;

    explicit TSteamUninstallMonitor(TSteamUninstallMonitorServices services = {});
    void SetServices(TSteamUninstallMonitorServices services);

    // Watches the game's manifest; a pending entry of the same application
    // gives way. False (logged) when the manifest's volume is unavailable.
    bool Begin(const TInstalledAppInfo& app, const std::string& entryPath, const std::string& driveRoot,
               const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore);

    // Checks the manifests that are due; drops the entries that expired.
    void CheckManifests();

    // Whether a reconciliation is wanted: the manifest gone for 5 seconds on
    // the same volume still mounted.
    bool IsReadyToReconcile(const TPendingSteamUninstall& entry) const;

    // From the last entry to the first: the first that is ready and that
    // ScanMatches accepts goes to Reconcile (which adds what it removed to
    // the entry's RemovedSize and answers whether the reconciliation
    // started). Started: the entry leaves and is returned. Not started, or
    // none ready: nothing, and every entry stays.
    std::optional<TPendingSteamUninstall>
    TakeReconciled(const std::function<bool(const TPendingSteamUninstall&)>& scanMatches,
                   const std::function<bool(TPendingSteamUninstall&)>& reconcile);

    const std::vector<TPendingSteamUninstall>& GetEntries() const { return fEntries; }
    bool IsEmpty() const { return fEntries.empty(); }

private:
    TSteamUninstallMonitorServices fServices;
    std::vector<TPendingSteamUninstall> fEntries;
};

} // namespace bh
