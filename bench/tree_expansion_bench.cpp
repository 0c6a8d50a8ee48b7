// brenhavel-tree-expansion-bench: the user opening a folder of 10,000
// subfolders (one small file each) in the window's folder tree, offscreen,
// with the Right key as the user does, until its rows are laid out:
//   Reopen: its child nodes exist from an earlier opening;
//   FirstOpen: its child nodes are made anew.
// Nothing changed on disk since the scan, so every opening shows at once.
// The folder is made under FOLDER (default: the temporary folder) when it
// is missing and kept for the next run.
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

constexpr int kSubfolders = 10'000;
const char* const kBigFolder = "big-10k";

std::string LoadAverages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void MakeFolders(const std::string& big) {
    if (fs::exists(big + "/sub " + std::to_string(kSubfolders - 1)))
        return;
    std::printf("Making %s with %d subfolders...\n", big.c_str(), kSubfolders);
    for (int i = 0; i < kSubfolders; ++i) {
        const std::string folder = big + "/sub " + std::to_string(i);
        fs::create_directories(folder);
        std::ofstream(folder + "/file.dat") << std::string(static_cast<size_t>(i % 4096), 'x');
    }
}

TMainWindow* gWindow = nullptr;

TFolderTreeView& View() {
    return *gWindow->GetFolderTree().GetView();
}

TTreeNode* BigNode() {
    for (const auto& child : gWindow->GetFolderTree().GetModel()->GetRootNode()->Children)
        if (child->Entry && child->Entry->GetName() == kBigFolder)
            return child.get();
    return nullptr;
}

// Opens the folder with the Right key and lays its rows out; the seconds it took.
double Open(TTreeNode* node) {
    View().SetFocusedNode(node);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    const auto start = Clock::now();
    QCoreApplication::sendEvent(&View(), &right);
    View().doItemsLayout();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Closed again, untimed; with FreshNodes its child nodes go too and its
// snapshot is taken anew.
void Close(bool freshNodes) {
    TTreeNode* node = BigNode();
    View().SetNodeExpanded(node, false);
    if (freshNodes)
        gWindow->GetFolderTree().GetModel()->InitNode(node, true);
    QCoreApplication::processEvents();
}

void Measure(benchmark::State& state, bool freshNodes) {
    for (auto _ : state) {
        Close(freshNodes);
        TTreeNode* node = BigNode();
        state.SetIterationTime(Open(node));
        if (!View().IsNodeExpanded(node) || node->Children.size() != kSubfolders) {
            state.SkipWithError("the folder did not open at once");
            return;
        }
    }
    state.SetLabel("load " + LoadAverages());
}

void Reopen(benchmark::State& state) {
    Measure(state, false);
}

void FirstOpen(benchmark::State& state) {
    Measure(state, true);
}

BENCHMARK(Reopen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(FirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string parent = argc > 1 ? argv[1] : fs::temp_directory_path().string() + "/brenhavel-expansion";
    MakeFolders(parent + "/" + kBigFolder);
    parent = fs::canonical(parent).string();
    const std::string home = bench::UseOwnBenchHome("brenhavel-expansion-home");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(std::make_shared<TQtUiThread>());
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
                   !window.GetSession().IsCleanupRefreshActive();
        };
        while (!settled() || !BigNode())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The first opening makes the folder's snapshot.
        Open(BigNode());
        while (!View().IsNodeExpanded(BigNode()) || !settled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        benchmark::AddCustomContext("load", LoadAverages());
        benchmark::RunSpecifiedBenchmarks();
        std::printf("load after the run: %s\n", LoadAverages().c_str());
        gWindow = nullptr;
    }
    benchmark::Shutdown();
    fs::remove_all(home);
    return 0;
}
