// brenhavel-folder-refresh-bench: the targeted folder refresh and the delete
// question on a real tree, e.g. the 1,000,000-file bench tree of
// brenhavel-bench-tree with one folder of 100,000 files added (made by this
// program under TREE/big-100k when it is missing).
//
// Measured:
//   a fresh scan of the 100,000-file folder against reading that folder
//   again inside a scan of the whole tree (best and median of 7 runs);
//   in the window (offscreen): the longest wait of a 10 ms UI timer while
//   the folder is refreshed collapsed, refreshed expanded, and read again
//   after lost changes of its watcher;
//   the time from Del with 10,000 selected items to the question.
//
// usage: brenhavel-folder-refresh-bench TREE

#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/scan_path_lookup.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/theme_application.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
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
using Clock = std::chrono::steady_clock;
using bench::ChildNamed;
using bench::kBigFolderFiles;
using bench::LongestTimerWait;
using bench::MakeBigFolder;
using bench::TTimes;
namespace fs = std::filesystem;

constexpr int kRuns = 7;
constexpr int kWindowRuns = 5;
// The selection loop in main also stops at the folder's last child, so this number sets the
// selection only while the folder holds at least 10,000 entries.
constexpr int kSelected = 10'000;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Answers every question No and notes when the first one was asked.
class TTimedUser : public IUserInteraction {
public:
    // Holds a real time only once Questions has left 0; setting Questions back to 0 makes the next
    // question write it again.
    Clock::time_point Asked;
    int Questions = 0;
    TDialogResult ShowMessageBox(const TMessageBoxRequest&) override {
        // The test sees the count before the increment, so later questions are counted but leave
        // the first one's time alone.
        if (Questions++ == 0)
            Asked = Clock::now();
        // The questions are about real files on disk, so the answer has to stay No.
        return idNo;
    }
    bool IsWindow(TWindowHandle) override { return true; }
    void DisableWindow(TWindowHandle) override {}
    void EnableWindow(TWindowHandle) override {}
    void CloseWindow(TWindowHandle) override {}
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brenhavel-folder-refresh-bench TREE\n");
        return 2;
    }
    // Makes the path absolute and resolves symbolic links; it throws when TREE does not exist,
    // before anything is created under it.
    const std::string tree = fs::canonical(argv[1]).string();
    const std::string big = tree + "/big-100k";
    // Has to come before both scans: the first reads this folder alone, the second must find it
    // inside the tree.
    MakeBigFolder(big);

    // ---- The scan model alone ----
    TTimes fresh, refresh;
    // Each pass builds a new root, so nothing read earlier is reused. The time is taken before the
    // root goes out of scope, which keeps its destruction out of the result.
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        TIndexedRootFolder root(MakeScanTarget(big));
        root.CheckInitialize();
        fresh.Add(Ms(start, Clock::now()));
        // Both the ratio and the printed captions assume exactly this many files, so a folder with
        // more or fewer ends the run with 1.
        if (root.GetTotalFileNumber() != kBigFolderFiles) {
            std::fprintf(stderr, "the folder holds %lld files\n",
                         static_cast<long long>(root.GetTotalFileNumber()));
            return 1;
        }
    }
    auto start = Clock::now();
    TIndexedRootFolder whole(MakeScanTarget(tree));
    whole.CheckInitialize();
    std::printf("Tree %s: %lld files, %lld folders, scanned in %.0f ms\n", tree.c_str(),
                static_cast<long long>(whole.GetTotalFileNumber()),
                static_cast<long long>(whole.GetTotalFolderNumber()), Ms(start, Clock::now()));
    // Looked up once and used for all the refreshes, so the loop relies on Refresh renewing the
    // contents while the folder object itself stays.
    TIndexedFolder* bigFolder = FindScanFolderByPath(&whole, big);
    for (int run = 0; run < kRuns; ++run) {
        start = Clock::now();
        bigFolder->Refresh();
        refresh.Add(Ms(start, Clock::now()));
    }
    std::printf("Folder of %d files:\n", kBigFolderFiles);
    fresh.Print("fresh scan of the folder");
    refresh.Print("refresh of the folder inside the whole scan");
    // Below 1 the refresh was the quicker one: 120 ms against a fresh scan of 100 ms prints 1.20.
    std::printf("  refresh / fresh scan (medians): %.2f\n", refresh.Median() / fresh.Median());

    // ---- The window ----
    const std::string home = bench::UseOwnBenchHome("brenhavel-refresh-bench");
    // Qt gets the program name alone, not TREE. QApplication keeps a reference to this count, so
    // it must be a variable that outlives the application.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    // Main keeps its own pointer beside the installed one, to reset the count and read the time of
    // the question.
    auto user = std::make_shared<TTimedUser>();
    TUserInteractionInstallation interaction(user);
    InitializeTheme();
    {
        TMainWindowServices services;
        // Drops the callback it is given, so a mount change on the machine cannot call into the
        // window during a measurement.
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        TMainWindow window({tree}, services);
        window.resize(1200, 800);
        window.show();
        start = Clock::now();
        // Both conditions must hold before measuring: a scan has completed and no scan task is
        // left. The loop itself handles the events, since no exec() runs here.
        while (window.GetCompletedScanCount() < 1 || window.GetSession().HasScanTask())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::printf("Window: scan shown in %.0f ms\n", Ms(start, Clock::now()));
        // True when no refresh is active, none is queued and no scan task exists. The measurements
        // end on it, so work left from one pass does not run into the next.
        auto idle = [&] {
            return !window.GetSession().IsCleanupRefreshActive() &&
                   window.GetSession().GetReviewRefreshQueue().GetCount() == 0 &&
                   !window.GetSession().HasScanTask();
        };
        TFolderTreeModel& model = *window.GetFolderTree().GetModel();
        TFolderTreeView& view = *window.GetFolderTree().GetView();
        // Finds the node anew at every call, so no node pointer is carried over a refresh that may
        // replace the nodes.
        auto bigNode = [&] { return ChildNamed(model.GetRootNode(), "big-100k"); };

        TTimes collapsed, expanded, lost;
        for (int run = 0; run < kWindowRuns; ++run) {
            // The callback writes to this local by reference, so the pass must not end before it
            // has run; waiting for it ensures that. Waiting for idle() alone could end too early,
            // as it is also true before the refresh starts.
            bool completed = false;
            collapsed.Add(LongestTimerWait(
                [&] { window.RefreshScanFolders({.Paths = {big}, .OnComplete = [&] { completed = true; }}); },
                [&] { return completed && idle(); }));
        }
        // Stays expanded for the lost-changes passes as well, as their caption says.
        view.SetNodeExpanded(bigNode(), true);
        for (int run = 0; run < kWindowRuns; ++run) {
            bool completed = false;
            expanded.Add(LongestTimerWait(
                [&] { window.RefreshScanFolders({.Paths = {big}, .OnComplete = [&] { completed = true; }}); },
                [&] { return completed && idle(); }));
        }
        for (int run = 0; run < kWindowRuns; ++run) {
            // The record names the folder itself and no file in it. This path has no completion
            // callback, so the wait below can rest on idle() alone only because the refresh is
            // already running when the call returns.
            TFileSystemChangeRecord overflow;
            overflow.ChangeKind = fcModify;
            overflow.FileName = big;
            // The re-read starts at once: the call returns with the refresh running.
            lost.Add(LongestTimerWait(
                [&] {
                    window.GetFolderTree().HandleFolderFileSystemChange(model.DataOf(bigNode()), overflow);
                },
                idle));
        }
        std::printf("Longest wait of a 10 ms UI timer while the folder of %d files is read again:\n",
                    kBigFolderFiles);
        collapsed.Print("refresh, folder collapsed");
        expanded.Print("refresh, folder expanded (100,000 nodes)");
        lost.Print("after lost changes, folder expanded");

        TTimes question;
        for (int run = 0; run < kWindowRuns; ++run) {
            TTreeNode* node = bigNode();
            view.SetNodeExpanded(node, true);
            // The flag is true for the first node only, which sets the start of a new selection
            // apart from the additions to it.
            for (int i = 0; i < kSelected && i < static_cast<int>(node->Children.size()); ++i)
                view.SelectNode(node->Children[i].get(), i == 0);
            // Without the reset the second pass would count 2 questions, fail the check below and
            // keep the first pass's time.
            user->Questions = 0;
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            start = Clock::now();
            // Called directly, not through the event queue, so the time holds no wait for event
            // delivery.
            window.GetFolderTree().KeyDown(&del);
            if (user->Questions != 1) {
                std::fprintf(stderr, "no question was asked\n");
                return 1;
            }
            // Ends at the question, not at the return of KeyDown, so what follows the answer is
            // not counted.
            question.Add(Ms(start, user->Asked));
        }
        std::printf("Del with %d selected items:\n", kSelected);
        question.Print("until the question is asked");
    }
    fs::remove_all(home);
    return 0;
}
