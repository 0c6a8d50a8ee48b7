/*
 * Looks up package folders first in a registry object and then in a repository key, and checks the
 * test for store roots and the deployment callback. The first test depends on its order: the
 * unknown package must be asked for before its key exists and again after. The callback test shows
 * that its return code carries the outcome, even when the event throws.
 */
#include "apps/store_package_locations.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace bh {
namespace {

TEST(StorePackageLocationsTest, InstallFolderElseTheRepositoryEntryWithoutTrailingDelimiter) {
    test::TempFolder config;
    test::ScopedEnv xdg("XDG_CONFIG_HOME", config.Path());
    TStorePackageRegistry registry;
    TStorePackage known;
    known.FullName = "Known_1.0_x64__abc";
    // Ends in a slash on purpose; the lookups below must return it without one.
    known.InstallPath = "/v/WindowsApps/Known/";
    known.MutablePath = "/v/WindowsApps/MutableKnown";
    registry.Packages = {known};
    EXPECT_EQ(GetPackagePath(registry, "Known_1.0_x64__abc", PackagePathType_Install),
              "/v/WindowsApps/Known");
    // Full names match in any case, here with known and ABC.
    EXPECT_EQ(GetPackageInstalledPath(registry, "known_1.0_x64__ABC"), "/v/WindowsApps/Known");
    EXPECT_EQ(GetPackagePath(registry, "Known_1.0_x64__abc", PackagePathType_EffectiveExternal), "");
    // Found neither in the object nor, so far, in a key. The same call gives a folder once the key
    // is written below, so an earlier miss must not be remembered.
    EXPECT_EQ(GetPackageInstalledPath(registry, "Unknown_1.0_x64__abc"), "");
    EXPECT_EQ(GetPackageInstalledPath(registry, ""), "");

    TRegistryKey key;
    ASSERT_EQ(TRegistryKey::Create(
                  HKEY_CURRENT_USER,
                  "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                  "AppModel\\Repository\\Packages\\Unknown_1.0_x64__abc",
                  key),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("PackageRootFolder", "/v/Dev/Unknown/"), ERROR_SUCCESS);
    key.Close();
    EXPECT_EQ(GetPackageInstalledPath(registry, "Unknown_1.0_x64__abc"), "/v/Dev/Unknown");

    EXPECT_TRUE(
        IsUnderPackageStoreRoot("/v/WindowsApps/Known", {"/x", "/v/WindowsApps"}, TNameComparison::Exact));
    // WindowsAppsX begins with the text of the root, so a bare prefix comparison would accept it;
    // the match has to end at a folder boundary.
    EXPECT_FALSE(
        IsUnderPackageStoreRoot("/v/WindowsAppsX/Known", {"/v/WindowsApps"}, TNameComparison::Exact));
    // Starts as true so that false afterwards proves the call has set it.
    bool mustUninitialize = true;
    EXPECT_EQ(InitializeWindowsRuntime(mustUninitialize), S_OK);
    EXPECT_FALSE(mustUninitialize);
}

TEST(StorePackageLocationsTest, ProgressReachesTheEventAndItsFailureNeverTheCaller) {
    uint32_t seen = 0;
    EXPECT_EQ(TDeploymentProgressHandler([&](uint32_t percentage) { seen = percentage; }).Invoke(42), S_OK);
    EXPECT_EQ(seen, 42u);
    EXPECT_EQ(TDeploymentProgressHandler(nullptr).Invoke(1), S_OK);
    // The exception must stop inside Invoke and come out as a failure code.
    EXPECT_EQ(TDeploymentProgressHandler([](uint32_t) { throw std::runtime_error("boom"); }).Invoke(5),
              E_UNEXPECTED);
}

} // namespace
} // namespace bh
