/*
 * Takes a store package registry through its whole life on disk: no file, a saved file that is
 * loaded back and queried, and a damaged file. IsPackageFamilyInstalled is given no registry and
 * answers from what was saved, so the save has to come before those checks.
 */
#include "platform/file_system.h"
#include "platform/store_packages.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(StorePackagesTest, WithoutItsFileThereAreNoPackagesAndWhatIsSavedLoadsBack) {
    test::TempFolder data;
    // Set before the first load so that the registry is looked for in the temporary folder;
    // declared after the folder, so it is undone first.
    test::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    TStorePackageRegistry registry;
    ASSERT_EQ(LoadStorePackageRegistry(registry), ERROR_SUCCESS);
    EXPECT_TRUE(registry.Packages.empty());
    EXPECT_TRUE(registry.PackageStorePaths.empty());

    registry.PackageStorePaths = {"/v/WindowsApps"};
    TStorePackage package;
    package.FullName = "App_1.0_x64__abc";
    package.Name = "App";
    package.FamilyName = "App_abc";
    package.IsOptional = true;
    package.SignatureKind = PackageSignatureKind_System;
    package.Dependencies = {"Framework_1.0_x64__abc"};
    package.InstallPath = "/v/WindowsApps/App_1.0_x64__abc";
    package.MutablePath = "/v/WindowsApps/Mutable/App";
    registry.Packages = {package};
    ASSERT_EQ(SaveStorePackageRegistry(registry), ERROR_SUCCESS);

    TStorePackageRegistry loaded;
    ASSERT_EQ(LoadStorePackageRegistry(loaded), ERROR_SUCCESS);
    ASSERT_EQ(loaded.Packages.size(), 1u);
    EXPECT_EQ(loaded.PackageStorePaths, registry.PackageStorePaths);
    const TStorePackage& p = loaded.Packages[0];
    EXPECT_EQ(p.FamilyName, "App_abc");
    EXPECT_TRUE(p.IsOptional);
    EXPECT_EQ(p.SignatureKind, PackageSignatureKind_System);
    EXPECT_EQ(p.Dependencies, package.Dependencies);
    // Full names match without regard to case, while the path comes back exactly as saved.
    EXPECT_EQ(loaded.GetPackagePath("app_1.0_X64__ABC", PackagePathType_Install), package.InstallPath);
    EXPECT_EQ(loaded.GetPackagePath("App_1.0_x64__abc", PackagePathType_Mutable), package.MutablePath);
    // A path the package never set gives the same empty string as an unknown package.
    EXPECT_EQ(loaded.GetPackagePath("App_1.0_x64__abc", PackagePathType_EffectiveExternal), "");
    EXPECT_EQ(loaded.GetPackagePath("Unknown", PackagePathType_Install), "");

    EXPECT_TRUE(IsPackageFamilyInstalled("APP_abc"));
    EXPECT_FALSE(IsPackageFamilyInstalled("Other_abc"));
    EXPECT_FALSE(IsPackageFamilyInstalled(""));

    // An array cut short is an error, unlike a missing file, and the family found a moment ago no
    // longer counts as installed.
    WriteFileBytesAtomic(GetStorePackageRegistryPath(), "[1, 2");
    EXPECT_EQ(LoadStorePackageRegistry(loaded), ERROR_BADDB);
    EXPECT_FALSE(IsPackageFamilyInstalled("App_abc"));
}

} // namespace
} // namespace bh
