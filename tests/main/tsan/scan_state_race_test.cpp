// A scan task writes the window's scan state while the UI thread's timers
// read it and a new scan cancels it: run under ThreadSanitizer.

#include "main/scan_workers.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

// Stands in for the window as the scan's host: it owns the state that the worker writes and the
// test thread reads. Completions are only counted, and the other notices are dropped, so no event
// loop is needed.
class SharedStateHost : public IScanHost {
public:
    TScanState State;
    std::atomic<int> Completions{0};
    TScanState& GetScanState() override { return State; }
    bool IsScanCancelled(const TScanRequest& request) override {
        // A request is cancelled once its generation differs from the state's: one made at
        // generation 5 ends when the state moves to 6.
        return IsMainWindowClosing() || request.ScanGeneration != State.ScanGeneration;
    }
    void ScanRootInitialized(const TScanRequestPtr&) override {}
    void QueuePostReadStep(const TScanRequestPtr&, bool) override {}
    void QueueScanCompletion(const TScanRequestPtr&, uint32_t) override { ++Completions; }
    void ShowScanErrorMessage(const TScanRequestPtr&, const std::string&, const std::string&) override {}
    void CountScan() override {}
};

// Runs the worker on a thread while this thread reads what the timers read
// and, with cancel, starts "a new scan" once the root shows.
void RaceWorker(const std::function<void(IScanHost&, const TScanRequestPtr&)>& worker,
                const std::string& path, TVolumeFileSystem fileSystem, bool cancel, int64_t expectedFiles) {
    SharedStateHost host;
    auto request = std::make_shared<TScanRequest>();
    request->Target = MakeScanTarget(path);
    request->DirectFileSystem = fileSystem;
    // Taken from the state before the thread starts, so the scan counts as current until the loop
    // below raises the state's generation.
    request->ScanGeneration = host.State.ScanGeneration;
    request->LaunchLifetime = std::make_shared<TComparisonLoadLifetime>();
    host.State.MftReading = fileSystem != vfsUnknown;
    std::atomic<bool> done{false};
    std::thread task([&] {
        worker(host, request);
        done = true;
    });
    // Set while the worker may already be running, so that the launch is accepted in parallel with
    // the start of the scan.
    request->ScanLaunchAcceptedAt = 1;
    request->LaunchLifetime->Accept();
    int64_t seen = 0;
    bool cancelled = false;
    // Reads for as long as the worker runs. A worker that ends before the root is seen here is
    // never cancelled, and the checks below hold for that case too.
    while (!done) {
        seen += host.State.MftProcessedNodes + host.State.MftFolders + host.State.MftTotalNodes;
        seen += host.State.MftReading ? 1 : 0;
        // One bit is enough to make the read count, and it keeps a large tick value out of the
        // sum.
        seen += static_cast<int64_t>(host.State.ScanFinishTick.load() & 1);
        host.State.GetVolumeIdentity();
        if (TIndexedRootFolder* root = host.State.GetCurrentScan()) {
            seen += root->GetTotalFileNumber() + root->GetFailCount();
            // A new scan: the generation first, then the current scan marked.
            if (cancel && !cancelled) {
                ++host.State.ScanGeneration;
                root->SetCancelled(true);
                cancelled = true;
            }
        }
        std::this_thread::yield();
    }
    // The thread uses host and request by reference, so it has to end before they go, and before
    // the checks read the final state.
    task.join();
    EXPECT_GE(seen, 0);
    // A cancelled scan must report its completion too, and exactly once.
    EXPECT_EQ(host.Completions, 1);
    ASSERT_NE(host.State.GetCurrentScan(), nullptr);
    // How many files a cancelled scan got to depends on timing, so the total is compared only for
    // a full run.
    if (!cancel) {
        EXPECT_EQ(host.State.GetCurrentScan()->GetTotalFileNumber(), expectedFiles);
    }
}

TEST(ScanStateRace, TimerReadsAndCancellationWhileTheTaskWrites) {
    test::TempFolder folder;
    test::ScopedEnv data{"XDG_DATA_HOME", folder / "data"};
    // IsScanCancelled asks this flag as well; left set, it would make every request here count as
    // cancelled from the start.
    SetMainWindowClosing(false);
    std::string image = folder / "fat32.img";
    std::string command = "xz -dc '" + test::TestDataPath("volume/fat32.img.xz") + "' > '" + image + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int f = 0; f < 20; ++f)
        for (int i = 0; i < 10; ++i)
            folder.WriteFile("tree/d" + std::to_string(f) + "/f" + std::to_string(i), "x");
    // Each worker runs once to its end and once with the cancellation.
    for (bool cancel : {false, true}) {
        RaceWorker(DirectScanWorker, image, vfsFat32, cancel, 113);
        // The tree written above has 20 folders of 10 files each, hence 200.
        RaceWorker(Win32ScanWorker, folder / "tree", vfsUnknown, cancel, 200);
    }
}

} // namespace
} // namespace bh
