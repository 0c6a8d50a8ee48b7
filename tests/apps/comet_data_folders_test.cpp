/*
 * Tests how the browser's user data and cache folders are found on a Windows volume. Command lines
 * are split into arguments, switch values and policy paths become rooted Windows paths, and
 * ResolveChromiumDataFolders combines them, with policies going before switches. The last test
 * takes the whole way through FindCometDataFolders, which gathers command lines and policies from
 * the volume itself.
 */
#include "apps/comet_data_folders.h"
#include "apps/installed_app_volume.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "windows_apps_volume.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bh {
namespace {

using testing::ElementsAre;

// The order of the members matters, as they are built from top to bottom: the variable needs the
// folder's path, and the volume needs the target of v.
struct CometRules : testing::Test {
    test::TempFolder data;
    test::ScopedEnv xdg{"XDG_DATA_HOME", data.Path()};
    test::WindowsAppsVolume v{false};
    TInstalledAppVolume volume{v.Target()};
    const std::string location = "C:\\Users\\Ann\\AppData\\Local\\Perplexity\\Comet\\Application";
    const std::string defaultUserData = "C:\\Users\\Ann\\AppData\\Local\\Perplexity\\Comet\\User Data";
};

// Backslashes are special only before a quote. In a\\"b c" the pair gives one backslash and the
// quote opens a quoted part, hence a\b c. In "D:\P\" the last backslash escapes the quote, which
// so stays in the value. An empty line still gives one empty argument, the program.
TEST(CometCommandLineTest, ArgumentsSplitAsWindowsSplitsThem) {
    struct {
        const char* Line;
        std::vector<std::string> Args;
    } cases[] = {
        {"\"C:\\Program Files\\x.exe\" a b", {"C:\\Program Files\\x.exe", "a", "b"}},
        {"C:\\x.exe \"two words\" \\\"q\\\"", {"C:\\x.exe", "two words", "\"q\""}},
        {"x.exe a\\\\\"b c\" d\\e", {"x.exe", "a\\b c", "d\\e"}},
        {"x.exe \"say \"\"hi\"\"\"", {"x.exe", "say \"hi\""}},
        {"x.exe --user-data-dir=\"D:\\P\\\"", {"x.exe", "--user-data-dir=D:\\P\""}},
        {"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitWindowsCommandLine(c.Line), c.Args) << c.Line;
    TInstalledAppInfo app;
    app.DisplayName = "comet";
    // Letter case and a closing backslash do not matter in the folder, but both the folder and the
    // display name have to fit: "Comet Beta" is refused in the right folder.
    EXPECT_TRUE(IsCometApplicationFolder(app, "C:\\X\\perplexity\\COMET\\Application\\"));
    EXPECT_FALSE(IsCometApplicationFolder(app, "C:\\X\\Other\\Comet\\Application"));
    app.DisplayName = "Comet Beta";
    EXPECT_FALSE(IsCometApplicationFolder(app, "C:\\X\\Perplexity\\Comet\\Application"));
}

TEST_F(CometRules, SwitchValuesAreRootedFoldersBeforeAnyDoubleDash) {
    std::string value;
    // The switch name is matched without regard to case, and forward slashes in the value become
    // backslashes.
    EXPECT_TRUE(TryGetSwitchValue(volume, "comet.exe --User-Data-Dir=C:/Data/Comet", "user-data-dir", value));
    EXPECT_EQ(value, "C:\\Data\\Comet");
    EXPECT_FALSE(TryGetSwitchValue(volume, "comet.exe --user-data-dir=profile", "user-data-dir", value));
    EXPECT_FALSE(TryGetSwitchValue(volume, "comet.exe -- --user-data-dir=C:\\A", "user-data-dir", value));
    // The last of repeated switches wins, as the quoted C:\B shows.
    EXPECT_TRUE(TryGetSwitchValue(volume, "comet.exe --user-data-dir=C:\\A --user-data-dir=\"C:\\B\"",
                                  "user-data-dir", value));
    EXPECT_EQ(value, "C:\\B");
    EXPECT_FALSE(TryGetSwitchValue(volume, "", "user-data-dir", value));
    EXPECT_EQ(GetCommandExecutable(volume, "\"%ProgramFiles%\\X\\comet.exe\" --a"),
              "C:\\Program Files\\X\\comet.exe");
}

TEST_F(CometRules, PoliciesReplaceTheirVariablesOrGiveNothing) {
    const TWindowsProfile* ann = &volume.GetWindows()->GetProfiles().front();
    EXPECT_EQ(ExpandBrowserPolicyPath(volume, "${local_app_data}\\Comet\\Profile", ann),
              "C:\\Users\\Ann\\AppData\\Local\\Comet\\Profile");
    EXPECT_EQ(ExpandBrowserPolicyPath(volume, "${PROFILE}/Comet/", ann), "C:\\Users\\Ann\\Comet");
    // An unknown variable gives an empty path instead of one with the variable's text left in it.
    EXPECT_EQ(ExpandBrowserPolicyPath(volume, "${unknown}\\Comet", ann), "");
    EXPECT_EQ(ExpandBrowserPolicyPath(volume, "relative\\Comet", ann), "");
}

TEST_F(CometRules, UserDataAndCacheFromCommandLinesAndPolicies) {
    std::vector<std::string> userData, cache;
    ResolveChromiumDataFolders(location, {}, volume, {}, userData, cache);
    EXPECT_THAT(userData, ElementsAre(defaultUserData));
    EXPECT_TRUE(cache.empty());

    // The second line has no switch, and the third sets only the cache, so neither names a user
    // data folder of its own. The default folder is expected first although D: is named by the
    // first line.
    const std::vector<std::string> lines = {
        "\"" + location + "\\comet.exe\" --user-data-dir=D:\\Profiles\\Comet",
        "\"" + location + "\\comet.exe\"", "\"" + location + "\\comet.exe\" --disk-cache-dir=E:\\Cache"};
    ResolveChromiumDataFolders(location, lines, volume, {}, userData, cache);
    EXPECT_THAT(userData, ElementsAre(defaultUserData, "D:\\Profiles\\Comet"));
    EXPECT_THAT(cache, ElementsAre("E:\\Cache"));

    // A policy replaces what the command lines say, the default folder included. The cache policy
    // is set but empty, and still E:\Cache is dropped. The vectors are reused from the calls
    // before, so each call must also clear them.
    ResolveChromiumDataFolders(location, lines, volume,
                               {.HasUserData = true, .UserData = "C:\\Policy", .HasCache = true, .Cache = ""},
                               userData, cache);
    EXPECT_THAT(userData, ElementsAre("C:\\Policy"));
    EXPECT_TRUE(cache.empty());
}

TEST_F(CometRules, TheVolumesRegistrationsShortcutsAndPolicies) {
    std::vector<std::string> userData, cache;
    // A null cancel callback is allowed and means that the search runs to its end.
    FindCometDataFolders(volume, location, nullptr, userData, cache);
    EXPECT_THAT(userData, ElementsAre("C:\\Profiles\\Comet", defaultUserData));
    EXPECT_THAT(cache, ElementsAre("C:\\Users\\Ann\\AppData\\Local\\CometCache"));
    FindCometDataFolders(
        volume, location, [] { return true; }, userData, cache);
    EXPECT_THAT(userData, ElementsAre(defaultUserData)); // cancelled: no command lines
}

} // namespace
} // namespace bh
