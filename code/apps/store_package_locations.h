#pragma once
// Where Store packages live, asked of the package stand-in of the platform:
// a package's folder of a path type, its install folder with the registry
// fallback, the volume of a folder, and the store-root test. The runtime
// apartment has no counterpart on Linux; its initialisation only answers.

#include "platform/store_packages.h"
#include "platform/text.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TAnalysisTarget;

// The package's folder of that type, without trailing "/"; "" when none.
std::string GetPackagePath(const TStorePackageRegistry& registry, const std::string& fullName,
                           int32_t pathType);
// The install folder, else "PackageRootFolder" of the package's entry in the
// current user's AppModel repository (the key AppModel\Repository\Packages
// below Software\Classes\Local Settings\Software\Microsoft\Windows\CurrentVersion).
std::string GetPackageInstalledPath(const TStorePackageRegistry& registry, const std::string& fullName);

// The mount point that holds a path; "" when none.
std::string GetVolumeKey(const TAnalysisTarget& target, std::string_view path);
bool IsUnderPackageStoreRoot(std::string_view path, const std::vector<std::string>& storeRoots,
                             TNameComparison rule);

// S_OK; nothing to undo.
HRESULT InitializeWindowsRuntime(bool& mustUninitialize);

using TInstalledAppProgressEvent = std::function<void(uint32_t percentage)>;

// Hands a removal's progress to the event; an exception of the event never
// reaches the caller: it answers E_UNEXPECTED.
class TDeploymentProgressHandler {
public:
    explicit TDeploymentProgressHandler(TInstalledAppProgressEvent onProgress)
        : fOnProgress(std::move(onProgress)) {}
    HRESULT Invoke(uint32_t percentage) const noexcept;

private:
    TInstalledAppProgressEvent fOnProgress;
};

} // namespace bh
