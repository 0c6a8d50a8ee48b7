/*
 * Answers questions about Store package paths from the package registry, the current user's
 * registry hive and the target's mounts. Package folders are returned without trailing separators,
 * and a lookup that finds nothing gives an empty string instead of an error. The progress handler
 * keeps the event's exceptions on its own side of the call.
 */
#include "apps/store_package_locations.h"

#include "apps/installed_app_builder.h"
#include "platform/registry.h"
#include "storage/analysis_paths.h"
#include "storage/analysis_target.h"

namespace bh {

std::string GetPackagePath(const TStorePackageRegistry& registry, const std::string& fullName,
                           int32_t pathType) {
    if (fullName.empty())
        return {};
    return std::string(TrimTrailingSeparators(registry.GetPackagePath(fullName, pathType)));
}

std::string GetPackageInstalledPath(const TStorePackageRegistry& registry, const std::string& fullName) {
    std::string path = GetPackagePath(registry, fullName, PackagePathType_Install);
    // An empty name has to leave here: appended to the key path below, it would name the Packages
    // key itself instead of one package's entry.
    if (!path.empty() || fullName.empty())
        return path;
    TRegistryKey key;
    std::string value;
    if (TRegistryKey::Open(
            HKEY_CURRENT_USER,
            "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
            "Repository\\Packages\\" +
                fullName,
            TRegAccess::Read, key) != ERROR_SUCCESS ||
        key.GetString("PackageRootFolder", value) != ERROR_SUCCESS)
        return {};
    return std::string(TrimTrailingSeparators(value));
}

std::string GetVolumeKey(const TAnalysisTarget& target, std::string_view path) {
    if (path.empty())
        return {};
    const TMountEntry* mount = FindMountOf(target.GetMounts(), TrimTrailingSeparators(path));
    return mount ? mount->MountPoint : std::string();
}

bool IsUnderPackageStoreRoot(std::string_view path, const std::vector<std::string>& storeRoots,
                             TNameComparison rule) {
    for (const std::string& root : storeRoots)
        if (IsSameOrInsidePath(path, root, rule))
            return true;
    return false;
}

HRESULT InitializeWindowsRuntime(bool& mustUninitialize) {
    mustUninitialize = false;
    return S_OK;
}

// The method is noexcept, so an exception escaping it would end the program; hence the catch of
// everything. Without an event it still answers S_OK.
HRESULT TDeploymentProgressHandler::Invoke(uint32_t percentage) const noexcept {
    try {
        if (fOnProgress)
            fOnProgress(percentage);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace bh
