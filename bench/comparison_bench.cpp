// brenhavel-comparison-bench: the comparison with a saved scan in the main
// window (offscreen) on a real tree, e.g. the 1,000,000-file bench tree of
// brenhavel-bench-tree with one folder of 100,000 files added (made by this
// program under TREE/big-100k when it is missing). The tree is taken as the
// root of a fixed volume, so that the scan gets automatic snapshots.
//
// Measured (best, median and worst of 5 runs, of 9 for the saves):
//   the automatic snapshot of the scan against a plain SaveScan of it on a
//   task (the UI thread waiting alike), and the longest wait of a 10 ms UI
//   timer while the snapshot runs;
//   with 10% of the files grown by 4 KiB (and shrunk back at the end) and
//   the scan before that opened as the reference:
//     entering the difference view with 10,000 nodes shown, one paint included;
//     sorting the 100,000 children of big-100k by "Size Change";
//   the comparison-choice load over 500 saved scans (of TREE/small-part, made
//   by this program), the first (the catalog reads every file) and the later ones.
//
// usage: brenhavel-comparison-bench TREE

#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/view_filter_commands.h"
#include "platform/thread_pool.h"
#include "platform/volume_info.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/theme_application.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;
using bench::ChildNamed;
using bench::LongestTimerWait;
using bench::MakeBigFolder;
using bench::TTimes;
using bench::TYesUser;
namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kSaveRuns = 9;
constexpr size_t kShownNodes = 10'000;
constexpr int kSavedScans = 500;
constexpr uintmax_t kGrowth = 4096;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Every tenth regular file with one link, grown; the sizes they had.
std::vector<std::pair<fs::path, uintmax_t>> GrowEveryTenthFile(const std::string& tree) {
    std::vector<std::pair<fs::path, uintmax_t>> grown;
    size_t seen = 0;
    for (auto it = fs::recursive_directory_iterator(tree, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        std::error_code error;
        if (!it->is_regular_file(error) || it->is_symlink(error) || it->hard_link_count(error) != 1)
            continue;
        if (seen++ % 10 != 0)
            continue;
        const uintmax_t size = it->file_size(error);
        fs::resize_file(it->path(), size + kGrowth, error);
        if (!error)
            grown.emplace_back(it->path(), size);
    }
    return grown;
}

size_t CountNodes(const TFolderTreeModel& model) {
    size_t count = 0;
    model.ForEachNode([&](TTreeNode*) { ++count; });
    return count;
}

void WaitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brenhavel-comparison-bench TREE\n");
        return 2;
    }
    const std::string tree = fs::absolute(argv[1]).lexically_normal().string();
    MakeBigFolder(tree + "/big-100k");
    // The folder the 500 saved scans of the choice load are of.
    fs::create_directories(tree + "/small-part");
    for (int i = 0; i < 10; ++i)
        std::ofstream(tree + "/small-part/file " + std::to_string(i) + ".txt") << i;
    const std::string home = bench::UseOwnBenchHome("brenhavel-comparison-bench");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    TUserInteractionInstallation interaction(std::make_shared<TYesUser>());
    InitializeTheme();
    std::vector<std::pair<fs::path, uintmax_t>> grown;
    {
        TMainWindowServices services;
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        // The tree stands for a fixed volume mounted at its root.
        services.DescribeScanTarget = [](const std::string& path) {
            TScanTarget target = MakeScanTarget(path);
            target.MountPoint = target.RootPath;
            target.DriveType = DRIVE_FIXED;
            if (target.SerialNumber == 0)
                target.SerialNumber = 0x5eed;
            return target;
        };
        TMainWindow window({tree}, services);
        double days = 0;
        window.GetFeatures().GetComparison().SetEnvironment(
            {.Now = [&] { return DecodeDateTime(NowLocal() + days); }});
        window.resize(1200, 800);
        window.show();
        auto scanned = [&](int completions) {
            WaitUntil([&] {
                return window.GetCompletedScanCount() >= completions && !window.GetSession().HasScanTask();
            });
            WaitUntil([&] {
                return !window.GetFeatures().GetComparison().IsAutomaticSnapshotRunning() &&
                       !window.GetFeatures().GetComparison().IsComparisonLoading() &&
                       !window.GetFeatures().GetComparison().IsComparisonChoiceLoadBusy();
            });
        };
        Clock::time_point start = Clock::now();
        scanned(1);
        TIndexedRootFolder* scan = window.GetSession().GetCurrentScan();
        std::printf("Scan of %s: %lld files, shown in %.0f ms\n", tree.c_str(),
                    static_cast<long long>(scan->GetTotalFileNumber()), Ms(start, Clock::now()));

        // The snapshot against a plain save of the same tree.
        const std::string scans = GetSavedScanFolder();
        TTimes plain, snapshot, timer;
        // Both on a task of the pool while the UI thread waits in the same way, in turns.
        for (int run = 0; run < kSaveRuns; ++run) {
            const std::string file = scans + "/plain.scan";
            ITaskPtr task;
            Clock::time_point end;
            start = Clock::now();
            LongestTimerWait(
                [&] {
                    task = TThreadPool::Default().Run(
                        [&] { TSavedScan::SaveScan(scan, file, TSaveScanOptions{}); });
                },
                [&] {
                    if (!task->Wait(0))
                        return false;
                    end = Clock::now();
                    return true;
                });
            plain.Add(Ms(start, end));
            fs::remove(file);

            days += 1.5;
            std::string message;
            start = Clock::now();
            timer.Add(LongestTimerWait(
                [&] {
                    if (!window.GetFeatures().GetComparison().QueueAutomaticSnapshot(message))
                        std::fprintf(stderr, "no snapshot: %s\n", message.c_str());
                },
                [&] {
                    if (window.GetFeatures().GetComparison().IsAutomaticSnapshotRunning())
                        return false;
                    end = Clock::now();
                    return true;
                }));
            snapshot.Add(Ms(start, end));
        }
        uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(scans + "/Automatic"))
            if (entry.is_regular_file())
                bytes = entry.file_size();
        std::printf("Saving the scan (%.1f MB):\n", static_cast<double>(bytes) / 1e6);
        plain.Print("plain SaveScan on a task");
        snapshot.Print("automatic snapshot (save, catalog, pruning)");
        std::printf("  snapshot / SaveScan, medians: %.2f\n", snapshot.Median() / plain.Median());
        timer.Print("longest wait of a 10 ms UI timer during the snapshot");

        // The reference: the scan as it is now; then 10% of the files grow.
        const std::string before = scans + "/before.scan";
        TSavedScan::SaveScan(scan, before, TSaveScanOptions{.DisplayName = "Before"});
        start = Clock::now();
        grown = GrowEveryTenthFile(tree);
        std::printf("%zu files grown by %ju bytes in %.0f ms\n", grown.size(), kGrowth,
                    Ms(start, Clock::now()));
        days += 1.5;
        window.ScanFolder(tree);
        scanned(2);
        scan = window.GetSession().GetCurrentScan();
        window.GetFeatures().GetComparison().OpenSavedScan(before);
        WaitUntil([&] {
            return !window.GetFeatures().GetComparison().IsComparisonLoading() &&
                   window.GetFeatures().GetComparison().GetReferenceScan();
        });
        window.GetFeatures().GetViewFilters().SetCurrentFilter(fkNoFilter, TFilterSwitch::fsAlways);

        TFolderTreeModel& model = *window.GetFolderTree().GetModel();
        TFolderTreeView& view = *window.GetFolderTree().GetView();
        TTreeNode* root = model.GetRootNode();
        view.SetNodeExpanded(root, true);
        // Folders of the first levels are opened until 10,000 nodes are shown (big-100k stays closed).
        std::vector<TTreeNode*> open = {root};
        for (size_t next = 0; next < open.size() && CountNodes(model) < kShownNodes; ++next)
            for (const auto& child : open[next]->Children) {
                if (CountNodes(model) >= kShownNodes)
                    break;
                if (!child->Entry || !child->Entry->AsFolder() || child->Entry->GetName() == "big-100k")
                    continue;
                view.SetNodeExpanded(child.get(), true);
                open.push_back(child.get());
            }
        const size_t nodes = CountNodes(model);
        TTimes enter;
        for (int run = 0; run < kRuns; ++run) {
            window.GetFeatures().GetViewFilters().SetCurrentFilter(fkNoFilter, TFilterSwitch::fsAlways);
            view.viewport()->repaint();
            start = Clock::now();
            window.GetFeatures().GetViewFilters().SetCurrentFilter(fkDifference, TFilterSwitch::fsAlways);
            view.viewport()->repaint();
            enter.Add(Ms(start, Clock::now()));
        }
        std::printf("The difference view (%zu nodes in the tree):\n", nodes);
        enter.Print("entering it, one paint included");

        TTreeNode* big = ChildNamed(root, "big-100k");
        view.SetNodeExpanded(big, true);
        TTimes sort;
        for (int run = 0; run < kRuns; ++run) {
            const TSortDirection direction = run % 2 ? sdDescending : sdAscending;
            start = Clock::now();
            window.GetFolderTree().ApplySort(ftcSizeChange, direction);
            view.viewport()->repaint();
            sort.Add(Ms(start, Clock::now()));
        }
        std::printf("Sorting by \"Size Change\" with big-100k expanded (%zu children):\n",
                    big->Children.size());
        sort.Print("each sort, one paint included");

        // The choices: 500 saved scans of a folder of the volume.
        const std::string small = home + "/small.scan";
        {
            TScanTarget part = MakeScanTarget(tree + "/small-part");
            part.MountPoint = tree;
            part.DriveType = DRIVE_FIXED;
            part.SerialNumber = scan->GetTarget().SerialNumber;
            auto partScan = std::make_unique<TIndexedRootFolder>(part);
            partScan->CheckInitialize();
            TSavedScan::SaveScan(partScan.get(), small, TSaveScanOptions{.DisplayName = "Part"});
        }
        for (int i = 0; i < kSavedScans; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/choices/scan %03d.scan", i);
            fs::create_directories(scans + "/choices");
            fs::copy_file(small, scans + name);
        }
        TTimes firstLoad, loads;
        const TScanTarget& target = scan->GetTarget();
        for (int run = 0; run < kRuns + 1; ++run) {
            start = Clock::now();
            window.GetFeatures().GetComparison().BeginComparisonChoiceLoad(tree, target.SerialNumber,
                                                                           target.MountPoint, true);
            WaitUntil([&] { return !window.GetFeatures().GetComparison().IsComparisonChoiceLoadBusy(); });
            (run == 0 ? firstLoad : loads).Add(Ms(start, Clock::now()));
        }
        std::printf("The comparison-choice load over %d saved scans and the snapshots (%zu listed):\n",
                    kSavedScans, window.GetFeatures().GetComparison().GetComparisonChoiceHeaders().size());
        firstLoad.Print("the first (each file's header read)");
        loads.Print("the later ones (the catalog up to date)");
        window.close();
    }
    for (const auto& [path, size] : grown) {
        std::error_code error;
        fs::resize_file(path, size, error);
    }
    fs::remove_all(home);
    return 0;
}
