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
    DevelopmentCancellationTest() : fHome(fFolder.Path()) {
        nlohmann::json entries = nlohmann::json::array();
        for (int r = 0; r < kRoots; ++r) {
            const std::string root = "ws" + std::to_string(r);
            for (int p = 0; p < kProjectsPerRoot; ++p) {
                const std::string project = root + "/p" + std::to_string(p);
                fFolder.WriteFile(
                    project + "/P" + std::to_string(p) + ".csproj",
                    "<Project><PropertyGroup><OutputPath>out</OutputPath></PropertyGroup></Project>");
                fFolder.WriteFile(project + "/bin/a.dll", "1234");
                fFolder.WriteFile(project + "/out/b.dll", "1234");
                fFolder.WriteFile(project + "/web/package.json", "{}");
                fFolder.WriteFile(project + "/web/node_modules/x/index.js", "1");
            }
            entries.push_back({{"folderUri", FileUriOf(fFolder / root)}});
        }
        test::WriteVSCodeStateDatabase(fHome.Config() + "/Code/User/globalStorage/state.vscdb",
                                       "history.recentlyOpenedPathsList",
                                       nlohmann::json{{"entries", entries}}.dump());
        fScan = test::ScanFolder(fFolder.Path());
    }

    // Runs the discovery. The check answers true from the `cancelAt`th call
    // an inspection worker makes on (0: never), or with `stage` of
    // kMetadataWorker as soon as a metadata worker asks.
    std::unique_ptr<TDevelopmentAnalysis> Discover(int cancelAt, TWorkerKind stage = kInspectionWorker) {
        fInspectionCalls = 0;
        fStarted = 0;
        fCancelled = false;
        auto analysis = std::make_unique<TDevelopmentAnalysis>(TDevelopmentAnalysisOptions{
            .Scan = fScan.get(),
            .Target = test::LinuxTarget(*fScan),
            .ScanErrors = fScan->GetFailedFolders(),
            .IsCancelled =
                [this, cancelAt, stage] {
                    const TWorkerKind asking = ThisWorker();
                    if (asking == stage && stage == kMetadataWorker)
                        fCancelled = true;
                    if (asking == kInspectionWorker && ++fInspectionCalls >= cancelAt && cancelAt > 0)
                        fCancelled = true;
                    return fCancelled.load();
                },
            .StartWorker =
                [this](std::function<void()> body) {
                    // The inspection workers come first; every later one loads metadata.
                    const TWorkerKind kind = ++fStarted > 4 ? kMetadataWorker : kInspectionWorker;
                    if (kind == kMetadataWorker)
                        fMetadataWorkers = true;
                    return std::jthread([this, kind, body = std::move(body)] {
                        ThisWorker() = kind;
                        ++fRunning;
                        body();
                        --fRunning;
                    });
                }});
        EXPECT_TRUE(analysis->GetReadsAllowed());
        analysis->DiscoverProjects();
        // Every worker has ended and been joined before the discovery returned.
        EXPECT_EQ(fRunning.load(), 0);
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

    test::TempFolder fFolder;
    test::FixtureHome fHome;
    std::unique_ptr<TIndexedRootFolder> fScan;
    std::atomic<int> fInspectionCalls{0}, fStarted{0}, fRunning{0};
    std::atomic<bool> fCancelled{false}, fMetadataWorkers{false};
};

TEST_F(DevelopmentCancellationTest, UncancelledDiscoveryClaimsEverything) {
    auto analysis = Discover(0);
    // The inspection workers ask thousands of times: each cancellation below falls inside them.
    EXPECT_GT(fInspectionCalls.load(), 400);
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
    EXPECT_TRUE(fMetadataWorkers.load());
    ExpectUntouched(*analysis);
}

} // namespace
} // namespace bh
