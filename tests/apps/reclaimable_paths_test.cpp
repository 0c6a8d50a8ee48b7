/*
 * Checks how configured cache locations become folder paths, and how known cache folders below
 * them are collected into a builder. Each test first lays out real files in a temp folder. The
 * collecting tests then read them into an indexed tree, and the target's file system type and
 * comparison rule decide whether Linux or Windows rules apply. The folder layout has to be
 * complete before the tree is read, since the collecting functions look in the tree.
 */
#include "apps/reclaimable_paths.h"
#include "scan/disk_tree.h"
#include "scan/scan_fixture.h"
#include "storage/analysis_target.h"
#include "support/hive_builder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;
using test::TempFolder;

TReclaimableDataBuilder Make(TNameComparison rule = TNameComparison::Exact) {
    return TReclaimableDataBuilder(rdkChromeCache, "Google Chrome cache", "", "Google Chrome cache", "",
                                   rule);
}

// Takes a snapshot: folders made on disk after this call are not in the returned tree.
std::unique_ptr<TIndexedRootFolder> TreeOf(const std::string& path) {
    auto root = test::MakeRoot(path);
    test::ListFromDisk(root.get());
    return root;
}

TEST(ReclaimablePathsTest, NormalizesLinuxFolders) {
    test::ScopedEnv home("HOME", "/home/ann");
    test::ScopedEnv var("BH_TEST_CACHE_BASE", "/opt/base");
    // Removes the variable for the length of the test, so a value in the developer's own
    // environment cannot change the results.
    test::ScopedEnv unset("BH_TEST_UNSET", std::nullopt);
    TAnalysisTargetPtr target = TAnalysisTarget::Create("/", TNameComparison::Exact, {"/", "ext4"});
    ASSERT_FALSE(target->IsWindowsVolume());
    struct Case {
        const char* Text;
        const char* Folder;
    };
    // An unset variable stays in the text as written. So "/a/$BH_TEST_UNSET/b" is still absolute
    // and is kept, while "$BH_TEST_UNSET/a" does not start with a slash and gives an empty result,
    // like other relative paths. The braces mark where a name ends: "${BH_TEST_CACHE_BASE}y" is
    // "/opt/base" followed directly by "y".
    const Case cases[] = {
        {"\"/srv/cache/\"", "/srv/cache"},
        {"  /srv/a/../b/./c//  ", "/srv/b/c"},
        {"~/x", "/home/ann/x"},
        {"~", "/home/ann"},
        {"$BH_TEST_CACHE_BASE/x", "/opt/base/x"},
        {"${BH_TEST_CACHE_BASE}y", "/opt/basey"},
        {"/a/$BH_TEST_UNSET/b", "/a/$BH_TEST_UNSET/b"},
        {"$BH_TEST_UNSET/a", ""},
        {"relative/x", ""},
        {"", ""},
        {"\"\"", ""},
        {"/", ""},
        {"/proc", ""}, // a mount root is never a cache
        {"C:\\Cache", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeLocalFolderPath(c.Text, *target), c.Folder) << c.Text;
    EXPECT_EQ(GetSystemTempFolder(*target), "");
}

// A temp folder laid out like a Windows system volume, with one user profile. The test framework
// creates a new fixture object for each test, so hives and folders added by one test are not seen
// by another.
class WindowsVolumePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fVolume.MakeFolder("WINDOWS/System32/config");
        // The lower-case "local" and "cache" are deliberate input: the tests ask for other
        // spellings and expect the names as they are on disk.
        fVolume.MakeFolder("Users/ann/AppData/local/pip/cache");
        {
            test::HiveWriter ann(fVolume / "Users/ann/NTUSER.DAT");
            ann.Commit();
        }
    }
    // Builds a new target on each call, so a test can first write further hives or folders and
    // then have the target reflect them.
    TAnalysisTargetPtr Target() {
        return TAnalysisTarget::Create(fVolume.Path(), TNameComparison::Exact, {fVolume.Path(), "NTFS"});
    }
    TempFolder fVolume;
};

TEST_F(WindowsVolumePathsTest, NormalizesFoldersOfTheVolume) {
    TAnalysisTargetPtr target = Target();
    ASSERT_TRUE(target->IsWindowsVolume());
    // Points into data held by the target, so the target must outlive it. With no profile found,
    // at() throws and the test fails here.
    const TWindowsProfile* ann = &target->GetWindowsVolume()->GetProfiles().at(0);
    struct Case {
        const char* Text;
        std::string Folder;
    };
    // Existing folders come back in their disk spelling, so "pip\Cache" gives "pip/cache". The
    // volume has no top-level Cache folder, so that name keeps the spelling given. C: stands for
    // this volume in either letter case, while another drive, a network share, a bare drive or a
    // relative path gives an empty result.
    const Case cases[] = {
        {"%LOCALAPPDATA%\\pip\\Cache", fVolume / "Users/ann/AppData/local/pip/cache"},
        {"\"C:\\Cache\\\"", fVolume / "Cache"},
        {"c:/Windows/..\\Cache", fVolume / "Cache"},
        {"C:\\", ""},
        {"C:", ""},
        {"D:\\Cache", ""},
        {"\\\\server\\share\\cache", ""},
        {"Cache", ""},
        {"%NOPE%\\x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeLocalFolderPath(c.Text, *target, ann), c.Folder) << c.Text;
    // Without a profile, a profile's variable is unknown.
    EXPECT_EQ(NormalizeLocalFolderPath("%LOCALAPPDATA%\\pip", *target), "");
    // SetUp writes no SYSTEM hive, so this is the default location. It is returned although SetUp
    // did not create that folder.
    EXPECT_EQ(GetSystemTempFolder(*target), fVolume / "WINDOWS/SystemTemp");
}

TEST_F(WindowsVolumePathsTest, SystemTempFromTheSystemHive) {
    {
        test::HiveWriter system(fVolume / "WINDOWS/System32/config/SYSTEM");
        // Current selects the control set: 1 leads to ControlSet001, where the environment value
        // below is stored.
        system.SetDword("Select", "Current", 1);
        system.SetExpandString("ControlSet001\\Control\\Session Manager\\Environment", "SystemTemp",
                               "%SystemRoot%\\Temp2");
        // Has to come before Target() is called, so that the hive is on disk when the volume is
        // examined.
        system.Commit();
    }
    EXPECT_EQ(GetSystemTempFolder(*Target()), fVolume / "WINDOWS/Temp2");
}

TEST(ReclaimablePathsTest, ChromiumProfilesOfTheTree) {
    TempFolder temp;
    const std::string data = temp.MakeFolder("chrome");
    temp.MakeFolder("chrome/ShaderCache");
    temp.WriteFile("chrome/GraphiteDawnCache/x", "1");
    // A plain file beside the profile folders, which must not be taken for a profile.
    temp.WriteFile("chrome/Local State", "{}");
    temp.WriteFile("chrome/Default/Cache/data_0", "12345");
    temp.MakeFolder("chrome/Default/Code Cache");
    temp.MakeFolder("chrome/Default/Network/Cache");
    // A folder next to a cache that must be left out, showing that Network is not added as a
    // whole.
    temp.MakeFolder("chrome/Default/Network/Cookies.d");
    temp.MakeFolder("chrome/Profile 1/GPUCache");
    temp.MakeFolder("chrome/Profile 1/cache"); // not "Cache" on a Linux tree
    auto root = TreeOf(temp.Path());
    TAnalysisTargetPtr target = TAnalysisTarget::Create(temp.Path(), TNameComparison::Exact, {"/", "ext4"});
    auto builder = Make();
    AddChromiumCacheFolders(builder, root.get(), *target, data, {});
    Paths got = builder.ToInfo().Paths;
    // The first two entries are the caches shared by the profiles. They stay outside the sort, so
    // their order is checked as well.
    std::sort(got.begin() + 2, got.end()); // the profiles come in the tree's order
    EXPECT_EQ(got, (Paths{data + "/ShaderCache", data + "/GraphiteDawnCache", data + "/Default/Cache",
                          data + "/Default/Code Cache", data + "/Default/Network/Cache",
                          data + "/Profile 1/GPUCache"}));

    // A cancellation stops before the profiles; a folder that was not scanned adds nothing.
    auto cancelled = Make();
    AddChromiumCacheFolders(cancelled, root.get(), *target, data, [] { return true; });
    EXPECT_EQ(cancelled.GetPathCount(), 2);
    auto missing = Make();
    AddChromiumCacheFolders(missing, root.get(), *target, temp / "edge", {});
    AddChromiumCacheFolders(missing, root.get(), *target, "", {});
    EXPECT_EQ(missing.GetPathCount(), 0);
}

TEST(ReclaimablePathsTest, FirefoxProfilesAndStorePackages) {
    TempFolder temp;
    temp.MakeFolder("profiles/a.default/cache2");
    temp.MakeFolder("profiles/a.default/startupCache");
    temp.MakeFolder("profiles/b.work/cache2");
    temp.MakeFolder("Packages/App_1/TempState");
    temp.MakeFolder("Packages/App_2/LocalState");
    auto root = TreeOf(temp.Path());
    TAnalysisTargetPtr target = TAnalysisTarget::Create(temp.Path(), TNameComparison::Exact, {"/", "ext4"});
    auto firefox = Make();
    AddFirefoxCacheFolders(firefox, root.get(), *target, temp / "profiles", {});
    Paths got = firefox.ToInfo().Paths;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Paths{temp / "profiles/a.default/cache2", temp / "profiles/a.default/startupCache",
                          temp / "profiles/b.work/cache2"}));
    auto store = Make();
    AddStoreAppTempFolders(store, root.get(), *target, temp / "Packages", {});
    EXPECT_EQ(store.ToInfo().Paths, Paths{temp / "Packages/App_1/TempState"});

    // The path is in the tree but names a folder, so a search for files finds nothing.
    EXPECT_EQ(FindIndexedFileByPath(root.get(), temp / "profiles/a.default"), nullptr);
    auto byPath = Make();
    AddFolderByPath(byPath, root.get(), temp / "Packages/App_2");
    // App_3 was never created, so adding it by path leaves the builder as it was.
    AddFolderByPath(byPath, root.get(), temp / "Packages/App_3");
    EXPECT_EQ(byPath.ToInfo().Paths, Paths{temp / "Packages/App_2"});
}

TEST_F(WindowsVolumePathsTest, ProfileCacheNamesMatchIgnoringCase) {
    fVolume.MakeFolder("Users/ann/AppData/Local/Google/Chrome/User Data/default/CACHE");
    fVolume.MakeFolder("Users/ann/AppData/Local/Google/Chrome/User Data/default/network/cache");
    auto root = TreeOf(fVolume.Path());
    TAnalysisTargetPtr target = Target();
    const std::string data = fVolume / "Users/ann/AppData/Local/Google/Chrome/User Data";
    // The builder compares names exactly, so the matching of CACHE with Cache comes from the
    // target's rule. The Linux test above skips "Profile 1/cache" for the same reason.
    auto builder = Make();
    AddChromiumCacheFolders(builder, root.get(), *target, data, {});
    EXPECT_EQ(builder.ToInfo().Paths, (Paths{data + "/default/CACHE", data + "/default/network/cache"}));
}

} // namespace
} // namespace bh
