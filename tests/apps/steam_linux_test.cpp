/*
 * Builds a temp home with two Steam libraries, runs installed-application discovery on it and
 * checks the games, their fields and the log lines. The fixture mixes good manifests with ones
 * that must be dropped, so the expected count of two proves the filtering as well as the finding.
 * The environment members send HOME and the XDG folders into the temp tree, and Target() makes
 * that tree the volume root; both have to be in place before DiscoverForDrive runs. The tests
 * differ in whether they look at the returned list, at the log or at a home without Steam.
 */
#include "apps/installed_app_discovery.h"
#include "apps_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bh {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

// Values go into the text as given, so a caller must double backslashes itself: the file has to
// hold AC\\DC Live for discovery to report AC\DC Live.
std::string Manifest(const std::string& appId, const std::string& name, const std::string& installDir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appId + "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" +
           name +
           "\"\n\t\"LauncherPath\"\t\t\"C:\\\\Program Files "
           "(x86)\\\\Steam\\\\steam.exe\"\n\t\"installdir\"\t\t\"" +
           installDir + "\"\n\t\"SizeOnDisk\"\t\t\"123\"\n}\n";
}

// A temp home with Steam as Steam writes it.
struct LinuxSteam : testing::Test {
    // Stays the first member: the later ones are built from it, and since members are destroyed in
    // reverse order it also outlives them.
    test::TempFolder root;
    std::string home = root.MakeFolder("home/ann");
    test::ScopedEnv homeEnv{"HOME", home};
    test::ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    test::ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
    test::ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
    // Left unset, this variable would mean /usr/local/share and /usr/share by the XDG rules. A
    // folder that is never created keeps the desktop entries of the machine out of the result.
    test::ScopedEnv dirs{"XDG_DATA_DIRS", root / "no-such-share"};
    std::string steam = root.MakeFolder("home/ann/.local/share/Steam");
    std::string library = root.MakeFolder("games/SteamLibrary");

    void SetUp() override {
        // Entry 2 repeats entry 0 with a trailing slash, and entry 1 ends in a slash too. The
        // tests expect one Half-Life and paths without a doubled slash, so both spellings have to
        // come down to the same library.
        root.WriteFile("home/ann/.local/share/Steam/steamapps/libraryfolders.vdf",
                       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
                           "\"\n\t\t\"label\"\t\t\"\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library +
                           "/\"\n\t}\n\t\"2\"\n\t{\n\t\t\"path\"\t\t\"" + steam + "/\"\n\t}\n}\n");
        const std::string apps = "home/ann/.local/share/Steam/steamapps/";
        root.WriteFile(apps + "appmanifest_70.acf", Manifest("70", "AC\\\\DC Live", "Half-Life"));
        root.MakeFolder(apps + "common/Half-Life");
        // common/.. is steamapps itself, which exists, so a check that the folder is there would
        // not drop this one; the name has to be refused.
        root.WriteFile(apps + "appmanifest_1.acf", Manifest("1", "Escape", ".."));
        // The folder Bad is created on the next line, which leaves the id 12a as the reason to
        // drop it. The number in the file name is 2, so the id has to be read from the text.
        root.WriteFile(apps + "appmanifest_2.acf", Manifest("12a", "Bad id", "Bad"));
        root.MakeFolder(apps + "common/Bad");
        // A valid id and name, but common/Gone is never made, as when a manifest outlives its
        // game.
        root.WriteFile(apps + "appmanifest_3.acf", Manifest("3", "Not installed", "Gone"));
        root.WriteFile(apps + "appmanifest_4.acf",
                       "\"AppState\"\n{\n\t\"appid\"\t\"4\"\n\t\"name\"\t\"No dir\"\n}\n");
        root.WriteFile("games/SteamLibrary/steamapps/appmanifest_400.acf",
                       Manifest("400", "Portal", "Portal"));
        root.WriteFile("games/SteamLibrary/steamapps/appmanifest_401.acf",
                       Manifest("401", "Portal again", "Portal"));
        root.MakeFolder("games/SteamLibrary/steamapps/common/Portal");
        // This entry claims the steam scheme, and its Icon value is the text the test expects as
        // IconPath.
        root.WriteFile(
            "home/ann/.local/share/applications/steam.desktop",
            "[Desktop Entry]\nName=Steam\nIcon=steam\nMimeType=x-scheme-handler/steam;x-scheme-handler/"
            "steamlink;\n");
    }

    // Names compare exactly, as ext4 tells upper from lower case.
    TAnalysisTargetPtr Target() const {
        return TAnalysisTarget::Create(root.Path(), TNameComparison::Exact,
                                       {.VolumeRoot = root.Path(), .FileSystemName = "ext4"});
    }
};

TEST_F(LinuxSteam, GamesOfEveryLibraryOnceEachWithTheirLaunchersAddresses) {
    const auto apps = TInstalledAppService::DiscoverForDrive(Target(), nullptr);
    // Stops the test here on a wrong count, since the entries are then read by index.
    ASSERT_EQ(apps.size(), 2u);
    // Libraries in sorted order: games/ before home/.
    const TInstalledAppInfo& halfLife = apps[1];
    EXPECT_EQ(halfLife.Kind, iakSteam);
    EXPECT_EQ(halfLife.ActionId, "steam:70");
    EXPECT_EQ(halfLife.DisplayName, "AC\\DC Live");
    EXPECT_EQ(halfLife.Publisher, "Steam");
    EXPECT_EQ(halfLife.PrimaryPath, steam + "/steamapps/common/Half-Life");
    EXPECT_EQ(halfLife.SizePaths, std::vector<std::string>{halfLife.PrimaryPath});
    EXPECT_EQ(halfLife.RefreshPaths, std::vector<std::string>{halfLife.PrimaryPath});
    EXPECT_EQ(halfLife.UninstallCommand, "steam://uninstall/70");
    EXPECT_EQ(halfLife.UninstallStatePath, steam + "/steamapps/appmanifest_70.acf");
    EXPECT_EQ(halfLife.ManageCommand, "steam://nav/games/details/70");
    EXPECT_EQ(halfLife.IconPath, "steam");
    EXPECT_EQ(halfLife.ApplicationPath, "");

    // Two manifests name one folder: the first listed counts it, the other adds nothing.
    const TInstalledAppInfo& portal = apps[0];
    // Either id is accepted, so the test does not depend on which of the two manifests is listed
    // first. The state path must still belong to the winner: substr(6) cuts "steam:" off, and
    // steam:400 leads to appmanifest_400.acf.
    EXPECT_TRUE(portal.ActionId == "steam:400" || portal.ActionId == "steam:401") << portal.ActionId;
    EXPECT_EQ(portal.PrimaryPath, library + "/steamapps/common/Portal");
    EXPECT_EQ(portal.UninstallStatePath,
              library + "/steamapps/appmanifest_" + portal.ActionId.substr(6) + ".acf");
}

TEST_F(LinuxSteam, TheBatchOfPhaseLinesCountsStoreClassicAndEpicAsNothing) {
    // The list itself is dropped; the call is made for the lines it logs.
    TInstalledAppService::DiscoverForDrive(Target(), nullptr);
    std::vector<std::string> lines = test::LogLinesOf("InstalledApps");
    // Entries that stop at "completed in " or "finished in " leave out the time that follows,
    // which differs from run to run. The totals are running ones: Steam brings them to 2, and Epic
    // and classic still show 2 because they add nothing.
    std::vector<std::string> prefixes = {
        "Starting installed-application discovery for " + root.Path() + ".",
        "Store, classic and Epic applications are listed only for Windows volumes.",
        "Classic location inference: 0 locationless family candidates; 0 entries confirmed by passive MSI "
        "evidence.",
        "Discovery phase \"Windows Runtime initialization\" completed in ",
        "Discovery phase \"package-volume enumeration (0 store roots)\" completed in ",
        "Discovery phase \"package registration enumeration (0 packages)\" completed in ",
        "Discovery phase \"package metadata reading (0 app families)\" completed in ",
        "Package metadata detail: Id=",
        "Discovery phase \"package location collection\" completed in ",
        "Package location detail: InstalledPath=0 ms (0 calls); VolumeCheck=0 ms (0 calls); ",
        "Discovery phase \"Store application preparation (0 apps)\" completed in ",
        "Discovery phase \"claimed-path preparation (0 paths)\" completed in ",
        "Discovery phase \"Steam discovery (2 total apps)\" completed in ",
        "Discovery phase \"Epic discovery (2 total apps)\" completed in ",
        "Classic application worker finished in ",
        "Discovery phase \"classic application discovery (2 total apps)\" completed in ",
        "Installed-application discovery finished in ",
    };
    // The worker writes its own line at once; the batch comes at the end.
    ASSERT_EQ(lines.size(), prefixes.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_THAT(lines[i], StartsWith(prefixes[i])) << i;
}

TEST_F(LinuxSteam, NoSteamFolderNoGames) {
    // This takes libraryfolders.vdf away as well. The second library still holds Portal and its
    // manifests, but nothing leads to it any more, so the list is empty.
    std::filesystem::remove_all(steam);
    EXPECT_TRUE(TInstalledAppService::DiscoverForDrive(Target(), nullptr).empty());
}

} // namespace
} // namespace bh
