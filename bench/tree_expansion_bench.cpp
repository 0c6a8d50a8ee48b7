// brenhavel-tree-expansion-bench: the user opening, in the window's folder
// tree, offscreen, with the Right key as the user does, a folder of 10,000
// subfolders (one small file each) and a folder of 10,000 files:
//   Reopen: its child nodes exist from an earlier opening;
//   FirstOpen: its child nodes are made anew;
// each timed until its rows are laid out (the time the window is held), and
// with "Checked" until the comparison of what it shows with the disk has
// answered as well (off the UI thread). Nothing changed on disk since the
// scan, so nothing is read again. The folders are made under FOLDER
// (default: the temporary folder) when they are missing and kept for the
// next run.
//
//   brenhavel-tree-expansion-bench [--benchmark_...] [FOLDER]

#include "foundation/ui_thread.h"
#include "main/widgets/folder_tree.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/main_window.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_session.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/theme_application.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace bh;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 10'000;
const char* const kSubfoldersFolder = "big-10k";
const char* const kFilesFolder = "files-10k";

std::string LoadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void MakeFolders(const std::string& parent) {
    const std::string subfolders = parent + "/" + kSubfoldersFolder;
    if (!fs::exists(subfolders + "/sub " + std::to_string(kEntries - 1))) {
        std::printf("Making %s with %d subfolders...\n", subfolders.c_str(), kEntries);
        for (int i = 0; i < kEntries; ++i) {
            const std::string folder = subfolders + "/sub " + std::to_string(i);
            fs::create_directories(folder);
            std::ofstream(folder + "/file.dat") << std::string(static_cast<size_t>(i % 4096), 'x');
        }
    }
    const std::string files = parent + "/" + kFilesFolder;
    if (!fs::exists(files + "/file " + std::to_string(kEntries - 1) + ".dat")) {
        std::printf("Making %s with %d files...\n", files.c_str(), kEntries);
        fs::create_directories(files);
        for (int i = 0; i < kEntries; ++i)
            std::ofstream(files + "/file " + std::to_string(i) + ".dat")
                << std::string(static_cast<size_t>(i % 4096), 'x');
    }
}

TMainWindow* gWindow = nullptr;

TFolderTreeView& View() {
    return *gWindow->GetFolderTree().GetView();
}

TTreeNode* Node(const char* name) {
    for (const auto& child : gWindow->GetFolderTree().GetModel()->GetRootNode()->Children)
        if (child->Entry && child->Entry->GetName() == name)
            return child.get();
    return nullptr;
}

// Opens the folder with the Right key and lays its rows out; with
// untilChecked, also waits for its comparison with the disk. The seconds it took.
double Open(TTreeNode* node, bool untilChecked) {
    View().SetFocusedNode(node);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    const auto start = Clock::now();
    QCoreApplication::sendEvent(&View(), &right);
    View().doItemsLayout();
    while (untilChecked && gWindow->GetFolderTree().IsDiskCheckPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Closed again, untimed; with FreshNodes its child nodes go too and its
// snapshot is taken anew.
void Close(const char* name, bool freshNodes) {
    TTreeNode* node = Node(name);
    View().SetNodeExpanded(node, false);
    if (freshNodes)
        gWindow->GetFolderTree().GetModel()->InitNode(node, true);
    while (gWindow->GetFolderTree().IsDiskCheckPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents();
}

void Measure(benchmark::State& state, const char* name, bool freshNodes, bool untilChecked) {
    for (auto _ : state) {
        Close(name, freshNodes);
        TTreeNode* node = Node(name);
        state.SetIterationTime(Open(node, untilChecked));
        if (!View().IsNodeExpanded(node) || node->Children.size() != kEntries ||
            gWindow->GetSession().GetReviewRefreshQueue().GetCount() != 0 ||
            gWindow->GetSession().IsCleanupRefreshActive()) {
            state.SkipWithError("the folder did not open at once, or something was read again");
            return;
        }
    }
    state.SetLabel("load " + LoadAverages());
}

void Register(const char* name) {
    for (bool fresh : {false, true})
        for (bool checked : {false, true}) {
            const std::string title =
                std::string(fresh ? "FirstOpen" : "Reopen") + (checked ? "Checked" : "") + "/" + name;
            benchmark::RegisterBenchmark(
                title.c_str(),
                [name, fresh, checked](benchmark::State& state) { Measure(state, name, fresh, checked); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(30);
        }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string parent = argc > 1 ? argv[1] : fs::temp_directory_path().string() + "/brenhavel-expansion";
    MakeFolders(parent);
    parent = fs::canonical(parent).string();
    const std::string home = bench::UseOwnBenchHome("brenhavel-expansion-home");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    InitializeTheme();
    {
        TMainWindowServices services;
        services.WatchMountTable = [](std::function<void()>) { return nullptr; };
        TMainWindow window({parent}, services);
        gWindow = &window;
        window.resize(1200, 800);
        window.show();
        auto settled = [&] {
            return window.GetCompletedScanCount() >= 1 && !window.GetSession().HasScanTask() &&
                   !window.GetSession().HasActiveTreeReaders() &&
                   !window.GetSession().IsCleanupRefreshActive() &&
                   !window.GetFolderTree().IsDiskCheckPending();
        };
        while (!settled() || !Node(kSubfoldersFolder) || !Node(kFilesFolder))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The first opening makes each folder's snapshot.
        for (const char* name : {kSubfoldersFolder, kFilesFolder}) {
            Open(Node(name), true);
            while (!View().IsNodeExpanded(Node(name)) || !settled())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            Register(name);
        }
        benchmark::AddCustomContext("load", LoadAverages());
        benchmark::RunSpecifiedBenchmarks();
        std::printf("load after the run: %s\n", LoadAverages().c_str());
        gWindow = nullptr;
    }
    benchmark::Shutdown();
    fs::remove_all(home);
    return 0;
}
