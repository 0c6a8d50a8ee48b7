// brenhavel-save-ui-bench: the Save Scan command on a scanned tree while a UI
// timer ticks every 10 ms, as the main window's timers do; one line per
// measurement:
//
//   brenhavel-save-ui-bench [--keep DIR] TREE
//
//   scan: the tree as the program scans it
//   save: the whole command after its dialog (render, name, publication and
//         catalog on the save task, the UI thread waiting), the file's bytes,
//         the ticks the timer made and the longest it waited between two ticks
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Without --keep the
// saved-scans folder is made below the temporary folder and removed.

#include "foundation/diagnostic_log.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/saved_scan.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The window around the command: its owner widget; the saved-scans folder is not read again.
class BenchShell : public IShell {
public:
    QWidget Window;

    TWindowHandle GetOwner() override { return WindowHandleOf(&Window); }
    TCommandBar& GetCommandBar() override { std::abort(); }
    void UpdateCommandStates() override {}
    bool RevealPathInTree(const std::string&) override { return false; }
    bool RefreshScanFolders(TFolderRefreshRequest) override { return false; }
    void QueueReviewRefresh(TReviewRefreshRequest) override {}
    void RemoveVanishedFolders(const std::vector<TIndexedFolder*>&) override {}
};

int Run(const std::string& tree, const std::string& keep) {
    namespace fs = std::filesystem;
    const std::string data =
        keep.empty() ? (fs::temp_directory_path() / "brenhavel-save-ui-bench").string() : keep;
    fs::remove_all(data);
    fs::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    TScanSession session;
    BenchShell shell;
    const std::string path = NormalizeDirectoryPath(tree);
    auto start = Clock::now();
    session.GetState().PublishCurrentScan(std::make_unique<TIndexedRootFolder>(MakeScanTarget(path)));
    TIndexedRootFolder* scan = session.GetCurrentScan();
    scan->CheckInitialize();
    std::printf("scan: folders=%lld files=%lld seconds=%.3f\n",
                static_cast<long long>(scan->GetTotalFolderNumber() + 1),
                static_cast<long long>(scan->GetTotalFileNumber()), SecondsSince(start));

    std::string saved;
    TSavedScansServices services;
    services.OpenSaveScanDialog =
        [&saved](QWidget*, const TSaveScanDialogRequest& request,
                 std::function<void(const std::optional<TSaveScanChoice>&)> closed) {
            saved = request.InitialFileName;
            closed(TSaveScanChoice{request.InitialName, request.InitialFileName});
        };
    TOverviewRefreshRequests overviewRefreshes;
    TComparisonController comparison(session, shell, overviewRefreshes);
    TSavedScansController controller(session, shell, comparison, overviewRefreshes, services);

    int ticks = 0;
    double longestGapMs = 0;
    auto lastTick = Clock::now();
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestGapMs =
            std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
        ++ticks;
    });
    timer.start();
    lastTick = Clock::now();
    start = Clock::now();
    // The save runs on its task; the event loop goes on until its end was told.
    controller.SaveScan();
    while (controller.IsSaving())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = SecondsSince(start);
    // The wait after the last tick counts too.
    longestGapMs =
        std::max(longestGapMs, std::chrono::duration<double, std::milli>(Clock::now() - lastTick).count());
    timer.stop();
    const int64_t bytes = GetFileSizeFromPath(saved);
    std::printf("save: seconds=%.3f bytes=%lld ticks=%d longest_timer_wait_ms=%.1f\n", seconds,
                static_cast<long long>(bytes), ticks, longestGapMs);
    if (keep.empty())
        fs::remove_all(data);
    return bytes > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string keep;
    std::string tree;
    bool valid = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && tree.empty())
            tree = arg;
        else
            valid = false;
    }
    if (!valid || tree.empty()) {
        std::fprintf(stderr, "usage: brenhavel-save-ui-bench [--keep DIR] TREE\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    try {
        return Run(tree, keep);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenhavel-save-ui-bench: %s\n", e.what());
        return 1;
    }
}
