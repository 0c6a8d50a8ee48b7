// Rows from the analyses: system clean-up categories, reclaimable data,
// consumer and developer storage with the IIS rows, installed applications.

#include "apps/action_data_text.h"
#include "overview/overview_cleanup_rows.h"
#include "overview/overview_consumer_rows.h"
#include "overview/overview_installed_app_rows.h"
#include "overview/overview_test_support.h"
#include "storage/consumer_review_list.h"

namespace bh {
namespace {

using test::kGiB;
using test::kMiB;
using test::MemoryTree;
using TCleanupRowKind = TOverviewCalculationState::TCleanupRowKind;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class OverviewAnalysisRowsTest : public test::OverviewTest {};

// Recognised categories get a row each, while the unrecognised ones are gathered into one. The
// last part follows a recognised category into the row's path, its action data and the set of
// known clean-up folders.
TEST_F(OverviewAnalysisRowsTest, SystemCleanupCategories) {
    MemoryTree tree("/mnt/c", TNameComparison::CaseInsensitive, "/mnt/c");
    tree.File("Windows/WinSxS/a", kGiB);
    auto state = test::MakeState(tree);
    // Only the amount, the refresh paths and the recognised flag vary. The flag also picks the
    // registry key name, which the row later carries as its action data.
    auto category = [](bool recognised, int64_t amount, std::vector<std::string> refresh = {}) {
        return TWindowsCleanupInfo{.RegistryKeyName = recognised ? "Update Cleanup" : "Example Cache",
                                   .Caption = "Caption",
                                   .Detail = "Detail",
                                   .HelpTitle = "Title",
                                   .HelpText = "Text",
                                   .DriveRoot = "/mnt/c/",
                                   .Amount = amount,
                                   .RefreshPaths = std::move(refresh),
                                   .Recognized = recognised};
    };
    const std::string noError;
    struct TCase {
        const char* Name;
        std::vector<TWindowsCleanupInfo> Items;
        bool Loading = false;
        std::string Error = "";
        std::vector<std::string> Captions, Details;
    };
    // The first case passes three unrecognised categories but expects 2 in the text, because the
    // one with amount 0 is not counted. The last two show that an error gets its own row only when
    // no category was found; otherwise the rows stand and the error is not shown.
    const TCase cases[] = {
        {"two unrecognised categories make one row",
         {category(false, kGiB), category(false, kGiB), category(false, 0)},
         false,
         "",
         {"Additional Windows cleanup"},
         {"2 registered categories reported by Windows; click to review"}},
        {"one",
         {category(false, kGiB)},
         false,
         "",
         {"Additional Windows cleanup"},
         {"1 registered category reported by Windows; click to review"}},
        {"still discovering",
         {category(true, 5)},
         true,
         "",
         {"Caption", "Checking additional Windows cleanup categories"},
         {"Detail", "Windows is calculating the space it can remove safely"}},
        {"failed without categories",
         {},
         false,
         "boom",
         {"Windows cleanup categories unavailable"},
         {"Refresh the overview to try again"}},
        {"failed with categories", {category(true, 5)}, false, "boom", {"Caption"}, {"Detail"}},
    };
    for (const TCase& c : cases) {
        // The same state serves all cases, and each comparison expects only the rows of its own
        // call. AddWindowsCleanupRows must therefore replace the list, not append to it.
        AddWindowsCleanupRows(*state, {.Items = c.Items, .Loading = c.Loading, .Error = c.Error});
        EXPECT_EQ(test::CaptionsOf(state->WindowsCleanup), c.Captions) << c.Name;
        std::vector<std::string> details;
        for (const TOverviewEntry& row : state->WindowsCleanup)
            details.push_back(row.Detail);
        EXPECT_EQ(details, c.Details) << c.Name;
    }
    AddWindowsCleanupRows(*state,
                          {.Items = {category(false, kGiB), category(false, kGiB)}, .Error = noError});
    // The gathered row carries the sum of its categories, and its action opens a review in place
    // of a direct clean-up.
    EXPECT_EQ(state->WindowsCleanup[0].Amount, 2 * kGiB);
    EXPECT_EQ(state->WindowsCleanup[0].Action, oaReviewAdditionalWindowsCleanup);
    // Sums stop at the largest value.
    AddWindowsCleanupRows(*state,
                          {.Items = {category(false, INT64_MAX), category(false, 2)}, .Error = noError});
    EXPECT_EQ(state->WindowsCleanup[0].Amount, INT64_MAX);

    // A recognised category: its scanned refresh folder is the row's path and a known clean-up folder only.
    AddWindowsCleanupRows(
        *state,
        {.Items = {category(true, kGiB, {"/mnt/c/missing", "/mnt/c/windows/winsxs"})}, .Error = noError});
    // Of the two refresh paths, the missing one is passed over although it comes first. The other
    // is given in lower case, matches because this tree ignores case, and comes out in the tree's
    // own spelling.
    ASSERT_EQ(state->WindowsCleanup.size(), 1u);
    const TOverviewEntry& row = state->WindowsCleanup[0];
    EXPECT_EQ(row.Path, "/mnt/c/Windows/WinSxS");
    EXPECT_EQ(row.Action, oaCleanWindowsHandler);
    EXPECT_EQ(row.ActionData, "Update Cleanup");
    EXPECT_EQ(row.HelpTitle, "Title");
    EXPECT_TRUE(state->KnownCleanupFolders.Contains("/mnt/c/Windows/WinSxS"));
    // Windows clean-up folders enter only the known folders. The set of excluded paths is filled
    // by the reclaimable and consumer rows, as later tests show.
    EXPECT_EQ(state->NonWindowsExcludedPaths.Size(), 0u);
}

// Pairs each kind with the action its row offers. Several kinds share one, such as the three
// Docker kinds, so the action alone does not tell the kind.
TEST_F(OverviewAnalysisRowsTest, EveryReclaimableKindHasItsAction) {
    const std::pair<TReclaimableDataKind, TOverviewAction> cases[] = {
        {rdkWindowsTemp, oaCleanCache},
        {rdkInternetCache, oaCleanInternetCache},
        {rdkEdgeCache, oaCleanCache},
        {rdkChromeCache, oaCleanCache},
        {rdkFirefoxCache, oaCleanCache},
        {rdkDeliveryOptimization, oaCleanDeliveryOptimization},
        {rdkStoreCache, oaResetStoreCache},
        {rdkStoreAppTemp, oaCleanCache},
        {rdkNpmCache, oaCleanNpmCache},
        {rdkCrashReports, oaRemoveCrashReports},
        {rdkDebuggerSymbolCache, oaCleanDebuggerSymbols},
        {rdkPossibleSymbolStore, oaReviewFiles},
        {rdkPreviousWindowsInstallation, oaReviewWindowsCleanup},
        {rdkComponentStore, oaCleanComponentStore},
        {rdkRestorePoints, oaManageRestorePoints},
        {rdkGpuShaderCache, oaCleanGpuShaderCache},
        {rdkTeamsCache, oaCleanTeamsCache},
        {rdkSlackCache, oaCleanSlackCache},
        {rdkDiscordCache, oaCleanDiscordCache},
        {rdkSpotifyCache, oaCleanSpotifyCache},
        {rdkZoomCache, oaCleanZoomCache},
        {rdkVsCodeCache, oaCleanVsCodeCache},
        {rdkClaudeCache, oaCleanClaudeCache},
        {rdkNuGetCache, oaCleanNuGetCache},
        {rdkPipCache, oaCleanPipCache},
        {rdkKiroCache, oaCleanKiroCache},
        {rdkCursorCache, oaCleanCursorCache},
        {rdkPostmanCache, oaCleanPostmanCache},
        {rdkAntigravityCache, oaCleanAntigravityCache},
        {rdkQoderCache, oaCleanQoderCache},
        {rdkGoBuildCache, oaCleanGoBuildCache},
        {rdkGoModuleCache, oaCleanGoModuleCache},
        {rdkCondaCache, oaCleanCondaCache},
        {rdkScoopCache, oaCleanScoopCache},
        {rdkChocolateyCache, oaCleanChocolateyCache},
        {rdkDockerImages, oaCleanDockerStorage},
        {rdkDockerContainers, oaCleanDockerStorage},
        {rdkDockerBuildCache, oaCleanDockerStorage},
    };
    // Ties the table's length to the number of kinds, so raising that count without adding a line
    // here stops the build.
    static_assert(std::size(cases) == kReclaimableDataKindCount);
    for (const auto& [kind, action] : cases)
        EXPECT_EQ(ReclaimableDataAction(kind), action) << int(kind);
}

// The scan knows two of the three pip folders, with 30 and 40 MiB. The go-build folder is in the
// tree but in no analysis result, so it must not appear in any row.
TEST_F(OverviewAnalysisRowsTest, AReclaimableRowListsItsScannedFolders) {
    MemoryTree tree("/home/ann");
    tree.File(".cache/pip/http/a", 30 * kMiB);
    tree.File(".cache/pip/wheels/b", 40 * kMiB);
    tree.File(".cache/go-build/c", 10 * kMiB);
    auto state = test::MakeState(tree);
    const std::vector<std::string> paths = {"/home/ann/.cache/pip/http", "/home/ann/.cache/pip/wheels",
                                            "/home/ann/.cache/pip/gone"};
    // The second entry has no paths and brings its own action data, while the first leaves that
    // field empty and gets it from its paths.
    AddReclaimableRows(*state,
                       {{.Kind = rdkPipCache,
                         .Caption = "pip cache",
                         .Detail = "d",
                         .PrimaryPath = "/home/ann/.cache/pip",
                         .Paths = paths,
                         .Amount = 70 * kMiB,
                         .FileCount = 2},
                        {.Kind = rdkDockerImages, .Caption = "Docker", .Amount = 3, .ActionData = "images"}});
    ASSERT_EQ(state->NonWindowsCleanup.size(), 2u);
    const TOverviewEntry& pip = state->NonWindowsCleanup[0];
    EXPECT_EQ(pip.Kind, oekCleanup);
    // The row's path is the primary path, a parent that is not itself among the listed folders.
    EXPECT_EQ(pip.Path, "/home/ann/.cache/pip");
    EXPECT_EQ(pip.Action, oaCleanPipCache);
    // The action data keeps all three paths, including the one the scan did not find, while the
    // lines and the registered folders leave that one out.
    EXPECT_EQ(pip.ActionData, StringArrayToText(paths));
    // The row's count is the FileCount of the analysis; the count of each line below comes from
    // the scanned tree.
    EXPECT_EQ(pip.ItemCount, 2);
    ASSERT_EQ(pip.Locations.size(), 2u); // the folder that is not scanned has no line
    // Lines are ordered by scanned size, so wheels with 40 MiB precedes http with 30 MiB although
    // the paths list http first.
    EXPECT_EQ(pip.Locations[0].Caption, "wheels");
    EXPECT_EQ(pip.Locations[0].Amount, 40 * kMiB);
    EXPECT_EQ(pip.Locations[0].ItemCount, 1);
    EXPECT_EQ(pip.Locations[1].Caption, "http");
    for (const char* folder : {"/home/ann/.cache/pip/http", "/home/ann/.cache/pip/wheels"}) {
        EXPECT_TRUE(state->KnownCleanupFolders.Contains(folder));
        EXPECT_TRUE(state->NonWindowsExcludedPaths.Contains(folder));
    }
    // An unscanned path is not registered as a known clean-up folder either.
    EXPECT_FALSE(state->KnownCleanupFolders.Contains("/home/ann/.cache/pip/gone"));
    EXPECT_EQ(state->NonWindowsCleanup[1].ActionData, "images");
    EXPECT_EQ(state->NonWindowsCleanup[1].Action, oaCleanDockerStorage);
}

// A minimal analysis result with amount 1; the tests fill in whatever else their kind needs.
TConsumerStorageInfo Consumer(TConsumerStorageKind kind, std::vector<std::string> paths = {"/h/a"}) {
    return {.Kind = kind, .Caption = "c", .PrimaryPath = "/h", .Paths = std::move(paths), .Amount = 1};
}

// First the mapping from kind to action on its own, then one call with six results of different
// kinds, which shows how a kind decides the list a row goes to, the form of its action data and
// whether its folders are registered.
TEST_F(OverviewAnalysisRowsTest, ConsumerRowsByKind) {
    const std::pair<TConsumerStorageKind, TOverviewAction> actions[] = {
        {cskDownloads, oaNone},
        {cskAppleDeviceBackups, oaManageAppleBackups},
        {cskOneDriveFiles, oaFreeOneDriveSpace},
        {cskAdobeMediaCache, oaCleanCache},
        {cskLightroomPreviews, oaCleanCache},
        {cskDaVinciCache, oaReviewFiles},
        {cskOutlookData, oaManageOutlook},
        {cskDellRecovery, oaManageDellRecovery},
        {cskCapCutStorage, oaReviewFiles},
        {cskDropboxCache, oaReviewFiles},
        {cskVuriridavOavedScans, oaManageSavedScans},
        {cskCodexTempArtifacts, oaNone},
        {cskGodotBuildArtifacts, oaNone},
        {cskVMwareMachines, oaReviewFiles},
        {cskIisDeployedSites, oaReviewFiles},
        {cskIisLogs, oaReviewIisLogs},
        {cskWslDistributions, oaReviewWslStorage},
        {cskClaudeRuntimeStorage, oaReviewFiles},
        {cskWindowsUpdateDownloadCache, oaReviewFiles},
    };
    for (const auto& [kind, action] : actions)
        EXPECT_EQ(ConsumerStorageAction(kind), action) << int(kind);

    // Only the adobe folder is scanned. The other paths below are absent from the tree, which
    // separates the kinds registered as given from those registered only when scanned.
    MemoryTree tree("/h");
    tree.File("adobe/a", kMiB);
    auto state = test::MakeState(tree);
    std::vector<TOverviewEntry> review, cleanup;
    // Two project folders with one activity value each. The breakdown for q is larger than the one
    // for p, so finding p first later proves that these lines are not sorted by amount.
    TConsumerStorageInfo node = Consumer(cskNodeBuildArtifacts, {"/h/p/node_modules", "/h/q/node_modules"});
    node.ExcludedPaths = {"/h/p/node_modules/keep"};
    node.PathActivities = {5, 0};
    node.Breakdowns = {{.Caption = "p", .PrimaryPath = "/h/p", .Paths = {"/h/p/node_modules"}, .Amount = 1},
                       {.Caption = "q", .PrimaryPath = "/h/q", .Paths = {"/h/q/node_modules"}, .Amount = 9}};
    // The refresh flag and key turn into the row's secondary action and its data.
    node.Refreshable = true;
    node.RefreshKey = "node";
    TConsumerStorageInfo git = Consumer(cskGitRepositories, {"/h/repo"});
    // Set so that the check below can show it being ignored: the expected review list for
    // repositories has no exclusions.
    git.ExcludedPaths = {"/h/repo/.git"};
    TConsumerStorageInfo logs = Consumer(cskIisLogs, {"/h/logs"});
    // The bucket with minimum age 0 becomes the line captioned "All IIS logs".
    logs.DownloadReviewBuckets = {{.MinimumAgeDays = 0, .Amount = 1, .ItemCount = 1}};
    TConsumerStorageInfo wsl = Consumer(cskWslDistributions, {"/h/wsl"});
    // The first distribution has paths and is marked for sorting by size; the second has neither
    // and must end up as a line without an action.
    wsl.Breakdowns = {
        {.Caption = "Debian", .PrimaryPath = "/h/wsl/d", .Paths = {"/h/wsl/d"}, .SortBySize = true},
        {.Caption = "empty", .PrimaryPath = "/h/wsl/e"}};
    // Results keep their order within each list. The logs go to the clean-up list, so the review
    // rows are node 0, git 1, adobe 2, OneDrive 3 and WSL 4.
    AddConsumerStorageRows(*state,
                           {node, git, logs, Consumer(cskAdobeMediaCache, {"/h/adobe", "/h/unscanned"}),
                            Consumer(cskOneDriveFiles, {"/h/od"}), wsl},
                           {.ReviewList = review, .RegisterKnownPaths = true, .CleanupList = &cleanup});
    // These sizes must hold before the fixed indexes below are used, hence the fatal assertions.
    ASSERT_EQ(review.size(), 5u);
    ASSERT_EQ(cleanup.size(), 1u);
    // Developer artifacts: an age review of their paths, lines in the analysis's order.
    EXPECT_EQ(review[0].Kind, oekReview);
    // The expected text is built by the same function the rows rely on, so this checks which
    // paths, exclusions and activities go in, not how they are encoded.
    EXPECT_EQ(review[0].ActionData,
              BuildConsumerReviewListWithActivity(node.Paths, node.ExcludedPaths, node.PathActivities));
    EXPECT_EQ(review[0].Locations[0].Caption, "p");
    EXPECT_EQ(review[0].Locations[0].Action, oaReviewFilesOldest);
    EXPECT_EQ(review[0].SecondaryAction, oaRefreshDevelopmentArtifacts);
    EXPECT_EQ(review[0].SecondaryActionData, "node");
    // Git repositories review without exclusions.
    EXPECT_EQ(review[1].ActionData, BuildConsumerReviewListWithActivity(git.Paths, {}, {}));
    // IIS logs: a clean-up row of old logs with its folders' list kept beside.
    EXPECT_EQ(cleanup[0].Kind, oekCleanup);
    EXPECT_EQ(cleanup[0].ActionData, "90");
    EXPECT_EQ(cleanup[0].SecondaryAction, oaNone);
    // The folder list travels in the secondary data although the secondary action is none, because
    // the primary data is already taken by "90".
    EXPECT_EQ(cleanup[0].SecondaryActionData, BuildConsumerReviewList({"/h/logs"}, {}));
    EXPECT_EQ(cleanup[0].Locations[0].Caption, "All IIS logs");
    // Other kinds: a path list; WSL lines by their own actions, sorted by amount.
    EXPECT_EQ(review[3].ActionData, StringArrayToText({"/h/od"}));
    EXPECT_EQ(review[4].Locations[0].Action, oaReviewWslStorage);
    EXPECT_EQ(review[4].Locations[1].Action, oaNone);
    // Registered: developer paths as they are, scanned media-cache folders; nothing else.
    for (const char* known : {"/h/p/node_modules", "/h/q/node_modules", "/h/repo", "/h/adobe"})
        EXPECT_TRUE(state->KnownCleanupFolders.Contains(known) &&
                    state->NonWindowsExcludedPaths.Contains(known))
            << known;
    // The unscanned folder comes from the same result as the registered adobe one, so registration
    // is decided path by path. The OneDrive, log and WSL paths stay out because of their kind,
    // even though registering was asked for.
    for (const char* unknown : {"/h/unscanned", "/h/od", "/h/logs", "/h/wsl"})
        EXPECT_FALSE(state->KnownCleanupFolders.Contains(unknown)) << unknown;
}

// Nine data files of 1 to 9 MiB, added smallest first, so that both the order and the limit of
// seven show.
TEST_F(OverviewAnalysisRowsTest, OutlookListsSevenDataFilesAndLinksTheRest) {
    MemoryTree tree("/h");
    auto state = test::MakeState(tree);
    TConsumerStorageInfo outlook = Consumer(cskOutlookData);
    for (int i = 1; i <= 9; ++i)
        outlook.Breakdowns.push_back({.Caption = "pst" + std::to_string(i),
                                      .PrimaryPath = "/h/mail" + std::to_string(i),
                                      .Amount = i * kMiB});
    std::vector<TOverviewEntry> review;
    AddConsumerStorageRows(*state, {outlook}, {.ReviewList = review});
    ASSERT_EQ(review.size(), 1u);
    EXPECT_EQ(review[0].Path, "/h/mail9"); // the largest data file's folder
    // All nine lines stay in the row; the preview count only limits how many are listed at first.
    EXPECT_EQ(review[0].Locations.size(), 9u);
    EXPECT_EQ(review[0].LocationPreviewCount, 7);
    EXPECT_EQ(review[0].LocationPreviewAction, oaReviewFilesBySize);
    // With the largest first, files 9 to 3 fill the preview. The link covers the remaining two,
    // still in descending order: mail2, then mail1.
    EXPECT_EQ(review[0].LocationPreviewActionData, BuildConsumerReviewList({"/h/mail2", "/h/mail1"}, {}));
}

// An application with a fixed id and name and no uninstall command; tests add a command where the
// action depends on it.
TInstalledAppInfo App(TInstalledAppKind kind, std::vector<std::string> sizePaths) {
    return {.Kind = kind, .ActionId = "id", .DisplayName = "App", .SizePaths = std::move(sizePaths)};
}

// Four applications go in and three come out, because the limit is inclusive: exactly 100 MiB is
// kept and one byte less is dropped. Each of the kept ones covers another case: a single game, a
// folder shared by several programs, and a Store package with separate user data.
TEST_F(OverviewAnalysisRowsTest, InstalledApplicationsFromOneHundredMebibytes) {
    MemoryTree tree("/mnt/c", TNameComparison::CaseInsensitive, "/mnt/c");
    tree.File("Games/Exact/a", 100 * kMiB);
    tree.File("Games/Less/a", 100 * kMiB - 1);
    tree.File("Programs/Suite/a", 300 * kMiB);
    // Lies in a subfolder of the suite, which brings the measured total to 301 MiB.
    tree.File("Programs/Suite/Data/b", kMiB);
    tree.File("Users/ann/AppData/Local/Packages/Fam_1/c", 200 * kMiB);
    tree.File("Store/Fam/d", 1);
    auto state = test::MakeState(tree);
    TInstalledAppInfo exact = App(iakSteam, {"/mnt/c/Games/Exact"});
    exact.UninstallCommand = "steam://uninstall/1";
    TInstalledAppInfo less = App(iakSteam, {"/mnt/c/Games/Less"});
    // The missing path is counted among the size paths but not among those found, and does not
    // keep the suite from being listed.
    TInstalledAppInfo suite = App(iakWin32, {"/mnt/c/Programs/Suite", "/mnt/c/missing"});
    suite.UninstallCommand = "x";
    // Only the first member has an estimated size and a component count. The size is far from the
    // measured one, so the amount check below can tell which of the two is used.
    suite.Members = {
        {.ActionId = "m1", .DisplayName = "One", .EstimatedSize = 10, .RegisteredComponentCount = 3},
        {.ActionId = "m2", .DisplayName = "Two"},
        {.ActionId = "m3", .DisplayName = "Three"}};
    // The program folder holds one byte and the package data 200 MiB, so the package passes the
    // limit only when both are added up.
    TInstalledAppInfo store =
        App(iakStore, {"/mnt/c/Store/Fam", "/mnt/c/Users/ann/AppData/Local/Packages/Fam_1"});
    store.PrimaryPath = "/mnt/c/Store/Fam";
    store.PackageFamilyName = "Fam_1";
    // Lies below the measured package folder. That makes the line "User data", where a package
    // folder without such a path is captioned "App data", as the caption test shows.
    store.UserDataPaths = {"/mnt/c/Users/ann/AppData/Local/Packages/Fam_1/LocalState"};
    int asked = 0;
    // The callback supplies the local application data folders. It counts its calls, since one
    // answer has to serve all four applications.
    const std::string measurement = AddInstalledAppRows(*state, {exact, less, suite, store}, [&] {
        ++asked;
        return std::vector<std::string>{"/mnt/c/Users/ann/AppData/Local"};
    });
    // The number of visited folder nodes is cut out of the actual text and put into the expected
    // one, so any count passes while the rest must match. The 7 is the length of "found, ". The
    // paths add up as 1 + 1 + 2 + 2 = 6, less the missing one.
    EXPECT_EQ(measurement,
              "Measured 4 applications in 0 ms; 6 size paths, 5 found, " +
                  measurement.substr(measurement.find("found, ") + 7,
                                     measurement.find(" folder") - measurement.find("found, ") - 7) +
                  " folder nodes visited, 3 entries at least 100.0 MB.");
    EXPECT_EQ(asked, 1);
    // Rows keep the order of the input, 100, 301 and about 200 MiB, so the indexes below follow
    // the list passed in and not the sizes.
    ASSERT_EQ(state->InstalledApps.size(), 3u);
    const TOverviewEntry& steam = state->InstalledApps[0];
    EXPECT_EQ(steam.Amount, 100 * kMiB);
    EXPECT_EQ(steam.Detail, "Steam game on /mnt/c");
    EXPECT_EQ(steam.Action, oaUninstallApp);

    const TOverviewEntry& shared = state->InstalledApps[1];
    EXPECT_EQ(shared.Detail, "Shared by 3 desktop applications on /mnt/c");
    EXPECT_EQ(shared.HelpTitle, "Shared application folder");
    EXPECT_EQ(shared.Amount, 301 * kMiB); // the measured folder
    ASSERT_EQ(shared.Locations.size(), 3u);
    // Each member gets a line that points to the shared folder but uninstalls by the member's own
    // id. The line's item count is the number of registered components.
    EXPECT_EQ(shared.Locations[0].Caption, "One");
    EXPECT_EQ(shared.Locations[0].Path, "/mnt/c/Programs/Suite");
    EXPECT_EQ(shared.Locations[0].Action, oaUninstallApp);
    EXPECT_EQ(shared.Locations[0].ActionData, "m1");
    EXPECT_EQ(shared.Locations[0].ItemCount, 3);

    const TOverviewEntry& package = state->InstalledApps[2];
    EXPECT_EQ(package.Action, oaUninstallApp);   // a Store package needs no command
    EXPECT_EQ(package.Path, "/mnt/c/Store/Fam"); // the primary path's line
    EXPECT_EQ(package.Detail, "Microsoft Store application on /mnt/c; includes related user data");
    EXPECT_EQ(package.HelpTitle, "Related application data");
    EXPECT_EQ(package.IconPackageFamilyName, "Fam_1");
    // The lines are sorted by size, so the user data precedes the one-byte program folder. The
    // row's path still follows the primary path, not the first line.
    ASSERT_EQ(package.Locations.size(), 2u);
    EXPECT_EQ(package.Locations[0].Caption, "User data");
    EXPECT_EQ(package.Locations[1].Caption, "Application");
}

// A Store package can be uninstalled without a command, and an Epic title is only managed even
// with one. For desktop programs and Steam games the command decides, but its absence changes the
// detail text only for desktop programs.
TEST_F(OverviewAnalysisRowsTest, TheActionAndDetailOfAnApplicationRow) {
    MemoryTree tree("/mnt/d", TNameComparison::Exact, "/mnt/d");
    tree.File("App/a", 200 * kMiB);
    struct TCase {
        TInstalledAppKind Kind;
        std::string UninstallCommand;
        TOverviewAction Action;
        std::string Detail;
    };
    const TCase cases[] = {
        {iakStore, "", oaUninstallApp, "Microsoft Store application on /mnt/d"},
        {iakWin32, "x", oaUninstallApp, "Desktop application on /mnt/d"},
        {iakWin32, "", oaManageInstalledApp, "Shared desktop application folder on /mnt/d"},
        {iakSteam, "x", oaUninstallApp, "Steam game on /mnt/d"},
        {iakSteam, "", oaManageInstalledApp, "Steam game on /mnt/d"},
        {iakEpic, "x", oaManageInstalledApp, "Epic Games title on /mnt/d"},
    };
    for (const TCase& c : cases) {
        // A new state for each case keeps its single row apart from the others; the tree is only
        // measured and can be shared.
        auto state = test::MakeState(tree);
        TInstalledAppInfo app = App(c.Kind, {"/mnt/d/App"});
        app.UninstallCommand = c.UninstallCommand;
        // No callback is given for the local application data folders; these applications have no
        // package family name to look up there.
        AddInstalledAppRows(*state, {app}, {});
        ASSERT_EQ(state->InstalledApps.size(), 1u);
        EXPECT_EQ(state->InstalledApps[0].Action, c.Action) << int(c.Kind) << c.UninstallCommand;
        EXPECT_EQ(state->InstalledApps[0].Detail, c.Detail) << int(c.Kind) << c.UninstallCommand;
        EXPECT_EQ(state->InstalledApps[0].ActionData, "id");
    }
}

// The caption names the kinds of listed paths that lie at or below the folder. Starting from one
// application with its paths spread out, the test then moves them one at a time to reach the
// remaining combinations.
TEST_F(OverviewAnalysisRowsTest, FootprintCaptions) {
    const std::vector<std::string> roots = {"/c/Users/a/AppData/Local"};
    TInstalledAppInfo app{.PackageFamilyName = "Fam",
                          .ApplicationPath = "/c/App/bin/app",
                          .PrimaryPath = "/c/App",
                          .UserDataPaths = {"/c/Data/user"},
                          .CachePaths = {"/c/Data/cache", "/c/App/cache"},
                          .SharedDataPaths = {"/c/Shared/x"}};
    // For /c all kinds lie below, yet only the application and shared data are named: shared data
    // takes precedence over user data and cache. A package folder counts as "App data" only when
    // its name is the application's own family, so Packages/Other falls to "Additional files".
    const std::pair<const char*, const char*> cases[] = {
        {"/c", "Application and shared product data"},
        {"/c/Shared", "Shared product data"},
        {"/c/App", "Application and cache"},
        {"/c/App/bin", "Application"},
        {"/c/Data", "User data and cache"},
        {"/c/Data/user", "User data"},
        {"/c/Data/cache", "Cache"},
        {"/c/Users/a/AppData/Local/Packages/Fam", "App data"},
        {"/c/Users/a/AppData/Local/Packages/Other", "Additional files"},
        {"/c/Elsewhere", "Additional files"},
    };
    for (const auto& [folder, caption] : cases)
        EXPECT_EQ(FootprintCaption(app, folder, TNameComparison::Exact, roots), caption) << folder;
    // With the user data moved below /c/App, which already holds the program and one of the
    // caches, all three are named; clearing the caches then leaves two.
    app.UserDataPaths = {"/c/App/user"};
    EXPECT_EQ(FootprintCaption(app, "/c/App", TNameComparison::Exact, roots),
              "Application, user data, and cache");
    app.CachePaths.clear();
    EXPECT_EQ(FootprintCaption(app, "/c/App", TNameComparison::Exact, roots), "Application and user data");
    EXPECT_EQ(FootprintCaption(app, "/c/Other", TNameComparison::Exact, roots), "Additional files");
    // The same folder was "Additional files" a line earlier. Becoming the primary path is enough
    // to make it the application, even though the program file itself stays in /c/App/bin.
    app.PrimaryPath = "/c/Other";
    EXPECT_EQ(FootprintCaption(app, "/c/Other", TNameComparison::Exact, roots), "Application");
}

} // namespace
} // namespace bh
