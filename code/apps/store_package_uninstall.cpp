/*
 * Removes a package by loading the package registry, erasing one entry in memory and saving the
 * registry again, so the removal takes effect only with the save. Every failure passes through one
 * local helper that logs the code and fills the result. Progress is reported before the search,
 * after the erase and after the save.
 */
#include "apps/store_package_uninstall.h"

#include "foundation/diagnostic_log.h"
#include "platform/store_packages.h"
#include "platform/text.h"
#include "platform/win32_error.h"

#include <algorithm>
#include <exception>
#include <fmt/format.h>

namespace bh {

namespace {

// ERROR_INSTALL_PACKAGE_NOT_FOUND as an HRESULT.
constexpr int32_t kPackageNotFound = static_cast<int32_t>(0x80073CF1u);

} // namespace

std::string UninstallFailureText(int32_t errorCode) {
    return "The application could not be uninstalled.\r\n\r\n" +
           (errorCode == kPackageNotFound ? std::string("Its package is not registered.")
                                          : DescribeFailureCause(errorCode));
}

TInstalledAppUninstallResult UninstallPackage(const std::string& packageFullName,
                                              const TInstalledAppProgressEvent& onProgress) {
    TInstalledAppUninstallResult result;
    if (packageFullName.empty()) {
        result.ErrorCode = E_INVALIDARG;
        result.ErrorMessage = "The application package identity is missing.";
        return result;
    }
    // Fills the outer result by reference and returns a copy, so a failing step needs a single
    // return. An empty message means that the text is derived from the code.
    auto fail = [&result, &packageFullName](int32_t code, std::string message) {
        // The code goes to the log only; the user reads its cause.
        LogDiagnostic("InstalledApps", fmt::format("Could not uninstall {}; Error=0x{:08X}", packageFullName,
                                                   static_cast<uint32_t>(code)));
        result.ErrorCode = code;
        result.ErrorMessage = message.empty() ? UninstallFailureText(code) : std::move(message);
        return result;
    };
    try {
        TStorePackageRegistry registry;
        // The result carries HRESULTs, so Win32 errors are converted first: access denied, 5,
        // becomes 0x80070005.
        if (const DWORD error = LoadStorePackageRegistry(registry); error != ERROR_SUCCESS)
            return fail(HResultFromWin32(error), {});
        if (onProgress)
            onProgress(0);
        const auto found = std::find_if(
            registry.Packages.begin(), registry.Packages.end(), [&](const TStorePackage& package) {
                return SameNames(package.FullName, packageFullName, TNameComparison::AsciiCaseInsensitive);
            });
        // This test must precede the erase, which needs an iterator to an existing element.
        if (found == registry.Packages.end())
            return fail(kPackageNotFound, {});
        registry.Packages.erase(found);
        // Only the copy in memory has changed so far. An exception from the event here becomes
        // E_FAIL and skips the save, which leaves the stored registrations as they were.
        if (onProgress)
            onProgress(50);
        if (const DWORD error = SaveStorePackageRegistry(registry); error != ERROR_SUCCESS)
            return fail(HResultFromWin32(error), {});
    } catch (const std::exception& e) {
        return fail(E_FAIL, e.what());
    } catch (...) {
        return fail(E_FAIL, {});
    }
    result.Success = true;
    if (onProgress)
        onProgress(100);
    return result;
}

} // namespace bh
