/*
 * Tests when one path lies inside another and how TInstalledAppBuilder uses this to tidy its
 * lists. Paths are added in any order and ToInfo delivers the result: size paths drop whatever
 * lies below another one, so that nothing is counted twice, while refresh paths keep nested
 * folders. The comparison rule passed to the constructor decides which spellings are the same
 * path.
 */
#include "apps/installed_app_builder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;

TEST(InstalledAppBuilderTest, IsSameOrInsidePath) {
    struct Case {
        const char* Path;
        const char* Folder;
        TNameComparison Rule;
        bool Inside;
    };
    const auto exact = TNameComparison::Exact;
    const auto folded = TNameComparison::CaseInsensitive;
    // A shared beginning is not enough; the folder must end at a slash, so /XY is not in /X. A
    // slash at the folder's end makes no difference.
    const Case cases[] = {
        {"/X", "/X", exact, true},
        {"/X/Y", "/X", exact, true},
        {"/X", "/X/Y", exact, false},
        {"/XY", "/X", exact, false},
        {"/Apps/Tool/bin", "/apps/tool/", folded, true},
        {"/Apps/Tool/bin", "/apps/tool/", exact, false},
        {"/Apps/Toolbox", "/Apps/Tool", exact, false},
        {"/Apps/Tool\\bin", "/Apps/Tool", exact, false}, // a backslash is no boundary on Linux
        {"", "", exact, true},
        {"/a", "/", exact, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSameOrInsidePath(c.Path, c.Folder, c.Rule), c.Inside) << c.Path << " in " << c.Folder;
}

TEST(InstalledAppBuilderTest, SizePathsNeverNest) {
    TInstalledAppBuilder builder;
    builder.Kind = iakStore;
    builder.ActionId = "Vendor.App_1.0_x64__abc";
    builder.DisplayName = "App";
    builder.PrimaryPath = "/P/Apps/App";
    builder.AddSizePath("/A/B");
    builder.AddSizePath("/AB");
    // The parent comes last and still displaces /A/B, while /AB only shares its first letters and
    // stays. The empty path below is dropped.
    builder.AddSizePath("/A");
    builder.AddSizePath("");
    builder.AddRefreshPath("/Dependency");
    TInstalledAppInfo info = builder.ToInfo();
    EXPECT_EQ(info.SizePaths, (Paths{"/A", "/AB"}));
    // Size paths are refresh paths as well, including /A/B, which the size list gave up.
    EXPECT_EQ(info.RefreshPaths, (Paths{"/A", "/A/B", "/AB", "/Dependency"}));
    EXPECT_EQ(info.ApplicationPath, "/P/Apps/App");
    EXPECT_EQ(info.PrimaryPath, "/P/Apps/App");
    EXPECT_EQ(info.ActionId, "Vendor.App_1.0_x64__abc");
    EXPECT_TRUE(info.UninstallCommand.empty());
    EXPECT_EQ(info.IconIndex, 0);
}

TEST(InstalledAppBuilderTest, DuplicatesUnderTheRule) {
    TInstalledAppBuilder folded(TNameComparison::CaseInsensitive);
    folded.AddSizePath("/A/");
    folded.AddSizePath("/a");
    // The first spelling is kept, without its closing slash.
    EXPECT_EQ(folded.ToInfo().SizePaths, Paths{"/A"});
    EXPECT_EQ(folded.ToInfo().RefreshPaths, Paths{"/A"});
    TInstalledAppBuilder exact;
    exact.AddSizePath("/A/");
    exact.AddSizePath("/a");
    EXPECT_EQ(exact.ToInfo().SizePaths, (Paths{"/A", "/a"}));

    TInstalledAppBuilder empty;
    empty.PrimaryPath = "/p";
    TInstalledAppInfo info = empty.ToInfo();
    EXPECT_TRUE(info.SizePaths.empty());
    EXPECT_TRUE(info.RefreshPaths.empty());
    // The primary path alone fills neither list; it only serves as the application path.
    EXPECT_EQ(info.ApplicationPath, info.PrimaryPath);
    EXPECT_EQ(info.Kind, iakStore);
}

} // namespace
} // namespace bh
