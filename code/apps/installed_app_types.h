#pragma once
// The record of one installed application, as the discovery finds it on the
// scanned drive and the main window, the overview and the uninstall actions
// pass it on by value.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// How an application was found, and how it is uninstalled.
enum TInstalledAppKind : uint8_t {
    iakStore = 0, // package registrations; the package manager
    iakWin32 = 1, // the Uninstall registry entries; its uninstall command
    iakSteam = 2, // Steam's library manifests; the Steam uninstall link
    iakEpic = 3,  // the Epic Games launcher's manifests; the launcher
};

// A location Windows Installer reports for a component of a product.
struct TInstalledAppRegisteredLocation {
    std::string Path;
};

// One registration inside a grouped classic application.
struct TInstalledAppMemberInfo {
    std::string ActionId;
    std::string DisplayName;
    int64_t EstimatedSize = 0;
    int32_t RegisteredComponentCount = 0;
    std::string UninstallCommand{};
};

// Folder paths are stored without a trailing "/" and compared under the scan
// root's name rule (IsSameOrInsidePath).
struct TInstalledAppInfo {
    TInstalledAppKind Kind = iakStore;
    // "win32:...", "win32-group:...", "steam:<id>", "epic:<id>" or a package full name.
    std::string ActionId{};
    std::string DisplayName{};
    std::string Publisher{};
    std::string PackageFullName{};
    std::string PackageFamilyName{};
    std::string ApplicationPath{};
    std::string PrimaryPath{};
    std::vector<std::string> SizePaths{};    // none inside another
    std::vector<std::string> RefreshPaths{}; // the size paths and what the scan re-reads after an uninstall
    std::vector<std::string> UserDataPaths{};
    std::vector<std::string> CachePaths{};
    std::vector<std::string> SharedDataPaths{};
    std::string UninstallCommand{};
    std::string UninstallStatePath{};
    std::string ManageCommand{};
    std::string IconPath{};
    int32_t IconIndex = 0;
    int64_t EstimatedSize = 0;
    std::string MsiProductCode{};
    uint32_t MsiInstallContext = 0;
    bool MsiLocationsLoaded = false;
    std::vector<TInstalledAppRegisteredLocation> RegisteredLocations{};
    int32_t RegisteredComponentCount = 0;
    std::vector<TInstalledAppMemberInfo> Members{};
    bool SharesInstallLocation = false;
};

// The outcome of a Store package removal.
struct TInstalledAppUninstallResult {
    bool Success = false;
    int32_t ErrorCode = 0; // HRESULT
    std::string ErrorMessage;
};

// True means stop; an empty check never cancels.
using TInstalledAppCancellationCheck = std::function<bool()>;

} // namespace bh
