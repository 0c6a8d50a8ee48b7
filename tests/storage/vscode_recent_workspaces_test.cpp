/*
 * Builds small project trees and VS Code state databases in a temporary folder, scans them and
 * checks which build folders end up claimed as project output. The path under test runs from the
 * recent list to a set of workspace roots, then to inspection of those roots by workers, and last
 * to a merge that puts candidates into lists by kind. Some tests drive it whole through the
 * analysis, others call single stages on a discovery object that shares the analysis's context and
 * claims. Thread starters and the cancel check are passed in, which lets tests count workers or
 * make a step fail. Files generally have to exist before the scan, since the analysis works from
 * its result.
 */
#include "platform/desktop_shell.h"
#include "storage/development_analysis.h"
#include "storage/development_test_support.h"
#include "storage/vscode_recent_workspaces.h"
#include "support/temp_folder.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace bh {
namespace {

using TPaths = std::vector<std::string>;

// The set is sorted, so expected lists can be written in path order and compared as a whole.
TPaths Items(const TSortedPathSet& set) {
    return TPaths(set.begin(), set.end());
}

class VSCodeRecentWorkspacesTest : public ::testing::Test {
protected:
    VSCodeRecentWorkspacesTest() : fHome(fFolder.Path()) {}

    std::string StableDatabase() const { return fHome.Config() + "/Code/User/globalStorage/state.vscdb"; }
    std::string SharedDatabase() const { return fHome.Home() + "/.vscode-shared/sharedStorage/state.vscdb"; }

    // The recent list of the entries, written into a state database.
    void WriteRecentList(const std::string& database, const nlohmann::json& entries) {
        test::WriteVSCodeStateDatabase(database, "history.recentlyOpenedPathsList",
                                       nlohmann::json{{"entries", entries}}.dump());
    }
    static nlohmann::json FolderEntry(const std::string& path) { return {{"folderUri", FileUriOf(path)}}; }

    // Puts 100 bytes into the folder, so that the scan finds it with content rather than empty.
    void Filled(const std::string& relative) {
        fFolder.WriteFile(relative + "/content.bin", std::string(100, 'x'));
    }

    // Scans the temporary folder as it is now, so tests call it after laying out their files. The
    // analysis keeps a raw pointer to the scan and a callback into this fixture; the returned
    // reference is valid until the next call.
    TDevelopmentAnalysis& Analyse(TWorkerStarter starter = {}) {
        fRoot = test::ScanFolder(fFolder.Path());
        fAnalysis = std::make_unique<TDevelopmentAnalysis>(
            TDevelopmentAnalysisOptions{.Scan = fRoot.get(),
                                        .Target = test::LinuxTarget(*fRoot),
                                        .ScanErrors = fRoot->GetFailedFolders(),
                                        .IsCancelled = [this] { return fCancelled.load(); },
                                        .StartWorker = std::move(starter)});
        EXPECT_TRUE(fAnalysis->GetReadsAllowed());
        return *fAnalysis;
    }

    TPaths Roots(TVSCodeProjectDiscovery& discovery) const {
        TPaths roots;
        for (const auto& [path, folder] : discovery.GetRoots())
            roots.push_back(path);
        return roots;
    }

    test::TempFolder fFolder;
    test::FixtureHome fHome;
    std::atomic<bool> fCancelled{false};
    // Declared before the analysis on purpose: members are destroyed in reverse order, so the
    // analysis goes while the scan it points to still exists.
    std::unique_ptr<TIndexedRootFolder> fRoot;
    std::unique_ptr<TDevelopmentAnalysis> fAnalysis;
};

TEST_F(VSCodeRecentWorkspacesTest, RecentFoldersBecomeClaims) {
    fFolder.WriteFile("src/web/package.json", "{}");
    Filled("src/web/node_modules/left-pad");
    fFolder.WriteFile("src/web/dist/package.json", "{}"); // holds a project file: never output
    fFolder.WriteFile("src/py/pyproject.toml", "");
    fFolder.WriteFile("src/py/requirements.txt", "");
    Filled("src/py/.venv/lib");
    // Lies one level below the project folder, so it is found only if the search goes deeper than
    // the project's direct children.
    Filled("src/py/pkg/__pycache__");
    fFolder.WriteFile("src/mvn/pom.xml", "<project/>");
    Filled("src/mvn/target/classes");
    fFolder.WriteFile("src/gr/build.gradle", "");
    Filled("src/gr/build/libs");
    Filled("src/gr/.gradle");
    fFolder.WriteFile("src/cm/CMakeLists.txt", "");
    fFolder.WriteFile("src/cm/build/CMakeCache.txt", "");
    Filled("src/cm/build/CMakeFiles");
    // The output path has a variable part. The expected list below holds both "bin" and
    // "bin/Debug", the folder that the pattern leads to.
    fFolder.WriteFile("src/vs/App.csproj", "<Project><PropertyGroup><OutputPath>bin\\$(Configuration)\\"
                                           "</OutputPath></PropertyGroup></Project>");
    Filled("src/vs/bin/Debug");
    Filled("src/vs/obj");
    // A workspace file whose folder is the one above it.
    fFolder.WriteFile("proj/ws/my.code-workspace",
                      "{ \"folders\": [ { \"path\": \"..\" }, ], // the project\n}");
    // No entry names this project; it is reached through the workspace file, where ".." leads from
    // proj/ws to proj. That file also has trailing commas and a comment, so a strict JSON parser
    // would reject it.
    fFolder.WriteFile("proj/app/package.json", "{}");
    Filled("proj/app/node_modules");
    // The home folder opened as a workspace: its own folders are no build output.
    fFolder.WriteFile("home/package.json", "{}");
    fFolder.WriteFile("home/pyproject.toml", "");
    // These three would pass for cache, virtual environment and build output of the project files
    // just written, yet none may show up in the lists.
    Filled("home/.cache/thumbnails");
    Filled("home/env");
    Filled("home/build");
    // A project below the home folder is still an ordinary one, so its node_modules is claimed.
    fFolder.WriteFile("home/site/package.json", "{}");
    Filled("home/site/node_modules");

    nlohmann::json entries = nlohmann::json::array();
    entries.push_back(FolderEntry(fFolder / "src"));
    entries.push_back(
        {{"folderUri", "vscode-remote://ssh-remote+box/src"}, {"remoteAuthority", "ssh-remote+box"}});
    entries.push_back(FolderEntry(fFolder / "src/web")); // inside a root already
    entries.push_back(
        {{"workspace", {{"id", "1"}, {"configPath", FileUriOf(fFolder / "proj/ws/my.code-workspace")}}}});
    entries.push_back(FolderEntry(fHome.Home()));
    entries.push_back(FolderEntry("/nonexistent/elsewhere"));
    // Filler that brings the list to 150 entries, well past the limit of 100, before the last one
    // is added.
    for (int i = 0; i < 144; ++i)
        entries.push_back(FolderEntry(fFolder / ("missing/" + std::to_string(i))));
    // Entry 151 (the 101st counted one) names a real project: too late.
    fFolder.WriteFile("late/package.json", "{}");
    Filled("late/node_modules");
    entries.push_back(FolderEntry(fFolder / "late"));
    ASSERT_EQ(entries.size(), 151u);
    WriteRecentList(StableDatabase(), entries);
    // An empty second list must not displace the roots found through the first database.
    WriteRecentList(SharedDatabase(), nlohmann::json::array());

    TDevelopmentAnalysis& development = Analyse();
    development.DiscoverProjects();
    // 151 entries were written but the count stops at 100. The Node list confirms it, as
    // late/node_modules is absent.
    EXPECT_EQ(development.GetRecentWorkspaceCount(), 100);
    const TProjectOutputLists& lists = development.Claims().Lists();
    // src/web/dist is missing here because of the package.json inside it, and src/web/node_modules
    // appears once although its folder was listed both by itself and under src.
    EXPECT_EQ(Items(lists.Node),
              (TPaths{fFolder / "home/site/node_modules", fFolder / "proj/app/node_modules",
                      fFolder / "src/web/node_modules"}));
    EXPECT_EQ(Items(lists.Python), (TPaths{fFolder / "src/py/.venv", fFolder / "src/py/pkg/__pycache__"}));
    EXPECT_EQ(Items(lists.Java),
              (TPaths{fFolder / "src/gr/.gradle", fFolder / "src/gr/build", fFolder / "src/mvn/target"}));
    EXPECT_EQ(Items(lists.CMake), TPaths{fFolder / "src/cm/build"});
    EXPECT_EQ(Items(lists.VisualStudio),
              (TPaths{fFolder / "src/vs/bin", fFolder / "src/vs/bin/Debug", fFolder / "src/vs/obj"}));
    development.PrepareClaims();
    // The folder holds requirements.txt too; the caption names pyproject.toml as the owner.
    EXPECT_EQ(development.Context().GetRegistry().GetOutputOwnerCaption(fFolder / "src/py/.venv"),
              "pyproject.toml - " + fFolder / "src/py");
    // The project file was loaded ahead by the metadata workers: one miss, then hits.
    EXPECT_EQ(development.Context().Counters().MetadataMisses, 1);
    EXPECT_GE(development.Context().Counters().MetadataHits, 1);
}

TEST_F(VSCodeRecentWorkspacesTest, RootsNeverNest) {
    fFolder.MakeFolder("a/b/c");
    fFolder.MakeFolder("x");
    Analyse();
    TVSCodeProjectDiscovery discovery(fAnalysis->Context(), fAnalysis->Claims());
    // First a/b becomes a root, then a/b/c is dropped because it lies inside. Adding the parent a
    // afterwards replaces a/b, so the result does not depend on the order of the entries.
    discovery.AddWorkspaceRoot(FileUriOf(fFolder / "a/b"), "", TWorkspaceFolderEntry::Uri, nullptr);
    discovery.AddWorkspaceRoot(FileUriOf(fFolder / "a/b/c"), "", TWorkspaceFolderEntry::Uri, nullptr);
    EXPECT_EQ(Roots(discovery), TPaths{fFolder / "a/b"});
    discovery.AddWorkspaceRoot(FileUriOf(fFolder / "a"), "", TWorkspaceFolderEntry::Uri, nullptr);
    // A plain path is resolved against the base folder in the second argument, whereas the URIs
    // above are absolute and pass an empty one.
    discovery.AddWorkspaceRoot("x", fFolder.Path(), TWorkspaceFolderEntry::Path, nullptr);
    EXPECT_EQ(Roots(discovery), (TPaths{fFolder / "a", fFolder / "x"}));
    // Not scanned, a mount root, a bad escape, not a file URI.
    for (const std::string& uri : {FileUriOf(fFolder / "missing"), std::string("file:///"),
                                   "file://" + fFolder / "a%zz", std::string("https://example.invalid/a")})
        discovery.AddWorkspaceRoot(uri, "", TWorkspaceFolderEntry::Uri, nullptr);
    EXPECT_EQ(Roots(discovery), (TPaths{fFolder / "a", fFolder / "x"}));
}

TEST_F(VSCodeRecentWorkspacesTest, WorkspaceFileChangedAfterTheScan) {
    fFolder.MakeFolder("p/q");
    const std::string file = fFolder.WriteFile("p/ws.code-workspace", "{\"folders\":[{\"path\":\"q\"}]}");
    Analyse();
    // The new text is valid and still names the existing folder q, so only the difference from the
    // scan can keep the root out. It is six characters longer, which makes the sizes differ as
    // well.
    fFolder.WriteFile("p/ws.code-workspace", "{\"folders\":[{\"path\":\"q\"}],\"x\":1}");
    TVSCodeProjectDiscovery discovery(fAnalysis->Context(), fAnalysis->Claims());
    discovery.ReadWorkspaceFileFolders(FileUriOf(file), nullptr);
    EXPECT_TRUE(discovery.GetRoots().empty());
}

TEST_F(VSCodeRecentWorkspacesTest, InspectionWorkersAndTheirFailures) {
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < 5; ++i) {
        fFolder.WriteFile("r" + std::to_string(i) + "/package.json", "{}");
        Filled("r" + std::to_string(i) + "/node_modules");
        entries.push_back(FolderEntry(fFolder / ("r" + std::to_string(i))));
    }
    WriteRecentList(StableDatabase(), entries);
    // Shared by both starters below, so the total covers workers started by the analysis and by
    // the discovery.
    std::atomic<int> starts{0};
    Analyse([&starts](std::function<void()> body) {
        ++starts;
        // A jthread joins when destroyed, so a worker cannot outlive the object that holds it.
        return std::jthread(std::move(body));
    });
    TVSCodeProjectDiscovery discovery(fAnalysis->Context(), fAnalysis->Claims(),
                                      [&starts](std::function<void()> body) {
                                          ++starts;
                                          return std::jthread(std::move(body));
                                      });
    for (const TVSCodeStateDatabase& database : GetVSCodeStateDatabases(fAnalysis->Context()))
        discovery.ReadRecentWorkspaceDatabase(database);
    ASSERT_EQ(discovery.GetRoots().size(), 5u);
    // Returns what was found per root and claims nothing yet; candidates reach the lists in the
    // merge.
    const auto inspections = discovery.InspectRoots();
    // Five roots but four workers: the number of threads is capped, and the workers share the
    // roots among them.
    EXPECT_EQ(starts.load(), 4);
    ASSERT_EQ(inspections.size(), 5u);
    for (const auto& inspection : inspections)
        EXPECT_EQ(inspection.ArtifactCandidates.size(), 1u);

    // The second inspection worker cannot be started: the discovery raises
    // after the first has done all the work and was joined.
    int started = 0;
    TVSCodeProjectDiscovery failing(fAnalysis->Context(), fAnalysis->Claims(),
                                    [&started](std::function<void()> body) {
                                        if (++started == 2)
                                            throw std::runtime_error("no more threads");
                                        return std::jthread(std::move(body));
                                    });
    EXPECT_THROW(failing.Discover(), std::runtime_error);
    // The exception leaves before the merge, so no partial result is claimed. The earlier
    // InspectRoots call used the same claims and added nothing either.
    EXPECT_TRUE(fAnalysis->Claims().Lists().Node.Empty());
}

TEST_F(VSCodeRecentWorkspacesTest, MetadataWorkersThatCannotStart) {
    // Neither project states an output path, so the expected "bin" folders come from the default
    // and not from the file's text.
    fFolder.WriteFile("vs/A/A.csproj", "<Project/>");
    fFolder.WriteFile("vs/B/B.csproj", "<Project/>");
    Filled("vs/A/bin");
    Filled("vs/B/bin");
    WriteRecentList(StableDatabase(), nlohmann::json::array({FolderEntry(fFolder / "vs")}));
    // Inspection (one root, one worker) starts; every metadata worker fails.
    int started = 0;
    TDevelopmentAnalysis& development = Analyse([&started](std::function<void()> body) {
        // The first call, for the inspection worker, gets its thread; from the second on the
        // starter throws.
        if (++started > 1)
            throw std::runtime_error("no more threads");
        return std::jthread(std::move(body));
    });
    // Must not throw: loading metadata ahead only saves time, unlike inspection, where a worker
    // that cannot start ends the discovery.
    development.DiscoverProjects();
    // The projects are then loaded by the claim step itself.
    EXPECT_EQ(Items(development.Claims().Lists().VisualStudio),
              (TPaths{fFolder / "vs/A/bin", fFolder / "vs/B/bin"}));
    // One miss for each of A.csproj and B.csproj, and no hits because nothing was loaded ahead.
    // With working threads the load ahead takes the miss and later reads are hits.
    EXPECT_EQ(development.Context().Counters().MetadataMisses, 2);
    EXPECT_EQ(development.Context().Counters().MetadataHits, 0);
}

TEST_F(VSCodeRecentWorkspacesTest, OneCandidateThatRaisesCostsOnlyItself) {
    fFolder.WriteFile("p/package.json", "{}");
    Filled("p/build");
    Filled("p/node_modules");
    fRoot = test::ScanFolder(fFolder.Path());
    // The first look for project files (below "build") raises.
    std::atomic<bool> raise{false};
    // Built by hand because the fixture's helper has a fixed cancel check. It is declared after
    // the flag its callback refers to, so it is destroyed first.
    TDevelopmentAnalysis raising(
        {.Scan = fRoot.get(), .Target = test::LinuxTarget(*fRoot), .IsCancelled = [&raise]() -> bool {
             // Reads and clears the flag in one step, so exactly one check raises after the flag
             // is set and later ones answer normally.
             if (raise.exchange(false))
                 throw std::runtime_error("check failed");
             return false;
         }});
    TVSCodeWorkspaceInspection inspection;
    const std::string projectRoot = fFolder / "p";
    // The "build" candidate comes first and is the one that needs a look for project files, which
    // is where the cancel check gets called. For node_modules that look is not required.
    for (const char* name : {"build", "node_modules"})
        inspection.ArtifactCandidates.push_back(
            {.Kind = vakNode,
             .Folder = test::FindFolderEntry(fRoot.get(), std::string("p/") + name),
             .ProjectRoot = projectRoot,
             .ProjectCaption = "package.json - " + projectRoot,
             .RequireNoProjectMetadata = std::string(name) == "build"});
    TVSCodeProjectDiscovery discovery(raising.Context(), raising.Claims());
    // Set only now, so that no check made while the objects were being built can use up the single
    // failure.
    raise = true;
    discovery.MergeInspections({inspection});
    // Shows that the check was reached and did raise; the merge has swallowed the exception and
    // gone on to the next candidate.
    EXPECT_FALSE(raise.load());
    EXPECT_EQ(Items(raising.Claims().Lists().Node), TPaths{fFolder / "p/node_modules"});
}

TEST_F(VSCodeRecentWorkspacesTest, NoDatabasesNoRoots) {
    TDevelopmentAnalysis& development = Analyse();
    development.DiscoverProjects();
    EXPECT_EQ(development.GetRecentWorkspaceCount(), 0);
    std::string value;
    // The database file does not exist yet, and a missing file gives false rather than an
    // exception.
    EXPECT_FALSE(ReadVSCodeStateValue(StableDatabase(), "history.recentlyOpenedPathsList", value));
    // No new analysis is needed after this write, since the value is read straight from the
    // database and not through the scan.
    WriteRecentList(StableDatabase(), nlohmann::json::array());
    EXPECT_TRUE(ReadVSCodeStateValue(StableDatabase(), "history.recentlyOpenedPathsList", value));
    EXPECT_EQ(value, "{\"entries\":[]}");
    // The database is there but the key is not, which gives the same answer as a missing file.
    EXPECT_FALSE(ReadVSCodeStateValue(StableDatabase(), "other", value));
    EXPECT_FALSE(ReadVSCodeStateValue(StableDatabase(), "", value));
    // The key exists and was read above, so the callback that reports cancellation is what makes
    // this read fail.
    EXPECT_FALSE(ReadVSCodeStateValue(StableDatabase(), "history.recentlyOpenedPathsList", value,
                                      [] { return true; }));
}

} // namespace
} // namespace bh
