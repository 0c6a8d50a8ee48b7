/*
 * Runs AnalyzeReclaimableData on made-up Linux homes and checks both of its results: the rows
 * returned for categories that are large enough, and the status lines it writes to the log. The
 * folders exist on disk, but their sizes are planted in the scanned tree, which is built after the
 * folders and handed over with an analysis target. The catalogue tests work from the environment,
 * configuration files and known places. The tools tests run under ToolUserHome with go, conda and
 * docker answering, failing or absent.
 */
#include "apps/reclaimable_catalogue.h"
#include "apps/reclaimable_data_analysis.h"
#include "reclaimable_test_support.h"
#include "storage/analysis_target.h"
#include "support/file_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tool_user.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <list>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bh {
namespace {

using Paths = std::vector<std::string>;
using test::CaptionOf;
using test::FindRow;
using test::KindsOf;
using test::TCategoryLine;
// The amounts below are chosen around 25 MiB, or 26214400 bytes: a category of exactly that size
// is published, and one byte less leaves it below the threshold.
constexpr int64_t MiB = 1024 * 1024;

// Every variable the Linux table reads, cleared for the tests.
const char* const kVariables[] = {"XDG_CONFIG_HOME",
                                  "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME",
                                  "TMPDIR",
                                  "npm_config_cache",
                                  "NPM_CONFIG_CACHE",
                                  "NUGET_PACKAGES",
                                  "NUGET_HTTP_CACHE_PATH",
                                  "NUGET_PLUGINS_CACHE_PATH",
                                  "PIP_CACHE_DIR",
                                  "GOCACHE",
                                  "GOMODCACHE",
                                  "CONDA_PKGS_DIRS",
                                  "CONDA_EXE",
                                  "DEBUGINFOD_CACHE_PATH",
                                  "DOCKER_HOST",
                                  "PKEXEC_UID",
                                  "SUDO_UID"};

// A home with every place of the Linux table, below the scanned folder;
// the files on disk are empty and the amounts are planted in the tree.
class LinuxHomeFixture {
public:
    // The disk is held by reference, so it has to be declared before the fixture and outlive it.
    // The environment entries stay in fEnv for the fixture's lifetime, and the location table must
    // be loaded within it.
    explicit LinuxHomeFixture(test::TempFolder& disk) : fDisk(disk) {
        H = fDisk.MakeFolder("home");
        C = H + "/.config";
        D = H + "/.local/share";
        K = H + "/.cache";
        // Beside the caches stand folders that must not be counted, such as Cookies.d, Local
        // Storage, User and Qoder's index. They share parents with real caches, so taking a whole
        // application folder would show up in the paths or the amounts.
        for (const char* folder : {".config/microsoft-edge/Default/Cache",
                                   ".config/google-chrome/ShaderCache",
                                   ".config/google-chrome/Default/GPUCache",
                                   ".config/google-chrome/Default/Cookies.d",
                                   ".cache/google-chrome/Default/Cache",
                                   ".cache/mozilla/firefox/abc.default/cache2",
                                   ".mozilla/firefox/abc.default/startupCache",
                                   ".cache/mesa_shader_cache",
                                   ".config/Slack/Cache",
                                   ".config/Slack/Service Worker/CacheStorage",
                                   ".config/Slack/Local Storage",
                                   ".config/discord/Cache",
                                   ".cache/spotify/Data/00",
                                   ".cache/spotify/Data/01",
                                   "music/spot/Data/0a",
                                   "music/spot/Data/0b",
                                   ".config/Code/CachedData",
                                   ".config/Code/User",
                                   ".config/Code - Insiders/Cache",
                                   ".config/Postman/Cache",
                                   ".config/Kiro/Cache",
                                   ".config/Cursor/GPUCache",
                                   ".config/Qoder/SharedClientCache/cache",
                                   ".config/Qoder/SharedClientCache/index",
                                   "npm-store/_cacache",
                                   "nuget-pkgs",
                                   ".local/share/NuGet/v3-cache",
                                   ".local/share/NuGet/http-cache",
                                   ".local/share/NuGet/plugins-cache",
                                   "pip-store",
                                   "gocache-env",
                                   "conda-a",
                                   "conda-b",
                                   ".docker/desktop/vms/0/data",
                                   ".cache/debuginfod_client/0123abcd"})
            fDisk.MakeFolder("home/" + std::string(folder));
        fDisk.MakeFolder("var/crash");
        // Spotify's storage is moved by its own settings file. The default folder exists too, and
        // both are expected in the row.
        fDisk.WriteFile("home/.config/spotify/prefs", "storage.location=\"" + H + "/music/spot\"\n");
        // The npm variables are cleared below, so the store can only be learnt from this file, and
        // its tilde has to be expanded to the home. The same holds for pip's configuration.
        fDisk.WriteFile("home/.npmrc", "registry=https://registry.npmjs.org/\ncache=~/npm-store\n");
        fDisk.WriteFile("home/.config/pip/pip.conf", "[global]\ncache-dir = ~/pip-store\n");
        fDisk.WriteFile("home/.docker/desktop/vms/0/data/Docker.raw", "");
        fDisk.WriteFile("home/.cache/debuginfod_client/cache_clean_interval_s", "");

        fEnv.emplace_back("HOME", H);
        // Everything is cleared first, so that settings of the machine running the test cannot
        // leak in; the variables the tests need are set again afterwards.
        for (const char* name : kVariables)
            fEnv.emplace_back(name, std::nullopt);
        fEnv.emplace_back("XDG_CONFIG_HOME", C);
        fEnv.emplace_back("XDG_DATA_HOME", D);
        fEnv.emplace_back("XDG_CACHE_HOME", K);
        fEnv.emplace_back("NUGET_PACKAGES", H + "/nuget-pkgs");
        fEnv.emplace_back("GOCACHE", H + "/gocache-env");
        // One variable names two folders, separated by a comma; both have to turn up in the conda
        // line.
        fEnv.emplace_back("CONDA_PKGS_DIRS", H + "/conda-a," + H + "/conda-b");
    }

    // The location table of this home, with the crash folders below the disk.
    TAnalysisTargetPtr Target() const {
        // LoadLinuxLocations reads the environment set by the constructor. The crash folders are
        // replaced because they lie outside the home and would otherwise be those of the real
        // machine.
        TLinuxLocations locations = LoadLinuxLocations();
        locations.CrashReportFolders = {fDisk / "var/crash"};
        return TAnalysisTarget::Create(
            fDisk.Path(), TNameComparison::Exact,
            {.VolumeRoot = "/", .FileSystemName = "ext4", .LinuxLocations = locations});
    }

    std::unique_ptr<TIndexedRootFolder> Tree() const {
        // The tree is read from the disk first, so each folder planted into below is already a
        // node in it.
        auto root = test::TreeOf(fDisk.Path());
        test::PlantFile(*root, K + "/google-chrome/Default/Cache", "data_1", 30 * MiB);
        // Together with the 1 MiB planted next, Slack reaches exactly 26214400 bytes and is just
        // published. The 90 MiB in Local Storage would make the amount wrong if they were counted.
        test::PlantFile(*root, C + "/Slack/Cache", "data_1", 26214400 - MiB);
        test::PlantFile(*root, C + "/Slack/Service Worker/CacheStorage", "x", MiB);
        test::PlantFile(*root, C + "/Slack/Local Storage", "leveldb", 90 * MiB);
        test::PlantFile(*root, H + "/music/spot/Data/0a", "chunk", 25 * MiB);
        // One byte short of the threshold, so VS Code gets no row. Counting the 80 MiB of its User
        // folder would lift it over.
        test::PlantFile(*root, C + "/Code/CachedData", "x", 26214399);
        test::PlantFile(*root, C + "/Code/User", "settings", 80 * MiB);
        test::PlantFile(*root, C + "/Qoder/SharedClientCache/cache", "x", MiB);
        test::PlantFile(*root, H + "/npm-store/_cacache", "index", 40 * MiB);
        test::PlantFile(*root, H + "/gocache-env", "x", 2 * MiB);
        test::PlantFile(*root, H + "/conda-b", "pkg.tar.bz2", 3 * MiB);
        test::PlantFile(*root, K + "/debuginfod_client/0123abcd", "debuginfo", 30 * MiB);
        test::PlantFile(*root, fDisk / "var/crash", "core.1", 30 * MiB);
        for (const std::string& folder :
             {C + "/microsoft-edge/Default/Cache", K + "/mesa_shader_cache", C + "/discord/Cache",
              H + "/pip-store", C + "/Kiro/Cache", C + "/Cursor/GPUCache"})
            test::PlantFile(*root, folder, "data", 25 * MiB);
        // Neither NuGet folder is enough alone; only their sum of 26 MiB passes.
        test::PlantFile(*root, H + "/nuget-pkgs", "pkg.nupkg", 20 * MiB);
        test::PlantFile(*root, D + "/NuGet/v3-cache", "x.dat", 6 * MiB);
        return root;
    }

    // Public so that the tests can build the expected paths from the same parts.
    std::string H, C, D, K;

private:
    test::TempFolder& fDisk;
    std::list<test::ScopedEnv> fEnv;
};

TEST(ReclaimableCatalogueLinuxTest, EveryPlaceOfAHomeAsRoot) {
    // This test pins down what happens with administrator rights, where the tools are not started.
    // For another user they would be asked and the lines would differ.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the tools are asked when we are not root";
    test::TempFolder disk;
    LinuxHomeFixture home(disk);
    // Tools that would leave a mark if anything started them.
    test::TempFolder bin;
    for (const char* tool : {"go", "conda", "docker"})
        test::SetMode(bin.WriteFile(tool, "#!/bin/sh\ntouch \"" + bin / "started" + "\"\n"), 0755);
    // The marking scripts come first on the path, so they would be found before any real tool of
    // the same name.
    test::ScopedEnv path("PATH", bin.Path() + ":/usr/bin:/bin");
    auto root = home.Tree();
    TAnalysisTargetPtr target = home.Target();
    ASSERT_FALSE(target->IsWindowsVolume());
    const auto rows = AnalyzeReclaimableData(root.get(), *target, {});
    EXPECT_FALSE(test::EntryExists(bin / "started"));

    // The rows are not sorted by amount: Edge with 25 MiB stands before Chrome with 30. Categories
    // below the threshold, such as Firefox and VS Code, are missing here and appear only in the
    // log lines.
    EXPECT_EQ(KindsOf(rows), (std::vector<TReclaimableDataKind>{
                                 rdkEdgeCache, rdkChromeCache, rdkGpuShaderCache, rdkSlackCache,
                                 rdkDiscordCache, rdkSpotifyCache, rdkKiroCache, rdkCursorCache, rdkNpmCache,
                                 rdkNuGetCache, rdkPipCache, rdkDebuggerSymbolCache, rdkCrashReports}));
    const std::string& c = home.C;
    const std::string& d = home.D;
    const std::string& k = home.K;
    const std::string& h = home.H;
    // Existing cache folders belong to a row even when they hold nothing, as NuGet's http-cache
    // and plugins-cache do.
    const std::pair<TReclaimableDataKind, Paths> expectedPaths[] = {
        {rdkEdgeCache, {c + "/microsoft-edge/Default/Cache"}},
        {rdkGpuShaderCache, {k + "/mesa_shader_cache"}},
        {rdkDiscordCache, {c + "/discord/Cache"}},
        {rdkKiroCache, {c + "/Kiro/Cache"}},
        {rdkCursorCache, {c + "/Cursor/GPUCache"}},
        {rdkNuGetCache,
         {h + "/nuget-pkgs", d + "/NuGet/http-cache", d + "/NuGet/v3-cache", d + "/NuGet/plugins-cache"}},
        {rdkPipCache, {h + "/pip-store"}},
    };
    // A missing row has already failed the comparison of kinds above; the test here just avoids
    // using a null pointer.
    for (const auto& [kind, paths] : expectedPaths)
        if (const TReclaimableDataInfo* row = FindRow(rows, kind)) {
            EXPECT_EQ(row->Paths, paths) << CaptionOf(kind);
        }
    const TReclaimableDataInfo* chrome = FindRow(rows, rdkChromeCache);
    ASSERT_NE(chrome, nullptr);
    // Chrome's caches are gathered from both the configuration and the cache folder. The
    // per-profile Cookies.d is left out.
    EXPECT_EQ(chrome->Paths, (Paths{c + "/google-chrome/ShaderCache", c + "/google-chrome/Default/GPUCache",
                                    k + "/google-chrome/Default/Cache"}));
    // The primary path is the first of the list and not the largest: ShaderCache is empty, and all
    // 30 MiB lie in the last folder.
    EXPECT_EQ(chrome->PrimaryPath, c + "/google-chrome/ShaderCache");
    EXPECT_EQ(chrome->Amount, 30 * MiB);
    EXPECT_EQ(chrome->FileCount, 1);
    EXPECT_EQ(chrome->HelpTitle, chrome->Caption);
    const TReclaimableDataInfo* slack = FindRow(rows, rdkSlackCache);
    ASSERT_NE(slack, nullptr);
    EXPECT_EQ(slack->Amount, 26214400);
    EXPECT_EQ(slack->Paths, (Paths{c + "/Slack/Cache", c + "/Slack/Service Worker/CacheStorage"}));
    // The configured cache beside the default one.
    EXPECT_EQ(FindRow(rows, rdkSpotifyCache)->Paths, (Paths{k + "/spotify/Data", h + "/music/spot/Data"}));
    // The row names the configured store itself, although the bytes were planted in its _cacache
    // subfolder.
    EXPECT_EQ(FindRow(rows, rdkNpmCache)->Paths, Paths{h + "/npm-store"});
    EXPECT_EQ(FindRow(rows, rdkDebuggerSymbolCache)->Paths, Paths{k + "/debuginfod_client"});
    EXPECT_EQ(FindRow(rows, rdkCrashReports)->Paths, Paths{disk / "var/crash"});
    // ActionData stays empty for folder caches; the tools test below shows it filled for Docker's
    // rows.
    for (const auto& row : rows)
        EXPECT_EQ(row.ActionData, "");

    const auto lines = test::ReadReclaimableCategoryLines();
    struct Expected {
        TReclaimableDataKind Kind;
        const char* Status;
        const char* Detail;
    };
    const char* notAsked = "Not asked while running with administrator rights.";
    const Expected expected[] = {
        {rdkFirefoxCache, "below threshold", "Firefox profile cache folders checked; site data excluded."},
        {rdkSlackCache, "published", "Slack generated cache folders checked; user state excluded."},
        {rdkZoomCache, "not found", ""},
        {rdkVsCodeCache, "below threshold",
         "VS Code generated caches checked; User and WebStorage excluded."},
        {rdkClaudeCache, "not found", ""},
        {rdkPostmanCache, "below threshold",
         "Postman generated caches checked; persistent local data excluded."},
        {rdkAntigravityCache, "not found",
         "Antigravity generated caches checked; user state and logs excluded."},
        {rdkQoderCache, "below threshold", "Qoder generated caches checked; user state and index excluded."},
        {rdkGoBuildCache, "below threshold", "Path resolved from GOCACHE."},
        {rdkGoModuleCache, "unavailable", notAsked},
        {rdkCondaCache, "below threshold", "Paths resolved from CONDA_PKGS_DIRS."},
        {rdkScoopCache, "not found", ""},
        {rdkChocolateyCache, "not found", ""},
        {rdkDockerImages, "unavailable", notAsked},
        {rdkDockerContainers, "unavailable", notAsked},
        {rdkDockerBuildCache, "unavailable", notAsked},
    };
    // Not every category writes a line. Chrome, Edge and npm were published above without one,
    // while Slack has one, so the number of lines is checked as well as their content.
    EXPECT_EQ(lines.size(), std::size(expected));
    for (const Expected& e : expected) {
        // The map is keyed by caption, so a missing line ends the test here before the iterator is
        // used.
        const auto found = lines.find(CaptionOf(e.Kind));
        ASSERT_NE(found, lines.end()) << CaptionOf(e.Kind);
        EXPECT_EQ(found->second.Status, e.Status) << CaptionOf(e.Kind);
        EXPECT_EQ(found->second.Detail, e.Detail) << CaptionOf(e.Kind);
        EXPECT_EQ(found->second.Root, disk.Path());
    }
    const TCategoryLine& vscode = lines.at(CaptionOf(rdkVsCodeCache));
    EXPECT_EQ(vscode.Bytes, 26214399);
    // The two paths are CachedData of Code and Cache of Code - Insiders; the variants of the
    // editor share one category.
    EXPECT_EQ(vscode.Paths, 2);
    EXPECT_EQ(lines.at(CaptionOf(rdkPostmanCache)).Paths, 1);
    // Both folders count although only conda-b holds anything.
    EXPECT_EQ(lines.at(CaptionOf(rdkCondaCache)).Paths, 2);
    EXPECT_EQ(lines.at(CaptionOf(rdkGoBuildCache)).Bytes, 2 * MiB);
    // The Windows-only categories are covered by a single line and not by one each.
    EXPECT_EQ(
        test::CountLogLines("[ReclaimableDataCategory] Windows-only categories not evaluated for a Linux "
                            "volume."),
        1);
}

// Applications installed as snap and Flatpak packages keep their caches in
// their sandboxes; those places add to the same rows.
TEST(ReclaimableCatalogueLinuxTest, SandboxedPackagesAddTheirCaches) {
    test::TempFolder disk;
    const std::string h = disk.MakeFolder("home");
    std::list<test::ScopedEnv> env;
    env.emplace_back("HOME", h);
    // With the XDG variables cleared too, the places have to be derived from HOME alone.
    for (const char* name : kVariables)
        env.emplace_back(name, std::nullopt);
    const std::string firefoxSnap = h + "/snap/firefox/common/.cache/mozilla/firefox/s.default/cache2";
    const std::string firefoxFlatpak =
        h + "/.var/app/org.mozilla.firefox/cache/mozilla/firefox/f.default/cache2";
    const std::string discord = h + "/.var/app/com.discordapp.Discord/config/discord/Cache";
    const std::string slack = h + "/snap/slack/9/.config/Slack/Cache";
    const std::string vscode = h + "/.var/app/com.visualstudio.code/config/Code/CachedData";
    for (const std::string& folder : {firefoxSnap, firefoxFlatpak, discord, slack, vscode})
        std::filesystem::create_directories(folder);
    // A snap keeps its data in a folder per revision, and current links to the one in use. Slack's
    // cache is expected once, under the real folder 9, and not a second time through the link.
    test::MakeSymlink("9", h + "/snap/slack/current");
    auto root = test::TreeOf(disk.Path());
    for (const std::string& folder : {firefoxSnap, firefoxFlatpak, discord, slack, vscode})
        test::PlantFile(*root, folder, "data", 30 * MiB);
    // No location table is passed here, unlike in the fixture's Target, so the places are found
    // without the test's help.
    const TAnalysisTargetPtr target = TAnalysisTarget::Create(disk.Path(), TNameComparison::Exact,
                                                              {.VolumeRoot = "/", .FileSystemName = "ext4"});
    const auto rows = AnalyzeReclaimableData(root.get(), *target, {});
    const std::pair<TReclaimableDataKind, Paths> expected[] = {
        {rdkFirefoxCache, {firefoxSnap, firefoxFlatpak}},
        {rdkDiscordCache, {discord}},
        {rdkSlackCache, {slack}},
        {rdkVsCodeCache, {vscode}},
    };
    for (const auto& [kind, paths] : expected) {
        const TReclaimableDataInfo* row = FindRow(rows, kind);
        ASSERT_NE(row, nullptr) << CaptionOf(kind);
        Paths actual = row->Paths;
        // Both lists are sorted because the order of sandboxed places within a row is not part of
        // what is tested.
        std::sort(actual.begin(), actual.end());
        Paths sorted = paths;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(actual, sorted) << CaptionOf(kind);
        // Firefox has two sandboxes and so 2 * 30 = 60 MiB; the others have one place and 30 MiB.
        EXPECT_EQ(row->Amount, static_cast<int64_t>(paths.size()) * 30 * MiB) << CaptionOf(kind);
    }
}

// The system's engine counts only when its socket listens.
TEST(ReclaimableCatalogueLinuxTest, SystemDockerEngine) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the tools are asked when we are not root";
    test::TempFolder disk;
    LinuxHomeFixture home(disk);
    disk.MakeFolder("var/lib/docker/overlay2");
    const std::string socketPath = disk / "docker.sock";
    // Each call loads the locations and the tree afresh, so between the two calls only the state
    // of the socket differs.
    auto analyse = [&] {
        TLinuxLocations locations = LoadLinuxLocations();
        // This replaces the whole engine list, so the Docker.raw in the fixture's home plays no
        // part. The first engine has neither data nor socket, which shows that the search goes on
        // to the next.
        locations.DockerEngines = {{home.H + "/missing/Docker.raw", "unix://" + home.H + "/missing.sock"},
                                   {disk / "var/lib/docker", "unix://" + socketPath}};
        TAnalysisTargetPtr target = TAnalysisTarget::Create(
            disk.Path(), TNameComparison::Exact,
            {.VolumeRoot = "/", .FileSystemName = "ext4", .LinuxLocations = locations});
        auto root = test::TreeOf(disk.Path());
        AnalyzeReclaimableData(root.get(), *target, {});
        return test::ReadReclaimableCategoryLines().at(CaptionOf(rdkDockerImages));
    };
    // The data folder exists, but nothing listens yet, so the engine is treated as absent.
    TCategoryLine line = analyse();
    EXPECT_EQ(line.Status, "not found");
    EXPECT_EQ(line.Detail, "Docker Desktop data disk was not found in the scanned tree.");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf keeps the path within sun_path, which is short on Linux (108 bytes), and ends it
    // with a zero.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // bind alone creates the socket file; only after listen can a client connect, and that is the
    // state the engine check looks for.
    ASSERT_EQ(::listen(listener, 4), 0);
    line = analyse();
    ::close(listener);
    // With administrator rights the engine is not queried, so the change from "not found" to
    // "unavailable" is the sign that it was detected.
    EXPECT_EQ(line.Status, "unavailable");
    EXPECT_EQ(line.Detail, "Not asked while running with administrator rights.");
}

TEST(ReclaimableCatalogueLinuxTest, NullScanCancellationAndThresholds) {
    test::TempFolder disk;
    LinuxHomeFixture home(disk);
    TAnalysisTargetPtr target = home.Target();
    // Without a tree there are no rows and not even status lines.
    EXPECT_TRUE(AnalyzeReclaimableData(nullptr, *target, {}).empty());
    EXPECT_TRUE(test::ReadReclaimableCategoryLines().empty());

    // Cancellation noticed while the rows are logged: nothing comes back,
    // the lines written by then stay.
    auto root = home.Tree();
    int asked = 0;
    // The callback watches the log itself and asks for the stop once Slack's line is there. This
    // ties the cancellation to a known point of the run and not to a time or a number of calls.
    const auto rows = AnalyzeReclaimableData(root.get(), *target, [&] {
        ++asked;
        return test::ReadReclaimableCategoryLines().count(CaptionOf(rdkSlackCache)) > 0;
    });
    EXPECT_TRUE(rows.empty());
    const auto lines = test::ReadReclaimableCategoryLines();
    // Firefox is logged before Slack and Zoom after it, so Zoom's absence shows that the run ended
    // at the next check.
    EXPECT_EQ(lines.count(CaptionOf(rdkFirefoxCache)), 1u);
    EXPECT_EQ(lines.count(CaptionOf(rdkSlackCache)), 1u);
    EXPECT_EQ(lines.count(CaptionOf(rdkZoomCache)), 0u);
    EXPECT_GT(asked, 0);
}

// The tools as a user runs them: the real go (its GOCACHE set by go env -w),
// conda printing its JSON, docker printing the reclaimable column.
TEST(ReclaimableCatalogueToolsTest, GoCondaAndDockerAnswer) {
    // The tests below run their checks through user.Run, with the scripts from WriteTool taking
    // the place of installed tools.
    test::ToolUserHome user;
    const std::string h = user.Home();
    user.Folder().MakeFolder("home/go-build-by-go");
    user.Folder().MakeFolder("home/go/pkg/mod/cache");
    user.Folder().MakeFolder("home/conda-pkgs/nested");
    user.Folder().MakeFolder("home/.docker/desktop/vms/0/data");
    user.Folder().WriteFile("home/.docker/desktop/vms/0/data/Docker.raw", "");
    // The JSON holds a folder inside another and a number among the strings. The number must be
    // skipped, and the nested folder must not be counted again beside its parent.
    user.WriteTool("conda", "echo '{\"pkgs_dirs\": [\"" + h + "/conda-pkgs\", \"" + h +
                                "/conda-pkgs/nested\", 7], \"envs_dirs\": []}'\n");
    // The script checks its own arguments and exits with 3 for a wrong host or 4 for any other
    // difference, so a changed command line shows up as a failed query. Local Volumes is printed
    // as well, although no category stands for it.
    user.WriteTool(
        "docker",
        "[ \"$1 $2\" = \"--host unix://" + h +
            "/.docker/desktop/docker.sock\" ] || exit 3\n"
            "[ \"$*\" = \"--host unix://" +
            h +
            "/.docker/desktop/docker.sock system df --format {{.Type}}|{{.Reclaimable}}\" ] || exit 4\n"
            "echo 'Images|2.3GB (45%)'\necho 'Containers|12kB'\n"
            "echo 'Local Volumes|1GB (100%)'\necho 'Build Cache|1.5GiB'\n");
    auto checks = [&] {
        // The setting goes into go's own configuration file and not into the environment, so only
        // asking go can reveal the folder.
        ASSERT_EQ(std::system("go env -w GOCACHE=\"$HOME/go-build-by-go\""), 0);
        auto root = test::TreeOf(user.Folder().Path());
        test::PlantFile(*root, h + "/go-build-by-go", "x", 30 * MiB);
        test::PlantFile(*root, h + "/conda-pkgs/nested", "y", 20 * MiB);
        TAnalysisTargetPtr target = TAnalysisTarget::Create(user.Folder().Path(), TNameComparison::Exact,
                                                            {.VolumeRoot = "/", .FileSystemName = "ext4"});
        const auto rows = AnalyzeReclaimableData(root.get(), *target, {});
        EXPECT_EQ(KindsOf(rows),
                  (std::vector<TReclaimableDataKind>{rdkGoBuildCache, rdkDockerImages, rdkDockerBuildCache}));
        const std::string disk = h + "/.docker/desktop/vms/0/data/Docker.raw";
        if (const TReclaimableDataInfo* images = FindRow(rows, rdkDockerImages)) {
            // Docker's GB is decimal, so 2.3GB is 2300000000 bytes; the percentage in brackets is
            // ignored.
            EXPECT_EQ(images->Amount, 2300000000);
            EXPECT_EQ(images->Paths, Paths{disk});
            // The data disk counts as the one file of the row, whatever the number of images in
            // it.
            EXPECT_EQ(images->FileCount, 1);
            EXPECT_EQ(images->ActionData, "images");
        }
        if (const TReclaimableDataInfo* buildCache = FindRow(rows, rdkDockerBuildCache)) {
            // GiB is binary: 1.5 * 1073741824 = 1610612736.
            EXPECT_EQ(buildCache->Amount, 1610612736);
            EXPECT_EQ(buildCache->ActionData, "build-cache");
        }
        const auto lines = test::ReadReclaimableCategoryLines();
        const TCategoryLine& go = lines.at(CaptionOf(rdkGoBuildCache));
        EXPECT_EQ(go.Status, "published");
        EXPECT_EQ(go.Detail, "Path resolved by go env.");
        const TCategoryLine& modules = lines.at(CaptionOf(rdkGoModuleCache));
        EXPECT_EQ(modules.Status, "below threshold"); // $HOME/go/pkg/mod, empty
        EXPECT_EQ(modules.Detail, "Path resolved by go env.");
        const TCategoryLine& conda = lines.at(CaptionOf(rdkCondaCache));
        EXPECT_EQ(conda.Detail, "Paths resolved by conda info.");
        EXPECT_EQ(conda.Paths, 1); // the nested folder is counted in its parent
        // The 20 MiB lie in the nested folder and are reached through the parent, so counting both
        // would give 40 MiB and wrongly publish the row.
        EXPECT_EQ(conda.Bytes, 20 * MiB);
        const TCategoryLine& containers = lines.at(CaptionOf(rdkDockerContainers));
        EXPECT_EQ(containers.Status, "below threshold");
        // 12kB is read as 12 * 1000 bytes.
        EXPECT_EQ(containers.Bytes, 12000);
        EXPECT_EQ(containers.Detail, "Local Docker Desktop engine query completed.");
    };
    EXPECT_TRUE(user.Run(checks));
}

// Tools that fail: go exits 1 after printing a path, conda leaves a sleeping
// grandchild and never ends, and the machine's docker client finds no engine.
// The runs go side by side: the catalogue waits about 5 s, not their sum,
// and nothing of conda is left.
TEST(ReclaimableCatalogueToolsTest, FailingToolsFallBack) {
    test::ToolUserHome user;
    const std::string h = user.Home();
    user.Folder().MakeFolder("home/.conda/pkgs");
    user.Folder().WriteFile("home/.docker/desktop/vms/0/data/Docker.raw", "");
    // The paths look usable, but the exit code of 1 means they must not be used.
    user.WriteTool("go", "echo /tmp/go-build\necho /tmp/mod\nexit 1\n");
    // The inner shell writes its own process id and then becomes sleep through exec, so the id in
    // the file is that of the sleeping grandchild.
    user.WriteTool("conda", "sh -c 'echo $$ > \"$HOME/grandchild.pid\"; exec sleep 60' &\nsleep 60\n");
    auto checks = [&] {
        auto root = test::TreeOf(user.Folder().Path());
        TAnalysisTargetPtr target = TAnalysisTarget::Create(user.Folder().Path(), TNameComparison::Exact,
                                                            {.VolumeRoot = "/", .FileSystemName = "ext4"});
        const auto start = std::chrono::steady_clock::now();
        const auto rows = AnalyzeReclaimableData(root.get(), *target, {});
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(rows.empty());
        // The lower bound shows that conda's time limit was really waited for, and the upper one
        // that the other tools did not add waits of their own.
        EXPECT_GE(elapsed, std::chrono::milliseconds(5000));
        EXPECT_LT(elapsed, std::chrono::milliseconds(7000));
        std::ifstream pidFile(h + "/grandchild.pid");
        int grandchild = 0;
        pidFile >> grandchild;
        ASSERT_GT(grandchild, 0);
        // Ending only conda's direct process would leave the grandchild running, so this shows
        // that its descendants are ended too.
        EXPECT_TRUE(test::ProcessEnded(grandchild));

        const auto lines = test::ReadReclaimableCategoryLines();
        EXPECT_EQ(lines.at(CaptionOf(rdkGoBuildCache)).Status, "unavailable");
        EXPECT_EQ(lines.at(CaptionOf(rdkGoBuildCache)).Detail,
                  "go env did not complete and GOCACHE is not explicitly configured.");
        EXPECT_EQ(lines.at(CaptionOf(rdkGoModuleCache)).Detail,
                  "go env did not complete and GOMODCACHE is not explicitly configured.");
        // The fallback finds the empty .conda/pkgs made above, hence "below threshold" and not
        // "not found".
        const TCategoryLine& conda = lines.at(CaptionOf(rdkCondaCache));
        EXPECT_EQ(conda.Detail, "Conda configuration was unavailable; standard package paths checked.");
        EXPECT_EQ(conda.Status, "below threshold"); // H/.conda/pkgs
        for (TReclaimableDataKind kind : {rdkDockerImages, rdkDockerContainers, rdkDockerBuildCache}) {
            EXPECT_EQ(lines.at(CaptionOf(kind)).Status, "unavailable");
            EXPECT_EQ(lines.at(CaptionOf(kind)).Detail,
                      "Docker Desktop data was found, but the local engine query failed.");
        }
    };
    // The scripts come first on the path, ahead of an installed go or conda. The system folders
    // stay on it so that the machine's docker client can be found and fail.
    EXPECT_TRUE(user.Run(checks, user.Bin() + ":/usr/local/bin:/usr/bin:/bin"));
}

// Without the tools on PATH: the environment and the standard places.
TEST(ReclaimableCatalogueToolsTest, MissingToolsFallBack) {
    test::ToolUserHome user;
    user.Folder().WriteFile("home/.docker/desktop/vms/0/data/Docker.raw", "");
    // GOCACHE is set inside the checks, so it is in place before the analysis reads the
    // environment.
    auto checks = [&] {
        ::setenv("GOCACHE", "off", 1);
        auto root = test::TreeOf(user.Folder().Path());
        TAnalysisTargetPtr target = TAnalysisTarget::Create(user.Folder().Path(), TNameComparison::Exact,
                                                            {.VolumeRoot = "/", .FileSystemName = "ext4"});
        AnalyzeReclaimableData(root.get(), *target, {});
        const auto lines = test::ReadReclaimableCategoryLines();
        // The value off switches go's cache off. That is a definite answer, so the status is "not
        // found", while the module cache, about which nothing is known, is "unavailable".
        EXPECT_EQ(lines.at(CaptionOf(rdkGoBuildCache)).Status, "not found");
        EXPECT_EQ(lines.at(CaptionOf(rdkGoBuildCache)).Detail, "GOCACHE is disabled in the environment.");
        EXPECT_EQ(lines.at(CaptionOf(rdkGoModuleCache)).Status, "unavailable");
        EXPECT_EQ(lines.at(CaptionOf(rdkGoModuleCache)).Detail,
                  "go was not found and GOMODCACHE is not explicitly configured.");
        EXPECT_EQ(lines.at(CaptionOf(rdkCondaCache)).Detail,
                  "Conda configuration was unavailable; standard package paths checked.");
        // This home has no .conda/pkgs, so the same fallback as in the test before finds no folder
        // at all.
        EXPECT_EQ(lines.at(CaptionOf(rdkCondaCache)).Status, "not found");
        EXPECT_EQ(lines.at(CaptionOf(rdkDockerImages)).Detail,
                  "Docker Desktop data was found, but docker is unavailable.");
    };
    // The path holds only the user's tool folder, into which this test writes nothing, so go,
    // conda and docker cannot be found.
    EXPECT_TRUE(user.Run(checks, user.Bin()));
}

} // namespace
} // namespace bh
