/*
 * Keeps a list of pending Steam uninstalls and decides by polling when each one is over. Begin
 * adds an entry with the identity of the manifest's volume, CheckManifests has to be called
 * repeatedly and records when the manifest was first found missing, and TakeReconciled hands a
 * settled entry to the caller's reconciliation. The tick fields of an entry carry its state
 * between these calls. Clock, volume and file access go through fServices, so they can be
 * replaced.
 */
#include "apps/widgets/steam_uninstall_monitor.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/text.h"
#include "session/volume_identity.h"

namespace bh {

namespace {

// Differences on the wrapping counter.
int32_t SignedTicks(uint32_t now, uint32_t then) {
    // The unsigned subtraction wraps, and the cast makes the result negative while now still lies
    // before then. With now 5 and then 4294967290 the result is 11, although now is the smaller
    // number. This holds for distances below 2^31 ms, about 24 days.
    return static_cast<int32_t>(now - then);
}

} // namespace

// A caller can replace one service and keep the defaults for the rest. The bh:: in the first three
// lambdas is needed: without it the name would mean the struct's own member.
void TSteamUninstallMonitorServices::FillDefaults() {
    if (!GetTickCount)
        GetTickCount = [] { return bh::GetTickCount(); };
    if (!GetVolumeIdentity)
        GetVolumeIdentity = [](const std::string& path, std::string& root, uint32_t& serial) {
            return bh::GetVolumeIdentity(path, root, serial);
        };
    if (!IsSameVolume)
        IsSameVolume = [](const std::string& root, uint32_t serial) {
            return bh::IsSameVolume(root, serial);
        };
    if (!ReadAttributes)
        ReadAttributes = [](const std::string& path) {
            TFileStatus status;
            return StatPath(path, status);
        };
}

TSteamUninstallMonitor::TSteamUninstallMonitor(TSteamUninstallMonitorServices services) {
    SetServices(std::move(services));
}

// Pending entries stay when the services change, so their stored ticks are then compared with the
// new clock.
void TSteamUninstallMonitor::SetServices(TSteamUninstallMonitorServices services) {
    fServices = std::move(services);
    fServices.FillDefaults();
}

bool TSteamUninstallMonitor::Begin(const TInstalledAppInfo& app, const std::string& entryPath,
                                   const std::string& driveRoot,
                                   const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore) {
    if (app.UninstallStatePath.empty())
        return false;
    TPendingSteamUninstall entry;
    // Comes before any change to the list, so a failure here leaves an earlier entry of the same
    // application in place.
    if (!fServices.GetVolumeIdentity(app.UninstallStatePath, entry.UninstallVolumeRoot,
                                     entry.UninstallVolumeSerial)) {
        LogDiagnostic("InstalledApps", "Could not monitor Steam uninstall state at " +
                                           app.UninstallStatePath + " because its volume is unavailable");
        return false;
    }
    for (size_t i = fEntries.size(); i-- > 0;)
        if (SameNames(fEntries[i].ActionId, app.ActionId, TNameComparison::AsciiCaseInsensitive))
            fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(i));
    const uint32_t now = fServices.GetTickCount();
    entry.ActionId = app.ActionId;
    entry.EntryPath = entryPath;
    entry.DriveRoot = driveRoot;
    entry.UninstallStatePath = app.UninstallStatePath;
    entry.RefreshPaths = app.RefreshPaths;
    entry.FreeSpaceBefore = freeSpaceBefore;
    entry.NextCheckTick = now + kCheckIntervalMs;
    entry.MissingStateObservedTick = 0;
    entry.ExpireTick = now + kExpireAfterMs;
    fEntries.push_back(std::move(entry));
    LogDiagnostic("InstalledApps", "Waiting for Steam to finish uninstalling " + app.DisplayName);
    return true;
}

void TSteamUninstallMonitor::CheckManifests() {
    if (fEntries.empty())
        return;
    const uint32_t now = fServices.GetTickCount();
    // Runs backwards so that erasing an entry shifts only those already visited.
    for (size_t i = fEntries.size(); i-- > 0;) {
        TPendingSteamUninstall& entry = fEntries[i];
        if (SignedTicks(now, entry.NextCheckTick) < 0)
            continue;
        entry.NextCheckTick = now + kCheckIntervalMs;
        // An error other than "not found" changes neither the observation nor the list; the next
        // check tries again.
        const DWORD error = fServices.ReadAttributes(entry.UninstallStatePath);
        if (error == ERROR_SUCCESS) {
            // A manifest that is back clears the observation, so the 5 seconds start over. Expiry
            // is tested only in this branch.
            entry.MissingStateObservedTick = 0;
            if (SignedTicks(now, entry.ExpireTick) >= 0) {
                LogDiagnostic("InstalledApps", "Stopped waiting for " + entry.ActionId +
                                                   " because the Steam manifest remained present");
                fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(i));
            }
        } else if (IsNotFoundError(error)) {
            if (!fServices.IsSameVolume(entry.UninstallVolumeRoot, entry.UninstallVolumeSerial)) {
                // An unplugged drive is not an uninstall.
                entry.MissingStateObservedTick = 0;
            } else if (entry.MissingStateObservedTick == 0) {
                // 0 means "not seen": a tick that happens to be 0 counts as 1.
                entry.MissingStateObservedTick = now == 0 ? 1 : now;
                // Replaces the 2-second interval set above: a manifest first missed at tick 10000
                // is looked at again at 15000, when the wait can be complete.
                entry.NextCheckTick = now + kMissingForMs;
            }
        }
    }
}

// Reads no manifest itself but relies on the tick that CheckManifests sets and clears. The
// unsigned difference is right across a wrap: seen at 4294963296 and asked at 1000, it is 5000,
// just enough. The volume is asked again because the drive may have gone since the last check.
bool TSteamUninstallMonitor::IsReadyToReconcile(const TPendingSteamUninstall& entry) const {
    return entry.MissingStateObservedTick != 0 &&
           fServices.GetTickCount() - entry.MissingStateObservedTick >= kMissingForMs &&
           fServices.IsSameVolume(entry.UninstallVolumeRoot, entry.UninstallVolumeSerial);
}

// Both callbacks get references into fEntries, so neither may add or remove entries of this
// monitor while it runs. One call returns at most one entry.
std::optional<TPendingSteamUninstall>
TSteamUninstallMonitor::TakeReconciled(const std::function<bool(const TPendingSteamUninstall&)>& scanMatches,
                                       const std::function<bool(TPendingSteamUninstall&)>& reconcile) {
    for (size_t i = fEntries.size(); i-- > 0;) {
        if (!IsReadyToReconcile(fEntries[i]) || !scanMatches(fEntries[i]))
            continue;
        // A refusal ends the whole search; earlier entries are not tried in this call.
        if (!reconcile(fEntries[i]))
            return std::nullopt;
        TPendingSteamUninstall done = std::move(fEntries[i]);
        fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(i));
        return done;
    }
    return std::nullopt;
}

} // namespace bh
