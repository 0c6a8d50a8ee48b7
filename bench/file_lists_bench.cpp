// brenhavel-file-lists-bench: the result windows on a scan of 1,000,000 files
// built in memory in the bench tree's shape (root / 50 / 1,000 / 20 files),
// with names of about 20 characters and a dozen extensions.
//
// Measured, best and median of 3 runs, each from the tree to a shown and
// painted window, as the commands do it on their task and the UI thread:
//   "Large Files" and "Recent Files": the walk, the order, the rows, the view;
//   "File Type Sizes": the walk, the grouping, the rows, the view;
//   a re-sort of the 1,000,000-row list by each column; an include filter;
// then the memory a list row takes (the resident set's growth for the window
// with its rows, over the rows), and that a closed file-groups window gives
// its memory back.
//
// Then, on the tree of 1,000,000 files, the UI thread's longest stall while
// "Large Files" and "Recent Files" open, median of 7 interleaved runs: the
// rows built on the task that walked and ordered the files (as the command
// does it), into a new window and into the open one, beside the rows built
// while the UI thread waits (as the command did it before). The references:
// the probe timer's own longest gap on an idle UI thread, and the same task
// showing nothing (the pool's load alone). `--ui-stall` runs this part alone.
//
// Last, on a tree of 4,000,000 files, the UI thread's longest stall (a 10 ms
// probe timer) from the start of "Large Files", "Recent Files" and "File Type
// Sizes" until the window holds every row: as the commands do it, the walk,
// the order or the grouping and the rows on a task, the window on the UI
// thread. With the machine's load. `--drive-stall` runs this part alone.

#include "foundation/parallel.h"
#include "foundation/ui_thread.h"
#include "main/file_list_analyses.h"
#include "memory_tree.h"
#include "platform/process_memory.h"
#include "scan/indexed_root_folder.h"
#include "ui/file_list_columns.h"
#include "ui/widgets/file_groups_window.h"
#include "ui/widgets/file_list_model.h"
#include "ui/widgets/file_list_window.h"
#include "ui/widgets/qt_ui_thread.h"
#include "ui/widgets/result_tree_view.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mimalloc.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int kStallRuns = 7;
constexpr int kFoldersPerTopOfTheLargeTree = 4000; // 4,000,000 files

struct TTimes {
    std::vector<double> Ms;
    void Add(double ms) { Ms.push_back(ms); }
    void Print(const std::string& what) {
        std::sort(Ms.begin(), Ms.end());
        std::printf("  %-44s best %7.0f ms, median %7.0f ms\n", what.c_str(), Ms.front(), Ms[Ms.size() / 2]);
    }
};

double Time(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The layout of the rows and one paint, as the window shows them.
void Show(QWidget* window) {
    window->resize(1000, 700);
    QApplication::processEvents();
    // A list reaches its view in steps: all of them belong to showing it.
    if (auto* list = dynamic_cast<TfrmVirtualFileList*>(window))
        while (list->GetModel()->IsFilling())
            QApplication::processEvents();
    window->grab();
}

double Mib(uint64_t bytes) {
    return static_cast<double>(bytes) / 1048576.0;
}

// The resident set once the allocator has given back what it holds free, on
// this thread and on the pool's threads that built the rows.
uint64_t SettledResidentBytes() {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    std::vector<int> passes(64);
    TForEach<int>::ForEach(
        passes, nullptr,
        [](const int&, int32_t) {
            mi_collect(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        -1);
    mi_collect(true);
    return GetProcessResidentBytes();
}

// The longest stall of the UI thread while a command runs: `task` on a
// thread of its own, as the command's pool task, handing `display` to the UI
// thread; over once `ready` says the window holds all it shows.
double CommandStall(const std::function<void()>& task, const std::function<bool()>& ready) {
    std::atomic<bool> ended{false};
    std::thread worker;
    const double stall = bench::LongestTimerWait(
        [&] {
            worker = std::thread([&] {
                task();
                ended = true;
            });
        },
        [&] { return ended && ready(); });
    worker.join();
    return stall;
}

// Where a list's rows are built from the ordered entries; rbOnTaskNotShown
// builds them on the task and shows nothing, the reference: what the task's
// load alone costs the UI thread.
enum class TRowsBuilt { rbOnTask, rbOnUiThread, rbOnTaskNotShown };

// The list's rows go into `window`, a new one when it holds none.
double FileListStall(TIndexedRootFolder* scan, TFileListOrder order, TRowsBuilt built,
                     std::unique_ptr<TfrmVirtualFileList>& window) {
    std::atomic<bool> shown{false};
    const double stall = CommandStall(
        [&] {
            std::vector<TIndexedFile*> files = CollectFolderFiles(scan, {});
            if (order == TFileListOrder::floLargest)
                SortLargestFirst(files);
            else
                SortMostRecentFirst(files);
            TFileListRowsPtr rows;
            if (built != TRowsBuilt::rbOnUiThread)
                rows = TFileListRows::FromEntries(files);
            if (built == TRowsBuilt::rbOnTaskNotShown) {
                GetUiThread()->Synchronize([&] { shown = true; });
                return;
            }
            GetUiThread()->Synchronize([&] {
                if (!window) {
                    window = std::make_unique<TfrmVirtualFileList>(nullptr);
                    window->resize(1000, 700);
                }
                if (rows)
                    window->ShowFiles(std::move(rows));
                else
                    window->ShowFiles(files);
                shown = true;
            });
        },
        [&] { return shown && (!window || !window->GetModel()->IsFilling()); });
    if (window && window->GetModel()->rowCount() != scan->GetTotalFileNumber())
        std::fprintf(stderr, "the list holds %d rows\n", window->GetModel()->rowCount());
    return stall;
}

double FileListStall(TIndexedRootFolder* scan, TFileListOrder order) {
    std::unique_ptr<TfrmVirtualFileList> window;
    return FileListStall(scan, order, TRowsBuilt::rbOnTask, window);
}

// The probe timer's longest gap while the UI thread only waits, for `ms`.
double IdleStall(double ms) {
    const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
    return bench::LongestTimerWait([] {}, [&] { return Clock::now() >= end; });
}

std::string LoadText() {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) != 3)
        return "load unknown";
    char text[64];
    std::snprintf(text, sizeof(text), "load %.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// "Large Files" and "Recent Files" on every file of the tree, the UI
// thread's longest stall each, interleaved with the idle reference.
void PrintListStalls(TIndexedRootFolder* scan) {
    // The command opens its window once and shows each new list in it.
    enum class TListWindow { lwNew, lwReused };
    struct TCase {
        const char* What;
        TFileListOrder Order;
        TRowsBuilt Built;
        TListWindow Window = TListWindow::lwNew;
        bench::TTimes Stalls = {};
        std::string Load = {};
        std::unique_ptr<TfrmVirtualFileList> Shown = {};
    };
    std::vector<TCase> cases;
    cases.push_back({"\"Large Files\" rows built on the task, none shown (reference)",
                     TFileListOrder::floLargest, TRowsBuilt::rbOnTaskNotShown});
    cases.push_back(
        {"\"Large Files\", rows built on the task", TFileListOrder::floLargest, TRowsBuilt::rbOnTask});
    cases.push_back({"\"Large Files\", the same into the open window", TFileListOrder::floLargest,
                     TRowsBuilt::rbOnTask, TListWindow::lwReused});
    cases.push_back({"\"Large Files\", rows built while the UI thread waits", TFileListOrder::floLargest,
                     TRowsBuilt::rbOnUiThread});
    cases.push_back(
        {"\"Recent Files\", rows built on the task", TFileListOrder::floRecent, TRowsBuilt::rbOnTask});
    cases.push_back({"\"Recent Files\", rows built while the UI thread waits", TFileListOrder::floRecent,
                     TRowsBuilt::rbOnUiThread});
    bench::TTimes idle;
    std::string idleLoad;
    for (int run = 0; run < kStallRuns; ++run) {
        idle.Add(IdleStall(1000));
        idleLoad = LoadText();
        for (TCase& entry : cases) {
            entry.Stalls.Add(FileListStall(scan, entry.Order, entry.Built, entry.Shown));
            entry.Load = LoadText();
            if (entry.Window == TListWindow::lwNew)
                entry.Shown.reset();
        }
    }
    std::printf("The UI thread's longest stall (10 ms probe timer) from the command to the filled window, "
                "%lld files, %d interleaved runs, %u threads:\n",
                static_cast<long long>(scan->GetTotalFileNumber()), kStallRuns,
                std::thread::hardware_concurrency());
    idle.Print("the probe on an idle UI thread for 1 s (reference)");
    std::printf("    %s\n", idleLoad.c_str());
    for (const TCase& entry : cases) {
        entry.Stalls.Print(entry.What);
        std::printf("    %s\n", entry.Load.c_str());
    }
}

double FileTypesStall(TIndexedRootFolder* scan) {
    std::unique_ptr<TfrmFilesGroups> window;
    const double stall = CommandStall(
        [&] {
            TFileGroupsData groups = FileTypeGroupRows(scan, {});
            GetUiThread()->Synchronize([&] {
                window = std::make_unique<TfrmFilesGroups>(nullptr);
                window->resize(1000, 700);
                window->ShowFileGroups(TDuplicateMatches{dmExtension}, std::move(groups), false, -1);
            });
        },
        [&] { return window != nullptr; });
    return stall;
}

// The UI thread while the windows open on every file of a large drive.
void PrintDriveStalls() {
    const auto largeStart = Clock::now();
    std::unique_ptr<TIndexedRootFolder> drive =
        bench::MakeMemoryScan({.FoldersPerTop = kFoldersPerTopOfTheLargeTree});
    std::printf("Scan tree: %lld files, built in %.0f ms\n",
                static_cast<long long>(drive->GetTotalFileNumber()),
                std::chrono::duration<double, std::milli>(Clock::now() - largeStart).count());
    bench::TTimes idle, largeStall, recentStall, typesStall;
    for (int run = 0; run < kRuns; ++run) {
        idle.Add(IdleStall(1000));
        largeStall.Add(FileListStall(drive.get(), TFileListOrder::floLargest));
        recentStall.Add(FileListStall(drive.get(), TFileListOrder::floRecent));
        typesStall.Add(FileTypesStall(drive.get()));
    }
    std::printf("The UI thread's longest stall (10 ms probe timer) from the command to the filled window, "
                "4,000,000 files:\n");
    idle.Print("the probe on an idle UI thread for 1 s (reference)");
    largeStall.Print("\"Large Files\"");
    recentStall.Print("\"Recent Files\"");
    typesStall.Print("\"File Type Sizes\"");
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("  load average %.2f %.2f %.2f on %u threads (a shared machine)\n", load[0], load[1],
                    load[2], std::thread::hardware_concurrency());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    if (argc > 1 && std::string(argv[1]) == "--drive-stall") {
        PrintDriveStalls();
        return 0;
    }

    const auto buildStart = Clock::now();
    std::unique_ptr<TIndexedRootFolder> scan = bench::MakeMemoryScan();
    std::printf("Scan tree: %lld files, %lld folders, built in %.0f ms; %u threads\n",
                static_cast<long long>(scan->GetTotalFileNumber()),
                static_cast<long long>(scan->GetTotalFolderNumber()),
                std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count(),
                std::thread::hardware_concurrency());
    if (argc > 1 && std::string(argv[1]) == "--ui-stall") {
        PrintListStalls(scan.get());
        return 0;
    }

    // The memory of a list row, measured first: the window with its rows and its view.
    {
        std::vector<TIndexedFile*> files = CollectFolderFiles(scan.get(), {});
        SortLargestFirst(files);
        const uint64_t before = SettledResidentBytes();
        auto window = std::make_unique<TfrmVirtualFileList>(nullptr);
        window->ShowFiles(files);
        Show(window.get());
        const uint64_t after = SettledResidentBytes();
        const double rows = static_cast<double>(files.size());
        std::printf("A list of %zu rows: %.0f bytes per row in the process (rows alone %.0f, of which the "
                    "TFileData record %zu)\n",
                    files.size(), static_cast<double>(after - before) / rows,
                    static_cast<double>(window->GetModel()->GetRows()->MemoryUsed()) / rows,
                    sizeof(TFileData));
    }

    TTimes large, recent, types, filter;
    std::vector<std::pair<int32_t, TTimes>> resorts;
    for (int32_t column = 0; column < kFileListColumnCount; ++column)
        resorts.push_back({column, {}});
    for (int run = 0; run < kRuns; ++run) {
        for (auto [order, times] :
             {std::pair{TFileListOrder::floLargest, &large}, std::pair{TFileListOrder::floRecent, &recent}}) {
            std::unique_ptr<TfrmVirtualFileList> window;
            times->Add(Time([&] {
                std::vector<TIndexedFile*> files = CollectFolderFiles(scan.get(), {});
                if (order == TFileListOrder::floLargest)
                    SortLargestFirst(files);
                else
                    SortMostRecentFirst(files);
                window = std::make_unique<TfrmVirtualFileList>(nullptr);
                window->ShowFiles(files);
                Show(window.get());
            }));
            if (order != TFileListOrder::floLargest)
                continue;
            for (auto& [column, resort] : resorts)
                resort.Add(Time([&] {
                    window->FileTreeViewHeaderClick(column);
                    Show(window.get());
                }));
            filter.Add(Time([&] {
                window->GetIncludeEdit()->setText("*.jpg");
                window->ApplyFilter();
                Show(window.get());
            }));
            // ".jpg" and ".JPG": the suffix test ignores case.
            if (window->GetModel()->rowCount() != 166'667) {
                std::fprintf(stderr, "the filter shows %d rows\n", window->GetModel()->rowCount());
                return 1;
            }
        }
        types.Add(Time([&] {
            TfrmFilesGroups window(nullptr);
            window.ShowFileGroups(TDuplicateMatches{dmExtension}, FileTypeGroupRows(scan.get(), {}), false,
                                  -1);
            Show(&window);
        }));
    }
    std::printf("From the tree to the shown window (1,000,000 files):\n");
    large.Print("\"Large Files\"");
    recent.Print("\"Recent Files\"");
    types.Print("\"File Type Sizes\"");
    std::printf("The list of 1,000,000 rows:\n");
    for (auto& [column, times] : resorts)
        times.Print(std::string("re-sort by \"") + GetFileListColumn(column).Caption + "\"");
    filter.Print("include filter \"*.jpg\"");

    PrintListStalls(scan.get());

    // A closed file-groups window gives its rows back.
    const uint64_t before = SettledResidentBytes();
    auto* window = new TfrmFilesGroups(nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->ShowFileGroups(TDuplicateMatches{dmExtension},
                           GroupFilesByType(CollectFolderFiles(scan.get(), {}), {}));
    Show(window);
    window->GetTreeView()->expandAll();
    Show(window);
    const uint64_t open = SettledResidentBytes();
    window->close();
    const uint64_t closed = SettledResidentBytes();
    std::printf(
        "File types of 1,000,000 files, every group expanded: resident %.0f MiB before, %.0f MiB with the "
        "window, %.0f MiB after it closed\n",
        Mib(before), Mib(open), Mib(closed));

    scan.reset();
    PrintDriveStalls();
    return 0;
}
