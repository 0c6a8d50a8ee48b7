/*
 * Checks the rules that decide which folders belong to an installed application. Registry text is
 * first normalised, then turned into a real folder of the volume, then accepted or refused as
 * attributable; known user data folders are added, and paths that another application has claimed
 * are dropped. The Windows cases share one prepared volume for the whole suite, while the path
 * list and Linux cases build their own small inputs. Several tests also read the log, so the log
 * home is redirected to a temporary folder.
 */
#include "apps/classic_location.h"
#include "apps/comet_data_folders.h"
#include "apps/installed_app_paths.h"
#include "apps/installed_app_volume.h"
#include "apps/known_app_data.h"
#include "apps/msi_evidence.h"
#include "apps_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "windows_apps_volume.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

using testing::ElementsAre;

// The members are static, so the tests of this suite work on the same volume, which is built once.
// A test that changed its files would affect the tests that run after it.
struct WindowsRules : testing::Test {
    static inline std::unique_ptr<test::TempFolder> data;
    static inline std::unique_ptr<test::ScopedEnv> xdg;
    static inline std::unique_ptr<test::WindowsAppsVolume> v;
    static inline std::unique_ptr<TInstalledAppVolume> volume;

    // The order is needed: the variable takes the path of the data folder, and the linked folder
    // is written before the volume object is made from the target.
    static void SetUpTestSuite() {
        data = std::make_unique<test::TempFolder>();
        xdg = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", data->Path());
        v = std::make_unique<test::WindowsAppsVolume>(false);
        v->WriteLinkedFolder();
        volume = std::make_unique<TInstalledAppVolume>(v->Target());
    }
    // Releases in reverse order of creation. Without this the statics would live until the program
    // exits, and XDG_DATA_HOME would stay redirected while other suites run.
    static void TearDownTestSuite() {
        volume.reset();
        v.reset();
        xdg.reset();
        data.reset();
    }
    std::string operator/(const std::string& relative) const { return *v / relative; }
};

TEST_F(WindowsRules, RegistryValuesAreExpandedUnquotedAndTrimmed) {
    EXPECT_EQ(volume->NormalizeRegistryPath("%ProgramFiles%\\App\\"), "C:\\Program Files\\App");
    // With a quoted path, the text after the closing quote is dropped, so the switch does not end
    // up in the path. Without a closing quote, as in the next case, the rest of the text is taken.
    EXPECT_EQ(volume->NormalizeRegistryPath("  \"C:\\App\\app.exe\" --switch "), "C:\\App\\app.exe");
    EXPECT_EQ(volume->NormalizeRegistryPath("\"C:\\Never Closed\\"), "C:\\Never Closed");
    EXPECT_EQ(volume->NormalizeRegistryPath("   "), "");
}

TEST_F(WindowsRules, DisplayIconsGiveFileAndIndex) {
    // A comma splits off an index only when a number follows: `a,b.ico` stays whole with index 0,
    // while `,-101` gives a negative index. An unclosed quote gives an empty path here, unlike in
    // NormalizeRegistryPath, which accepts one.
    struct {
        const char* Value;
        const char* Path;
        int32_t Index;
    } cases[] = {
        {"C:\\App\\app.exe,0", "C:\\App\\app.exe", 0},
        {"\"C:\\App\\app.exe\",-101", "C:\\App\\app.exe", -101},
        {"\"C:\\App\\app.exe\" , 7", "C:\\App\\app.exe", 7},
        {"C:\\App\\a,b.ico", "C:\\App\\a,b.ico", 0},
        {"%SystemRoot%\\x.dll,2", "C:\\Windows\\x.dll", 2},
        {"", "", 0},
        {"\"C:\\App\\app.exe", "", 0},
    };
    for (const auto& c : cases) {
        std::string path;
        // 99 is expected in no case, so an index that the parser leaves unset shows up, even for
        // empty text.
        int32_t index = 99;
        ParseDisplayIcon(*volume, c.Value, nullptr, path, index);
        EXPECT_EQ(path, c.Path) << c.Value;
        EXPECT_EQ(index, c.Index) << c.Value;
    }
}

TEST_F(WindowsRules, ProductIconsAndGuessedLocations) {
    EXPECT_EQ(GetMsiProductIcon(*volume, test::kHelpCode), *this / "Windows/Installer/{BBBB}/help.ico");
    EXPECT_EQ(GetMsiProductIcon(*volume, test::kToolsCode), "");
    // The name matches in any letter case but must be complete, so "Node" gives nothing. An empty
    // programs folder gives an empty result and not a bare `\nodejs`.
    EXPECT_EQ(GuessKnownInstallLocation("node.JS", "C:\\Program Files"), "C:\\Program Files\\nodejs");
    EXPECT_EQ(GuessKnownInstallLocation("Node", "C:\\Program Files"), "");
    EXPECT_EQ(GuessKnownInstallLocation("Node.js", ""), "");
}

TEST_F(WindowsRules, LocalFoldersAreRealFoldersOfThisVolumeWithoutLinksOnTheWay) {
    std::string folder;
    // Slashes and letter case may differ from the disk, but the result carries the spelling of the
    // real folders.
    EXPECT_TRUE(volume->TryGetLocalFolder("c:/program files/EXAMPLE/Tools/", folder));
    EXPECT_EQ(folder, *this / "Program Files/Example/Tools");
    EXPECT_TRUE(volume->TryGetLocalFolder("C:\\Program Files\\Example\\Editor\\help\\..", folder));
    EXPECT_EQ(folder, *this / "Program Files/Example/Editor");
    // Refused in turn: the drive root, a bare drive letter, a network share, a relative path,
    // another drive, a missing folder, a file, and a folder reached through a link.
    for (const char* refused : {"C:\\", "C:", "\\\\server\\share\\folder", "Program Files\\Example",
                                "D:\\Apps", "C:\\Program Files\\Missing",
                                "C:\\Program Files\\IconApp\\app.exe", "C:\\Users\\Ann\\Linked\\Data"})
        EXPECT_FALSE(volume->TryGetLocalFolder(refused, folder)) << refused;
    // The text as far as it was normalised stays readable.
    EXPECT_FALSE(volume->TryGetLocalFolder("C:\\Users\\Ann\\Linked\\Data", folder));
    EXPECT_EQ(folder, *this / "Users/Ann/Linked/Data");
}

TEST_F(WindowsRules, AttributableFoldersExcludeTheDriveSharedAndPersonalRoots) {
    // Shared roots are refused but a folder one level below may be accepted: ProgramData is false
    // and ProgramData/Epic is true. Common Files and Windows are stricter, since Common
    // Files/Shared and Windows/System32 are refused as well. A missing folder is refused wherever
    // it lies.
    struct {
        const char* Folder;
        bool Attributable;
    } cases[] = {
        {"", false},
        {"Program Files/Example/Tools", true},
        {"Program Files/Common Files/Shared", false},
        {"Program Files", false},
        {"Program Files (x86)", false},
        {"Program Files (x86)/Embarcadero", true},
        {"ProgramData", false},
        {"ProgramData/Epic", true},
        {"Windows", false},
        {"Windows/System32", false},
        {"Users/Ann/AppData/Local", false},
        {"Users/Ann/AppData/Local/Packages", true},
        // Mended: the profile, its roaming folder and personal folders.
        {"Users/Ann", false},
        {"Users/Ann/AppData/Roaming", false},
        {"Users/Ann/Desktop", false},
        {"Users/Ann/AppData/Roaming/npm", true},
        {"Program Files/Missing", false},
    };
    // The empty case is passed on as an empty string and not joined to the volume root; the root
    // has its own checks below, with and without a trailing slash.
    for (const auto& c : cases)
        EXPECT_EQ(volume->IsAttributableFolder(c.Folder[0] ? *this / c.Folder : ""), c.Attributable)
            << c.Folder;
    EXPECT_FALSE(volume->IsAttributableFolder(v->Root()));
    EXPECT_FALSE(volume->IsAttributableFolder(v->Root() + "/"));
    // This folder exists, so the refusal comes from its lying outside the volume.
    test::TempFolder elsewhere;
    EXPECT_FALSE(volume->IsAttributableFolder(elsewhere.Path()));
}

TEST_F(WindowsRules, EmbarcaderoStudioSharesItsProductData) {
    // The part from `Embarcadero` on is moved below the public documents folder:
    // `Embarcadero\Studio\23.0`. The blank before the publisher and the trailing backslash do not
    // matter. Another publisher, a location without that part, or an empty documents folder gives
    // an empty result.
    EXPECT_EQ(GetEmbarcaderoSharedDataFolder(" Embarcadero Technologies",
                                             "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\",
                                             "C:\\Users\\Public\\Documents"),
              "C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\23.0");
    EXPECT_EQ(GetEmbarcaderoSharedDataFolder("Vendor", "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0",
                                             "C:\\Users\\Public\\Documents"),
              "");
    EXPECT_EQ(GetEmbarcaderoSharedDataFolder("Embarcadero", "C:\\Program Files\\Vendor\\App", "C:\\P"), "");
    EXPECT_EQ(GetEmbarcaderoSharedDataFolder("Embarcadero", "C:\\Embarcadero\\Studio\\23.0", ""), "");

    TInstalledAppInfo app;
    app.Publisher = "Embarcadero Technologies";
    ASSERT_TRUE(
        ValidateClassicLocation(app, "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0", *volume, nullptr));
    EXPECT_THAT(app.SharedDataPaths, ElementsAre(*this / "Users/Public/Documents/Embarcadero/Studio/23.0"));
    app = {};
    app.Publisher = "Vendor";
    ASSERT_TRUE(ValidateClassicLocation(app, "C:\\Program Files\\Example\\Tools", *volume, nullptr));
    EXPECT_TRUE(app.SharedDataPaths.empty());
    // Another drive: no folder, no application path.
    EXPECT_FALSE(ValidateClassicLocation(app, "D:\\Apps", *volume, nullptr));
    EXPECT_EQ(app.PrimaryPath, "");
    EXPECT_EQ(app.ApplicationPath, "");
    // A real folder that may not be attributed keeps its application path.
    EXPECT_FALSE(ValidateClassicLocation(app, "C:\\Program Files\\Common Files\\Shared", *volume, nullptr));
    EXPECT_EQ(app.ApplicationPath, *this / "Program Files/Common Files/Shared");
    EXPECT_TRUE(app.SizePaths.empty());
}

TEST_F(WindowsRules, KnownUserDataFoldersAreAddedOnceAndReplaceWhatTheyCover) {
    TInstalledAppInfo app;
    app.DisplayName = "Microsoft Visual Studio Code";
    app.PrimaryPath = *this / "Users/Ann/AppData/Local/Programs/Microsoft VS Code";
    // Code/Cache lies inside the Code folder that the rule adds. It must go when Code comes in, or
    // its bytes would count twice; the new folder is appended after the primary path.
    app.SizePaths = {*this / "Users/Ann/AppData/Roaming/Code/Cache", app.PrimaryPath};
    app.RefreshPaths = {app.PrimaryPath};
    AddKnownUserDataFolders(app, *volume);
    const std::string code = *this / "Users/Ann/AppData/Roaming/Code";
    EXPECT_THAT(app.SizePaths, ElementsAre(app.PrimaryPath, code));
    EXPECT_THAT(app.UserDataPaths, ElementsAre(code));
    EXPECT_THAT(app.RefreshPaths, ElementsAre(app.PrimaryPath, code));
    // A second call with the same input must leave the three lists as they are.
    const TInstalledAppInfo once = app;
    AddKnownUserDataFolders(app, *volume);
    EXPECT_EQ(app.SizePaths, once.SizePaths);
    EXPECT_EQ(app.UserDataPaths, once.UserDataPaths);
    EXPECT_EQ(app.RefreshPaths, once.RefreshPaths);
    // Folders that do not exist are skipped silently.
    app = {};
    app.DisplayName = "Slack";
    AddKnownUserDataFolders(app, *volume);
    EXPECT_TRUE(app.SizePaths.empty());
}

TEST_F(WindowsRules, CancelledEvidenceIsIncompleteAndStillLogged) {
    TMsiProductCodes codes{test::kHelpCode};
    TMsiEvidence evidence;
    // The callback answers false three times and true from the fourth call on, so the work has
    // begun when it is stopped.
    int calls = 0;
    // Cancelled inside the machine context.
    EXPECT_FALSE(LoadPassiveMsiEvidence(*volume, codes, evidence, [&] { return ++calls > 3; }));
    const auto lines = test::LogLinesOf("InstalledApps");
    // Guards the index below: `size() - 5` is unsigned and would wrap around with fewer lines. The
    // summary is the fifth line from the end, and the machine context is the last.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_THAT(lines[lines.size() - 5], testing::EndsWith("products=1; complete=False."));
    EXPECT_THAT(lines.back(), testing::StartsWith("Passive MSI context machine: "));

    // Drops whatever the cancelled run collected, so the size check below counts the complete run
    // alone.
    evidence.clear();
    EXPECT_TRUE(LoadPassiveMsiEvidence(*volume, codes, evidence, nullptr));
    ASSERT_EQ(evidence.size(), 1u);
    const auto& locations = evidence[MsiEvidenceKey(test::kHelpCode, MSIINSTALLCONTEXT_MACHINE)];
    // The registry key path is no location; paths of this volume are tree paths.
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[1].Path, *this / "Program Files/Example/Editor/help/b.chm");
}

TEST(KnownUserDataTest, TheFirstMatchingRuleNamesTheFolders) {
    // R and L are passed as the two root folders, so the expected text shows which root a rule
    // uses. Order matters where names overlap: the Insiders name also begins with the plain Visual
    // Studio Code name, and "Postman Enterprise" begins with "Postman". A package family can match
    // when the display name does not. An empty list means no rule applies, as for "Postman x64"
    // without a version.
    struct {
        const char* Name;
        const char* Family;
        std::vector<std::string> Folders;
    } cases[] = {
        {"Claude", "", {"R\\Claude"}},
        {"Something", "Claude_pzs8sxrjxfjjc", {"R\\Claude"}},
        {"Microsoft Visual Studio Code Insiders (User)", "", {"R\\Code - Insiders"}},
        {"microsoft visual studio code", "", {"R\\Code"}},
        {"Slack", "", {"R\\Slack"}},
        {"Slack Beta", "", {}},
        {"Postman Enterprise x64 10", "", {"R\\PostmanEnterprise"}},
        {"Postman", "", {"R\\Postman"}},
        {"Postman x64 10.1", "", {"R\\Postman"}},
        {"Postman x64", "", {}},
        {"Zoom Workplace (64-bit)", "", {"R\\Zoom"}},
        {"Antigravity", "", {"R\\Antigravity"}},
        {"Qoder 1.0", "", {"R\\Qoder"}},
        {"Mozilla Firefox (x64 en-US)", "", {"L\\Mozilla\\Firefox", "R\\Mozilla\\Firefox"}},
        {"Cursor (User)", "", {"R\\Cursor"}},
        {"Node.js", "", {"R\\npm"}},
        {"Python 3.12.4 (64-bit)", "", {"R\\Python"}},
        {"Python 3.12.4 Core Interpreter (64-bit)", "", {}},
        {"Python Launcher", "", {}},
    };
    for (const auto& c : cases) {
        TInstalledAppInfo app;
        app.DisplayName = c.Name;
        app.PackageFamilyName = c.Family;
        EXPECT_EQ(GetKnownUserDataFolders(app, "R", "L"), c.Folders) << c.Name;
    }
    TInstalledAppInfo firefox;
    firefox.DisplayName = "Mozilla Firefox";
    // A trailing backslash on the root is not doubled, and the empty second root leaves out its
    // folder instead of giving a path that starts at `\Mozilla`.
    EXPECT_EQ(GetKnownUserDataFolders(firefox, "R\\", ""), std::vector<std::string>{"R\\Mozilla\\Firefox"});
    EXPECT_TRUE(IsPythonDisplayName("python 3.11 (32-BIT)"));
    EXPECT_FALSE(IsPythonDisplayName("Python 3.11"));
}

TEST(AppPathListsTest, UniquePathsMergesAndClaims) {
    const auto rule = TNameComparison::CaseInsensitive;
    std::vector<std::string> paths;
    AddUniquePath(paths, "/v/A/", rule);
    // Equal to the first entry apart from letter case and the trailing slash, so it is not added;
    // the first spelling stays.
    AddUniquePath(paths, "/v/a", rule);
    AddUniquePath(paths, "/v/B", rule);
    EXPECT_THAT(paths, ElementsAre("/v/A", "/v/B"));
    RemovePath(paths, "/V/b/", rule);
    EXPECT_THAT(paths, ElementsAre("/v/A"));

    TClaimedPaths claims(rule);
    claims.Claim("/v/Games/X/");
    // A claim works in both directions: folders below `/v/Games/X` are claimed, and so are its
    // parents, because they contain it. Whole path segments are compared, so `/v/Games/X2` is free
    // although its text begins with the claimed path.
    struct {
        const char* Path;
        bool Claimed;
    } cases[] = {{"/v/Games/X", true},   {"/v/games/x/Sub", true}, {"/v/Games", true},   {"/v", true},
                 {"/v/Games/X2", false}, {"/v/Games/Y", false},    {"/v/GamesX", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(claims.IsClaimed(c.Path), c.Claimed) << c.Path;
    TClaimedPaths exact(TNameComparison::Exact);
    exact.Claim("/v/Games/X");
    EXPECT_FALSE(exact.IsClaimed("/v/games/X"));
    EXPECT_TRUE(exact.IsClaimed("/v/Games/X/y"));
}

TEST(AppPathListsTest, AttributedSizePathsAreDroppedButThePrimaryPathStays) {
    test::TempFolder data;
    test::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    const auto rule = TNameComparison::Exact;
    TClaimedPaths claims(rule);
    claims.Claim("/v/App");
    claims.Claim("/v/Data/Shared");
    TInstalledAppInfo app;
    app.DisplayName = "Thing";
    app.PrimaryPath = "/v/App";
    // `/v/App` is claimed but stays as the primary path. `/v/Data` is dropped from the three lists
    // because it contains the claimed `/v/Data/Shared`. `/v/Own` touches no claim.
    app.SizePaths = {"/v/App", "/v/Data", "/v/Own"};
    app.RefreshPaths = app.SizePaths;
    app.UserDataPaths = {"/v/Data"};
    DropAttributedSizePaths(app, claims, rule);
    EXPECT_THAT(app.SizePaths, ElementsAre("/v/App", "/v/Own"));
    EXPECT_THAT(app.RefreshPaths, ElementsAre("/v/App", "/v/Own"));
    EXPECT_TRUE(app.UserDataPaths.empty());
    EXPECT_THAT(test::LogLinesOf("InstalledAppRelatedData"),
                ElementsAre("Application=\"Thing\"; Path=\"/v/Data\"; Status=\"Already attributed\""));

    TInstalledAppInfo merged;
    MergeAppPaths(merged, app, rule);
    // Merging the same application again must add no duplicates.
    MergeAppPaths(merged, app, rule);
    EXPECT_EQ(merged.SizePaths, app.SizePaths);
}

TEST(LinuxRulesTest, HomeXdgAndSystemRootsAreNeverAttributed) {
    test::TempFolder root;
    const std::string home = root.MakeFolder("home/ann");
    // The variables are set before the volume object is created. With the XDG ones unset, the
    // standard defaults under HOME apply: .config, .local/share and .cache.
    test::ScopedEnv homeEnv("HOME", home);
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv cacheHome("XDG_CACHE_HOME", std::nullopt);
    // The folders must exist, since a missing one would be refused for that reason and prove
    // nothing about the rule.
    for (const char* folder : {".config", ".local/share", ".cache", "Documents", "Games/Thing"})
        root.MakeFolder("home/ann/" + std::string(folder));
    TInstalledAppVolume volume(TAnalysisTarget::Create(
        root.Path(), TNameComparison::Exact, {.VolumeRoot = root.Path(), .FileSystemName = "ext4"}));
    for (const char* refused : {"", ".config", ".local/share", ".cache", "Documents"})
        EXPECT_FALSE(volume.IsAttributableFolder(*refused ? home + "/" + refused : home)) << refused;
    EXPECT_FALSE(volume.IsAttributableFolder(root.Path()));
    EXPECT_TRUE(volume.IsAttributableFolder(home + "/Games/Thing"));
    EXPECT_TRUE(volume.IsAttributableFolder(home + "/Games"));
    std::string folder;
    EXPECT_TRUE(volume.TryGetLocalFolder(home + "/Games/../Games/Thing/", folder));
    EXPECT_EQ(folder, home + "/Games/Thing");
    // A link is refused both as a step on the way to a real folder and as the folder itself.
    ASSERT_EQ(::symlink((home + "/Games").c_str(), (home + "/Linked").c_str()), 0);
    EXPECT_FALSE(volume.TryGetLocalFolder(home + "/Linked/Thing", folder));
    EXPECT_FALSE(volume.IsAttributableFolder(home + "/Linked"));
    EXPECT_FALSE(volume.TryGetLocalFolder("relative/path", folder));

    // The system's own roots, on a volume whose root is "/".
    TInstalledAppVolume system(
        TAnalysisTarget::Create("/", TNameComparison::Exact, {.FileSystemName = "ext4"}));
    for (const char* refused : {"/", "/usr", "/usr/local", "/opt", "/var"})
        EXPECT_FALSE(system.IsAttributableFolder(refused)) << refused;
}

} // namespace
} // namespace bh
