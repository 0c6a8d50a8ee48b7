// brenhavel-overview-stall-bench: how long the window's UI thread is held at
// most while the overview follows the tree, on a real tree, e.g. the
// 1,000,000-file bench tree of brenhavel-bench-tree (this program adds a
// folder of small files to delete under TREE/stall-victims when it is missing).
//
// Measured in the window (offscreen), as the longest wait of a 10 ms UI timer:
//   a scan of the whole tree again, from the Scan menu, while the overview's
//   calculation and a reader of the tree (a walk of the whole tree, as a
//   search) run: the new scan replaces the shown one (the work stops, the old
//   tree is retired, the views are reset), and the overview calculation that
//   follows it;
//   a permanent deletion of one file and the overview calculation that follows;
//   a move of one file to the Trash and the overview calculation that follows;
// and the same, with opening the mount's folder in the tree and Del on a file
// of the mount then Cancel once its wait names the mount, while a mount inside
// the tree (TREE/stall-mount, a FUSE file system of this program, as root)
// never answers, as a network mount whose server went away: each road ends
// without it, the scan leaving the mount out after a few seconds.
// Beside each figure the machine's load (/proc/loadavg) when it was taken;
// beside each scan again's, how the UI thread spent its longest wait: running,
// or waiting for a processor (the rest it slept).
//
// usage: brenhavel-overview-stall-bench TREE

#include "analysis_fixture.h"
#include "foundation/user_interaction.h"
#include "main/support/settled_window.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/overview_refresh_controller.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "support/fuse_test_server.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/progress_window.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/theme_application.h"
#include "window_bench_support.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace bh;
using bench::LoadAverages;
using bench::LongestTimerWait;
using bench::RecentFolder;
using bench::TTimes;
using bench::TYesUser;
namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kScanAgainRuns = 5;

// The progress or waiting window shown, if any.
TProgressWindow* ShownProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TProgressWindow*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// Runs events until the condition holds; false after a minute.
bool WaitFor(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 60'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

constexpr int kVictimBytes = 64 * 1024;

// The files the deletions take, one per run and road.
std::vector<std::string> MakeVictims(const std::string& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> victims;
    for (int i = 0; i < count; ++i) {
        victims.push_back(folder + "/victim " + std::to_string(i) + ".bin");
        if (!fs::exists(victims.back()))
            std::ofstream(victims.back()) << std::string(kVictimBytes, static_cast<char>('a' + i % 26));
    }
    return victims;
}

// The files below the folder, for a reader that walks the tree until it is asked to stop.
int64_t WalkFiles(const TIndexedFolder* folder, const std::atomic<bool>& cancelled) {
    int64_t files = static_cast<int64_t>(folder->GetFiles().size());
    for (const TIndexedFolder* sub : folder->GetFolders()) {
        if (cancelled.load(std::memory_order_relaxed))
            break;
        files += WalkFiles(sub, cancelled);
    }
    return files;
}

// A reader of the shown tree that walks it again and again until the session
// asks it to stop; it holds no other analysis back. False when none may start.
bool StartTreeWalker(TScanSession& session) {
    TIndexedRootFolder* scan = session.GetCurrentScan();
    ITreeReaderLeasePtr lease =
        session.TryAcquireTreeReaderLease(scan, session.GetGeneration(), {.HoldsAnalysesBack = false});
    if (!lease)
        return false;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    lease->SetCancellation([cancelled] { cancelled->store(true); });
    return session.StartTreeReaderTask(lease, [scan, cancelled] {
        while (!cancelled->load())
            WalkFiles(scan, *cancelled);
    }) != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brenhavel-overview-stall-bench TREE\n");
        return 2;
    }
    const std::string tree = fs::canonical(argv[1]).string();
    const std::vector<std::string> victims = MakeVictims(tree + "/stall-victims", 4 * kRuns);
    const std::string mountPoint = tree + "/stall-mount";
    fs::create_directories(mountPoint + "/docs");
    // The scan before the mount finds the file the mount serves.
    const std::string mountFile = mountPoint + "/docs/a.txt";
    if (!fs::exists(mountFile))
        std::ofstream(mountFile) << std::string(4096, 'x');

    const std::string home = bench::UseOwnBenchHome("brenhavel-overview-stall-bench");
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
        // The tree's change was taken in and everything it started has ended.
        auto settled = [&] { return test::IsWindowSettled(window); };
        auto inTree = [&](const std::string& path) {
            return FindScanItemByPath(session.GetCurrentScan(), path) != nullptr;
        };
        while (window.GetCompletedScanCount() < 1 || !settled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        TIndexedRootFolder* scan = session.GetCurrentScan();
        std::printf("Tree %s: %lld files, %lld folders\n", tree.c_str(),
                    static_cast<long long>(scan->GetTotalFileNumber()),
                    static_cast<long long>(scan->GetTotalFolderNumber()));
        std::printf("Longest wait of a 10 ms UI timer (load 1/5/15 min after each road):\n");

        // A new scan replaces the shown one while the overview calculates and a reader walks the tree.
        TTimes again;
        int busy = 0;
        for (int run = 0; run < kScanAgainRuns; ++run) {
            overview.RefreshOverviewPane(
                {.Scope = TOverviewRefreshScope::Full, .Existing = TExistingRows::Preserve});
            const bool walking = StartTreeWalker(session);
            busy += walking && overview.IsOverviewAnalysisBusy() ? 1 : 0;
            QAction* entry = RecentFolder(window, tree);
            if (!entry || !entry->isEnabled()) {
                std::fprintf(stderr, "The Scan menu does not offer %s again.\n", tree.c_str());
                return 1;
            }
            const int32_t scans = window.GetCompletedScanCount();
            bench::TThreadShare share;
            again.Add(LongestTimerWait([&] { entry->trigger(); },
                                       [&] { return window.GetCompletedScanCount() > scans && settled(); },
                                       &share));
            std::printf(
                "  run %d: %.1f ms (the UI thread ran %.1f ms of it, waited for a processor %.1f ms), "
                "load %s\n",
                run + 1, again.Values.back(), share.OnCpuMs, share.RunQueueMs, LoadAverages().c_str());
        }
        std::printf("A scan again while the overview's calculation and a reader ran (%d of %d runs):\n", busy,
                    kScanAgainRuns);
        again.Print("a scan again and the overview after it");
        std::printf("  %-58s load %s\n", "", LoadAverages().c_str());

        TTreeFileCommands& files = window.GetFeatures().GetFileCommands();
        const struct {
            const char* Name;
            TDeletionMode Mode;
        } roads[] = {{"a permanent deletion and the overview after it", TDeletionMode::dmPermanently},
                     {"a move to the Trash and the overview after it", TDeletionMode::dmToTrash}};
        size_t next = 0;
        auto deletions = [&](const std::function<void()>& atStart) {
            for (const auto& road : roads) {
                TTimes waits;
                for (int run = 0; run < kRuns; ++run) {
                    const std::string victim = victims.at(next++);
                    const int32_t before = overview.GetFullCalculationCount();
                    waits.Add(LongestTimerWait(
                        [&] {
                            atStart();
                            files.DeletePaths({victim}, road.Mode, {});
                        },
                        [&] {
                            return !inTree(victim) && overview.GetFullCalculationCount() > before &&
                                   settled();
                        }));
                }
                waits.Print(road.Name);
                std::printf("  %-58s load %s\n", "", LoadAverages().c_str());
            }
        };
        deletions([] {});

        // A mount inside the tree that does not answer, over a folder the scan read.
        std::optional<test::FuseTestServer> mount;
        mount.emplace(mountPoint,
                      test::TFuseTestServerOptions{.Files = {{"docs/a.txt", 4096}, {"docs/b.txt", 8192}},
                                                   .AnsweredThread = 0});
        if (!mount->Mounted()) {
            std::printf("A mount that does not answer: not measured (FUSE cannot be mounted here).\n");
        } else {
            std::printf("With a mount inside the tree that never answers:\n");
            mount->Hold(test::TFuseWaits::fwEveryRequest);
            TFolderTree& folders = window.GetFolderTree();
            TTimes opening;
            for (int run = 0; run < 2; ++run) {
                folders.CollapseAll();
                opening.Add(LongestTimerWait(
                    [&] {
                        if (folders.SelectPath(mountPoint + "/docs"))
                            folders.GetView()->setExpanded(
                                folders.GetModel()->IndexOf(folders.GetView()->GetSelectedNodes().front()),
                                true);
                    },
                    [&] { return settled() && !folders.IsDiskCheckPending(); }));
            }
            opening.Print("opening the mount's folder in the tree");
            std::printf("  %-58s load %s\n", "", LoadAverages().c_str());
            // Its look waits on the mount, the wait names it and the user cancels.
            TTimes cancelled;
            const QString named =
                QString::fromStdString(mountPoint + " does not answer. Cancel stops waiting for it.");
            for (int run = 0; run < 3; ++run) {
                if (!WaitFor([&] { return settled() && window.RevealPathInTree(mountFile); })) {
                    std::printf("  Del on a file of the mount: not measured (its row is not in the tree).\n");
                    break;
                }
                bool cancelPressed = false;
                cancelled.Add(LongestTimerWait(
                    [&] {
                        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
                        folders.KeyDown(&del);
                    },
                    [&] {
                        if (TProgressWindow* wait = ShownProgressWindow();
                            !cancelPressed && wait && wait->GetLineText(2) == named) {
                            wait->GetCancelButton()->click();
                            cancelPressed = true;
                        }
                        return cancelPressed && !ShownProgressWindow() && window.isEnabled() &&
                               !TDiskWait::IsAnyWaiting();
                    }));
            }
            if (!cancelled.Values.empty()) {
                cancelled.Print("Del on a file of the mount, Cancel once it is named");
                std::printf("  %-58s load %s\n", "", LoadAverages().c_str());
            }
            TTimes hungRescan;
            for (int run = 0; run < 2; ++run) {
                const int32_t scans = window.GetCompletedScanCount();
                hungRescan.Add(
                    LongestTimerWait([&] { window.btnRefreshClick(); },
                                     [&] { return window.GetCompletedScanCount() > scans && settled(); }));
            }
            hungRescan.Print("a scan again and the overview after it");
            std::printf("  %-58s load %s\n", "", LoadAverages().c_str());
            deletions([] {});
            // The mount answers at the program's end only.
            mount->Hold(test::TFuseWaits::fwNothing);
        }
    }
    fs::remove_all(home);
    return 0;
}
