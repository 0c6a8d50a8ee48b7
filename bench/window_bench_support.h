#pragma once
// What the window benchmarks share: a folder of 100,000 files added to the
// tree, the times of repeated runs with their best, median and worst, a user
// who answers Yes, the Scan menu's entry of a recent folder, and the longest
// wait of a 10 ms UI timer while work runs.

#include "foundation/user_interaction.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/main_window.h"
#include "main/widgets/scan_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace bh::bench {

constexpr int kBigFolderFiles = 100'000;

// The child node of the folder tree with that name, null when none.
inline TTreeNode* ChildNamed(TTreeNode* node, const std::string& name) {
    for (const auto& child : node->Children)
        if (child->Entry && child->Entry->GetName() == name)
            return child.get();
    return nullptr;
}

// A settings and data home of the run's own under the temporary folder,
// named `name` and the process id, with windows offscreen; the caller
// removes it at the end.
inline std::string UseOwnBenchHome(const std::string& name) {
    const std::string home =
        std::filesystem::temp_directory_path().string() + "/" + name + "-" + std::to_string(::getpid());
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return home;
}

// Makes the folder with kBigFolderFiles small files when it is missing.
inline void MakeBigFolder(const std::string& big) {
    if (std::filesystem::exists(big))
        return;
    std::printf("Making %s with %d files...\n", big.c_str(), kBigFolderFiles);
    std::filesystem::create_directories(big);
    for (int i = 0; i < kBigFolderFiles; ++i)
        std::ofstream(big + "/file " + std::to_string(i) + ".dat") << i;
}

// Answers every question Yes.
class TYesUser : public IUserInteraction {
public:
    TDialogResult ShowMessageBox(const TMessageBoxRequest&) override { return idYes; }
    bool IsWindow(TWindowHandle) override { return true; }
    void DisableWindow(TWindowHandle) override {}
    void EnableWindow(TWindowHandle) override {}
    void CloseWindow(TWindowHandle) override {}
};

// The Scan menu's entry of a recent folder, as the menu shows it when it
// opens: a new scan of it is offered while the tree is read, Refresh is not.
inline QAction* RecentFolder(TMainWindow& window, const std::string& path) {
    window.GetScanMenu().CheckRebuild();
    for (QAction* action : window.GetScanMenu().GetMenu()->actions())
        if (action->isVisible() && action->toolTip().toStdString() == path)
            return action;
    return nullptr;
}

struct TTimes {
    std::vector<double> Values;
    void Add(double ms) { Values.push_back(ms); }
    double Best() const { return *std::min_element(Values.begin(), Values.end()); }
    double Median() const {
        std::vector<double> sorted = Values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double Worst() const { return *std::max_element(Values.begin(), Values.end()); }
    void Print(const char* what) const {
        std::printf("  %-58s best %8.1f ms, median %8.1f ms, worst %8.1f ms\n", what, Best(), Median(),
                    Worst());
    }
};

// How the UI thread spent a wait, from /proc/thread-self/schedstat: running
// on a processor, and runnable while waiting for one; the rest it slept.
struct TThreadShare {
    double OnCpuMs = 0;
    double RunQueueMs = 0;
};

// The UI thread's counters so far, in nanoseconds (zero where not readable).
inline void ReadThreadSchedStat(long long& onCpuNs, long long& runQueueNs) {
    onCpuNs = runQueueNs = 0;
    if (FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(file, "%lld %lld", &onCpuNs, &runQueueNs) != 2)
            onCpuNs = runQueueNs = 0;
        std::fclose(file);
    }
}

// The longest gap between the ticks of a 10 ms timer from `run` (which
// returns once its work is queued) until `done`; with `share`, how the UI
// thread spent that gap.
inline double LongestTimerWait(const std::function<void()>& run, const std::function<bool()>& done,
                               TThreadShare* share = nullptr) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    long long lastCpu = 0, lastQueue = 0;
    auto tick = [&] {
        const qint64 now = clock.elapsed();
        long long cpu = 0, queue = 0;
        ReadThreadSchedStat(cpu, queue);
        if (now - last > longest) {
            longest = now - last;
            if (share)
                *share = {.OnCpuMs = static_cast<double>(cpu - lastCpu) / 1e6,
                          .RunQueueMs = static_cast<double>(queue - lastQueue) / 1e6};
        }
        last = now;
        lastCpu = cpu;
        lastQueue = queue;
    };
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, tick);
    ReadThreadSchedStat(lastCpu, lastQueue);
    clock.start();
    timer.start();
    // The call itself runs on the UI thread: it counts as a wait too.
    run();
    tick();
    // Sleeps between events: the timer wakes the loop at least every 10 ms.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    tick();
    return static_cast<double>(longest);
}

} // namespace bh::bench
