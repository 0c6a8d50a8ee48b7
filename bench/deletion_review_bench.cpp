// brenhavel-deletion-review-bench: the deletion review on large lists.
//
// 1,000,000 rows (paths that need not exist): opening the window until its
// first paint; "Select all" and a shift-range selection until the summary
// shows them; sorts by name, folder and size, off the UI thread, until the
// rows show sorted.
// Then the preparation pass (identity of every file, running sums) over
// 100,000 real files of a temporary folder in 100 folders, warm (the second of
// two passes), in an order where each row is in another folder than the one
// before, as in the review's own order (oldest first); beside it, each run,
// the warm scan of the same folder as the program scans it, and the load.
// Best and median of 5 runs each.
// Usage: brenhavel-deletion-review-bench [preparation] [folder]
// ("preparation": that pass only; the folder for the real files, the
// temporary folder by default).

#include "analysis_fixture.h"
#include "platform/known_folders.h"
#include "ui/review_sort_context.h"
#include "ui/review_sort_keys.h"
#include "ui/widgets/name_list_window.h"
#include "ui/widgets/qt_ui_thread.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>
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

// The range test waits for the literal text "998,001 of" and the printed labels name the row
// count, so a change here has to reach those strings too, or that wait never ends.
constexpr int kRows = 1'000'000;
constexpr int kRealFiles = 100'000;
constexpr int kRuns = 5;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Takes the times by value, so the caller's vector keeps its order. At least one time is required:
// front() and the middle index have nothing to read in an empty vector. With 5 runs the median is
// element 2 after sorting.
void Report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-58s best %9.1f ms  median %9.1f ms\n", what, times.front(), times[times.size() / 2]);
}

// Runs the event loop on this thread until the condition holds. There is no time limit, so the
// condition must be one that queued events or other threads will make true. An empty queue makes
// processEvents return at once, so this polls instead of sleeping.
void ProcessUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::vector<TDownloadReviewFile> VirtualFiles() {
    std::vector<TDownloadReviewFile> files(kRows);
    char name[64];
    for (int i = 0; i < kRows; ++i) {
        TDownloadReviewFile& file = files[static_cast<size_t>(i)];
        // 48271 shares no factor with 1,000,000, so the products modulo kRows give each number
        // once, in scattered order: row 1 gets 0048271, row 21 gets 0013691. The product passes
        // the range of int, hence the 64-bit arithmetic.
        std::snprintf(name, sizeof name, "download %07d.bin",
                      static_cast<int>((static_cast<int64_t>(i) * 48271) % kRows));
        file.Name = name;
        // 97 folders for a million rows leave over 10,000 rows equal in each folder, and all paths
        // begin alike, which makes comparing by folder costly.
        file.Folder = "/nonexistent/downloads/" + std::to_string(i % 97);
        file.Path = file.Folder + "/" + file.Name;
        // Scattered sizes below 50,000,000: row 1 gets 4,435,761 and row 2 gets 8,871,522. The
        // multiplication is done in 64 unsigned bits so that it doesn't wrap.
        file.AllocatedSize = static_cast<int64_t>((static_cast<uint64_t>(i) * 2654435761u) % 50'000'000);
        // Each row is later than the one before, so the list starts out oldest first with no equal
        // times.
        file.Modified = 132'000'000'000'000'000 + static_cast<int64_t>(i) * 10'000'000;
    }
    return files;
}

void MeasureWindow() {
    std::vector<double> open, prepare, selectAll, range, sort, sortFolder, sortSize;
    const std::vector<TDownloadReviewFile> files = VirtualFiles();
    std::vector<int32_t> indexes(kRows);
    for (int i = 0; i < kRows; ++i)
        indexes[static_cast<size_t>(i)] = i;
    for (int run = 0; run < kRuns; ++run) {
        // A new window for each run, so no sort order or selection carries over. It is built
        // before the clock starts, and its construction isn't counted.
        TdlgNameList window(nullptr);
        Clock::time_point start = Clock::now();
        window.ShowFileList(files, indexes, 0, "Downloads older than 30 days");
        // grab() renders the window before it returns, so the paint falls inside the measured time
        // without waiting for a paint event.
        window.grab();
        open.push_back(Ms(start));
        ProcessUntil([&] { return !window.IsSortPending(); });
        // Counted from the same start as the opening, so this figure includes it.
        prepare.push_back(Ms(start));

        // Clearing first, untimed, makes the timed call select every row, whatever was selected on
        // opening.
        window.SetAllSelected(false);
        start = Clock::now();
        window.SetAllSelected(true);
        // repaint() paints at once, where update() would only queue the paint and leave it out of
        // the time.
        window.GetSummaryLabel()->repaint();
        selectAll.push_back(Ms(start));

        window.SetAllSelected(false);
        QItemSelectionModel* selection = window.GetListView()->selectionModel();
        const QAbstractItemModel* model = window.GetListView()->model();
        start = Clock::now();
        // Both ends belong to the range: rows 1,000 to 999,000 are 998,001 rows, the number
        // awaited in the summary below.
        selection->select(QItemSelection(model->index(1000, 0), model->index(kRows - 1000, 3)),
                          QItemSelectionModel::Select);
        ProcessUntil(
            [&] { return window.GetSummaryLabel()->text().startsWith(QStringLiteral("998,001 of")); });
        window.GetSummaryLabel()->repaint();
        range.push_back(Ms(start));

        start = Clock::now();
        window.ColumnClick(rcName);
        ProcessUntil([&] { return !window.IsSortPending(); });
        window.grab();
        sort.push_back(Ms(start));
        // The pairs hold pointers to the vectors, so each time lands in the outer vector and not
        // in a copy.
        for (auto [column, times] : {std::pair{rcFolder, &sortFolder}, std::pair{rcAllocated, &sortSize}}) {
            start = Clock::now();
            window.ColumnClick(column);
            ProcessUntil([&] { return !window.IsSortPending(); });
            window.grab();
            times->push_back(Ms(start));
        }
        window.close();
    }
    Report("open 1,000,000 rows (until painted)", open);
    Report("  ... and prepared (identities of missing files)", prepare);
    Report("\"Select all\" (summary shown)", selectAll);
    Report("shift-range of 998,001 rows (summary shown)", range);
    Report("sort by name on the pool (rows shown sorted)", sort);
    Report("sort by folder (long shared beginnings)", sortFolder);
    Report("sort by allocated size", sortSize);
}

// The sort alone, on this thread.
void MeasureSortAlone() {
    const std::vector<TDownloadReviewFile> files = VirtualFiles();
    std::vector<int32_t> indexes(kRows);
    for (int i = 0; i < kRows; ++i)
        indexes[static_cast<size_t>(i)] = i;
    for (auto [column, name] :
         {std::pair{rcName, "name"}, std::pair{rcFolder, "folder"}, std::pair{rcAllocated, "allocated size"},
          std::pair{rcModified, "modified"}}) {
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            const Clock::time_point start = Clock::now();
            // The flag is true in runs 0, 2 and 4 and false in 1 and 3, so best and median are
            // taken over both settings together.
            std::vector<int32_t> sorted = SortReviewIndexes(files, indexes, column, run % 2 == 0, nullptr);
            times.push_back(Ms(start));
        }
        Report((std::string("  sort keys alone by ") + name).c_str(), times);
    }
}

void MeasurePreparation(const std::string& base) {
    // The whole subfolder is deleted at the end, so nothing else may be kept under this name.
    const std::string folder = base + "/brenhavel-review-bench";
    std::filesystem::create_directories(folder);
    // Shared with each context below, which is how the identities it captures can be counted here
    // afterwards.
    auto files = std::make_shared<std::vector<TDownloadReviewFile>>();
    std::vector<int32_t> indexes;
    for (int i = 0; i < kRealFiles; ++i) {
        TDownloadReviewFile file;
        file.Folder = folder + "/" + std::to_string(i % 100);
        file.Name = "file" + std::to_string(i) + ".bin";
        file.Path = file.Folder + "/" + file.Name;
        // Rows 0 to 99 name each folder once, so every folder exists before its first file is
        // written; row 100 is back in folder 0.
        if (i < 100)
            std::filesystem::create_directories(file.Folder);
        // The temporary stream closes at the end of the statement, so 100,000 files never pile up
        // as open descriptors.
        std::ofstream(file.Path) << i;
        file.AllocatedSize = 4096;
        files->push_back(std::move(file));
        indexes.push_back(i);
    }
    std::vector<double> times, scans;
    std::printf("load before the preparation: %s\n", bench::LoadAverages().c_str());
    // One pass more than kRuns: run 0 is not recorded. Scan and preparation alternate, so a change
    // of load meets both.
    for (int run = 0; run <= kRuns; ++run) {
        const Clock::time_point scanStart = Clock::now();
        bench::ScanFolder(folder);
        if (run > 0)
            scans.push_back(Ms(scanStart));
        TReviewSortContext context;
        context.Files = files;
        context.Indexes = indexes;
        context.CaptureIdentity = true;
        const Clock::time_point start = Clock::now();
        context.Execute();
        if (run > 0) // the first pass warms the caches
            times.push_back(Ms(start));
    }
    size_t captured = 0;
    for (const TDownloadReviewFile& file : *files)
        captured += file.IdentityAvailable ? 1 : 0;
    std::printf("(%zu of %d identities captured)\n", captured, kRealFiles);
    Report("preparation pass over 100,000 real files (warm)", times);
    Report("  reference: warm scan of the same folder", scans);
    // Report sorted only its own copies, so the medians for the ratio need the vectors sorted
    // here.
    std::sort(times.begin(), times.end());
    std::sort(scans.begin(), scans.end());
    std::printf("  preparation / scan, medians: %.2fx; load after: %s\n",
                times[times.size() / 2] / scans[scans.size() / 2], bench::LoadAverages().c_str());
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform while this object is built, so the variable has to be set before. The
    // final 0 in that call keeps a platform already chosen in the environment.
    QApplication application(argc, argv);
    // Declared after the application, so it is destroyed before it.
    TUiThreadInstallation uiThread(TQtUiThread::Create());
    const bool preparationOnly = argc > 1 && std::string(argv[1]) == "preparation";
    if (!preparationOnly) {
        MeasureWindow();
        MeasureSortAlone();
    }
    // With "preparation" as the first argument the folder is the second one; otherwise the folder
    // comes first.
    const int folderArg = preparationOnly ? 2 : 1;
    MeasurePreparation(argc > folderArg ? argv[folderArg] : GetTempFolder());
    return 0;
}
