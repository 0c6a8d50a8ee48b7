// The development rows against their speed targets, on the benchmark tree
// of brenhavel-bench-tree with development folders added:
//  - the one walk of the scan tree (CollectSpecialAndDevelopmentFolders, with
//    the orphaned-disk pass) over the 1,000,000-file tree with 2,000 Git
//    repositories (real HEAD files), 5,000 node_modules folders (on the Node
//    claim list, as their workspaces' discovery puts them) and 500 Cargo
//    targets: at most 0.3 times the warm scan of the same tree;
//  - the VS Code discovery of 100 recent workspaces holding 2,000 project
//    files (read from a real state database): under 1 s.
//
//   brenhavel-development-bench [--files N] [--runs N] WORKDIR
//
// WORKDIR/tree is generated (with brenhavel-bench-tree beside this program)
// and filled the first time and kept; WORKDIR/home is the user's home of
// the run. Every figure gives the machine's load beside it.

#include "platform/desktop_shell.h"
#include "platform/sqlite_database.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "storage/consumer_storage_catalogue.h"
#include "storage/development_analysis.h"
#include "support/run_tool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bh;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Even-numbered repositories get three web folders and odd ones two: 1,000 x 3 + 1,000 x 2 = 5,000
// node_modules folders.
constexpr int kRepositories = 2000;
constexpr int kCargoTargets = 500;
constexpr int kWorkspaces = 100;
constexpr int kProjectsPerWorkspace = 20;

// WorkDir stays empty until an argument names it, which is how ParseOptions tells a missing folder
// from a second one.
struct TOptions {
    uint64_t Files = 1'000'000;
    int Runs = 3;
    std::string WorkDir;
};

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Milliseconds(const std::function<void()>& once) {
    const auto start = Clock::now();
    once();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy and needs at least one value. With an even count it takes the upper of the
// two middle values: of 2 runs, the slower one.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Creates the missing parent folders, so callers can name deep paths directly. A file that can't
// be opened throws, which ends PrepareTree before it writes its marker.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The name of prefix, number and suffix ("repo17").
std::string Name(const char* prefix, int number, const char* suffix = "") {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%d%s", prefix, number, suffix);
    return buffer;
}

// 2,000 repositories, 5,000 node_modules folders in them (two or three each)
// and 500 Cargo targets.
void AddDevelopmentFolders(const fs::path& dev) {
    for (int r = 0; r < kRepositories; ++r) {
        const fs::path repo = dev / Name("repo", r);
        WriteFile(repo / ".git/HEAD", "ref: refs/heads/main\n");
        WriteFile(repo / ".git/config", "[core]\n\trepositoryformatversion = 0\n");
        // These two folders hold no file, so WriteFile wouldn't create them as parents.
        fs::create_directories(repo / ".git/objects/pack");
        fs::create_directories(repo / ".git/refs/heads");
        WriteFile(repo / "src/main.c", "int main(void) { return 0; }\n");
        // main repeats this rule when it claims the node_modules folders. The two must change
        // together, or claims would name missing folders or leave some out.
        const int webs = r % 2 == 0 ? 3 : 2;
        for (int w = 0; w < webs; ++w) {
            const fs::path web = repo / Name("web", w);
            WriteFile(web / "package.json", "{}");
            for (int p = 0; p < 3; ++p)
                WriteFile(web / "node_modules" / Name("pkg", p) / "index.js", "module.exports = 1;\n");
        }
        // Only repositories 0 to 499 are also Cargo packages, each with three 2,000-byte files
        // under target: 3,000,000 bytes in all.
        if (r < kCargoTargets) {
            WriteFile(repo / "Cargo.toml", "[package]\nname = \"x\"\n");
            for (const char* file : {"debug/app", "debug/deps/libx.rlib", "debug/.fingerprint/x"})
                WriteFile(repo / "target" / file, std::string(2000, 'b'));
        }
    }
}

// 100 workspaces of 20 project files each, with their outputs.
void AddVSCodeWorkspaces(const fs::path& vscode) {
    for (int w = 0; w < kWorkspaces; ++w)
        for (int p = 0; p < kProjectsPerWorkspace; ++p) {
            // The folders run from ws0/p0 to ws99/p19, and WriteStateDatabase lists the same ws
            // names as recent workspaces, so both must build them alike.
            const fs::path project = vscode / Name("ws", w) / Name("p", p);
            WriteFile(project / Name("P", p, ".csproj"),
                      "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><OutputPath>bin\\$(Configuration)\\"
                      "</OutputPath></PropertyGroup></Project>");
            WriteFile(project / "Program.cs", "class P {}\n");
            // bin/Debug is where the project's OutputPath leads when $(Configuration) is Debug.
            WriteFile(project / "bin/Debug/app.dll", std::string(3000, 'd'));
            WriteFile(project / "obj/project.assets.json", "{}");
        }
}

// Writes the list of recently opened folders as one JSON value under one key, with an entry for
// each workspace. The comma goes before every entry but the first, so the array has no trailing
// one.
void WriteStateDatabase(const std::string& path, const fs::path& vscode) {
    fs::create_directories(fs::path(path).parent_path());
    std::string list = "{\"entries\":[";
    for (int w = 0; w < kWorkspaces; ++w)
        list += std::string(w ? "," : "") + "{\"folderUri\":\"" +
                FileUriOf((vscode / Name("ws", w)).string()) + "\"}";
    list += "]}";
    // A database left by an earlier launch would make CREATE TABLE fail. Removing a file that
    // doesn't exist is no error.
    fs::remove(path);
    TSqliteDatabase db;
    if (db.Open(path, kSqliteOpenReadWriteCreateFullMutex) != kSqliteOk ||
        db.Exec("CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)") != kSqliteOk)
        throw std::runtime_error("cannot write " + path);
    // Declared after the database, so the statement is destroyed first, while its connection is
    // still there.
    TSqliteStatement insert(db, "INSERT INTO ItemTable (key, value) VALUES (?, ?)");
    insert.BindText(1, "history.recentlyOpenedPathsList").BindText(2, list);
    if (insert.Step() != kSqliteDone)
        throw std::runtime_error("cannot write " + path);
}

// Builds the tree once and leaves it for later launches. The marker file decides, so --files has
// an effect only when the tree is generated.
void PrepareTree(const TOptions& options, const std::string& self) {
    const fs::path tree = fs::path(options.WorkDir) / "tree";
    if (fs::exists(tree / ".complete"))
        return;
    // Without the marker, whatever is there came from an attempt that didn't finish, so generation
    // starts from nothing.
    fs::remove_all(tree);
    // The generator is looked for in the folder part of the path this program was started by.
    const std::string generator = (fs::path(self).parent_path() / "brenhavel-bench-tree").string();
    std::fprintf(stderr, "Writing the tree (%llu files) ...\n",
                 static_cast<unsigned long long>(options.Files));
    const test::ToolResult made =
        test::RunTool({generator, "--files", std::to_string(options.Files), tree.string()});
    if (made.ExitCode != 0)
        throw std::runtime_error("brenhavel-bench-tree failed: " + made.Output);
    std::fprintf(stderr, "%s", made.Output.c_str());
    AddDevelopmentFolders(tree / "dev");
    AddVSCodeWorkspaces(tree / "vscode");
    // Written last: a failure in any step above leaves no marker, and the next launch starts
    // again.
    WriteFile(tree / ".complete", "");
}

// Builds the root and runs CheckInitialize, so a caller timing this function measures both. The
// caller owns the result.
std::unique_ptr<TIndexedRootFolder> Scan(const std::string& path) {
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(path));
    root->CheckInitialize();
    return root;
}

// Accepts the options in any order around a single folder. An option without its value, an unknown
// option and a second folder all reach the last branch and are refused.
bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc)
            options.Files = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--runs" && i + 1 < argc)
            options.Runs = std::max(1, std::atoi(argv[++i]));
        else if (!arg.empty() && arg[0] != '-' && options.WorkDir.empty())
            options.WorkDir = fs::absolute(arg).string();
        else
            return false;
    }
    // A --files value that can't be read as a number gives 0 and is refused here.
    return !options.WorkDir.empty() && options.Files > 0;
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: brenhavel-development-bench [--files N] [--runs N] WORKDIR\n");
        return 2;
    }
    try {
        PrepareTree(options, argv[0]);
        const std::string tree = (fs::path(options.WorkDir) / "tree").string();
        const std::string home = (fs::path(options.WorkDir) / "home").string();
        // All four variables are replaced before the discovery runs, so it works from the
        // benchmark's home and not the user's own. The XDG ones are set too, because inherited
        // values would take precedence over HOME.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        // Rewritten on every launch, unlike the tree, and placed below the XDG_CONFIG_HOME just
        // set.
        WriteStateDatabase(home + "/.config/Code/User/globalStorage/state.vscdb", fs::path(tree) / "vscode");

        Scan(tree); // warms the caches
        std::vector<double> scans, walks, discoveries, rows;
        for (int run = 0; run < options.Runs; ++run) {
            // Declared outside the timed lambda, so the scan outlives it for the steps below, and
            // freeing it at the end of the round isn't timed. It also outlives the analysis, which
            // holds a plain pointer to it.
            std::unique_ptr<TIndexedRootFolder> root;
            scans.push_back(Milliseconds([&] { root = Scan(tree); }));
            TDevelopmentAnalysis development({.Scan = root.get(),
                                              .Target = TAnalysisTarget::Create(*root),
                                              .ScanErrors = root->GetFailedFolders()});
            // Ends the benchmark with an error instead of printing figures taken without reading
            // the project files.
            if (!development.GetReadsAllowed())
                throw std::runtime_error("files of the scanned volume may not be read");
            TConsumerStorageBuilderList owner;
            development.CreateBuilders(owner);
            // Timed separately from the walk because it has its own target, 1,000 ms.
            discoveries.push_back(Milliseconds([&] { development.DiscoverProjects(); }));
            // The node_modules folders of the repositories, as their workspaces' discovery claims them.
            for (int r = 0; r < kRepositories; ++r)
                for (int w = 0; w < (r % 2 == 0 ? 3 : 2); ++w)
                    development.Claims().Lists().Node.Add(tree + "/dev/" + Name("repo", r) + "/" +
                                                          Name("web", w) + "/node_modules");
            // Stands after the last claim has been added and before the walk, outside both
            // timings.
            development.PrepareClaims();
            std::vector<TConsumerStorageBuilderPtr> special;
            // The order counts: the walk below picks the builders by position, 0 to 4, so moving a
            // kind here would hand it to another field.
            for (TConsumerStorageKind kind : {cskLightroomPreviews, cskDaVinciCache, cskOutlookData,
                                              cskVMwareMachines, cskPossibleOrphanedVMwareDisks})
                special.push_back(CreateConsumerStorageBuilder(kind, root->GetComparison()));
            // The walk gets plain pointers; the vector above keeps the builders alive until the
            // round ends.
            walks.push_back(Milliseconds([&] {
                development.CollectFolders({.LightroomPreviews = special[0].get(),
                                            .DaVinciCache = special[1].get(),
                                            .OutlookData = special[2].get(),
                                            .VMwareMachines = special[3].get()},
                                           special[4].get());
            }));
            std::vector<TConsumerStorageInfo> result;
            rows.push_back(Milliseconds([&] { development.AppendDevelopmentRows(result); }));
            // Printed for the first round only and outside the timings, so that a reader can check
            // what was found in the tree.
            if (run == 0) {
                for (const TConsumerStorageInfo& row : result)
                    std::printf("row \"%s\": %zu paths, %lld bytes, %lld files\n", row.Caption.c_str(),
                                row.Paths.size(), static_cast<long long>(row.Amount),
                                static_cast<long long>(row.ItemCount));
                std::printf("tree: %lld files, %lld folders\n",
                            static_cast<long long>(root->GetTotalFileNumber()),
                            static_cast<long long>(root->GetTotalFolderNumber()));
            }
        }
        // The ratio divides the two medians: a walk of 250 ms against a scan of 1,000 ms prints
        // 0.250. The targets are only printed beside the figures, and missing one doesn't change
        // the exit code.
        const double scan = Median(scans), walk = Median(walks);
        std::printf("warm scan %.0f ms; walk %.0f ms (%.3f of the scan, target 0.3); VS Code discovery of %d "
                    "workspaces with %d project files %.0f ms (target 1000); rows %.1f ms; load %s\n",
                    scan, walk, walk / scan, kWorkspaces, kWorkspaces * kProjectsPerWorkspace,
                    Median(discoveries), Median(rows), LoadAverage().c_str());
    } catch (const std::exception& e) {
        // Failures while preparing or measuring end here with exit code 1; wrong arguments have
        // already returned 2.
        std::fprintf(stderr, "brenhavel-development-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
