/*
 * Saves two package registrations under a temp data home, uninstalls by full name and checks what
 * is left. Success is judged by loading the registrations again, so it covers the saved state and
 * not just the returned result. Failures come back as a result with a message.
 */
#include "apps/store_package_uninstall.h"
#include "platform/store_packages.h"
#include "platform/win32_error.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <vector>

namespace bh {
namespace {

struct StorePackageUninstall : testing::Test {
    test::TempFolder home;
    // Set before SetUp saves anything, so that the registrations go to the temp folder and not to
    // the user's own data.
    test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};

    void SetUp() override {
        TStorePackageRegistry registry;
        registry.Packages.push_back({.FullName = "Contoso.App_1.0.0.0_x64__abc", .Name = "Contoso.App"});
        registry.Packages.push_back({.FullName = "Other.App_2.0.0.0_x64__def", .Name = "Other.App"});
        ASSERT_EQ(SaveStorePackageRegistry(registry), ERROR_SUCCESS);
    }
};

TEST_F(StorePackageUninstall, ThePackageLeavesTheRegistrationsAndProgressEndsAt100) {
    std::vector<int32_t> progress;
    // The name differs from the saved one in case (contoso, ABC) and must still match.
    TInstalledAppUninstallResult result = UninstallPackage(
        "contoso.app_1.0.0.0_x64__ABC", [&](int32_t percent) { progress.push_back(percent); });
    EXPECT_TRUE(result.Success);
    EXPECT_EQ(result.ErrorCode, 0);
    EXPECT_EQ(result.ErrorMessage, "");
    // back() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    TStorePackageRegistry registry;
    ASSERT_EQ(LoadStorePackageRegistry(registry), ERROR_SUCCESS);
    ASSERT_EQ(registry.Packages.size(), 1u);
    // The package that was not named must survive, which a size of 1 alone would not show.
    EXPECT_EQ(registry.Packages[0].Name, "Other.App");
}

TEST_F(StorePackageUninstall, FailuresEndInTheResult) {
    TInstalledAppUninstallResult empty = UninstallPackage("", nullptr);
    EXPECT_FALSE(empty.Success);
    EXPECT_EQ(empty.ErrorCode, E_INVALIDARG);
    EXPECT_EQ(empty.ErrorMessage, "The application package identity is missing.");

    // A null progress callback is allowed. The message has two parts, a general sentence and,
    // after a blank line, the reason.
    TInstalledAppUninstallResult unknown = UninstallPackage("Missing.App_1_x64__x", nullptr);
    EXPECT_FALSE(unknown.Success);
    EXPECT_EQ(unknown.ErrorMessage,
              "The application could not be uninstalled.\r\n\r\nIts package is not registered.");
}

} // namespace
} // namespace bh
