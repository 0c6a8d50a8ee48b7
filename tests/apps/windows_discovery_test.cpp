/*
 * Runs installed-application discovery on a small Windows volume written to a temporary folder and
 * compares the result with the records planted there. The WindowsDiscovery fixture builds the
 * volume and runs discovery while it is constructed, so its tests only look at the finished list,
 * mostly by action id. The remaining tests build their own volume, because they pass a cancel
 * check, change a hive or add a manifest before discovery starts. In both cases XDG_DATA_HOME must
 * point at a temporary folder before the volume is written. Several tests also read the
 * InstalledApps log, which shows how a result was reached or where a run stopped.
 */
#include "apps/installed_app_builder.h"
#include "apps/installed_app_discovery.h"
#include "apps/msi_evidence.h"
#include "apps_test_support.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "support/hive_builder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "windows_apps_volume.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

using test::FindApp;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

struct WindowsDiscovery : testing::Test {
    test::TempFolder data;
    test::ScopedEnv xdg{"XDG_DATA_HOME", data.Path()};
    test::WindowsAppsVolume v;
    std::vector<TInstalledAppInfo> apps = TInstalledAppService::DiscoverForDrive(v.Target(), nullptr);

    // Throws instead of asserting, because ASSERT macros need a function that returns void and
    // this one returns a reference. The exception fails the test and names the missing id. The
    // reference points into `apps` and holds as long as that vector is unchanged.
    const TInstalledAppInfo& App(const std::string& id) {
        const TInstalledAppInfo* app = FindApp(apps, id);
        if (!app)
            throw std::runtime_error("no application " + id);
        return *app;
    }
};

TEST_F(WindowsDiscovery, SourcesInClaimOrderEachFolderCountedOnce) {
    // Gathered just for the failure message of the id comparison below, where kind and id together
    // show which source produced an entry.
    std::vector<std::string> kinds;
    for (const TInstalledAppInfo& app : apps)
        kinds.push_back(std::to_string(app.Kind) + " " + app.ActionId);
    // Stops the test before the fixed indexes below could read past the end; five leaves at least
    // one classic entry after the four packaged and game entries.
    ASSERT_GE(apps.size(), 5u);
    EXPECT_EQ(apps[0].Kind, iakStore);
    EXPECT_EQ(apps[1].ActionId, "steam:620");
    EXPECT_EQ(apps[2].ActionId, "epic:Fortnite");
    EXPECT_EQ(apps[3].ActionId, "epic:B2");
    // From index 4 on everything is classic, so a classic registration cannot come before a Store,
    // Steam or Epic entry.
    for (size_t i = 4; i < apps.size(); ++i)
        EXPECT_EQ(apps[i].Kind, iakWin32) << apps[i].ActionId;
    // Visits both (a, b) and (b, a), because the path test looks in one direction: it sees pa
    // inside pb, but not pb inside pa. A folder listed under two applications, or nested in
    // another's, would have its bytes counted twice.
    for (const TInstalledAppInfo& a : apps)
        for (const TInstalledAppInfo& b : apps)
            if (&a != &b) {
                for (const std::string& pa : a.SizePaths)
                    for (const std::string& pb : b.SizePaths)
                        EXPECT_FALSE(IsSameOrInsidePath(pa, pb, TNameComparison::CaseInsensitive))
                            << a.ActionId << " " << pa << " / " << b.ActionId << " " << pb;
            }
    std::vector<std::string> ids;
    for (const TInstalledAppInfo& app : apps)
        ids.push_back(app.ActionId);
    // The complete list of ids, so an unexpected extra entry fails as well as a missing one. A
    // lone classic entry is identified by its registry view and key, with the profile's SID before
    // the key name under HKCU, while a group is identified by its folder.
    EXPECT_THAT(ids,
                testing::UnorderedElementsAre(
                    "App_1.0_x64__abc", "steam:620", "epic:Fortnite", "epic:B2",
                    "win32-group:" + v / "Program Files/Example/Editor",
                    "win32:HKLM64:100:" + std::string(test::kToolsCode),
                    "win32-group:" + v / "Program Files/Office", "win32:HKLM64:100:Dup",
                    "win32:HKLM64:100:Parent", "win32:HKLM64:100:IconApp", "win32:HKLM64:100:Node",
                    "win32:HKLM32:200:Studio", "win32:HKCU64:100:" + std::string(test::kAnnSid) + "\\Comet",
                    "win32:HKCU64:100:" + std::string(test::kAnnSid) +
                        "\\{771FD6B0-FA20-440A-A002-3B3BAC16DC50}_is1"))
        << testing::PrintToString(kinds);
}

// The size paths are sorted by length, not by importance: below the volume's root the package's
// data folder has 40 characters and its install folder 42, so the data folder comes first although
// the primary path is the other one.
TEST_F(WindowsDiscovery, StorePackageNamedByItsFirstPackageWithItsFoldersAndDependencies) {
    const TInstalledAppInfo& app = App("App_1.0_x64__abc");
    EXPECT_EQ(app.DisplayName, "App"); // "ms-resource:" names fall back to the package name
    EXPECT_EQ(app.Publisher, "App Publisher");
    EXPECT_EQ(app.PackageFamilyName, "App_abc");
    EXPECT_EQ(app.PrimaryPath, v / "Program Files/WindowsApps/App_1.0_x64__abc");
    // Shortest first.
    EXPECT_THAT(app.SizePaths, ElementsAre(v / "Users/Ann/AppData/Local/Packages/App_abc",
                                           v / "Program Files/WindowsApps/App_1.0_x64__abc"));
    // The framework is a dependency: its folder is among the refresh paths but not among the two
    // size paths above, so its bytes are not charged to this application.
    EXPECT_THAT(app.RefreshPaths, testing::Contains(v / "Program Files/WindowsApps/Framework_1.0_x64__abc"));
}

TEST_F(WindowsDiscovery, GamesOfSteamAndEpic) {
    const TInstalledAppInfo& portal = App("steam:620");
    EXPECT_EQ(portal.PrimaryPath, v / "Games/steam/steamapps/common/Portal 2");
    EXPECT_EQ(portal.IconPath, v / "Games/steam/steam.exe");
    EXPECT_EQ(portal.UninstallStatePath, v / "Games/steam/steamapps/appmanifest_620.acf");
    const TInstalledAppInfo& fortnite = App("epic:Fortnite");
    EXPECT_EQ(fortnite.Kind, iakEpic);
    EXPECT_EQ(fortnite.Publisher, "Epic Games");
    EXPECT_EQ(fortnite.PrimaryPath, v / "Games/Epic/Fortnite");
    EXPECT_EQ(fortnite.IconPath, v / "Games/Epic/Fortnite/FortniteGame/Binaries/Win64/Fortnite.exe");
    EXPECT_EQ(fortnite.ManageCommand, "com.epicgames.launcher://library/");
    // An Epic game has no uninstall command of its own here; the launcher's library link above is
    // what it offers instead.
    EXPECT_EQ(fortnite.UninstallCommand, "");
    // UTF-16 manifest without AppName or CatalogItemId: its file name; its executable is missing.
    const TInstalledAppInfo& rocket = App("epic:B2");
    EXPECT_EQ(rocket.DisplayName, "Rocket League");
    EXPECT_EQ(rocket.PrimaryPath, v / "Games/Epic/Rocket");
    // A missing executable costs the entry its icon, not its place in the list.
    EXPECT_EQ(rocket.IconPath, "");
}

TEST_F(WindowsDiscovery, ClassicEntriesAsRegistered) {
    const TInstalledAppInfo& tools = App("win32:HKLM64:100:" + std::string(test::kToolsCode));
    EXPECT_EQ(tools.UninstallCommand, "MsiExec.exe /X" + std::string(test::kToolsCode));
    EXPECT_EQ(tools.MsiProductCode, test::kToolsCode);
    EXPECT_EQ(tools.MsiInstallContext, 4u);
    EXPECT_EQ(tools.EstimatedSize, 0); // a string is no integer
    EXPECT_EQ(tools.ManageCommand, "ms-settings:appsfeatures");
    EXPECT_EQ(tools.ApplicationPath, v / "Program Files/Example/Tools");

    const TInstalledAppInfo& dup = App("win32:HKLM64:100:Dup");
    // No members and a plain "win32:" id: this is a single entry, not a group.
    EXPECT_TRUE(dup.Members.empty());
    EXPECT_EQ(dup.DisplayName, "Dup Tool");

    const TInstalledAppInfo& icon = App("win32:HKLM64:100:IconApp");
    EXPECT_EQ(icon.PrimaryPath, v / "Program Files/IconApp");
    EXPECT_EQ(icon.IconPath, v / "Program Files/IconApp/app.exe");
    // The index is split from the icon's path and keeps its sign; in Windows a negative icon index
    // names a resource id instead of a position.
    EXPECT_EQ(icon.IconIndex, -101);

    const TInstalledAppInfo& node = App("win32:HKLM64:100:Node");
    EXPECT_EQ(node.PrimaryPath, v / "Program Files/nodejs");
    EXPECT_THAT(node.UserDataPaths, ElementsAre(v / "Users/Ann/AppData/Roaming/npm"));
    // The size paths join the program folder with the user data found in Ann's profile, so npm's
    // folder counts towards Node's size.
    EXPECT_THAT(node.SizePaths, ElementsAre(v / "Program Files/nodejs", v / "Users/Ann/AppData/Roaming/npm"));

    const TInstalledAppInfo& studio = App("win32:HKLM32:200:Studio");
    EXPECT_THAT(studio.SharedDataPaths, ElementsAre(v / "Users/Public/Documents/Embarcadero/Studio/23.0"));
    EXPECT_EQ(studio.SizePaths.size(), 2u);

    // The key name holds braces and the "_is1" suffix that Inno Setup appends, and both stay in
    // the id unchanged.
    const TInstalledAppInfo& code = App("win32:HKCU64:100:" + std::string(test::kAnnSid) +
                                        "\\{771FD6B0-FA20-440A-A002-3B3BAC16DC50}_is1");
    EXPECT_EQ(code.PrimaryPath, v / "Users/Ann/AppData/Local/Programs/Microsoft VS Code");
    EXPECT_THAT(code.UserDataPaths, ElementsAre(v / "Users/Ann/AppData/Roaming/Code"));
}

TEST_F(WindowsDiscovery, FamiliesWithAndWithoutInstallerEvidence) {
    // The Help entry has no folder of its own; two of its three component
    // locations lie in the Editor's folder, so it joins the Editor's group.
    const TInstalledAppInfo& editor = App("win32-group:" + v / "Program Files/Example/Editor");
    EXPECT_EQ(editor.DisplayName, "Example Editor 7");
    EXPECT_EQ(editor.EstimatedSize, 1024);
    // The group itself has no uninstall command; commands stay with the members, as the Help
    // entry's below shows.
    EXPECT_EQ(editor.UninstallCommand, "");
    EXPECT_EQ(editor.IconIndex, 3);
    // Guards the two indexed reads that follow.
    ASSERT_EQ(editor.Members.size(), 2u);
    EXPECT_EQ(editor.Members[0].ActionId, "win32:HKLM64:100:Editor");
    EXPECT_EQ(editor.Members[0].EstimatedSize, 1024);
    EXPECT_EQ(editor.Members[1].ActionId, "win32:HKLM64:100:" + std::string(test::kHelpCode));
    EXPECT_EQ(editor.Members[1].DisplayName, "Example Editor Help");
    EXPECT_EQ(editor.Members[1].EstimatedSize, 0); // a negative size counts as 0
    // Counts the component locations inside the group's folder, so 2 and not the 3 that the
    // product has.
    EXPECT_EQ(editor.Members[1].RegisteredComponentCount, 2);
    EXPECT_EQ(editor.Members[1].UninstallCommand, "MsiExec.exe /X" + std::string(test::kHelpCode));
    // Extra (evidence only in another context) and Wander (half elsewhere) stay without a folder.
    for (const TInstalledAppInfo& app : apps)
        for (const char* code : {test::kExtraCode, test::kWanderCode})
            EXPECT_THAT(app.ActionId, testing::Not(HasSubstr(code)));

    const TInstalledAppInfo& suite = App("win32-group:" + v / "Program Files/Office");
    // The group takes the name of its first member, and the order of the members is not
    // alphabetical: Word stands before Excel.
    EXPECT_EQ(suite.DisplayName, "Office Suite Word");
    EXPECT_EQ(suite.PrimaryPath, v / "Program Files/Office");
    ASSERT_EQ(suite.Members.size(), 2u);
    EXPECT_EQ(suite.Members[0].DisplayName, "Office Suite Word");
    EXPECT_EQ(suite.Members[1].DisplayName, "Office Suite Excel");

    // The three candidates are the Help, Extra and Wander entries, which have no location of their
    // own; the one confirmed is Help. The log is the one place where the two rejected candidates
    // still show.
    const std::vector<std::string> lines = test::LogLinesOf("InstalledApps");
    EXPECT_THAT(lines,
                testing::Contains("Classic location inference: 3 locationless family candidates; 1 entries "
                                  "confirmed by passive MSI evidence."));
    // Matched by prefix, because the rest of the line is not fixed by this test.
    EXPECT_THAT(lines, testing::Contains(StartsWith("Passive MSI component evidence completed in ")));
    EXPECT_THAT(lines, testing::Contains(HasSubstr("matched locations=6; products=3; complete=True.")));
    EXPECT_THAT(lines, testing::Contains(StartsWith("Passive MSI context machine: components=7, ")));
    EXPECT_THAT(lines, testing::Contains(StartsWith("Passive MSI context user-managed: components=1, ")));
}

TEST_F(WindowsDiscovery, CometWithItsUserDataAndCacheFromShortcutsRegistrationsAndPolicies) {
    const TInstalledAppInfo& comet = App("win32:HKCU64:100:" + std::string(test::kAnnSid) + "\\Comet");
    const std::string application = v / "Users/Ann/AppData/Local/Perplexity/Comet/Application";
    EXPECT_EQ(comet.PrimaryPath, application);
    // Two separate user data folders belong to the one application, again with the shorter path
    // first.
    EXPECT_THAT(comet.UserDataPaths,
                ElementsAre(v / "Profiles/Comet", v / "Users/Ann/AppData/Local/Perplexity/Comet/User Data"));
    EXPECT_THAT(comet.CachePaths, ElementsAre(v / "Users/Ann/AppData/Local/CometCache"));
    // Four is the application folder, the two user data folders and the cache folder.
    EXPECT_EQ(comet.SizePaths.size(), 4u);
    // The command keeps its Windows form with drive letter, backslashes and quotes, whereas the
    // paths above are translated to the volume's folder.
    EXPECT_EQ(comet.UninstallCommand,
              "\"C:\\Users\\Ann\\AppData\\Local\\Perplexity\\Comet\\Application\\setup.exe\" --uninstall");
}

// Looks for display names instead of ids, so a refused entry is caught whichever source or key it
// would have come through.
TEST_F(WindowsDiscovery, NothingClaimedTwiceAndNothingOfSharedOrPersonalRoots) {
    for (const TInstalledAppInfo& app : apps) {
        for (const char* refused :
             {"Portal Redist", "Package Part", "Shared Thing", "Elsewhere", "Whole Profile", "Roaming Thing",
              "Child App", "Hidden Tool", "Fixed Tool", "Keeper"})
            EXPECT_NE(app.DisplayName, refused);
        // A child entry must not come back as a member of a group either, which the check on the
        // top-level names would miss.
        for (const TInstalledAppMemberInfo& member : app.Members)
            EXPECT_NE(member.DisplayName, "Child App");
    }
}

TEST(WindowsDiscoveryFailureTest, AWorkerFailureBecomesTheDiscoverysErrorAfterItsLogLines) {
    test::TempFolder data;
    test::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    test::WindowsAppsVolume v;
    // Taken before discovery starts, so that the check can tell the calling thread from a worker.
    const auto caller = std::this_thread::get_id();
    // The check fails only on the classic worker's thread.
    auto check = [caller]() -> bool {
        // Calls on the calling thread fall through to false, which means "not cancelled", so the
        // run goes on until the worker asks.
        if (std::this_thread::get_id() != caller)
            throw EInvalidOperation("worker broke");
        return false;
    };
    try {
        // The worker's exception has to reach this thread. It arrives with the failed step in
        // front, then the original class name and message.
        TInstalledAppService::DiscoverForDrive(v.Target(), check);
        // FAIL returns from the test, so the log is not examined when nothing was thrown.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "discovering classic applications and game libraries: EInvalidOperation: worker broke");
    }
    EXPECT_THAT(
        test::LogLinesOf("InstalledApps"),
        testing::Contains("Discovery failed during \"discovering classic applications and game libraries\": "
                          "Exception: EInvalidOperation: worker broke"));
}

TEST(WindowsDiscoveryStartTest, CancelledEarlyOrOnOldWindowsGivesNothing) {
    test::TempFolder data;
    test::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    test::WindowsAppsVolume v;
    // Atomic because discovery also calls its check from a worker thread, as the test above relies
    // on.
    std::atomic<int> calls{0};
    // Cancelled from the package registrations on: only the start line is written.
    EXPECT_TRUE(TInstalledAppService::DiscoverForDrive(v.Target(), [&] { return ++calls > 1; }).empty());
    // The first call gives 1 > 1, false, and lets the start line through; the second gives 2 > 1,
    // true, and ends the run.
    EXPECT_THAT(test::LogLinesOf("InstalledApps"),
                ElementsAre("Starting installed-application discovery for " + v.Root() + "."));
    EXPECT_TRUE(TInstalledAppService::DiscoverForDrive(v.Target(), [] { return true; }).empty());
    // Cancelled at the first check, so not even a start line is added and the count stays at the
    // one from the run before.
    EXPECT_EQ(test::LogLinesOf("InstalledApps").size(), 1u);

    // A Windows volume older than Windows 10: nothing, and nothing logged.
    {
        // The inner scope ends the writer's life before the volume is read again.
        test::HiveWriter software(v / "Windows/System32/config/SOFTWARE");
        software.SetDword("Microsoft\\Windows NT\\CurrentVersion", "CurrentMajorVersionNumber", 6);
        software.Commit();
    }
    // Confirms that the changed version is what the volume now reports, so the empty result below
    // is due to it; no cancel check is passed that could explain it otherwise.
    EXPECT_FALSE(IsWindows10OrLater(*v.Target()));
    EXPECT_TRUE(TInstalledAppService::DiscoverForDrive(v.Target(), nullptr).empty());
    EXPECT_EQ(test::LogLinesOf("InstalledApps").size(), 1u);
}

// A manifest path that steps up with ".." leaves the game's folder, and the
// volume, by it: such a manifest is refused, as a Steam "installdir" that is
// no plain folder name is.
TEST(WindowsDiscoveryOfEpicGames, AManifestWhosePathStepsUpIsRefused) {
    test::TempFolder data;
    test::ScopedEnv xdg{"XDG_DATA_HOME", data.Path()};
    test::WindowsAppsVolume v(false);
    // Has to lie beside the volume's folder, because the escaping path climbs to the volume's
    // parent and then enters this folder by name.
    test::TempFolder outside;
    outside.WriteFile("evil.exe", "MZ");
    // The install folder really exists, as does evil.exe outside, so the manifest cannot be
    // dropped merely because something is missing. The steps lead from Evil to Epic, Games, the
    // volume's root and its parent.
    std::filesystem::create_directories(v / "Games/Epic/Evil");
    // Games/Epic/Evil, then the volume's own folder: four steps up reach the temporary folder.
    const std::string escape = "../../../../" + ExtractFileName(outside.Path()) + "/evil.exe";
    // The unnamed stream is closed at the end of this statement, so the manifest is complete
    // before discovery reads it. Backslashes are escaped twice, once for C++ and once for JSON.
    std::ofstream(v / "ProgramData/Epic/EpicGamesLauncher/Data/Manifests/E5.item")
        << "{\"DisplayName\": \"Evil\", \"AppName\": \"Evil\", \"InstallLocation\": "
           "\"C:\\\\Games\\\\Epic\\\\Evil\", \"LaunchExecutable\": \""
        << escape << "\"}";
    const std::vector<TInstalledAppInfo> apps = TInstalledAppService::DiscoverForDrive(v.Target(), nullptr);
    const TInstalledAppInfo* evil = FindApp(apps, "epic:Evil");
    EXPECT_EQ(evil, nullptr) << (evil ? evil->IconPath : "");
    // The refusal concerns this one manifest; the others in the same folder are still read.
    EXPECT_NE(FindApp(apps, "epic:Fortnite"), nullptr);
}

} // namespace
} // namespace bh
