// brenhavel-scan-replacement-bench: what replacing the shown scan costs now
// that every reader of a tree holds a handle of it, on a real tree, e.g. the
// 1,000,000-file bench tree of brenhavel-bench-tree.
//
// Measured in the window (offscreen): a new scan of the same folder, from the
// Scan menu's recent folders (Refresh is not offered while the tree is read),
// while a folder read of the tree's largest folder runs, and while the
// overview's calculation with its duplicate search runs, from the click to
// the new scan's start (the replacement: the work cancelled, the old tree
// retired) and to the old tree's release (its last handle let go and its
// memory freed on the pool); and a handle's own cost, taken and let go. The
// new scan starts when the set-up the command hands to a worker answered on
// the event loop.
// Beside each figure the machine's load (/proc/loadavg) when it was taken.
//
// usage: brenhavel-scan-replacement-bench TREE

#include "analysis_fixture.h"
#include "foundation/user_interaction.h"
#include "main/support/settled_window.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "overview/overview_refresh_controller.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/theme_application.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace bh;
using bench::LoadAverages;
using bench::RecentFolder;
using bench::TTimes;
using bench::TYesUser;
namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kHandleRounds = 1'000'000;

// The folder with the most entries of its own below the root.
const TIndexedFolder* LargestFolder(const TIndexedFolder* folder) {
    const TIndexedFolder* largest = folder;
    for (const TIndexedFolder* sub : folder->GetFolders()) {
        const TIndexedFolder* candidate = LargestFolder(sub);
        if (candidate->GetThisFolderFileNumber() > largest->GetThisFolderFileNumber())
            largest = candidate;
    }
    return largest;
}

void ProcessEventsUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A scan hands its set-up to a worker: the new scan starts when its
// answer comes back to the event loop. Processes one batch of events at a
// time until it did; false when the command ended without a new scan.
bool ProcessEventsUntilScanStarted(TMainWindow& window, int32_t completedScans) {
    while (window.GetScanSetUp().IsWaiting())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return window.GetSession().HasScanTask() || window.GetCompletedScanCount() > completedScans;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brenhavel-scan-replacement-bench TREE\n");
        return 2;
    }
    const std::string tree = fs::canonical(argv[1]).string();
    const std::string home = bench::UseOwnBenchHome("brenhavel-scan-replacement-bench");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    TUserInteractionInstallation interaction(std::make_shared<TYesUser>());
    InitializeTheme();
    {
        TMainWindowServices services;
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        TMainWindow window({tree}, services);
        window.resize(1200, 800);
        window.show();
        TScanSession& session = window.GetSession();
        TOverviewRefreshController& overview = window.GetOverviewHost().GetRefresh();
        ProcessEventsUntil(
            [&] { return window.GetCompletedScanCount() >= 1 && test::IsWindowSettled(window); });
        TIndexedRootFolder* scan = session.GetCurrentScan();
        std::printf("Tree %s: %lld files, %lld folders\n", tree.c_str(),
                    static_cast<long long>(scan->GetTotalFileNumber()),
                    static_cast<long long>(scan->GetTotalFolderNumber()));

        // A handle's own cost: what every reader pays once.
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kHandleRounds; ++i) {
            TScanTreeHandle handle = session.TryHoldTree(scan, session.GetGeneration());
            if (!handle)
                return 1;
        }
        std::printf("  %-58s %8.1f ns   load %s\n", "a handle taken and let go",
                    static_cast<double>(clock.nsecsElapsed()) / kHandleRounds, LoadAverages().c_str());

        // A new scan while the work of each road runs (a queued folder read waits while a reader
        // holds the tree, so each road runs alone).
        const struct {
            const char* Name;
            std::function<void()> Start;
            std::function<bool()> Running;
        } roads[] = {
            {"a folder read of the largest folder",
             [&] {
                 TReviewRefreshRequest read;
                 read.Paths = {LargestFolder(session.GetCurrentScan())->GetFullPath()};
                 window.QueueReviewRefresh(std::move(read));
             },
             [&] { return session.IsCleanupRefreshActive(); }},
            {"the overview's calculation and its duplicate search",
             [&] {
                 overview.RefreshOverviewPane(
                     {.Scope = TOverviewRefreshScope::Full, .Existing = TExistingRows::Preserve});
             },
             [&] { return overview.IsOverviewAnalysisBusy(); }},
        };
        for (const auto& road : roads) {
            TTimes toStart, toRelease;
            int running = 0;
            for (int run = 0; run < kRuns; ++run) {
                road.Start();
                running += road.Running() ? 1 : 0;
                const int32_t scans = window.GetCompletedScanCount();
                QAction* again = RecentFolder(window, tree);
                if (!again || !again->isEnabled()) {
                    std::fprintf(stderr, "The Scan menu does not offer %s again.\n", tree.c_str());
                    return 1;
                }
                clock.restart();
                again->trigger();
                if (!ProcessEventsUntilScanStarted(window, scans)) {
                    std::fprintf(stderr, "The Scan menu's entry started no new scan.\n");
                    return 1;
                }
                toStart.Add(static_cast<double>(clock.nsecsElapsed()) / 1e6);
                // The old tree is retired as the new scan starts; from there
                // until its last handle lets go and the pool freed it.
                TScanRetirement& retirement = session.GetRetirement();
                ProcessEventsUntil([&] {
                    retirement.PruneScanRetirementTasks();
                    return retirement.GetHeldCount() == 0 && retirement.GetTaskCount() == 0;
                });
                toRelease.Add(static_cast<double>(clock.nsecsElapsed()) / 1e6);
                ProcessEventsUntil(
                    [&] { return window.GetCompletedScanCount() > scans && test::IsWindowSettled(window); });
            }
            std::printf("A new scan from the Scan menu while %s ran (%d of %d runs):\n", road.Name, running,
                        kRuns);
            toStart.Print("from the click to the new scan's start");
            toRelease.Print("from the click to the old tree's release");
            std::printf("  %-58s load %s\n", "", LoadAverages().c_str());
        }
    }
    fs::remove_all(home);
    return 0;
}
