// The VS Code discovery runs inspection and project-metadata workers of its
// own: a cancellation at any of their stages must leave the metadata cache
// and the claim lists untouched and every worker joined before the
// discovery returns.

#include "platform/desktop_shell.h"
#include "storage/development_analysis.h"
#include "storage/development_test_support.h"
#include "support/temp_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bh {
namespace {

constexpr int kRoots = 6;
enum TWorkerKind { kMainThread, kInspectionWorker, kMetadataWorker };

// Which kind of thread asks the check.
TWorkerKind& ThisWorker() {
    thread_local TWorkerKind kind = kMainThread;
    return kind;
}
constexpr int kProjectsPerRoot = 5;

class DevelopmentCancellationTest : public ::testing::Test {
protected:
    DevelopmentCancellationTest() : home(folder.Path()) {
        nlohmann::json entries = nlohmann::json::array();
        for (int r = 0; r < kRoots; ++r) {
            const std::string root = "ws" + std::to_string(r);
            for (int p = 0; p < kProjectsPerRoot; ++p) {
                const std::string project = root + "/p" + std::to_string(p);
                folder.WriteFile(
                    project + "/P" + std::to_string(p) + ".csproj",
                    "<Project><PropertyGroup><OutputPath>out</OutputPath></PropertyGroup></Project>");
                folder.WriteFile(project + "/bin/a.dll", "1234");
                folder.WriteFile(project + "/out/b.dll", "1234");
                folder.WriteFile(project + "/web/package.json", "{}");
                folder.WriteFile(project + "/web/node_modules/x/index.js", "1");
            }
            entries.push_back({{"folderUri", FileUriOf(folder / root)}});
        }
        test::WriteVSCodeStateDatabase(home.Config() + "/Code/User/globalStorage/state.vscdb",
                                       "history.recentlyOpenedPathsList",
                                       nlohmann::json{{"entries", entries}}.dump());
        scan = test::ScanFolder(folder.Path());
    }

    // Runs the discovery. The check answers true from the `cancelAt`th call
    // an inspection worker makes on (0: never), or with `stage` of
    // kMetadataWorker as soon as a metadata worker asks.
    std::unique_ptr<TDevelopmentAnalysis> Discover(int cancelAt, TWorkerKind stage = kInspectionWorker) {
        inspectionCalls = 0;
        started = 0;
        cancelled = false;
        auto analysis = std::make_unique<TDevelopmentAnalysis>(TDevelopmentAnalysisOptions{
            .Scan = scan.get(),
            .Target = test::LinuxTarget(*scan),
            .ScanErrors = scan->GetFailedFolders(),
            .IsCancelled =
                [this, cancelAt, stage] {
                    const TWorkerKind asking = ThisWorker();
                    if (asking == stage && stage == kMetadataWorker)
                        cancelled = true;
                    if (asking == kInspectionWorker && ++inspectionCalls >= cancelAt && cancelAt > 0)
                        cancelled = true;
                    return cancelled.load();
                },
            .StartWorker =
                [this](std::function<void()> body) {
                    // The inspection workers come first; every later one loads metadata.
                    const TWorkerKind kind = ++started > 4 ? kMetadataWorker : kInspectionWorker;
                    if (kind == kMetadataWorker)
                        metadataWorkers = true;
                    return std::jthread([this, kind, body = std::move(body)] {
                        ThisWorker() = kind;
                        ++running;
                        body();
                        --running;
                    });
                }});
        EXPECT_TRUE(analysis->GetReadsAllowed());
        analysis->DiscoverProjects();
        // Every worker has ended and been joined before the discovery returned.
        EXPECT_EQ(running.load(), 0);
        return analysis;
    }

    static void ExpectUntouched(TDevelopmentAnalysis& analysis) {
        const TDevelopmentCacheCounters& counters = analysis.Context().Counters();
        EXPECT_EQ(counters.MetadataMisses, 0);
        EXPECT_EQ(counters.MetadataHits, 0);
        EXPECT_EQ(counters.XmlNodesVisited, 0);
        const TProjectOutputLists& lists = analysis.Claims().Lists();
        EXPECT_TRUE(lists.VisualStudio.Empty());
        EXPECT_TRUE(lists.Node.Empty());
    }

    test::TempFolder folder;
    test::FixtureHome home;
    std::unique_ptr<TIndexedRootFolder> scan;
    std::atomic<int> inspectionCalls{0}, started{0}, running{0};
    std::atomic<bool> cancelled{false}, metadataWorkers{false};
};

TEST_F(DevelopmentCancellationTest, UncancelledDiscoveryClaimsEverything) {
    auto analysis = Discover(0);
    // The inspection workers ask thousands of times: each cancellation below falls inside them.
    EXPECT_GT(inspectionCalls.load(), 400);
    EXPECT_EQ(analysis->Claims().Lists().VisualStudio.Size(), size_t{kRoots * kProjectsPerRoot * 2});
    EXPECT_EQ(analysis->Claims().Lists().Node.Size(), size_t{kRoots * kProjectsPerRoot});
    EXPECT_EQ(analysis->Context().Counters().MetadataMisses, kRoots * kProjectsPerRoot);
}

TEST_F(DevelopmentCancellationTest, CancelledWhileTheRootsAreInspected) {
    for (int cancelAt : {1, 20, 200, 400}) {
        SCOPED_TRACE(cancelAt);
        ExpectUntouched(*Discover(cancelAt));
    }
}

TEST_F(DevelopmentCancellationTest, CancelledWhileProjectFilesAreLoaded) {
    auto analysis = Discover(0, kMetadataWorker);
    EXPECT_TRUE(metadataWorkers.load());
    ExpectUntouched(*analysis);
}

} // namespace
} // namespace bh
